#include "RemoteProgramWindow.h"

#include "FreeRdpSession.h"
#include "platform/PointerButtons.h"

#include <freerdp/input.h>

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QScreen>
#include <QWindow>

namespace {

// How long the window manager takes to answer a placement, and a local move or resize to settle.
constexpr int kPlacingMs = 300;
constexpr int kSettledMs = 150;

Qt::WindowFlags FlagsFor(const RemoteWindowState& state)
{
    if (state.IsPopup()) {
        // Menus and tooltips: above everything, past the window manager, never focused, so that the
        // window that opened them stays active and they stay open.
        return Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
               Qt::WindowStaysOnTopHint;
    }
    return state.WantsLocalFrame() ? Qt::Window : Qt::Window | Qt::FramelessWindowHint;
}

// The edges a server's move-size type grabs (1 left ... 8 bottom right, 11 sizing with the keyboard).
Qt::Edges EdgesOf(int type)
{
    switch (type) {
    case 1: return Qt::LeftEdge;
    case 2: return Qt::RightEdge;
    case 3: return Qt::TopEdge;
    case 4: return Qt::TopEdge | Qt::LeftEdge;
    case 5: return Qt::TopEdge | Qt::RightEdge;
    case 6: return Qt::BottomEdge;
    case 7: return Qt::BottomEdge | Qt::LeftEdge;
    case 8:
    case 11: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

} // namespace

RemoteProgramWindow::RemoteProgramWindow(SessionOf session, const RemoteWindowState& state, QPoint origin)
    : SessionView(std::move(session), nullptr, FlagsFor(state)), m_state(state), m_origin(origin),
      m_popup(state.IsPopup())
{
    if (m_popup) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    m_settled.setSingleShot(true);
    m_settled.setInterval(kSettledMs);
    connect(&m_settled, &QTimer::timeout, this, &RemoteProgramWindow::ReportGeometry);
    m_placingEnds.setSingleShot(true);
    m_placingEnds.setInterval(kPlacingMs);
    connect(&m_placingEnds, &QTimer::timeout, this, [this] {
        m_placing = false;
        KeepFrameOnScreen();
    });
}

QRect RemoteProgramWindow::ServerGeometry() const
{
    return m_remote.translated(m_origin);
}

void RemoteProgramWindow::Apply(const RemoteWindowState& state)
{
    auto rectOf = [](const RemoteWindowState& w) {
        return QRect(w.x, w.y, static_cast<int>(w.width), static_cast<int>(w.height));
    };
    QRect before = rectOf(m_state);
    m_state = state;
    setWindowTitle(QString::fromStdU16String(state.title));
    // Placed when the server moves or sizes the window, not on every order: a window moved here stays
    // where it was moved while the server has not said otherwise (some servers never confirm a move),
    // and one whose frame was brought onto the screen stays there.
    if (!m_placed || rectOf(state) != before) {
        m_placed = true;
        m_remote = rectOf(state);
        SetArea(m_remote);
        if (state.Visible() && state.showState != 2 && geometry() != ServerGeometry())
            PlaceAsServerSays();
    }
    ShowAsServerSays();
}

void RemoteProgramWindow::PlaceAsServerSays()
{
    // What the window manager does in answer to this is its business: not reported.
    m_placing = true;
    m_placingEnds.start();
    setGeometry(ServerGeometry());
}

void RemoteProgramWindow::ShowAsServerSays()
{
    auto placing = [this] {
        m_placing = true;
        m_placingEnds.start();
    };
    if (!m_state.Visible()) {
        if (!isHidden()) {
            placing();
            hide();
        }
        return;
    }
    if (m_state.showState == 2) {
        if (!isMinimized()) {
            placing();
            showMinimized();
        }
        return;
    }
    if (isHidden()) {
        placing();
        show();
    } else if (isMinimized()) {
        placing();
        showNormal();
    }
}

void RemoteProgramWindow::KeepFrameOnScreen()
{
    // A server without a window manager of its own puts windows at the top left corner, where the
    // frame drawn here would be off the screen: the window comes down (once), and the server is told.
    if (m_frameChecked || !m_state.WantsLocalFrame() || !isVisible() || isMinimized() || screen() == nullptr)
        return;
    m_frameChecked = true;
    QRect available = screen()->availableGeometry();
    QRect frame = frameGeometry();
    int dx = std::max(available.left() - frame.left(), 0);
    int dy = std::max(available.top() - frame.top(), 0);
    if (dx == 0 && dy == 0)
        return;
    m_placing = true;
    m_placingEnds.start();
    setGeometry(geometry().translated(dx, dy));
    ReportGeometry();
}

void RemoteProgramWindow::moveEvent(QMoveEvent* event)
{
    SessionView::moveEvent(event);
    GeometryChangedHere();
}

void RemoteProgramWindow::resizeEvent(QResizeEvent* event)
{
    SessionView::resizeEvent(event);
    // The picture stays at its size while the server has not answered the new one.
    SetArea(QRect(Area().topLeft(), size()));
    GeometryChangedHere();
}

void RemoteProgramWindow::GeometryChangedHere()
{
    if (m_placing || !isVisible() || isMinimized())
        return;
    m_settled.start();
}

void RemoteProgramWindow::ReportGeometry()
{
    FreeRdpSession* session = Session();
    if (session == nullptr)
        return;
    if (m_localMoveSize && platform::PointerButtonHeld()) {
        m_settled.start(); // the pointer still holds the window
        return;
    }
    QRect desktop = geometry().translated(-m_origin);
    if (desktop != m_remote) {
        // Reported once; the server follows, and the picture is read from the window's new place.
        m_remote = desktop;
        SetArea(m_remote);
        session->SendWindowMove(Id(), desktop.left(), desktop.top(), desktop.left() + desktop.width(),
                                desktop.top() + desktop.height());
    }
    if (m_localMoveSize) {
        // The server still holds the button that started the move: it is let go where the pointer is.
        m_localMoveSize = false;
        QPoint at = QCursor::pos() - m_origin;
        session->SendMouse(PTR_FLAGS_BUTTON1, at.x(), at.y());
    }
}

void RemoteProgramWindow::MoveSizeRequested(bool start, int type)
{
    if (!start) {
        m_localMoveSize = false;
        return;
    }
    if (windowHandle() == nullptr)
        return;
    m_localMoveSize = true;
    Qt::Edges edges = EdgesOf(type);
    // Whether or not the window manager takes it, the move ends when the button is let go.
    if (edges)
        windowHandle()->startSystemResize(edges);
    else
        windowHandle()->startSystemMove();
    m_settled.start();
}

void RemoteProgramWindow::closeEvent(QCloseEvent* event)
{
    FreeRdpSession* session = Session();
    if (m_sessionGone) {
        event->accept();
        return;
    }
    if (Reconnecting() || session == nullptr) {
        event->ignore(); // the server decides once it is back
        return;
    }
    // The program decides: it may ask to save first. The window goes when the server deletes it.
    event->ignore();
    session->SendSystemCommand(Id(), kClose);
}

void RemoteProgramWindow::changeEvent(QEvent* event)
{
    SessionView::changeEvent(event);
    FreeRdpSession* session = Session();
    if (session == nullptr)
        return;
    if (event->type() == QEvent::ActivationChange) {
        // Told when the program's windows get the keyboard, and when it goes to a window that is not
        // theirs: the server then closes the program's open menus, as clicking elsewhere would there.
        if (m_popup)
            return;
        if (isActiveWindow())
            session->SendActivate(Id(), true);
        else if (!SameSession(QApplication::activeWindow()))
            session->SendActivate(Id(), false);
        return;
    }
    if (event->type() != QEvent::WindowStateChange || m_placing)
        return;
    bool minimisedHere = isMinimized();
    bool minimisedThere = m_state.showState == 2;
    if (minimisedHere && !minimisedThere)
        session->SendSystemCommand(Id(), kMinimise);
    else if (!minimisedHere && minimisedThere)
        session->SendSystemCommand(Id(), kRestore);
}

bool RemoteProgramWindow::SameSession(QWidget* window) const
{
    auto* other = qobject_cast<RemoteProgramWindow*>(window);
    return other != nullptr && other->Session() != nullptr && other->Session() == Session();
}

void RemoteProgramWindow::SessionGone()
{
    m_sessionGone = true;
    m_settled.stop();
    DetachSession();
}
