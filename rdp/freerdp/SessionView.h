#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>

class FreeRdpSession;
class QPainter;

// Shows an area of a session's remote desktop and sends the keyboard and the mouse to it: the whole
// desktop scaled to the view (the session window), or one remote program's window at its own size.
class SessionView : public QWidget
{
    Q_OBJECT
public:
    // The session the view sends to and reads from; null while there is none.
    using SessionOf = std::function<FreeRdpSession*()>;

    explicit SessionView(SessionOf session, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The area of the remote desktop shown; an empty one shows all of it, scaled to the view.
    void SetArea(const QRect& area);
    QRect Area() const { return m_area; }
    // Parts of the remote desktop (its coordinates) changed; `desktop` is its size.
    void DesktopChanged(const QRect& changed, const QSize& desktop);
    // Keys held while the view lost the keyboard would stay down on the server.
    void ReleasePressedKeys();
    // The view no longer belongs to a session (it may outlive the control that made it).
    void DetachSession() { m_session = nullptr; }
    // While its session reconnects: the view keeps the picture it shows now, dimmed and marked, and
    // takes no input; off again, it shows the session's picture.
    void ShowReconnecting(bool reconnecting);
    bool Reconnecting() const { return !m_heldPicture.isNull(); }

    static constexpr const char* kReconnectingMark = "正在重连...";

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    FreeRdpSession* Session() const { return m_session ? m_session() : nullptr; }
    // The part of the remote desktop the view shows.
    QRect SourceArea() const;
    // Where a point of the view lies on the remote desktop.
    QPoint RemotePoint(const QPointF& local) const;

private:
    void PaintReconnecting(QPainter& painter);
    void SendButton(Qt::MouseButton button, bool down, const QPointF& position);

    SessionOf m_session;
    QImage m_heldPicture; // what the view showed when its session was lost
    QRect m_area;
    QSize m_desktopSize;
    std::set<uint32_t> m_pressedKeys;
};
