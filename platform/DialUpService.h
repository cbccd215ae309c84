#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A dial-up (L2TP) VPN entry as the connection service keeps it.
struct DialUpEntry
{
    std::string server; // the gateway that is dialled
    std::string user;
    std::string password;
    bool allTraffic = false; // the connection becomes the default route
};

// What becomes of a dialled connection.
enum class DialUpState
{
    Activating,
    Activated,
    Ended, // failed, hung up or dropped
};

// The system's dial-up connection service. Every call stands alone (it may run on any thread); when the
// service is not there every call fails: false, empty.
class DialUpService
{
public:
    static std::unique_ptr<DialUpService> Open();
    virtual ~DialUpService() = default;

    // Adds the entry `name`, or updates it when it exists. The password goes to the service only.
    virtual bool SaveEntry(const std::string& name, const DialUpEntry& entry) = 0;
    virtual bool DeleteEntry(const std::string& name) = 0;
    // Starts dialling the entry: the dialled connection's identifier, or empty.
    virtual std::string Dial(const std::string& name) = 0;
    // Hangs the connection up and waits until it is gone, at most `waitMs` milliseconds (polled every
    // 50 ms); true when it went.
    virtual bool HangUp(const std::string& connection, int waitMs) = 0;
    // Whether the connection is up now.
    virtual bool IsActivated(const std::string& connection) = 0;
    // The active connection of exactly this entry name (letter case counts), or empty.
    virtual std::string ActiveConnectionOf(const std::string& name) = 0;
    // The first IPv4 address of the network device whose active connection is the entry `name`, or empty.
    virtual std::string AddressOf(const std::string& name) = 0;
    // Reports the connection's states as they change until it has ended (reported last) or `stop`
    // returns true (asked about every 100 ms). Blocks its thread.
    virtual void Follow(const std::string& connection, const std::function<bool()>& stop,
                        const std::function<void(DialUpState)>& report) = 0;
};

} // namespace platform
