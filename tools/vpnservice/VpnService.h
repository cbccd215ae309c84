#pragma once

#include "StartMessage.h"
#include "platform/ServiceSocket.h"
#include "platform/Waiting.h"

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Starts the VPN engine as the system's administrator for the users who ask over the service socket,
// and ends it when they hang up. A caller's text never chooses what runs as the administrator: the
// configuration comes only from the administrator's own folders, the options must be the client's
// fixed options in their order, extra options only harmless ones, and the log is a file the caller
// could have written itself. Each caller is served on a thread of its own, so a slow or silent one
// keeps nobody else waiting. One engine per user: a user's new start replaces that user's engine.
class VpnService
{
public:
    struct Setup
    {
        std::string engineProgram;                     // the engine the service starts
        std::vector<std::string> configurationFolders; // where the engine's configuration may come from
        std::string serviceSocket; // where the service listens; the management sockets lie beside it
    };

    explicit VpnService(Setup setup);
    // Ends every engine it started, and waits for them.
    ~VpnService();
    VpnService(const VpnService&) = delete;
    VpnService& operator=(const VpnService&) = delete;

    // Serves the callers until `stopDescriptor` becomes readable.
    void Serve(platform::ServiceListener& listener, int stopDescriptor);

    // What a start would run: the refusal, or the engine's working folder, log and arguments.
    struct Plan
    {
        std::string workingFolder;
        std::string logPath;
        std::vector<std::string> arguments;
    };
    std::variant<Plan, std::string> PlanStart(const StartMessage& message, const platform::UserIdentity& user) const;

    // Makes the folder of the engines' management sockets (the administrator's alone); false when it
    // cannot be made or someone else may change it.
    bool PrepareManagementFolder() const;

    // At most this many callers of one user are served at once, so that no user can keep the service
    // from the others; more are turned away.
    static constexpr size_t kMaxCallersPerUser = 4;
    // And at most this many in all.
    static constexpr size_t kMaxCallers = 256;

private:
    struct Caller;
    // Which caller's engine runs for a user; a new one waits until the earlier one has ended.
    struct UserSlot
    {
        std::mutex mutex;
        std::condition_variable ended;
        Caller* current = nullptr;
    };

    void ServeCaller(Caller& caller);
    void RunEngine(Caller& caller, const Plan& plan, const std::string& password);
    void Refuse(Caller& caller, const std::string& why);
    std::shared_ptr<UserSlot> SlotOf(uint32_t user);
    void Claim(UserSlot& slot, Caller& caller);
    void Release(UserSlot& slot, Caller& caller);
    void ForgetFinishedCallers();

    Setup m_setup;
    std::mutex m_mutex; // guards the two below
    std::list<std::unique_ptr<Caller>> m_callers;
    std::map<uint32_t, std::shared_ptr<UserSlot>> m_slots;
};
