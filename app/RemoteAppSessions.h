#pragma once

#include "common/RequestRecords.h"
#include "rdp/CRdpWnd.h"

#include <QObject>
#include <mutex>

#include <map>
#include <memory>
#include <string>

// The main program's embedded sessions, one per server, in which the portal's "/remoteapp" programs run
// as windows of their own. Guarded by the window lock, which the control server's thread takes to ask
// for a started program.
class RemoteAppSessions : public QObject
{
    Q_OBJECT
public:
    // `host` is the (hidden) parent of the sessions; `windowLock` the main window's lock.
    RemoteAppSessions(QWidget* host, std::mutex& windowLock, CRdpWnd::ControlFactory makeControl,
                      QObject* parent = nullptr);
    ~RemoteAppSessions() override;

    // Command 4: starts the program in the server's session, or makes the session first.
    void Open(RemoteAppRequest request);
    // 1 when the session of `key` is up and `program` was started in it (once), else 0. Any thread.
    int RemoteState(const std::string& key, const std::string& program);
    // The network may be back (the VPN came up): every session waiting to reconnect tries now.
    void NetworkMayBeBack();
    // Closes every session (and, when asked, deletes them) and forgets them.
    void CloseAll(bool deleteSessions);

    size_t Count();
    CRdpWnd* Session(const std::string& server);

private:
    // A session that ended for good goes, after a moment.
    void OnClosed(const std::string& server);

    QWidget* m_host;
    std::mutex& m_windowLock; // the main window's lock: guards m_sessions
    CRdpWnd::ControlFactory m_makeControl;
    std::map<std::string, std::unique_ptr<CRdpWnd>> m_sessions;
};
