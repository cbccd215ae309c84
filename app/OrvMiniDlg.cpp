/*
 * Implements the always-on-top mini window. The constructor sizes it in dialog units, builds its
 * outline from a bitmap and starts it folded to that outline. A pointer move unfolds it to a
 * rounded panel and starts a 200 ms timer, which folds it again once the pointer is outside the
 * current mask. The mover's hit test reports the caption everywhere, so any point drags the
 * window.
 */
#include "OrvMiniDlg.h"

#include "widgets/DialogUnits.h"
#include "widgets/MiniButton.h"
#include "widgets/ProgramPictures.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kBackground(168, 54, 30);
constexpr int kIconSize = 48;
constexpr int kButtonLeft = 38;

} // namespace

OrvMiniDlg::OrvMiniDlg(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_mover(*this, [](QPoint) { return WindowFrame::HitArea::Caption; })
{
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    DialogUnits units(dialogFont);
    // 146 x 92 dialog units at the 8-point font; the pixel size follows that font.
    setFixedSize(units.ToPixels(146, 92));

    m_shape = ShapeFromBitmap(ProgramPictures::MiniWindowShape());
    m_icons[0] = ProgramPictures::MiniWindowIcon(true);
    m_icons[1] = ProgramPictures::MiniWindowIcon(false);
    setToolTip(QStringLiteral("Orvanta沙盒"));
    // About 70 percent opaque.
    setWindowOpacity(178.0 / 255.0);

    m_ssoButton = new MiniButton(this);
    m_ssoButton->setObjectName(QStringLiteral("ssoButton"));
    m_ssoButton->setText(QStringLiteral("SSO  "));
    m_ssoButton->setToolTip(QStringLiteral("单点登录"));
    m_ssoButton->setGeometry(units.ToPixels(54, 4, 30, 14));
    connect(m_ssoButton, &QAbstractButton::clicked, this, &OrvMiniDlg::SsoRequested);
    // Runs after setGeometry, so it starts from the 14-unit height and recentres the button on the
    // icon.
    PlaceSsoButton();

    m_foldTimer.setObjectName(QStringLiteral("foldTimer"));
    m_foldTimer.setInterval(200);
    connect(&m_foldTimer, &QTimer::timeout, this, &OrvMiniDlg::CheckPointer);
    Fold();
}

QRegion OrvMiniDlg::ShapeFromBitmap(const QImage& bitmap)
{
    QRegion shape;
    for (int y = 0; y < bitmap.height(); ++y) {
        int x = 0;
        while (x < bitmap.width()) {
            // Alpha is masked off, so only pure white counts as outside; a row W B B W B gives the
            // runs (1, y, 2, 1) and (4, y, 1, 1).
            auto solid = [&](int px) { return (bitmap.pixel(px, y) & 0xFFFFFF) != 0xFFFFFF; };
            if (!solid(x)) {
                ++x;
                continue;
            }
            int start = x;
            while (x < bitmap.width() && solid(x))
                ++x;
            shape += QRect(start, y, x - start, 1);
        }
    }
    return shape;
}

void OrvMiniDlg::PlaceSsoButton()
{
    // Centred on the icon's height, with an even height so the centre falls on a whole pixel.
    int height = m_ssoButton->height() & ~1;
    // For a 15-pixel button the height becomes 14 and the top (48 - 14) / 2 = 17.
    QPoint origin(kButtonLeft, (kIconSize - height) / 2);
    m_ssoButton->setGeometry(QRect(origin, QSize(m_ssoButton->width(), height)));
    m_ssoButton->SetShape(m_shape, origin);
}

void OrvMiniDlg::SetIconChoice(int choice)
{
    m_iconChoice = choice;
}

void OrvMiniDlg::ApplyShape(const QRegion& shape)
{
    setMask(shape);
    // The repaint sends the new outline to the display at once: from a timer, with no event on its way,
    // it would otherwise wait in the connection's buffer.
    update();
}

void OrvMiniDlg::Fold()
{
    m_foldTimer.stop();
    m_unfolded = false;
    ApplyShape(m_shape);
}

void OrvMiniDlg::Unfold()
{
    m_unfolded = true;
    // The unfolded outline is the icon shape plus the whole dialog, with its corners rounded by 5
    // pixels.
    ApplyShape(m_shape.united(MiniButton::RoundedRegion(rect(), 5)));
    m_foldTimer.start();
}

void OrvMiniDlg::CheckPointer()
{
    if (!m_unfolded) return m_foldTimer.stop();
    // The mask is in widget coordinates, so it is moved to the screen before it is compared with
    // the global cursor position.
    if (!mask().translated(mapToGlobal(QPoint(0, 0))).contains(QCursor::pos())) Fold();
}

void OrvMiniDlg::RestoreMainWindow()
{
    QWidget* mainWindow = parentWidget();
    if (mainWindow == nullptr) return;
    hide();
    mainWindow->show();
    mainWindow->raise();
    mainWindow->update();
}

void OrvMiniDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.drawPixmap(QRect(0, 0, kIconSize, kIconSize), m_icons[m_iconChoice == 0 ? 0 : 1]);
}

void OrvMiniDlg::mouseMoveEvent(QMouseEvent* event)
{
    // Any movement over a folded window unfolds it.
    if (!m_unfolded) Unfold();
    QDialog::mouseMoveEvent(event);
}

void OrvMiniDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    QDialog::mouseDoubleClickEvent(event);
    // The base handler runs first; only a left double click restores the parent.
    if (event->button() == Qt::LeftButton) RestoreMainWindow();
}

void OrvMiniDlg::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) emit TrayMenuRequested();
}

void OrvMiniDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape would end the dialog; the window only goes with the main window.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return event->accept();
    QDialog::keyPressEvent(event);
}
