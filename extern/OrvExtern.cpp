#include "OrvExtern.h"

#include "ClientCommandLine.h"
#include "ClientWatchers.h"
#include "DialWatchers.h"
#include "common/ClientSecrets.h"
#include "common/SecretText.h"
#include "common/TextCodec.h"
#include "common/CommandLine.h"
#include "common/HostFolder.h"
#include "platform/Descriptor.h"
#include "platform/DialUpService.h"
#include "platform/Process.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A started client: its process and the window title it was given (unique per launch).
struct RdpProcess
{
    platform::ProcessHandle process = platform::kNoProcess;
    std::string title;
};

// Everything the library keeps for the whole process. Created when the library is loaded; at unload the
// watchers are released and joined first, then the registry goes (its clients keep running).
struct LibraryState
{
    std::mutex registryLock;
    std::map<std::string, RdpProcess> rdpProcessMap;
    std::atomic<int> launchCounter{0};
    std::atomic<OrvExtern*> currentInstance{nullptr};
    DialWatchers dialWatchers;
    ClientWatchers watchers; // declared last: destroyed first
};

LibraryState g_state;

// The dial-up entry the library writes and dials.
constexpr const char* kVpnEntry = "Orvanta VPN";
// How long a hang-up waits for the connection to go.
constexpr int kHangUpWaitMs = 3000;

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// A host's 8-bit text as UTF-8; null is empty.
std::string Utf8(const char* text)
{
    return text != nullptr ? TextCodec::AnsiToUtf8(text) : std::string();
}

// Removes the entry of `key` when it still belongs to the launch titled `title`, and closes its handle.
// A watcher of an earlier client must not take away a later client's entry for the same server.
void ForgetEndedClient(const std::string& key, const std::string& title)
{
    platform::ProcessHandle process = platform::kNoProcess;
    {
        std::scoped_lock guard(g_state.registryLock);
        auto it = g_state.rdpProcessMap.find(key);
        if (it == g_state.rdpProcessMap.end() || it->second.title != title)
            return; // removed (and closed) by CloseRdpProcess already
        process = it->second.process;
        g_state.rdpProcessMap.erase(it);
    }
    platform::CloseProcessHandle(process);
    LogDebug("library", "client " + title + " for " + key + " ended");
}

} // namespace

// A dialled connection. Once hung up, whatever its watcher still learns of it is no news.
struct OrvExtern::DialCall
{
    std::string connection;
    std::atomic<bool> hungUp{false};
};

OrvExtern::OrvExtern()
{
    g_state.currentInstance = this;
}

OrvExtern::OrvExtern(const OrvExtern& other)
    : m_gateway(other.m_gateway), m_maskAddr(other.m_maskAddr), m_maskMode(other.m_maskMode),
      m_adapterAddr(other.m_adapterAddr)
{
    std::scoped_lock guard(const_cast<OrvExtern&>(other).m_vpnLock);
    m_vpnConnection = other.m_vpnConnection;
}

OrvExtern& OrvExtern::operator=(const OrvExtern& other)
{
    if (this == &other) return *this;
    std::shared_ptr<DialCall> connection;
    {
        std::scoped_lock guard(const_cast<OrvExtern&>(other).m_vpnLock);
        connection = other.m_vpnConnection;
    }
    {
        std::scoped_lock guard(m_vpnLock);
        m_vpnConnection = connection;
    }
    m_gateway = other.m_gateway;
    m_maskAddr = other.m_maskAddr;
    m_maskMode = other.m_maskMode;
    m_adapterAddr = other.m_adapterAddr;
    return *this;
}

OrvExtern::~OrvExtern()
{
    g_state.currentInstance = nullptr;
}

OrvExtern* OrvExtern::CurrentInstance()
{
    return g_state.currentInstance;
}

bool OrvExtern::CreateVPN(const char* entry, const char* user, const char* passwd, const char* mask,
                          const char* gateway, const char* maskmode)
{
    if (entry == nullptr || user == nullptr || passwd == nullptr) return false;
    if (gateway != nullptr) m_gateway = gateway;
    if (mask != nullptr) {
        m_maskAddr = mask;
        m_maskMode = maskmode != nullptr ? maskmode : "";
    }
    CloseVPN();
    std::unique_ptr<platform::DialUpService> service = platform::DialUpService::Open();
    if (!service->SaveEntry(kVpnEntry, {Utf8(entry), Utf8(user), Utf8(passwd), m_maskMode == "1"})) {
        LogWarning("library", "the dial-up entry could not be written");
        return false;
    }
    auto call = std::make_shared<DialCall>();
    call->connection = service->Dial(kVpnEntry);
    if (call->connection.empty()) {
        LogWarning("library", "the dial-up entry could not be dialled");
        CloseVPN();
        service->DeleteEntry(kVpnEntry);
        return false;
    }
    {
        std::scoped_lock guard(m_vpnLock);
        m_vpnConnection = call;
    }
    // The outcome goes to whichever object is the current instance when it arrives.
    g_state.dialWatchers.Start([call] {
        platform::DialUpService::Open()->Follow(
            call->connection, [call] { return call->hungUp || g_state.dialWatchers.Closing(); },
            [call](platform::DialUpState state) {
                OrvExtern* current = CurrentInstance();
                if (call->hungUp || current == nullptr) return;
                if (state == platform::DialUpState::Activated) {
                    current->OnVpnResult(1);
                } else if (state == platform::DialUpState::Ended) {
                    current->CloseVPN();
                    current->OnVpnResult(0);
                }
            });
    });
    return true;
}

std::shared_ptr<OrvExtern::DialCall> OrvExtern::TakeVpnConnection()
{
    std::scoped_lock guard(m_vpnLock);
    return std::move(m_vpnConnection);
}

void OrvExtern::CloseVPN()
{
    std::shared_ptr<DialCall> call = TakeVpnConnection();
    if (!call) return;
    call->hungUp = true;
    if (!platform::DialUpService::Open()->HangUp(call->connection, kHangUpWaitMs))
        LogWarning("library", "the dial-up connection did not go within 3 s");
}

int OrvExtern::GetVpnStatus()
{
    std::shared_ptr<DialCall> call;
    {
        std::scoped_lock guard(m_vpnLock);
        call = m_vpnConnection;
    }
    return call && platform::DialUpService::Open()->IsActivated(call->connection) ? 1 : 0;
}

std::string OrvExtern::GetVpnHandle(const char* name)
{
    return name != nullptr ? platform::DialUpService::Open()->ActiveConnectionOf(name) : std::string();
}

const char* OrvExtern::GetVpnGateWay(int& length)
{
    length = static_cast<int>(m_gateway.size());
    return m_gateway.c_str();
}

const char* OrvExtern::GetVpnMaskAddr(int& length)
{
    length = static_cast<int>(m_maskAddr.size());
    return m_maskAddr.c_str();
}

const char* OrvExtern::GetVpnMaskMode(int& length)
{
    length = static_cast<int>(m_maskMode.size());
    return m_maskMode.c_str();
}

const char* OrvExtern::GetAdapterList(int& length)
{
    m_adapterAddr = platform::DialUpService::Open()->AddressOf(kVpnEntry);
    length = static_cast<int>(m_adapterAddr.size());
    return m_adapterAddr.c_str();
}

void OrvExtern::SetVpnGateWay()
{
    if (m_maskAddr.empty()) return;
    // Each stored text is one argument of the script, whatever it holds; only the script's path is
    // expanded.
    std::string script, values;
    if (m_maskMode == "1") {
        script = Quoted(GetCurPath() + "/vpn_network_yb.sh");
        values = QuoteArgument(m_maskAddr) + " " + QuoteArgument(m_gateway);
    } else {
        int length = 0;
        GetAdapterList(length);
        script = Quoted(GetCurPath() + "/vpn_network.sh");
        values =
            QuoteArgument(m_maskAddr) + " " + QuoteArgument(m_gateway) + " " + QuoteArgument(m_adapterAddr);
    }
    platform::CloseProcessHandle(ExecutCmd(script.c_str(), values.c_str()));
}

bool OrvExtern::OnOpenApp(const char* path, const char* ip, const char* user, const char* passwd, const char* size,
                          const char* app, const char* param, const char* depth, const char* clip,
                          const char* drive, const char* printer, const char* usb, int port)
{
    OpenAppRequest request;
    request.path = Utf8(path);
    request.ip = Utf8(ip);
    request.user = Utf8(user);
    request.passwd = Secret(Utf8(passwd));
    request.size = Utf8(size);
    request.app = Utf8(app);
    request.param = Utf8(param);
    // An absent depth is the client's default; an empty one is passed on empty.
    request.depth = depth != nullptr ? Utf8(depth) : "32";
    request.clip = Utf8(clip);
    request.drive = Utf8(drive);
    request.printer = Utf8(printer);
    request.usb = Utf8(usb);
    request.port = port;
    return OpenApp(request);
}

bool OrvExtern::OpenApp(const OpenAppRequest& request)
{
    const std::string& key = request.ip;
    {
        std::scoped_lock guard(g_state.registryLock);
        auto it = g_state.rdpProcessMap.find(key);
        if (it != g_state.rdpProcessMap.end()) {
            TopRaiser(it->second.title);
            return true;
        }
    }
    // The number is used up before the start, so a failed start skips it.
    std::string title = "Orvanta Client #" + std::to_string(++g_state.launchCounter);
    std::string program = Quoted(GetCurPath() + "/OrvantaClient");
    // The client reads its command line in the program's 8-bit character set.
    std::string arguments = TextCodec::Utf8ToAnsi(ClientCommandLine::OpenAppArguments(request, title));
    platform::ProcessHandle process = StartClient(program, arguments, request.user, request.passwd);
    if (process == platform::kNoProcess) return false;
    LogDebug("library", "client " + title + " started for " + key);
    {
        std::scoped_lock guard(g_state.registryLock);
        RdpProcess& entry = g_state.rdpProcessMap[key];
        if (entry.process != platform::kNoProcess)
            platform::CloseProcessHandle(entry.process); // never happens from one thread; never leak
        entry = {process, title};
    }
    platform::ProcessHandle watched = platform::DuplicateProcessHandle(process);
    bool watching = watched != platform::kNoProcess &&
                    g_state.watchers.Watch(watched, [key, title] { ForgetEndedClient(key, title); });
    if (!watching) {
        if (watched != platform::kNoProcess) platform::CloseProcessHandle(watched);
        bool removed = false;
        {
            std::scoped_lock guard(g_state.registryLock);
            auto it = g_state.rdpProcessMap.find(key);
            if (it != g_state.rdpProcessMap.end() && it->second.title == title) {
                g_state.rdpProcessMap.erase(it);
                removed = true;
            }
        }
        if (removed) CloseRdpProcess(key.c_str(), process, true);
    }
    // Give the client a moment to open its window, then bring it to the front.
    ScheduleRaise(title);
    return true;
}

bool OrvExtern::OnRemoteApp(const char*, const char* ip, const char* user, const char*, const char*,
                            const char* app, const char*, const char* depth, const char* clip,
                            const char* drive, const char* printer, const char* usb, int)
{
    // Composed and left unused: the host runs RemoteApp programs in its own embedded sessions.
    [[maybe_unused]] std::string arguments =
        ClientCommandLine::RemoteAppArguments(ip, user, app, depth, clip, drive, printer, usb);
    return true;
}

int OrvExtern::AppState(const std::string& ip)
{
    std::scoped_lock guard(g_state.registryLock);
    return g_state.rdpProcessMap.count(ip) != 0 ? 1 : 0;
}

size_t OrvExtern::RunningClientWatchers()
{
    return g_state.watchers.Running();
}

int OrvExtern::GetAppState(const char* ip)
{
    return AppState(Utf8(ip));
}

void OrvExtern::OnCreateDisk(const char* a, const char* b, const char* c, const char* d)
{
    // Each text is one argument of the script whatever it holds (blanks, quotes, "%" included): the
    // values go in quoted, after the expanded script path, and are not expanded themselves.
    std::string values;
    for (const char* text : {a, b, c, d})
        values.append(values.empty() ? "" : " ").append(QuoteArgument(Utf8(text)));
    std::string script = Quoted(GetCurPath() + "/trovent_con.sh");
    platform::CloseProcessHandle(ExecutCmd(script.c_str(), values.c_str()));
}

void OrvExtern::OnLoginout()
{
    CloseRdpProcess(true);
    CloseShareDisk();
    CloseVPN();
}

bool OrvExtern::EraseRdpProcess(const char* key)
{
    std::scoped_lock guard(g_state.registryLock);
    return g_state.rdpProcessMap.erase(key != nullptr ? key : "") != 0;
}

void OrvExtern::CloseRdpProcess(bool terminate)
{
    std::scoped_lock guard(g_state.registryLock);
    for (auto& [key, entry] : g_state.rdpProcessMap)
        CloseRdpProcess(key.c_str(), entry.process, terminate);
    g_state.rdpProcessMap.clear();
}

void OrvExtern::CloseRdpProcess(const char*, ProcessHandle process, bool terminate)
{
    if (terminate) platform::TerminateProcess(process);
    platform::CloseProcessHandle(process);
}

OrvExtern::ProcessHandle OrvExtern::GetRdpHandle(const std::string& key)
{
    std::scoped_lock guard(g_state.registryLock);
    auto it = g_state.rdpProcessMap.find(key);
    return it != g_state.rdpProcessMap.end() ? it->second.process : platform::kNoProcess;
}

void OrvExtern::OnClearRdpProcess() {}

void OrvExtern::SetLogRoute(::LogRoute route)
{
    ::SetLogRoute(route);
}

void OrvExtern::CloseShareDisk()
{
    std::string command = Quoted(GetCurPath() + "/trovent_close.sh");
    platform::CloseProcessHandle(ExecutCmd(command.c_str(), nullptr));
}

OrvExtern::ProcessHandle OrvExtern::ExecutCmd(const char* command, const char* arguments)
{
    if (command == nullptr) return platform::kNoProcess;
    // The expanded command, then the argument text as it is. The window station and WOW64 redirection of
    // other systems have no counterpart here; the program simply starts without a console of its own.
    std::string line = ExpandEnvironmentReferences(command);
    if (arguments != nullptr) line.append(" ").append(arguments);
    std::vector<std::string> argv = SplitCommandLine(line);
    platform::ProcessHandle process = platform::StartProcess(argv);
    if (process == platform::kNoProcess) LogWarning("library", "could not start " + argv.front());
    return process;
}

OrvExtern::ProcessHandle OrvExtern::StartClient(const std::string& program, const std::string& arguments,
                                                const std::string& user, const Secret& passwd)
{
    // The password goes through a pipe the client reads at its start: argv and the environment are
    // readable by every user of the machine. The user name goes there too, in UTF-8, whatever the
    // command line's character set can hold.
    Secret secrets(ClientSecrets::Encode({{ClientSecrets::kPassword, passwd.text()}, {ClientSecrets::kUser, user}}));
    if (secrets.text().size() > ClientSecrets::kLimit) {
        LogWarning("library", "the remote desktop client was not started: the password is too long");
        return platform::kNoProcess;
    }
    platform::Descriptor pipe = platform::PipeHolding(secrets.text());
    if (!pipe.valid()) {
        LogWarning("library", "the remote desktop client was not started: no pipe for its password");
        return platform::kNoProcess;
    }
    std::vector<std::string> argv = SplitCommandLine(ExpandEnvironmentReferences(program) + " " + arguments);
    platform::StartOptions options;
    options.passedDescriptor = pipe.get();
    options.addedEnvironment = {std::string(ClientSecrets::kVariable) + "=" + std::to_string(ClientSecrets::kDescriptor)};
    platform::ProcessHandle process = platform::StartProcess(argv, options);
    if (process == platform::kNoProcess) LogWarning("library", "could not start " + argv.front());
    return process;
}

bool OrvExtern::IsWow64()
{
    // There is no 32-bit file-system redirection to switch off on this system.
    return false;
}

std::string OrvExtern::GetCurPath()
{
    return ModuleDirectory();
}

void OrvExtern::ScheduleRaise(const std::string& title)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    TopRaiser(title);
}

bool OrvExtern::TopRaiser(const std::string& title)
{
    std::string command = Quoted(GetCurPath() + "/public/TopRaiser") + " " + title;
    platform::CloseProcessHandle(ExecutCmd(command.c_str(), nullptr));
    return true;
}
