/*
 * A Qt widget that paints a session's remote desktop and turns keyboard, mouse, wheel and focus
 * events into the session's input calls. With no area set it scales the whole desktop to the
 * widget; with an area set it shows that part, unscaled when sizes match. Every mapped key pressed
 * through it is kept in a set, so that losing focus or starting to reconnect can send its release.
 * While reconnecting it paints a held snapshot and drops all input, and the session getter may
 * return null at any time, which every handler checks.
 */
#include "SessionView.h"

#include "FreeRdpSession.h"
#include "Scancodes.h"
#include "platform/KeyboardLocks.h"

#include <freerdp/input.h>

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

SessionView::SessionView(SessionOf session, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_session(std::move(session))
{
    // StrongFocus takes the keyboard by click and by Tab, and mouse tracking makes moves without a
    // held button reach mouseMoveEvent and so the server.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Every branch of paintEvent fills or draws the whole dirty rectangle, so Qt need not clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SessionView::SetArea(const QRect& area)
{
    m_area = area;
    update();
}

QRect SessionView::SourceArea() const
{
    // m_desktopSize stays empty until DesktopChanged reports a size, so before that an empty area
    // gives an empty source and input points pass through unmapped.
    return m_area.isEmpty() ? QRect(QPoint(0, 0), m_desktopSize) : m_area;
}

void SessionView::DesktopChanged(const QRect& changed, const QSize& desktop)
{
    // A new desktop size changes the scale, so the whole view is repainted instead of mapping the
    // changed rectangle.
    if (desktop != m_desktopSize) {
        m_desktopSize = desktop;
        update();
        return;
    }
    QRect source = SourceArea();
    QRect visible = changed.intersected(source);
    if (visible.isEmpty() || source.isEmpty())
        return;
    // The changed area in view coordinates, one pixel wider for the scaling's rounding.
    double sx = static_cast<double>(width()) / source.width();
    double sy = static_cast<double>(height()) / source.height();
    // Source 1920x1080 in a 960x540 view gives sx = 0.5; a change at (100,50) of 10x10 becomes
    // (49,24) of 8x8, covering the truncated edges on both sides.
    QRect local(static_cast<int>((visible.x() - source.x()) * sx) - 1, static_cast<int>((visible.y() - source.y()) * sy) - 1,
                static_cast<int>(visible.width() * sx) + 3, static_cast<int>(visible.height() * sy) + 3);
    update(local);
}

void SessionView::ShowReconnecting(bool reconnecting)
{
    if (!reconnecting) {
        m_heldPicture = QImage();
        update();
        return;
    }
    // A second call keeps the first snapshot; grabbing again would capture the already dimmed
    // picture.
    if (Reconnecting())
        return;
    // Input is ignored from here on, so keys still down must be released now or they stay down on
    // the server.
    ReleasePressedKeys();
    m_heldPicture = grab().toImage();
    // Reconnecting() is true only while the held picture is not null, so a failed grab is replaced
    // by a black image to still enter that state.
    if (m_heldPicture.isNull()) {
        m_heldPicture = QImage(size(), QImage::Format_RGB32);
        m_heldPicture.fill(Qt::black);
    }
    update();
}

void SessionView::PaintReconnecting(QPainter& painter)
{
    painter.drawImage(rect(), m_heldPicture);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    QFont mark = font();
    mark.setPointSize(9);
    painter.setFont(mark);
    // The label fits the text with 6 and 3 pixels of margin and sits 6 pixels in from the
    // bottom-right corner.
    QRect label = painter.fontMetrics().boundingRect(QString::fromUtf8(kReconnectingMark)).adjusted(-6, -3, 6, 3);
    label.moveBottomRight(rect().bottomRight() - QPoint(6, 6));
    painter.fillRect(label, QColor(255, 255, 255, 220));
    painter.setPen(Qt::black);
    painter.drawText(label, Qt::AlignCenter, QString::fromUtf8(kReconnectingMark));
}

void SessionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (Reconnecting())
        return PaintReconnecting(painter);
    FreeRdpSession* session = Session();
    if (session == nullptr) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    session->ReadPicture([&](const QImage& picture) {
        // Here an empty area means the picture's own rectangle, not the last reported desktop
        // size.
        QRect source = m_area.isEmpty() ? picture.rect() : m_area;
        if (picture.isNull() || source.isEmpty()) {
            painter.fillRect(event->rect(), Qt::black);
            return;
        }
        if (source.size() == size()) {
            // One-to-one: the dirty rectangle is shifted by the area's origin, so with an area at
            // (200,100) a dirty (0,0,50,50) draws the picture's (200,100,50,50).
            painter.drawImage(event->rect(), picture, event->rect().translated(source.topLeft()));
            return;
        }
        // Scaled to the view: only the part that needs painting.
        double sx = static_cast<double>(source.width()) / width();
        double sy = static_cast<double>(source.height()) / height();
        QRectF target = event->rect();
        // Source 1920x1080 in 960x540 gives sx = sy = 2, so a dirty (10,10,20,20) reads the
        // picture's (20,20,40,40).
        QRectF from(source.x() + target.x() * sx, source.y() + target.y() * sy, target.width() * sx, target.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture, from);
    });
}

QPoint SessionView::RemotePoint(const QPointF& local) const
{
    QRect source = SourceArea();
    if (source.isEmpty() || width() <= 0 || height() <= 0)
        return local.toPoint();
    // Source 1920x1080 in a 960x540 view: local (480.5, 270) maps to (961, 540), truncated toward
    // zero.
    int x = source.x() + static_cast<int>(local.x() * source.width() / width());
    int y = source.y() + static_cast<int>(local.y() * source.height() / height());
    // Points are clamped to the desktop, or to the area's far edge where the area reaches beyond
    // the desktop.
    int maxX = std::max(m_desktopSize.width(), source.right() + 1) - 1;
    int maxY = std::max(m_desktopSize.height(), source.bottom() + 1) - 1;
    return {std::clamp(x, 0, maxX), std::clamp(y, 0, maxY)};
}

void SessionView::keyPressEvent(QKeyEvent* event)
{
    if (Reconnecting())
        return;
    FreeRdpSession* session = Session();
    if (session == nullptr)
        return;
    // Zero means the key map has no scancode for this native key.
    uint32_t scancode = RdpScancodeFromX11Keycode(event->nativeScanCode());
    if (scancode != 0) {
        m_pressedKeys.insert(scancode);
        session->SendKey(scancode, true, event->isAutoRepeat());
        return;
    }
    // A character the keyboard map has no key for (an input method, a composed character).
    for (QChar unit : event->text()) {
        session->SendUnicode(unit.unicode(), true);
        session->SendUnicode(unit.unicode(), false);
    }
}

void SessionView::keyReleaseEvent(QKeyEvent* event)
{
    if (Reconnecting())
        return;
    FreeRdpSession* session = Session();
    uint32_t scancode = RdpScancodeFromX11Keycode(event->nativeScanCode());
    // Auto-repeat releases are dropped so a held key stays down; unmapped keys were never pressed
    // as scancodes, so nothing is released for them.
    if (session == nullptr || scancode == 0 || event->isAutoRepeat())
        return;
    m_pressedKeys.erase(scancode);
    session->SendKey(scancode, false, false);
}

void SessionView::SendButton(Qt::MouseButton button, bool down, const QPointF& position)
{
    FreeRdpSession* session = Session();
    if (session == nullptr)
        return;
    QPoint at = RemotePoint(position);
    uint16_t pressed = down ? PTR_FLAGS_DOWN : 0;
    switch (button) {
    case Qt::LeftButton: return session->SendMouse(PTR_FLAGS_BUTTON1 | pressed, at.x(), at.y());
    case Qt::RightButton: return session->SendMouse(PTR_FLAGS_BUTTON2 | pressed, at.x(), at.y());
    case Qt::MiddleButton: return session->SendMouse(PTR_FLAGS_BUTTON3 | pressed, at.x(), at.y());
    case Qt::BackButton:
        // Back and Forward are not in the basic pointer flags and go through the extended mouse
        // message instead.
        return session->SendExtendedMouse(PTR_XFLAGS_BUTTON1 | (down ? PTR_XFLAGS_DOWN : 0), at.x(), at.y());
    case Qt::ForwardButton:
        return session->SendExtendedMouse(PTR_XFLAGS_BUTTON2 | (down ? PTR_XFLAGS_DOWN : 0), at.x(), at.y());
    default: return;
    }
}

void SessionView::mousePressEvent(QMouseEvent* event)
{
    if (Reconnecting())
        return;
    // Focus is taken before the button is sent, so focusInEvent's lock-key state reaches the
    // server ahead of the click.
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    SendButton(event->button(), true, event->position());
}

void SessionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (Reconnecting())
        return;
    SendButton(event->button(), false, event->position());
}

void SessionView::mouseMoveEvent(QMouseEvent* event)
{
    if (Reconnecting())
        return;
    if (FreeRdpSession* session = Session()) {
        QPoint at = RemotePoint(event->position());
        session->SendMouse(PTR_FLAGS_MOVE, at.x(), at.y());
    }
}

void SessionView::wheelEvent(QWheelEvent* event)
{
    if (Reconnecting())
        return;
    FreeRdpSession* session = Session();
    if (session == nullptr)
        return;
    // 120 per notch, sent as a nine-bit signed value in pieces of at most 255.
    auto send = [&](int delta, uint16_t wheel) {
        while (delta != 0) {
            int step = std::clamp(delta, -255, 255);
            uint16_t flags = wheel | (step < 0 ? PTR_FLAGS_WHEEL_NEGATIVE | ((0x100 + step) & 0xFF) : step);
            session->SendMouse(flags, 0, 0);
            delta -= step;
        }
    };
    send(event->angleDelta().y(), PTR_FLAGS_WHEEL);
    // The horizontal delta is sent with its sign reversed from Qt's.
    send(-event->angleDelta().x(), PTR_FLAGS_HWHEEL);
}

void SessionView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A window of its own takes the keyboard as soon as it is active, not at the first click: the focus
    // is told to the server then, before any key or button that should reach it.
    if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow() &&
        (focusPolicy() & Qt::ClickFocus) != 0 && !hasFocus())
        setFocus(Qt::ActiveWindowFocusReason);
}

void SessionView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    FreeRdpSession* session = Session();
    if (session == nullptr)
        return;
    platform::LockKeys locks = platform::CurrentLockKeys();
    session->SendFocusIn(locks.capsLock, locks.numLock, locks.scrollLock);
    // Servers let go of every key on that news, while a modifier held here (the Ctrl of a Ctrl+click that
    // activated the window) is still meant: it is pressed again.
    for (uint32_t keycode : platform::HeldModifierKeys()) {
        // Modifiers without a scancode are skipped; those pressed are recorded so a later focus
        // loss releases them.
        uint32_t scancode = RdpScancodeFromX11Keycode(keycode);
        if (scancode == 0)
            continue;
        m_pressedKeys.insert(scancode);
        session->SendKey(scancode, true, false);
    }
}

void SessionView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    ReleasePressedKeys();
}

bool SessionView::focusNextPrevChild(bool)
{
    // Returning false keeps Tab and Backtab as key events for the remote desktop instead of moving
    // focus between widgets.
    return false; // Tab belongs to the remote desktop
}

void SessionView::ReleasePressedKeys()
{
    FreeRdpSession* session = Session();
    for (uint32_t scancode : m_pressedKeys) {
        if (session != nullptr)
            session->SendKey(scancode, false, false);
    }
    // The set is cleared even without a session, so a later session never gets releases for keys
    // it never saw pressed.
    m_pressedKeys.clear();
}
