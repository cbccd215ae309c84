/*
 * Draws the caption buttons' small white icons in code. Each public function hands a drawing
 * lambda to Drawn, which paints it on a transparent canvas four times the requested size and then
 * shrinks the result, so every icon shares one pen and one smoothing step.
 */
#include "CaptionIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace CaptionIcons {
namespace {

// A transparent pixmap with a white antialiased pen, drawn at four times the size for crisp edges.
template <typename Draw>
QPixmap Drawn(int width, int height, Draw draw)
{
    // Coordinates stay in icon units because the painter is scaled: a 16 x 16 icon is painted on
    // 64 x 64 pixels, and the 1.4-unit pen is 5.6 pixels wide before the shrink.
    const int scale = 4;
    QPixmap big(width * scale, height * scale);
    big.fill(Qt::transparent);
    QPainter painter(&big);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(painter);
    painter.end();
    return big.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QPixmap MenuIcon()
{
    return Drawn(16, 16, [](QPainter& p) {
        // Three bars 3.5 units apart, each from x 3 to x 13.
        for (double y : {4.5, 8.0, 11.5})
            p.drawLine(QPointF(3, y), QPointF(13, y));
    });
}

QPixmap SingleSignOnIcon()
{
    return Drawn(18, 16, [](QPainter& p) {
        p.drawEllipse(QRectF(2, 5, 6, 6));
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(13, 8), QPointF(13, 11));
        p.drawLine(QPointF(15.5, 8), QPointF(15.5, 10.5));
    });
}

QPixmap CloudDiskIcon()
{
    return Drawn(16, 16, [](QPainter& p) {
        QPainterPath cloud;
        cloud.moveTo(4, 12);
        cloud.arcTo(QRectF(1, 7, 5, 5), 270, -180);
        cloud.arcTo(QRectF(4, 3, 7, 7), 180, -180);
        cloud.arcTo(QRectF(10, 6.5, 5, 5.5), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
    });
}

QPixmap MiniWindowIcon()
{
    return Drawn(16, 16, [](QPainter& p) {
        p.drawRect(QRectF(2.5, 3.5, 11, 9));
        p.drawLine(QPointF(2.5, 6), QPointF(13.5, 6));
        p.drawLine(QPointF(6, 10), QPointF(10, 10));
    });
}

} // namespace CaptionIcons
