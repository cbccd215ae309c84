#pragma once

#include "RemoteWindows.h"
#include "SessionObserver.h"

#include <chrono>
#include <string>
#include <vector>

class FreeRdpSession;
struct rdp_context;
struct s_rail_client_context;

// Remote-application mode: the channel that starts remote programs and moves, closes and activates
// their windows, and the window orders (windows, icons, the desktop) the server sends. The channel's
// thread only posts what arrives to the session thread, which alone keeps the state and sends.
class SessionRail
{
public:
    struct ProgramStart
    {
        std::u16string program, workingDirectory, arguments;
        uint16_t flags = 0;
        bool sent = false; // sent before the server answered; not again once it has
    };

    explicit SessionRail(FreeRdpSession& session) : m_session(session) {}

    // Session thread, all of them.
    void Connected(s_rail_client_context* channel);
    void Disconnected();
    // Once connected in remote-application mode: the window orders come here.
    void ReceiveWindowOrders(rdp_context* context);
    // The size of the session's desktop, which the server is told is the work area.
    void SetDesktopSize(uint32_t width, uint32_t height);

    void Execute(ProgramStart start);
    // The server's side of the session is up (its clipboard greeted): a chance for waiting starts.
    void ServerSideUp();
    // While starts wait for the server's greeting: when to try again, and the try.
    bool ProgramsWaiting() const;
    std::chrono::steady_clock::time_point NextRetry() const { return m_nextRetry; }
    void Retry();

    void WindowMove(uint32_t id, int left, int top, int right, int bottom);
    void SystemCommand(uint32_t id, uint16_t command);
    void Activate(uint32_t id, bool active);
    // The local keyboard layout changed: told to a server that takes it (false: this one does not).
    bool SendKeyboardLayout(uint32_t layout);

private:
    friend struct RailCallbacks;

    // When program starts that wait may go out.
    enum class StartChance { NewProgram, ServerSideUp, Retry, ServerHandshake };
    // Sends the program starts that wait, once the server can take them; called on every chance.
    void SendWaitingPrograms(StartChance chance);
    void SendExecute(const ProgramStart& start);
    void SendClientInfo();
    void SendSystemParameters(uint32_t mask);

    FreeRdpSession& m_session;
    // Session thread only.
    s_rail_client_context* m_channel = nullptr;
    bool m_serverReady = false; // the server's handshake came
    // Starts sent to a server that has not greeted; after this many it is taken for one without
    // remote programs.
    static constexpr int kMostWakeUps = 30;
    int m_wakeUps = 0;
    std::chrono::steady_clock::time_point m_nextRetry;
    std::vector<ProgramStart> m_programStarts;
    RemoteWindows m_windows;
    uint32_t m_desktopWidth = 1024;
    uint32_t m_desktopHeight = 768;
};
