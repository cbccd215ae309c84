/*
 * Runs a local service that starts one VPN engine per user on request. Serve accepts connections
 * and gives each a Caller with its own thread. ServeCaller reads the start message, PlanStart
 * checks it against the setup and the peer's identity, and RunEngine watches the engine until the
 * client hangs up, the engine ends or the caller is stopped. m_callers and m_slots are shared
 * under m_mutex; each UserSlot keeps one engine per user, and a new start stops the old one first.
 */
#include "VpnService.h"

#include "common/CommandLine.h"
#include "platform/Descriptor.h"
#include "platform/FilesAsUser.h"
#include "platform/Process.h"
#include "vpn/EngineConfiguration.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// A caller has this long to send its start message.
constexpr int kMessageTimeoutMs = 5000;
// An engine asked to exit has this long before it is ended.
constexpr int kEngineExitMs = 2500;

void Say(const platform::UserIdentity& who, const std::string& what)
{
    std::fprintf(stderr, "orvanta-vpnservice: user %u (process %d): %s\n", who.user, who.process, what.c_str());
}

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone '/' is kept: "/srv/vpn//" becomes "/srv/vpn", and "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

// Owned by m_callers through a unique_ptr, so its address stays fixed while its thread uses it; it
// is destroyed only after that thread is joined.
struct VpnService::Caller
{
    explicit Caller(std::unique_ptr<platform::ServiceConnection> c) : connection(std::move(c)) {}
    std::unique_ptr<platform::ServiceConnection> connection;
    platform::WakeEvent stop; // raised when the service stops or the user's next start replaces this one
    std::thread thread;
    std::atomic<bool> finished = false;
};

VpnService::VpnService(Setup setup) : m_setup(std::move(setup)) {}

VpnService::~VpnService()
{
    // The list is taken out under the lock and joined outside it, because the callers' threads
    // lock m_mutex in SlotOf; every caller is stopped before any is joined, so they wind down
    // together.
    std::list<std::unique_ptr<Caller>> callers;
    {
        std::scoped_lock lock(m_mutex);
        callers.swap(m_callers);
    }
    for (auto& caller : callers)
        caller->stop.Raise();
    for (auto& caller : callers)
        caller->thread.join();
}

void VpnService::Serve(platform::ServiceListener& listener, int stopDescriptor)
{
    for (;;) {
        int ready = platform::WaitForAny({listener.descriptor(), stopDescriptor}, -1);
        // Index 0 is the listener; the stop descriptor or any other result ends serving.
        if (ready != 0)
            return;
        std::unique_ptr<platform::ServiceConnection> connection = listener.Accept();
        if (!connection)
            continue;
        // Called before m_mutex is taken, since it locks m_mutex itself; callers that have ended
        // then no longer count toward the limits.
        ForgetFinishedCallers();
        std::scoped_lock lock(m_mutex);
        const uint32_t user = connection->peer().user;
        size_t ofUser = std::count_if(m_callers.begin(), m_callers.end(),
                                      [user](const auto& caller) { return caller->connection->peer().user == user; });
        if (ofUser >= kMaxCallersPerUser || m_callers.size() >= kMaxCallers) {
            const char* why = ofUser >= kMaxCallersPerUser ? "refused: too many connections of this user at once"
                                                            : "refused: too many callers at once";
            Say(connection->peer(), why);
            connection->Send(why);
            continue;
        }
        // The thread gets a raw pointer; the Caller stays in the list until it has been joined, so
        // it outlives the thread.
        auto& caller = m_callers.emplace_back(std::make_unique<Caller>(std::move(connection)));
        caller->thread = std::thread([this, c = caller.get()] {
            ServeCaller(*c);
            c->connection->Close();
            c->finished = true;
        });
    }
}

// Moves callers whose threads have set finished into a local list, then joins and destroys them
// outside m_mutex; finished is set last, so these joins return promptly.
void VpnService::ForgetFinishedCallers()
{
    std::list<std::unique_ptr<Caller>> finished;
    {
        std::scoped_lock lock(m_mutex);
        for (auto it = m_callers.begin(); it != m_callers.end();) {
            // next is taken first because splice moves the node out of m_callers.
            auto next = std::next(it);
            if ((*it)->finished)
                finished.splice(finished.end(), m_callers, it);
            it = next;
        }
    }
    for (auto& caller : finished)
        caller->thread.join();
}

void VpnService::Refuse(Caller& caller, const std::string& why)
{
    Say(caller.connection->peer(), "refused: " + why);
    caller.connection->Send("refused: " + why);
}

void VpnService::ServeCaller(Caller& caller)
{
    std::string bytes;
    // A closed connection ends without a reply; a message that is too long or too late is refused.
    switch (caller.connection->Receive(bytes, EngineConfiguration::kMaxServiceStartMessage, kMessageTimeoutMs)) {
    case platform::ServiceConnection::Received::Message: break;
    case platform::ServiceConnection::Received::TooLong:
        return Refuse(caller, "the message is longer than the service takes");
    case platform::ServiceConnection::Received::TimedOut:
        return Refuse(caller, "no start message came in time");
    case platform::ServiceConnection::Received::Closed: return;
    }
    std::variant<StartMessage, std::string> message = ReadStartMessage(bytes);
    if (auto* why = std::get_if<std::string>(&message))
        return Refuse(caller, *why);
    const StartMessage& start = std::get<StartMessage>(message);
    // The identity comes from the connection's peer, never from a field of the message.
    std::variant<Plan, std::string> plan = PlanStart(start, caller.connection->peer());
    if (auto* why = std::get_if<std::string>(&plan))
        return Refuse(caller, *why);
    RunEngine(caller, std::get<Plan>(plan), start.password);
}

bool VpnService::PrepareManagementFolder() const
{
    const std::string folder = EngineConfiguration::ServiceManagementFolder(m_setup.serviceSocket);
    // Its result is not checked: WhyNotAdministratorsOnly decides, so a folder that already exists
    // and passes the check is accepted too.
    platform::MakeAdministratorsFolder(folder);
    std::string why = platform::WhyNotAdministratorsOnly(folder);
    if (!why.empty())
        std::fprintf(stderr, "orvanta-vpnservice: no folder for the engines' management sockets: %s\n", why.c_str());
    return why.empty();
}

std::variant<VpnService::Plan, std::string> VpnService::PlanStart(const StartMessage& message,
                                                                  const platform::UserIdentity& user) const
{
    // The message's path and each configured folder are both resolved before comparing, and the
    // text must also start with '/'.
    std::string folder = platform::ResolvedPath(WithoutTrailingSlashes(message.workingFolder));
    bool allowed = !folder.empty() && message.workingFolder.front() == '/';
    if (allowed) {
        allowed = false;
        for (const std::string& candidate : m_setup.configurationFolders)
            allowed = allowed || platform::ResolvedPath(candidate) == folder;
    }
    if (!allowed)
        return std::string("the working folder is not an installed configuration folder of the engine");
    // The folder, its client.ovpn and the engine program must each pass the administrators-only
    // check; the first reason found becomes the refusal.
    for (const std::string& path : {folder, folder + "/client.ovpn", m_setup.engineProgram}) {
        std::string why = platform::WhyNotAdministratorsOnly(path);
        if (!why.empty())
            return why;
    }
    std::optional<EngineConfiguration::ServiceOptionValues> options =
        EngineConfiguration::ReadServiceOptions(message.options);
    if (!options)
        return std::string("the options are not the client's own options in their order");
    if (!EngineConfiguration::AreAllowedExtraWords(options->extra))
        return std::string("the extra options hold an option that is not allowed");
    // Each user's engine listens where only the administrator makes sockets, at that user's own place,
    // and takes management connections of that user alone.
    if (options->managementSocket != EngineConfiguration::ServiceManagementSocket(m_setup.serviceSocket, user.user))
        return std::string("the management socket is not this user's");
    // Checked again at each start, not only when PrepareManagementFolder ran.
    std::string why = platform::WhyNotAdministratorsOnly(EngineConfiguration::ServiceManagementFolder(m_setup.serviceSocket));
    if (!why.empty())
        return why;
    // The engine's arguments carry the user's name, so a user without one cannot start.
    std::optional<std::string> name = platform::UserNameOf(user.user);
    if (!name)
        return std::string("the user has no name the engine could check connections against");
    return Plan{folder, options->logPath,
                EngineConfiguration::ServiceEngineArguments(options->managementSocket, *name, options->extra)};
}

std::shared_ptr<VpnService::UserSlot> VpnService::SlotOf(uint32_t user)
{
    std::scoped_lock lock(m_mutex);
    // operator[] inserts an empty pointer for a new user, which is filled here; the shared_ptr
    // keeps the slot alive for the callers holding it.
    std::shared_ptr<UserSlot>& slot = m_slots[user];
    if (!slot)
        slot = std::make_shared<UserSlot>();
    return slot;
}

void VpnService::Claim(UserSlot& slot, Caller& caller)
{
    std::unique_lock lock(slot.mutex);
    // A loop, because a waiter may wake with a newer caller in place; each round stops the current
    // holder and waits on ended, which frees slot.mutex while waiting.
    while (slot.current != nullptr) {
        slot.current->stop.Raise();
        slot.ended.wait(lock);
    }
    slot.current = &caller;
}

void VpnService::Release(UserSlot& slot, Caller& caller)
{
    std::scoped_lock lock(slot.mutex);
    // Only the holder clears current, yet every waiter is woken to look again.
    if (slot.current == &caller)
        slot.current = nullptr;
    slot.ended.notify_all();
}

void VpnService::RunEngine(Caller& caller, const Plan& plan, const std::string& password)
{
    const platform::UserIdentity& user = caller.connection->peer();
    // The log is opened with the caller's rights only, and the engine just writes to it.
    std::string why;
    // The log and the input are made before Claim, so a start that fails here leaves the user's
    // running engine alone.
    platform::Descriptor log = platform::CreateFileAs(user, plan.logPath, &why);
    if (!log.valid())
        return Refuse(caller, "the log " + plan.logPath + " cannot be used: " + why);
    platform::Descriptor input = platform::PipeHolding(password + "\n");
    if (!input.valid())
        return Refuse(caller, "the engine's standard input could not be made");

    std::shared_ptr<UserSlot> slot = SlotOf(user.user);
    Claim(*slot, caller);
    platform::StartOptions options;
    options.program = m_setup.engineProgram;
    options.workingFolder = plan.workingFolder;
    options.standardInput = input.get();
    options.standardOutput = log.get();
    options.ownEnvironment = true;
    options.environment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    // A caller stopped while waiting in Claim, by a newer start or by the service stopping, starts
    // no engine.
    platform::ProcessHandle engine =
        caller.stop.Raised() ? platform::kNoProcess : platform::StartProcess(plan.arguments, options);
    // The service's copies of the pipe and the log are closed whether or not the engine started.
    input.reset();
    log.reset();
    if (engine == platform::kNoProcess) {
        // Released before replying, so a start waiting in Claim goes on.
        Release(*slot, caller);
        return Refuse(caller, "the engine could not be started");
    }
    int pid = platform::ProcessIdOf(engine);
    Say(user, "engine started, process " + std::to_string(pid) + ", log " + plan.logPath);
    caller.connection->Send("started " + std::to_string(pid));

    std::string end;
    // Wakes on the connection, the engine's exit or the stop event; input from the client ends the
    // watch only when PeerClosed reports the hang-up.
    while (end.empty()) {
        switch (platform::WaitForAny({caller.connection->descriptor(), platform::ExitDescriptor(engine),
                                      caller.stop.descriptor()}, -1)) {
        case 0:
            if (caller.connection->PeerClosed())
                end = "the client hung up";
            break;
        case 1: end = "the engine ended on its own"; break;
        default: end = "the service stops or the user started anew"; break;
        }
    }
    // An engine still running is asked to exit and given kEngineExitMs; after that it is
    // terminated and waited for without limit.
    if (!platform::WaitForProcess(engine, 0)) {
        platform::AskProcessToExit(engine);
        if (!platform::WaitForProcess(engine, kEngineExitMs)) {
            platform::TerminateProcess(engine);
            platform::WaitForProcess(engine, -1);
        }
    }
    platform::CloseProcessHandle(engine);
    // The slot is released only after the engine is gone, so a waiting start never runs beside it.
    Release(*slot, caller);
    Say(user, "engine " + std::to_string(pid) + " ended: " + end);
    caller.connection->Send("ended: " + end);
}
