/*
 * Watches the system D-Bus for signs that the network may be usable again, and calls the given
 * callback for each one. Three signal matches are registered: logind's PrepareForSleep (for the
 * resume), NetworkManager's StateChanged, and NetworkManager's PropertiesChanged for State and
 * Connectivity. A private thread dispatches the bus, so the callback runs on that thread and not
 * on the caller's. When the bus cannot be opened or any match fails, no thread starts and the
 * callback is never called.
 */
#include "platform/NetworkHints.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace platform {
namespace {

constexpr uint32_t kGloballyConnected = 70; // NM_STATE_CONNECTED_GLOBAL
constexpr uint32_t kFullConnectivity = 4;   // NM_CONNECTIVITY_FULL

class SystemNetworkHints : public NetworkHints
{
public:
    explicit SystemNetworkHints(std::function<void()> back) : m_back(std::move(back))
    {
        if (sd_bus_open_system(&m_bus) < 0) {
            m_bus = nullptr;
            return;
        }
        // `this` is passed as the user data so that the static handlers can reach the object; if
        // one match fails, the later ones are not tried.
        bool watched =
            sd_bus_match_signal(m_bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "PrepareForSleep", &OnSleep, this) >= 0 &&
            sd_bus_match_signal(m_bus, nullptr, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                "org.freedesktop.NetworkManager", "StateChanged", &OnState, this) >= 0 &&
            sd_bus_match_signal(m_bus, nullptr, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                "org.freedesktop.DBus.Properties", "PropertiesChanged", &OnProperties, this) >= 0;
        if (!watched) {
            sd_bus_flush_close_unref(m_bus);
            m_bus = nullptr;
            return;
        }
        // The thread starts only once every match is in place.
        m_thread = std::thread([this] { Run(); });
    }

    ~SystemNetworkHints() override
    {
        // Run sees the flag between waits, so the join can take up to one 200 ms wait.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_bus != nullptr)
            sd_bus_flush_close_unref(m_bus);
    }

private:
    void Run()
    {
        while (!m_stop) {
            int processed = sd_bus_process(m_bus, nullptr);
            if (processed < 0)
                return; // the bus is gone: no more signs
            // A positive result means a message was handled; the loop then asks again without
            // waiting.
            if (processed == 0)
                sd_bus_wait(m_bus, 200000); // a fifth of a second, to see the stop
        }
    }

    // Each is told once per change into it, not again while it lasts.
    void Seen(bool& was, bool now)
    {
        // On a drop `was` becomes false, so the next "connected" calls m_back once; repeated
        // "connected" reports call nothing.
        if (now && !was)
            m_back();
        was = now;
    }

    static int OnSleep(sd_bus_message* message, void* self, sd_bus_error*)
    {
        int sleeping = 0;
        // PrepareForSleep carries false when the machine resumes.
        if (sd_bus_message_read(message, "b", &sleeping) >= 0 && !sleeping)
            static_cast<SystemNetworkHints*>(self)->m_back(); // woken up
        // Returning 0 leaves the message to any other handler on the bus.
        return 0;
    }

    static int OnState(sd_bus_message* message, void* self, sd_bus_error*)
    {
        uint32_t state = 0;
        auto* hints = static_cast<SystemNetworkHints*>(self);
        if (sd_bus_message_read(message, "u", &state) >= 0)
            hints->Seen(hints->m_connected, state == kGloballyConnected);
        return 0;
    }

    // PropertiesChanged(s interface, a{sv} changed, as invalidated): State and Connectivity.
    static int OnProperties(sd_bus_message* message, void* self, sd_bus_error*)
    {
        auto* hints = static_cast<SystemNetworkHints*>(self);
        const char* interface = nullptr;
        // Only changes on NetworkManager's own interface count; other interfaces of that object
        // are ignored.
        if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
            std::strcmp(interface, "org.freedesktop.NetworkManager") != 0)
            return 0;
        if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
            return 0;
        // Each dictionary entry is a name followed by a variant; other names are skipped along
        // with their variant, so that reading can go on.
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* name = nullptr;
            uint32_t value = 0;
            if (sd_bus_message_read(message, "s", &name) < 0)
                return 0;
            bool state = name != nullptr && std::strcmp(name, "State") == 0;
            bool connectivity = name != nullptr && std::strcmp(name, "Connectivity") == 0;
            if (state || connectivity) {
                // The variant is read as type u; a value of another type fails the read and ends
                // the parse.
                if (sd_bus_message_read(message, "v", "u", &value) < 0)
                    return 0;
                if (state)
                    hints->Seen(hints->m_connected, value == kGloballyConnected);
                else
                    hints->Seen(hints->m_fullConnectivity, value == kFullConnectivity);
            } else if (sd_bus_message_skip(message, "v") < 0) {
                return 0;
            }
            if (sd_bus_message_exit_container(message) < 0)
                return 0;
        }
        return 0;
    }

    std::function<void()> m_back;
    sd_bus* m_bus = nullptr;
    std::thread m_thread;
    // Atomic because the destructor sets it while the bus thread reads it.
    std::atomic<bool> m_stop{false};
    // What was last seen; a change into "connected" is a sign. Assumed so at the start, so that the first
    // report of a network that is up says nothing.
    bool m_connected = true;
    bool m_fullConnectivity = true;
};

} // namespace

// An object comes back even when watching could not start; it then never calls back.
std::unique_ptr<NetworkHints> NetworkHints::Watch(std::function<void()> back)
{
    return std::make_unique<SystemNetworkHints>(std::move(back));
}

} // namespace platform
