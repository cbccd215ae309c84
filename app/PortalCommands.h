#pragma once

#include "CommandRelay.h"
#include "PrintJobs.h"
#include "OrvExtern.h"
#include "RemoteAppSessions.h"
#include "common/ArgumentList.h"
#include "common/RequestRecords.h"
#include "control/MainWindowState.h"
#include "sso/SsoTyper.h"
#include "platform/NetworkHints.h"
#include "vpn/VpnManager.h"

#include <QObject>
#include <mutex>

#include <functional>
#include <map>
#include <string>

class OrvantaHandler;

// The portal's commands, carried out one at a time on the main thread: the SSL VPN, the remote desktop
// clients and the share disk (through the session helper library), addresses, downloaded files, print
// jobs, the portal address and the single-sign-on entries. A command that has to wait (the VPN's
// restart, the raise of a new client window, the pause before an update) waits on timers and reports
// when it has finished; the main thread goes on meanwhile. Also what the control server reads of the
// main window.
class PortalCommands : public QObject, public CommandHandler, public MainWindowState
{
    Q_OBJECT
public:
    // The embedded sessions are hidden children of `sessionHost`, and their remote desktop controls come
    // from `makeControl` (by default the program's own).
    explicit PortalCommands(OrvantaHandler& handler, QWidget* sessionHost = nullptr,
                            CRdpWnd::ControlFactory makeControl = {}, QObject* parent = nullptr);
    // Ends the session at once: the clients, the share disk, the VPN.
    ~PortalCommands() override;

    // One delivered command. `done` is called once the command's work, its waits included, has finished.
    void HandleCommand(PortalCommand command, std::function<void()> done) override;

    // Ends the session: the library's clients, the share disk, the VPN and the single-sign-on entries.
    void LogoutAll(bool deleteWindows, std::function<void()> done = {});

    // Starts the print tool for a fetched PDF, or queues it behind the one that runs; 0 (and the file
    // stays) when no printer is set.
    int PrintFile(const std::string& path);

    // MainWindowState, read by the control server's poll thread.
    int VpnState() const override;
    int RemoteState(const std::string& key, const std::string& program) override;
    int AppState(const std::string& ip) override;

    // The entries as they are now (names and values), for inspection.
    std::map<std::string, std::string> SsoEntries();
    // The single-sign-on picker over `parent`: the entries' names to choose from; the chosen entry's text
    // is then typed into the window of another program that was in front (given the focus back first),
    // or else into the window that has the focus.
    void RunSsoPicker(QWidget* parent);
    SsoTyper& Typer() { return m_typer; }
    const std::u16string& HomePage() const { return m_homePage; }
    VpnManager& Vpn() { return m_vpn; }
    RemoteAppSessions& Sessions() { return m_sessions; }

signals:
    // The SSL VPN's state: 0 stopped, 1 connected, 2 connecting, 3 reconnecting.
    void VpnStateChanged(int state);

private:
    // The session helper library as this program uses it: a new client's window is raised from a timer.
    class Library : public OrvExtern
    {
    public:
        explicit Library(QObject& timers) : m_timers(timers) {}
        void OnVpnResult(int) override {}
        // Raises the client already running for the request's server, or starts one; `finished` once
        // its window has been raised.
        void OpenApp(const OpenAppRequest& request, std::function<void()> finished);

    protected:
        void ScheduleRaise(const std::string& title) override;

    private:
        QObject& m_timers;
        std::function<void()> m_afterRaise;
    };

    // Each command's work, by its record.
    void Execute(VpnRequest& request, std::function<void()> done);
    void Execute(DiskRequest& request, std::function<void()> done);
    void Execute(OpenAppRequest& request, std::function<void()> done);
    void Execute(RemoteAppRequest& request, std::function<void()> done);
    void Execute(OpenUrlRequest& request, std::function<void()> done);
    void Execute(LoginoutRequest& request, std::function<void()> done);
    void Execute(PrintFileReady& request, std::function<void()> done);
    void Execute(ExecuteFileReady& request, std::function<void()> done);
    void Execute(UpdateFileReady& request, std::function<void()> done);
    void Execute(WebHomepageRequest& request, std::function<void()> done);
    void Execute(WebApppageRequest& request, std::function<void()> done);
    void Execute(BrowserRequest& request, std::function<void()> done);
    void Execute(SsoInfoRequest& request, std::function<void()> done);

    void OpenUrlExternally(const std::string& url);
    // Gives `target` (0: none) the focus, waits until it has it (1 s at most), then types the value.
    void TypeInto(unsigned long target, const std::string& value);
    void StartDetached(const std::string& path);

    OrvantaHandler& m_handler;
    VpnManager m_vpn;
    Library m_library;
    // The main window's lock: guards the single-sign-on map, the text being typed and the embedded
    // sessions. Taken after the control server's window link and before an embedded session's lock.
    std::mutex m_windowLock;
    std::u16string m_homePage;
    std::map<std::string, Secret> m_ssoEntries;
    SsoTyper m_typer;
    RemoteAppSessions m_sessions;
    // The system's signs that the network is back; after the sessions, so that it stops first.
    std::unique_ptr<platform::NetworkHints> m_networkHints;
    PrintJobs m_prints;
};
