#pragma once

#include "StartConnection.h"

#include <QTimer>
#include <QWidget>
#include <mutex>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

class CMstscax;

// The connection record of an embedded session. Texts in the program's 8-bit character set.
struct _RdpInfo
{
    std::string user;
    std::string password;
    std::string server;
    std::string program;
    std::string arguments;
    std::string deviceFlag;
    std::string clipboardFlag; // carried; the embedded session always shares the clipboard
    std::string driveFlag;
    std::string printerFlag;
    std::string spare;
    int port = 3389;
    int width = 0;
    int height = 0;
    int depth = 16;
};

// The main program's hidden session with one server in remote-application mode: every program started
// in it shows as a window of its own. Programs asked for while it connects wait in a queue; the ones the
// server reports as started are kept, so that the portal can ask for them once. A final disconnect is
// reported with Closed; any other reconnects (at once, then after pauses growing to 10 s).
class CRdpWnd : public QWidget
{
    Q_OBJECT
public:
    using ControlFactory = std::function<CMstscax*(QWidget* parent)>;

    // `makeControl` creates the remote desktop control on the first StartConnection.
    explicit CRdpWnd(ControlFactory makeControl, QWidget* parent = nullptr);

    // Takes the record, and queues its program.
    void SetRdpInfo(const _RdpInfo& info);
    // Applies the settings and connects; false when that failed.
    bool StartConnection();
    // Starts the program now when the session is up, else queues it.
    bool OpenRemoteProgram(const std::string& program, const std::string& arguments);
    bool StartRemoteProgram(const std::string& program, const std::string& arguments);
    // True, once, when the server reported `program` as started. Any thread.
    bool RemoveRemoteProgram(const std::string& program);
    // Disconnects a connected session, then hides the window.
    void CloseSession();
    // Non-zero while the session is up. Any thread.
    int Connected() const;

    const _RdpInfo& Info() const { return m_info; }
    CMstscax* Control() const { return m_control; }
    size_t PendingPrograms();

signals:
    // The session ended for good (a final disconnect reason).
    void Closed(const std::string& server, int reason);

private:
    void OnConnected();
    void OnDisconnected(int reason);
    void OnRemoteProgramResult(const QString& program, int result, bool isExecutable);
    ConnectionInput Input() const;

    ControlFactory m_makeControl;
    CMstscax* m_control = nullptr;
    _RdpInfo m_info;
    std::mutex m_lock; // the pending queue and the started set
    std::deque<std::pair<std::string, std::string>> m_pending;
    std::map<std::string, int> m_started;
    int m_attempt = 0;
    QTimer m_reconnect;
};
