#pragma once

#include "ReconnectPacer.h"
#include "SessionSettings.h"

#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class CMstscax;

// The main program's hidden session with one server in remote-application mode: every program started
// in it shows as a window of its own. Programs asked for while it connects wait in a queue; the ones the
// server reports as started are kept, so that the portal can ask for them once. A final disconnect is
// reported with Closed; any other reconnects (at once, then after pauses growing to 10 s, or as soon as
// the server is reachable again).
class CRdpWnd : public QWidget
{
    Q_OBJECT
public:
    using ControlFactory = std::function<CMstscax*(QWidget* parent)>;

    // `makeControl` creates the remote desktop control on the first StartConnection.
    explicit CRdpWnd(ControlFactory makeControl, QWidget* parent = nullptr);

    // The session to connect with, known by `key` (the portal's server text), and its first program
    // (UTF-8 texts), which waits until the session is up.
    void SetSession(std::string key, SessionSettings settings, const std::string& program, const std::string& arguments);
    // Connects with the session's settings; false when that failed.
    bool StartConnection();
    // Starts the program now when the session is up, else queues it.
    bool OpenRemoteProgram(const std::string& program, const std::string& arguments);
    bool StartRemoteProgram(const std::string& program, const std::string& arguments);
    // True, once, when the server reported `program` as started. Any thread.
    bool RemoveRemoteProgram(const std::string& program);
    // The network may be back: a reconnect that waits is tried now.
    void NetworkMayBeBack() { m_reconnect.TryAtOnce(); }
    // Disconnects a connected session, then hides the window.
    void CloseSession();
    // Non-zero while the session is up. Any thread.
    int Connected() const;

    const std::string& Key() const { return m_key; }
    const SessionSettings& Settings() const { return m_settings; }
    CMstscax* Control() const { return m_control; }
    size_t PendingPrograms();

signals:
    // The session ended for good (a final disconnect reason).
    void Closed(const std::string& key, int reason);

private:
    void OnConnected();
    void OnDisconnected(int reason);
    void OnRemoteProgramResult(const QString& program, int result, bool isExecutable);

    ControlFactory m_makeControl;
    CMstscax* m_control = nullptr;
    std::string m_key;
    SessionSettings m_settings;
    // Guards the pending queue and the started set, which the control server's thread reads. Taken
    // after the main window's lock when both are held, and no other lock is taken while it is held.
    std::mutex m_lock;
    std::deque<std::pair<std::string, std::string>> m_pending;
    std::map<std::string, int> m_started;
    int m_attempt = 0;
    ReconnectPacer m_reconnect;
};
