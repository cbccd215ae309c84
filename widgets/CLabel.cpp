/*
 * A label widget that paints its own background, either solid or as a left-to-right gradient, and
 * then its text in one colour. The layout flags come from DrawFlags, which picks them from the
 * style. Every setter stores its value and calls RepaintNow, so the change shows without waiting
 * for a later paint. paintEvent reads only the stored fields.
 */
#include "CLabel.h"

#include <QPainter>

// Both colours are copied from the palette at construction, so later palette changes do not reach
// the label.
CLabel::CLabel(QWidget* parent, Style style)
    : QWidget(parent),
      m_style(style),
      m_textColour(palette().color(QPalette::WindowText)),
      m_background(palette().color(QPalette::Window))
{
    // Every pixel is painted here; the window system's double buffering keeps it from flickering.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLabel& CLabel::SetText(const QString& text)
{
    m_text = text;
    RepaintNow();
    return *this;
}

CLabel& CLabel::SetTextColor(const QColor& colour)
{
    m_textColour = colour;
    RepaintNow();
    return *this;
}

CLabel& CLabel::SetBkColor(const QColor& colour, const QColor& second, int mode)
{
    m_background = colour;
    m_gradientEnd = second;
    m_backgroundMode = mode;
    RepaintNow();
    return *this;
}

CLabel& CLabel::SetFontBold(bool bold)
{
    QFont f = font();
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    setFont(f);
    RepaintNow();
    return *this;
}

CLabel& CLabel::SetFontSize(int points)
{
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
    RepaintNow();
    return *this;
}

void CLabel::RepaintNow()
{
    // A visible label is painted synchronously; a hidden one only gets a queued update.
    if (isVisible())
        repaint();
    else
        update();
}

int CLabel::DrawFlags(Style style, const QString& text)
{
    // Tabs are expanded only when the text contains one. For example, a tabbed text in
    // Style::Right yields TextExpandTabs | AlignRight | AlignTop | TextWordWrap.
    int flags = text.contains(QLatin1Char('\t')) ? Qt::TextExpandTabs : 0;
    switch (style) {
    case Style::Center: return flags | Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    case Style::Right: return flags | Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;
    case Style::LeftNoWrap: return flags | Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    case Style::CenterImage:
        // Without TextSingleLine, the text's line breaks are kept and each line is centred.
        if (text.contains(QLatin1Char('\n')))
            return flags | Qt::AlignCenter;
        return flags | Qt::AlignCenter | Qt::TextSingleLine;
    case Style::Left: break;
    }
    // Style::Left ends up here, and so does any other value.
    return flags | Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}

void CLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backgroundMode == 0) {
        painter.fillRect(rect(), m_background);
    } else {
        // At most 100 vertical bands from the first colour to the second.
        int bands = std::max(1, std::min(100, width()));
        for (int i = 0; i < bands; ++i) {
            // t runs from 0 on the first band to 1 on the last, so both end colours appear
            // exactly. With a single band, only the first colour is used.
            double t = bands > 1 ? double(i) / (bands - 1) : 0.0;
            QColor c = QColor::fromRgbF(m_background.redF() + t * (m_gradientEnd.redF() - m_background.redF()),
                                        m_background.greenF() + t * (m_gradientEnd.greenF() - m_background.greenF()),
                                        m_background.blueF() + t * (m_gradientEnd.blueF() - m_background.blueF()));
            // Integer division makes the bands tile the width with no gaps: at width 250, band 0
            // covers x 0 to 1 and band 1 covers x 2 to 4.
            int left = width() * i / bands;
            int right = width() * (i + 1) / bands;
            painter.fillRect(QRect(left, 0, right - left, height()), c);
        }
    }
    painter.setPen(m_textColour);
    painter.drawText(rect(), DrawFlags(m_style, m_text), m_text);
}
