#include "MiniButton.h"

#include <QBitmap>
#include <QPainter>

MiniButton::MiniButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void MiniButton::SetShape(const QRegion& ownerShape, QPoint origin)
{
    setMask(ShapeFor(size(), origin, ownerShape));
}

QRegion MiniButton::ShapeFor(QSize size, QPoint origin, const QRegion& ownerShape)
{
    QRegion rounded = RoundedRegion(QRect(origin, size), 5);
    return rounded.subtracted(ownerShape).translated(-origin);
}

QRegion MiniButton::RoundedRegion(const QRect& rect, int ellipse)
{
    if (rect.isEmpty()) return {};
    // Drawn without antialiasing into a bitmap, so the corners are the pixels a filled shape covers.
    QBitmap bitmap(rect.size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(0, 0), rect.size()), ellipse / 2.0, ellipse / 2.0);
    painter.end();
    return QRegion(bitmap).translated(rect.topLeft());
}

void MiniButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The mask clips the painting to the outline.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    QRect text = rect();
    if (isDown()) text.translate(1, 1);
    painter.setPen(palette().color(QPalette::ButtonText));
    // The trailing spaces of the text keep the word off the right edge.
    painter.drawText(text,
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextIncludeTrailingSpaces,
                     this->text());
}
