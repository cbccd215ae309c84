/*
 * Implements the dial-up service on NetworkManager over the system D-Bus through sd-bus, keeping
 * each entry as an L2TP VPN connection whose connection.id is the entry name. Every public method
 * opens its own Bus, so calls share no connection state. FindStored maps a name to its saved
 * settings object and ActiveConnectionOf maps it to an active connection. SaveEntry builds the
 * full settings with AppendSettings and updates or adds them. Dial returns the active connection
 * path, which HangUp, IsActivated and Follow then take.
 */
#include "platform/DialUpService.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettings = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnection = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kActive = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kIp4Config = "org.freedesktop.NetworkManager.IP4Config";
constexpr const char* kL2tpService = "org.freedesktop.NetworkManager.l2tp";
// 25,000,000 microseconds is 25 seconds, the limit for the settings call in SaveEntry.
constexpr uint64_t kCallTimeoutUs = 25'000'000;

// NetworkManager's active connection states.
constexpr uint32_t kActivated = 2, kDeactivated = 4;

// One connection to the system bus, for one call or one thread.
class Bus
{
public:
    // If opening fails, m_bus stays null, and operator bool reports that; each public method
    // checks it before making calls.
    Bus() { sd_bus_open_system(&m_bus); }
    // Queued outgoing messages are flushed before the connection is closed and released.
    ~Bus() { sd_bus_flush_close_unref(m_bus); }
    // Copying is deleted so that the connection is released exactly once.
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    sd_bus* get() const { return m_bus; }
    explicit operator bool() const { return m_bus != nullptr; }

private:
    sd_bus* m_bus = nullptr;
};

// A reply message, released with the object.
class Reply
{
public:
    ~Reply() { sd_bus_message_unref(m_message); }
    // sd-bus stores the reply through this slot, and the destructor unrefs whatever was stored;
    // unref of null does nothing.
    sd_bus_message** out() { return &m_message; }
    sd_bus_message* get() const { return m_message; }

private:
    sd_bus_message* m_message = nullptr;
};

class Error
{
public:
    ~Error() { sd_bus_error_free(&m_error); }
    sd_bus_error* get() { return &m_error; }

private:
    // SD_BUS_ERROR_NULL starts the error empty, so freeing it is valid even when no call failed.
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

std::vector<std::string> ReadPaths(sd_bus_message* message)
{
    std::vector<std::string> paths;
    // If the message does not hold an array of object paths, the result is empty. Reading stops at
    // the end of the container or on an error, keeping the paths read so far.
    if (sd_bus_message_enter_container(message, 'a', "o") < 0) return paths;
    const char* path = nullptr;
    while (sd_bus_message_read(message, "o", &path) > 0)
        paths.emplace_back(path);
    sd_bus_message_exit_container(message);
    return paths;
}

std::vector<std::string> PathsProperty(Bus& bus, const char* path, const char* interface, const char* name)
{
    Error error;
    Reply reply;
    if (sd_bus_get_property(bus.get(), kService, path, interface, name, error.get(), reply.out(), "ao") < 0)
        return {};
    return ReadPaths(reply.get());
}

std::optional<std::string> StringProperty(Bus& bus, const std::string& path, const char* interface,
                                          const char* name, char type = 's')
{
    Error error;
    Reply reply;
    // The one-character signature matches the type: 'o' gives "o" for object paths and 's' gives
    // "s". Both are read as const char*.
    const char signature[] = {type, '\0'};
    if (sd_bus_get_property(bus.get(), kService, path.c_str(), interface, name, error.get(), reply.out(),
                            signature) < 0)
        return std::nullopt;
    const char* text = nullptr;
    // text points into the reply, so it is copied into a std::string before Reply releases the
    // message.
    if (sd_bus_message_read_basic(reply.get(), type, &text) < 0 || text == nullptr) return std::nullopt;
    return std::string(text);
}

std::optional<uint32_t> StateOf(Bus& bus, const std::string& active)
{
    Error error;
    uint32_t state = 0;
    if (sd_bus_get_property_trivial(bus.get(), kService, active.c_str(), kActive, "State", error.get(), 'u',
                                    &state) < 0)
        return std::nullopt;
    return state;
}

// A stored connection: its object and the identity it was saved with.
struct Stored
{
    std::string path;
    std::string uuid;
};

// Reads "connection.id" and "connection.uuid" out of a connection's settings.
std::pair<std::string, std::string> IdAndUuid(sd_bus_message* settings)
{
    std::string id, uuid;
    // The settings map section names to a{sv} dictionaries. Only connection.id and connection.uuid
    // are opened as strings; every other value is skipped so the read position stays in step with
    // the message.
    if (sd_bus_message_enter_container(settings, 'a', "{sa{sv}}") < 0) return {};
    while (sd_bus_message_enter_container(settings, 'e', "sa{sv}") > 0) {
        const char* section = nullptr;
        sd_bus_message_read(settings, "s", &section);
        sd_bus_message_enter_container(settings, 'a', "{sv}");
        while (sd_bus_message_enter_container(settings, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(settings, "s", &key);
            const bool wanted = std::string(section) == "connection" &&
                                (std::string(key) == "id" || std::string(key) == "uuid");
            const char* value = nullptr;
            // If the variant holds something other than a string, entering fails and the value is
            // skipped instead.
            if (wanted && sd_bus_message_enter_container(settings, 'v', "s") > 0) {
                sd_bus_message_read(settings, "s", &value);
                sd_bus_message_exit_container(settings);
                (std::string(key) == "id" ? id : uuid) = value != nullptr ? value : "";
            } else {
                sd_bus_message_skip(settings, "v");
            }
            sd_bus_message_exit_container(settings);
        }
        // The first exit leaves the section's a{sv} array, and the second leaves its dict entry.
        sd_bus_message_exit_container(settings);
        sd_bus_message_exit_container(settings);
    }
    sd_bus_message_exit_container(settings);
    // Keys that were not found come back as empty strings.
    return {id, uuid};
}

std::optional<Stored> FindStored(Bus& bus, const std::string& name)
{
    Error error;
    Reply list;
    if (sd_bus_call_method(bus.get(), kService, kSettingsPath, kSettings, "ListConnections", error.get(),
                           list.out(), "") < 0)
        return std::nullopt;
    // A connection whose GetSettings call fails is skipped. The first one whose id equals the name
    // wins, so later duplicates are never seen.
    for (const std::string& path : ReadPaths(list.get())) {
        Error settingsError;
        Reply settings;
        if (sd_bus_call_method(bus.get(), kService, path.c_str(), kConnection, "GetSettings",
                               settingsError.get(), settings.out(), "") < 0)
            continue;
        auto [id, uuid] = IdAndUuid(settings.get());
        if (id == name) return Stored{path, uuid};
    }
    return std::nullopt;
}

std::string NewUuid()
{
    // Each read of this kernel file yields a fresh random UUID. If it cannot be read, the result
    // is empty.
    std::ifstream random("/proc/sys/kernel/random/uuid");
    std::string uuid;
    std::getline(random, uuid);
    return uuid;
}

std::string UserName()
{
    const passwd* entry = getpwuid(geteuid());
    // The effective user names the permission entry in AppendSettings.
    return entry != nullptr ? entry->pw_name : "";
}

// Appends one setting of a section: key and a value of the given basic type.
template <typename T> int AppendValue(sd_bus_message* m, const char* key, const char* type, T value)
{
    // Every setting is a {sv} dict entry. After the first negative result no further step runs,
    // and that error is returned.
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_append(m, "v", type, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int AppendTexts(sd_bus_message* m, const char* key,
                const std::vector<std::pair<std::string, std::string>>& texts)
{
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    // The value is a variant holding an a{ss} dictionary, one pair per text.
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a{ss}");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{ss}");
    for (const auto& [k, v] : texts)
        if (r >= 0) r = sd_bus_message_append(m, "{ss}", k.c_str(), v.c_str());
    // This closes, in reverse order, the three containers opened above: the array, the variant and
    // the dict entry.
    for (int i = 0; i < 3 && r >= 0; ++i)
        r = sd_bus_message_close_container(m);
    return r;
}

int OpenSection(sd_bus_message* m, const char* name)
{
    int r = sd_bus_message_open_container(m, 'e', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "s", name);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    return r;
}

int CloseSection(sd_bus_message* m)
{
    int r = sd_bus_message_close_container(m);
    // This closes the section's a{sv} array and then its dict entry; the second close is skipped
    // if the first fails.
    return r >= 0 ? sd_bus_message_close_container(m) : r;
}

// The whole connection as NetworkManager's L2TP plugin takes it. The password is a secret of the
// connection that NetworkManager keeps itself (flag 0), in a connection only this user may use.
int AppendSettings(sd_bus_message* m, const std::string& name, const std::string& uuid,
                   const DialUpEntry& entry)
{
    // The permission has the form "user:<name>:", with a trailing colon.
    const std::string permission = "user:" + UserName() + ":";
    int r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
    if (r >= 0) r = OpenSection(m, "connection");
    if (r >= 0) r = AppendValue(m, "id", "s", name.c_str());
    if (r >= 0) r = AppendValue(m, "uuid", "s", uuid.c_str());
    if (r >= 0) r = AppendValue(m, "type", "s", "vpn");
    if (r >= 0) r = AppendValue(m, "autoconnect", "b", 0);
    if (r >= 0) {
        r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", "permissions");
        // The "as" argument takes a count, here 1, followed by that many strings.
        if (r >= 0) r = sd_bus_message_append(m, "v", "as", 1, permission.c_str());
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = CloseSection(m);
    if (r >= 0) r = OpenSection(m, "vpn");
    if (r >= 0) r = AppendValue(m, "service-type", "s", kL2tpService);
    // Only CHAP and its variants may carry the password; one link, no multilink bundle.
    if (r >= 0)
        r = AppendTexts(m, "data",
                        {{"gateway", entry.server},
                         {"user", entry.user},
                         {"password-flags", "0"},
                         {"refuse-pap", "yes"},
                         {"refuse-eap", "yes"}});
    // The password travels under "secrets" rather than inside "data".
    if (r >= 0) r = AppendTexts(m, "secrets", {{"password", entry.password}});
    if (r >= 0) r = CloseSection(m);
    if (r >= 0) r = OpenSection(m, "ipv4");
    if (r >= 0) r = AppendValue(m, "method", "s", "auto");
    // never-default is 1 unless allTraffic is set, so by default the VPN is not made the default
    // route.
    if (r >= 0) r = AppendValue(m, "never-default", "b", entry.allTraffic ? 0 : 1);
    if (r >= 0) r = CloseSection(m);
    if (r >= 0) r = OpenSection(m, "ipv6");
    // "ignore" leaves IPv6 unconfigured on this connection.
    if (r >= 0) r = AppendValue(m, "method", "s", "ignore");
    if (r >= 0) r = CloseSection(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

class NetworkManagerDialUp : public DialUpService
{
public:
    bool SaveEntry(const std::string& name, const DialUpEntry& entry) override
    {
        Bus bus;
        if (!bus) return false;
        std::optional<Stored> stored = FindStored(bus, name);
        // Keeping a stored uuid preserves the connection's identity across updates. A stored
        // connection with an empty uuid, or a new entry, gets a fresh one.
        const std::string uuid = stored && !stored->uuid.empty() ? stored->uuid : NewUuid();
        sd_bus_message* call = nullptr;
        // Update is sent to the stored object and AddConnection to the settings root. Both take
        // the same a{sa{sv}} dictionary.
        int r = stored ? sd_bus_message_new_method_call(bus.get(), &call, kService, stored->path.c_str(),
                                                        kConnection, "Update")
                       : sd_bus_message_new_method_call(bus.get(), &call, kService, kSettingsPath, kSettings,
                                                        "AddConnection");
        if (r >= 0) r = AppendSettings(call, name, uuid, entry);
        Error error;
        Reply reply;
        if (r >= 0) r = sd_bus_call(bus.get(), call, kCallTimeoutUs, error.get(), reply.out());
        // The call message is released on every path; it is still null if its creation failed.
        sd_bus_message_unref(call);
        return r >= 0;
    }

    bool DeleteEntry(const std::string& name) override
    {
        Bus bus;
        // FindStored is skipped when the bus failed to open, which yields false.
        std::optional<Stored> stored = bus ? FindStored(bus, name) : std::nullopt;
        Error error;
        return stored && sd_bus_call_method(bus.get(), kService, stored->path.c_str(), kConnection, "Delete",
                                            error.get(), nullptr, "") >= 0;
    }

    std::string Dial(const std::string& name) override
    {
        Bus bus;
        std::optional<Stored> stored = bus ? FindStored(bus, name) : std::nullopt;
        if (!stored) return {};
        Error error;
        Reply reply;
        if (sd_bus_call_method(bus.get(), kService, kManagerPath, kManager, "ActivateConnection", error.get(),
                               reply.out(), "ooo", stored->path.c_str(), "/", "/") < 0)
            return {};
        const char* active = nullptr;
        // Returns the active connection's object path, or empty if activation or reading fails.
        return sd_bus_message_read(reply.get(), "o", &active) > 0 && active != nullptr ? active : "";
    }

    bool HangUp(const std::string& connection, int waitMs) override
    {
        Bus bus;
        if (!bus) return false;
        Error error;
        // The result of DeactivateConnection is not checked. Success is judged only by the path
        // leaving ActiveConnections, polled every 50 ms. With waitMs 0 there is one check before
        // returning false.
        sd_bus_call_method(bus.get(), kService, kManagerPath, kManager, "DeactivateConnection", error.get(),
                           nullptr, "o", connection.c_str());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            std::vector<std::string> active = PathsProperty(bus, kManagerPath, kManager, "ActiveConnections");
            if (std::find(active.begin(), active.end(), connection) == active.end()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bool IsActivated(const std::string& connection) override
    {
        Bus bus;
        // When the state cannot be read, the nullopt compares unequal to kActivated, giving false.
        return bus && StateOf(bus, connection) == kActivated;
    }

    std::string ActiveConnectionOf(const std::string& name) override
    {
        Bus bus;
        if (!bus) return {};
        for (const std::string& active : PathsProperty(bus, kManagerPath, kManager, "ActiveConnections"))
            if (StringProperty(bus, active, kActive, "Id") == name) return active;
        return {};
    }

    std::string AddressOf(const std::string& name) override
    {
        Bus bus;
        if (!bus) return {};
        Error error;
        Reply devices;
        if (sd_bus_call_method(bus.get(), kService, kManagerPath, kManager, "GetDevices", error.get(),
                               devices.out(), "") < 0)
            return {};
        for (const std::string& device : ReadPaths(devices.get())) {
            std::optional<std::string> active = StringProperty(bus, device, kDevice, "ActiveConnection", 'o');
            // "/" is the empty object path, meaning the device has no active connection.
            if (!active || *active == "/" || StringProperty(bus, *active, kActive, "Id") != name) continue;
            std::optional<std::string> config = StringProperty(bus, device, kDevice, "Ip4Config", 'o');
            // The first matching device decides. Without an IPv4 config the result is empty, and
            // other devices are not tried.
            return config && *config != "/" ? FirstAddress(bus, *config) : std::string();
        }
        return {};
    }

    void Follow(const std::string& connection, const std::function<bool()>& stop,
                const std::function<void(DialUpState)>& report) override
    {
        Bus bus;
        std::vector<uint32_t> changes;
        sd_bus_slot* slot = nullptr;
        if (!bus ||
            sd_bus_match_signal(bus.get(), &slot, kService, connection.c_str(), kActive, "StateChanged",
                                &NetworkManagerDialUp::OnStateChanged, &changes) < 0) {
            report(DialUpState::Ended);
            return;
        }
        // What happened before the watch began is read once; later changes come as signals, and the state
        // is read again now and then in case the connection went without one.
        std::optional<uint32_t> state = StateOf(bus, connection);
        bool activated = false;
        for (int tick = 0; !stop(); ++tick) {
            // An unreadable state also ends the watch. Activated is reported at most once because
            // of the activated flag.
            if (!state || *state >= kDeactivated) {
                report(DialUpState::Ended);
                break;
            }
            if (*state == kActivated && !activated) {
                activated = true;
                report(DialUpState::Activated);
            }
            // Every pending message is dispatched, so each signal queued so far runs the callback.
            while (sd_bus_process(bus.get(), nullptr) > 0) {
            }
            if (!changes.empty()) {
                // Queued states are taken oldest first, and continue skips the wait so that each
                // one is checked before blocking again.
                state = changes.front();
                changes.erase(changes.begin());
                continue;
            }
            // Each wait lasts at most 100 ms. On ticks 9, 19, 29 and so on, the state is read
            // directly, covering a connection that vanished without a signal.
            sd_bus_wait(bus.get(), 100'000);
            if (tick % 10 == 9) state = StateOf(bus, connection);
        }
        // The match is removed here, before the Bus is closed at the end of the scope.
        sd_bus_slot_unref(slot);
    }

private:
    static int OnStateChanged(sd_bus_message* message, void* changes, sd_bus_error*)
    {
        uint32_t state = 0, reason = 0;
        // StateChanged carries a state and a reason; only the state is kept.
        if (sd_bus_message_read(message, "uu", &state, &reason) >= 0)
            static_cast<std::vector<uint32_t>*>(changes)->push_back(state);
        return 0;
    }

    static std::string FirstAddress(Bus& bus, const std::string& config)
    {
        Error error;
        Reply reply;
        if (sd_bus_get_property(bus.get(), kService, config.c_str(), kIp4Config, "AddressData", error.get(),
                                reply.out(), "aa{sv}") < 0)
            return {};
        sd_bus_message* m = reply.get();
        std::string address;
        // AddressData is an array of dictionaries. Only the first dictionary is searched, for its
        // "address" key; if that key is absent, the result is empty.
        if (sd_bus_message_enter_container(m, 'a', "a{sv}") > 0 &&
            sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
            while (address.empty() && sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                const char* value = nullptr;
                if (std::string(key) == "address" && sd_bus_message_enter_container(m, 'v', "s") > 0) {
                    sd_bus_message_read(m, "s", &value);
                    sd_bus_message_exit_container(m);
                    address = value != nullptr ? value : "";
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
        }
        return address;
    }
};

} // namespace

std::unique_ptr<DialUpService> DialUpService::Open()
{
    // Each call returns a new service, and that service opens its own bus for every call.
    return std::make_unique<NetworkManagerDialUp>();
}

} // namespace platform
