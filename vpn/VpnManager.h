#pragma once

#include "ManagementDialogue.h"
#include "common/SecretText.h"
#include "platform/Process.h"
#include "platform/ServiceChannel.h"

#include <QObject>
#include <QSocketNotifier>
#include <QLocalSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

// The SSL VPN: starts the engine below the host folder with the portal's server and credentials, drives
// it over its management socket (a Unix socket only the user can reach), and keeps the state code the portal reads through /vpn-state. Lives on
// the main window's thread and never blocks it: every wait is a timer or the engine's exit.
class VpnManager : public QObject
{
    Q_OBJECT
public:
    explicit VpnManager(QObject* parent = nullptr);
    // Ends the engine at once.
    ~VpnManager() override;

    // Stops what runs (waiting for the engine to end, and 1.5 s more when a VPN was up or on its way),
    // then starts the engine and begins the management connection. `finished` learns 1 when the engine
    // was started (the connection then follows on its own), 0 when it could not be.
    void StartVpn(const std::string& entry, const std::string& user, Secret passwd, const std::string& extra,
                  std::function<void(int started)> finished = {});
    // Ends the engine (it has 2.5 s to exit before it is killed) and the management connection.
    // `finished` learns the state before the call.
    void StopVpn(std::function<void(int previous)> finished = {});
    // The same without waiting for the engine: it is killed when it has not exited. For the program's end.
    int StopVpnNow();

    // 0 stopped, 1 connected, 2 connecting, 3 reconnecting; may be read from any thread.
    int State() const { return m_dialogue.state(); }
    // True while the management connection to the engine is open.
    bool ManagementConnected() const
    {
        return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
    }

    // host folder + "/orvanta_sslvpn"
    // The engine's own folder of configuration and log, in the state folder.
    static std::string EngineFolder();
    // The engine program, in the host folder.
    static std::string EngineProgram();

    // Removes the management password files of runs that were killed before they could. Only while no
    // other instance of the program runs.
    static void RemoveLeftovers();

signals:
    // Every state the engine reports, and 0 when the VPN is stopped.
    void StateChanged(int state);

private:
    struct Request
    {
        std::string entry, user;
        Secret passwd;
        std::string extra;
    };

    void ContinueStart(const std::shared_ptr<Request>& request, int generation, const std::function<void(int)>& finished);
    int StartEngine(const Request& request);
    int StartThroughService(const std::string& logPath, const std::string& managementPassword,
                            const std::string& extra);
    // The service says what became of the start, or closed the channel.
    void OnServiceReply();
    static void PrepareEngineFolder();
    void BeginStop();
    void FinishStop(int previous, const std::function<void(int)>& finished);
    // The engine ended, or its time to do so is up: it is ended and the stop finishes.
    void EngineStopped();
    void WatchEngine();
    int ConnectManagement();
    void OnConnectFailed();
    void OnReadyRead();
    bool PeerIsOurEngine() const;
    void ResetManagement();
    void ForgetPasswordFile();
    void ForgetEngine();

    std::unique_ptr<QLocalSocket> m_socket;
    std::string m_managementSocket; // where the engine listens for the management connection
    QTimer m_retry;
    ManagementDialogue m_dialogue;
    platform::ProcessHandle m_engine = platform::kNoProcess;
    std::unique_ptr<QSocketNotifier> m_engineExit; // fires when the engine ends
    bool m_stopping = false;
    QTimer m_stopDeadline;
    std::function<void()> m_finishStop; // what finishes the stop under way
    platform::ServiceChannel m_service; // open while a service started the engine
    std::unique_ptr<QSocketNotifier> m_serviceReply; // fires when the service says something
    std::string m_passwordFile;
    bool m_peerChecked = false;
    // Counts starts and stops, so that a continuation of an earlier one does nothing.
    int m_generation = 0;
};
