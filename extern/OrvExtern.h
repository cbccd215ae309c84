#pragma once

#include "common/Log.h"
#include "common/RequestRecords.h"

#include <memory>
#include <mutex>
#include <string>

#define ORV_EXTERN_API __attribute__((visibility("default")))

// The session helper library: starts the remote desktop client once per server and keeps a registry of
// the started clients, runs the share-disk and gateway scripts, dials the L2TP VPN entry "Orvanta VPN"
// and ends a user session. Its host derives from it (the main window does) and implements OnVpnResult.
// The entry points a host calls take 8-bit texts in the program's character set, which they convert to
// UTF-8 at once; the main program calls the typed entries, whose texts are UTF-8 already.
class ORV_EXTERN_API OrvExtern
{
public:
    // A started process (a pidfd); -1 is none.
    using ProcessHandle = int;

    OrvExtern();
    OrvExtern(const OrvExtern& other);
    OrvExtern& operator=(const OrvExtern& other);
    // Ends no process and hangs nothing up.
    virtual ~OrvExtern();

    // Result of a dial-up VPN: 1 connected, 0 failed or dropped.
    virtual void OnVpnResult(int result) = 0;

    // The most recently constructed object, or null after its destruction.
    static OrvExtern* CurrentInstance();

    // Writes the dial-up entry "Orvanta VPN" (server `entry`, `user`, `passwd`) and starts dialling it,
    // after hanging up an earlier dial. A non-null `mask` replaces the stored mask and mask mode (then
    // `maskmode` must not be null), a non-null `gateway` the stored gateway; mask mode "1" sends all
    // traffic through the VPN. True when the dial was started: the outcome comes later through
    // OnVpnResult of the current instance. False with a null entry, user or password (nothing changes
    // then), or when the entry could not be written or dialled.
    bool CreateVPN(const char* entry, const char* user, const char* passwd, const char* mask,
                   const char* gateway, const char* maskmode);
    // Hangs up the dial-up VPN when one was started and waits up to 3 s for it to go; nothing otherwise.
    void CloseVPN();
    // 1 while the dialled connection is up, else 0.
    int GetVpnStatus();
    // The active dial-up connection of exactly this entry name (letter case counts), or empty. It is not
    // kept.
    std::string GetVpnHandle(const char* name);
    // The stored texts, their length written to `length`; valid until the next CreateVPN that replaces
    // them.
    const char* GetVpnGateWay(int& length);
    const char* GetVpnMaskAddr(int& length);
    const char* GetVpnMaskMode(int& length);
    // The IPv4 address of the dial-up connection's network device, empty when there is none.
    const char* GetAdapterList(int& length);

    // Raises the client already running for `ip`, or starts a new one (see ClientCommandLine.h); false
    // only when the client could not be started.
    bool OnOpenApp(const char* path, const char* ip, const char* user, const char* passwd, const char* size,
                   const char* app, const char* param, const char* depth, const char* clip, const char* drive,
                   const char* printer, const char* usb, int port);
    // The same for a request whose texts are UTF-8.
    bool OpenApp(const OpenAppRequest& request);

    // Composes the text of a RemoteApp start and does nothing with it; the host opens RemoteApp
    // programs in its own embedded sessions.
    bool OnRemoteApp(const char* path, const char* ip, const char* user, const char* passwd, const char* size,
                     const char* app, const char* param, const char* depth, const char* clip,
                     const char* drive, const char* printer, const char* usb, int port);

    // 1 while a client started for exactly this key (case-sensitive) runs, else 0.
    int GetAppState(const char* ip);
    // The same for a UTF-8 key.
    static int AppState(const std::string& ip);

    // Runs the share-disk script with the four texts as its arguments, each one argument whatever it
    // holds, without waiting.
    void OnCreateDisk(const char* a, const char* b, const char* c, const char* d);

    // Ends the session: every client, the share disk, the dial-up VPN.
    void OnLoginout();

    // Removes the entry without closing its handle; true when there was one (the caller then closes).
    static bool EraseRdpProcess(const char* key);
    // Closes every registered client (terminating it first when asked) and empties the registry.
    static void CloseRdpProcess(bool terminate);
    // Terminates the process when asked, then closes the handle; the registry is not touched.
    static void CloseRdpProcess(const char* key, ProcessHandle process, bool terminate);
    // The registered handle for `key`, or -1.
    static ProcessHandle GetRdpHandle(const std::string& key);
    static void OnClearRdpProcess();
    // The watchers of started clients that have not yet handled their client's end.
    static size_t RunningClientWatchers();

    // Where the library's diagnostics go (it keeps its own copy of the route).
    static void SetLogRoute(::LogRoute route);

protected:
    // Runs the share-disk close script.
    void CloseShareDisk();
    // Sets the routes of the dial-up VPN with a gateway script: with mask mode "1" "vpn_network_yb.sh
    // MASK GATEWAY", otherwise "vpn_network.sh MASK GATEWAY ADAPTER-ADDRESS"; nothing with an empty mask.
    void SetVpnGateWay();
    // Starts the command line `command` (%NAME% references expanded) plus, when `arguments` is not
    // null, a blank and `arguments`. The caller owns the handle; -1 when nothing started.
    ProcessHandle ExecutCmd(const char* command, const char* arguments);
    bool IsWow64();
    // Starts the remote desktop client as ExecutCmd starts a command line (only the program's %NAME%
    // references expanded) and hands it the user name and password (UTF-8) through an inherited pipe;
    // -1 when nothing started.
    ProcessHandle StartClient(const std::string& program, const std::string& arguments, const std::string& user,
                              const Secret& passwd);
    // The folder of the host program file.
    std::string GetCurPath();
    // Starts the window raiser for the client window with this title; always true.
    bool TopRaiser(const std::string& title);
    // Raises a newly started client's window once it has had a second to open: here by waiting that
    // second. A host with an event loop raises it from a timer instead and calls TopRaiser itself.
    virtual void ScheduleRaise(const std::string& title);

private:
    struct DialCall;
    // Takes the dial-up connection away from the object; the caller hangs it up.
    std::shared_ptr<DialCall> TakeVpnConnection();

    std::mutex m_vpnLock; // guards m_vpnConnection, which a dial's watcher thread also hangs up
    std::shared_ptr<DialCall> m_vpnConnection; // the dial-up connection; null while none was started
    std::string m_gateway;
    std::string m_maskAddr;
    std::string m_maskMode;
    std::string m_adapterAddr;
};
