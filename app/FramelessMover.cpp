#include "FramelessMover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

using WindowFrame::HitArea;

Qt::Edges EdgesOf(HitArea area)
{
    switch (area) {
    case HitArea::Left:
        return Qt::LeftEdge;
    case HitArea::Right:
        return Qt::RightEdge;
    case HitArea::Top:
        return Qt::TopEdge;
    case HitArea::Bottom:
        return Qt::BottomEdge;
    case HitArea::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case HitArea::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case HitArea::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HitArea::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape CursorOf(HitArea area)
{
    switch (area) {
    case HitArea::Left:
    case HitArea::Right:
        return Qt::SizeHorCursor;
    case HitArea::Top:
    case HitArea::Bottom:
        return Qt::SizeVerCursor;
    case HitArea::TopLeft:
    case HitArea::BottomRight:
        return Qt::SizeFDiagCursor;
    case HitArea::TopRight:
    case HitArea::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

FramelessMover::FramelessMover(QWidget& window, HitTest hitTest)
    : QObject(&window), m_window(window), m_hitTest(std::move(hitTest))
{
    m_window.setMouseTracking(true);
    m_window.installEventFilter(this);
}

HitArea FramelessMover::MainFrameHit(const QRect& g, QPoint cursor)
{
    return WindowFrame::HitTest(cursor, g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

bool FramelessMover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return OnPress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return OnMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        m_pressed = m_following = false;
        return false;
    default:
        return false;
    }
}

bool FramelessMover::OnPress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return false;
    QPoint cursor = event->globalPosition().toPoint();
    HitArea area = m_hitTest(cursor);
    if (area == HitArea::Client) return false;
    if (area != HitArea::Caption) {
        if (m_window.windowHandle() != nullptr) m_window.windowHandle()->startSystemResize(EdgesOf(area));
        return true;
    }
    // Not yet a move: a click or a double click on the caption stays one.
    m_pressed = true;
    m_following = false;
    m_pressPoint = cursor;
    m_grabOffset = cursor - m_window.pos();
    return false;
}

bool FramelessMover::OnMove(QMouseEvent* event)
{
    QPoint cursor = event->globalPosition().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) m_pressed = m_following = false;
    if (m_following) {
        m_window.move(cursor - m_grabOffset);
        return true;
    }
    if (!m_pressed) {
        m_window.setCursor(CursorOf(m_hitTest(cursor)));
        return false;
    }
    if ((cursor - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) return true;
    StartMove(cursor);
    return true;
}

void FramelessMover::StartMove(QPoint cursor)
{
    m_pressed = false;
    // The window follows the pointer itself rather than handing it to the window manager: a window
    // manager's move would take the pointer's button, so the next press could not make a double click,
    // and it would start only from where the pointer is now, not where it was pressed.
    m_following = true;
    m_window.move(cursor - m_grabOffset);
}
