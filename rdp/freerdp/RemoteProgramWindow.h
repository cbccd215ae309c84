#pragma once

#include "RemoteWindowState.h"
#include "SessionView.h"

#include <QTimer>

// One window of a remote program as a window of the local desktop. It shows its part of the session's
// picture, where the server says it is. The server's geometry is the truth: a move or resize made here
// is reported once, when it has settled, and what the window manager does on its own is not reported.
// Closing, minimising and restoring it here are asked of the server, which decides.
class RemoteProgramWindow : public SessionView
{
    Q_OBJECT
public:
    // `origin` is where the session's desktop starts on the local screen.
    RemoteProgramWindow(SessionOf session, const RemoteWindowState& state, QPoint origin);

    uint32_t Id() const { return m_state.id; }
    const RemoteWindowState& State() const { return m_state; }
    bool IsPopup() const { return m_popup; }

    // The server's latest word on the window: place, size, title and whether it is shown.
    void Apply(const RemoteWindowState& state);
    // The server asked to move or size the window with the pointer (its own caption or border was grabbed).
    void MoveSizeRequested(bool start, int type);
    // The session is gone: the window closes like any other.
    void SessionGone();

    // Windows commands the server takes.
    static constexpr uint16_t kClose = 0xF060;
    static constexpr uint16_t kMinimise = 0xF020;
    static constexpr uint16_t kRestore = 0xF120;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the window is on the server, on the local screen.
    QRect ServerGeometry() const;
    void PlaceAsServerSays();
    void ShowAsServerSays();
    void KeepFrameOnScreen();
    // Whether `window` shows a program of this window's session.
    bool SameSession(QWidget* window) const;
    void GeometryChangedHere();
    void ReportGeometry();

    RemoteWindowState m_state;
    QPoint m_origin;
    bool m_popup;
    bool m_sessionGone = false;
    // Set while a change comes from the server (and for the window manager's answer to it).
    bool m_placing = false;
    QTimer m_settled;       // a local move or resize has ended when this fires
    QTimer m_placingEnds;   // the window manager has answered a placement when this fires
    QRect m_remote; // where the window is on the server: its word, or the move reported since
    bool m_localMoveSize = false;
    bool m_placed = false;       // placed as the server says at least once
    bool m_frameChecked = false; // the frame was brought on the screen when it first showed
};
