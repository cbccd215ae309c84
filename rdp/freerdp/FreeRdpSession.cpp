/*
 * Runs one connection on the FreeRDP client library. Start creates the library's context, stores a
 * pointer back to this session in it, applies the settings and starts the session thread. Run
 * connects, tells the observer, and then loops in RunConnection, waiting on the connection's event
 * handles plus a wake event. Input, clipboard and remote-program requests from other threads reach
 * the library only as closures that Post queues and RunPosted runs on that thread.
 * SessionCallbacks wires the library's connect steps and routes the remote-application and
 * clipboard channels to the session's own parts.
 */
#include "FreeRdpSession.h"

#include "ApplySessionSettings.h"
#include "DisconnectMapping.h"
#include "SessionContext.h"
#include "SessionInput.h"
#include "platform/SoundServer.h"
#include "rdp/RdpLog.h"

#include <freerdp/channels/channels.h>
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/rail.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/rail.h>
#include <winpr/synch.h>

#include <chrono>
#include <cstring>

// The library's calls for the session as a whole: connection steps and channels coming and going.
struct SessionCallbacks
{
    // Called from inside freerdp_client_context_new through the entry points, so the connect-step
    // callbacks are in place before Run ever connects.
    static BOOL ClientNew(freerdp* instance, rdpContext*)
    {
        instance->PreConnect = PreConnect;
        instance->PostConnect = PostConnect;
        instance->PostDisconnect = PostDisconnect;
        // Never ask on standard input: missing credentials go to the server as they are, which refuses them.
        instance->AuthenticateEx = [](freerdp*, char**, char**, char**, rdp_auth_reason) -> BOOL { return TRUE; };
        // The certificate is taken for this session without asking, as the control does.
        instance->VerifyCertificateEx = [](freerdp*, const char*, UINT16, const char*, const char*, const char*,
                                           const char*, DWORD) -> DWORD { return 2; };
        instance->VerifyChangedCertificateEx = [](freerdp*, const char*, UINT16, const char*, const char*,
                                                  const char*, const char*, const char*, const char*, const char*,
                                                  DWORD) -> DWORD { return 2; };
        return TRUE;
    }

    // Runs inside freerdp_connect before the channels load; a FALSE here makes the connect fail.
    // The channel events are subscribed here so that the channels coming up during the connect
    // reach ChannelConnected.
    static BOOL PreConnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        FreeRdpSession* session = SessionOf(context);
        // SoundServerHere probes only when sound plays here or the microphone is on; if
        // ApplySoundSettings refuses, the whole connection fails.
        if (!ApplySoundSettings(session->m_sound, session->m_microphone, context->settings, session->SoundServerHere()))
            return FALSE;
        freerdp_settings_set_uint32(context->settings, FreeRDP_OsMajorType, OSMAJORTYPE_UNIX);
        freerdp_settings_set_uint32(context->settings, FreeRDP_OsMinorType, OSMINORTYPE_NATIVE_XSERVER);
        PubSub_SubscribeChannelConnected(context->pubSub, ChannelConnected);
        PubSub_SubscribeChannelDisconnected(context->pubSub, ChannelDisconnected);
        return TRUE;
    }

    // A display that cannot attach fails the connect. Window orders are received only in
    // remote-application mode.
    static BOOL PostConnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        FreeRdpSession* session = SessionOf(context);
        if (!session->m_display.Attach(context))
            return FALSE;
        if (freerdp_settings_get_bool(context->settings, FreeRDP_RemoteApplicationMode))
            session->m_rail.ReceiveWindowOrders(context);
        return TRUE;
    }

    // Mirrors PreConnect: the same two handlers are unsubscribed and the display is detached.
    static void PostDisconnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        PubSub_UnsubscribeChannelConnected(context->pubSub, ChannelConnected);
        PubSub_UnsubscribeChannelDisconnected(context->pubSub, ChannelDisconnected);
        SessionOf(context)->m_display.Detach(instance);
    }

    // On the session thread, while it connects or disconnects.
    static void ChannelConnected(void* context, const ChannelConnectedEventArgs* e)
    {
        FreeRdpSession* session = SessionOf(static_cast<rdpContext*>(context));
        // The two channels this session handles itself are matched by name and never reach the
        // library's default handler; every other channel does.
        if (std::strcmp(e->name, RAIL_SVC_CHANNEL_NAME) == 0)
            return session->m_rail.Connected(static_cast<RailClientContext*>(e->pInterface));
        if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0)
            return session->m_clipboard.Connected(static_cast<CliprdrClientContext*>(e->pInterface));
        freerdp_client_OnChannelConnectedEventHandler(context, e);
    }

    static void ChannelDisconnected(void* context, const ChannelDisconnectedEventArgs* e)
    {
        FreeRdpSession* session = SessionOf(static_cast<rdpContext*>(context));
        if (std::strcmp(e->name, RAIL_SVC_CHANNEL_NAME) == 0)
            return session->m_rail.Disconnected();
        if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0)
            return session->m_clipboard.Disconnected();
        freerdp_client_OnChannelDisconnectedEventHandler(context, e);
    }
};

FreeRdpSession::FreeRdpSession(SessionObserver& observer) : m_observer(observer), m_display(observer)
{
    // Manual-reset and initially unsignalled: the event stays set until RunPosted resets it, so
    // work posted between two waits is not lost.
    m_wake = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// Disconnect aborts the connection, and the join waits for Run to finish, SessionEnded included.
// Only then are the clipboard and the context released, because the thread uses both. A session
// that never started has no thread to join and may have no context.
FreeRdpSession::~FreeRdpSession()
{
    Disconnect();
    if (m_thread.joinable())
        m_thread.join();
    // A connection that failed half-way may not have said its channels' end.
    m_clipboard.Disconnected();
    if (m_context != nullptr)
        freerdp_client_context_free(m_context);
    if (m_wake != nullptr)
        CloseHandle(m_wake);
}

// Every early false leaves no thread running; a context already made is freed by the destructor.
bool FreeRdpSession::Start(const SessionSettings& settings, const LocalMachine& local)
{
    if (m_wake == nullptr)
        return false;
    RDP_CLIENT_ENTRY_POINTS entryPoints{};
    entryPoints.Version = RDP_CLIENT_INTERFACE_VERSION;
    entryPoints.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    // The library allocates a SessionContext; the session field set below is how the callbacks get
    // back to this session from the context.
    entryPoints.ContextSize = sizeof(SessionContext);
    entryPoints.ClientNew = SessionCallbacks::ClientNew;
    m_context = freerdp_client_context_new(&entryPoints);
    if (m_context == nullptr)
        return false;
    reinterpret_cast<SessionContext*>(m_context)->session = this;
    if (!ApplySessionSettings(settings, m_context->settings, local))
        return false;
    // These are copied before the thread starts, since PreConnect reads the sound choices on the
    // session thread.
    m_rail.SetDesktopSize(settings.width, settings.height);
    m_sound = settings.sound;
    m_microphone = settings.microphone;
    m_thread = std::thread(&FreeRdpSession::Run, this);
    return true;
}

bool FreeRdpSession::SoundServerHere() const
{
    if (m_sound != SessionSettings::Sound::PlayHere && !m_microphone)
        return false;
    bool answers = platform::SoundServerAnswers();
    // Said once, and again only when it changes: a reconnecting session asks at every attempt.
    static std::atomic<int> said{-1};
    // `said` is shared by every session in the process, and exchange returns the previous answer.
    // Example: -1 to 0 warns, 0 to 0 stays silent, and 0 to 1 to 0 warns again.
    if (said.exchange(answers ? 1 : 0) != (answers ? 1 : 0) && !answers)
        qCWarning(lcRdp) << "no sound server answers here: the remote computer's sound is not played";
    return answers;
}

void FreeRdpSession::Disconnect()
{
    // The exchange makes this run once per session, so later calls, the destructor's included,
    // return at once.
    if (m_context == nullptr || m_localDisconnect.exchange(true))
        return;
    freerdp_abort_connect_context(m_context);
}

void FreeRdpSession::Post(std::function<void()> work)
{
    {
        std::scoped_lock guard(m_postLock);
        m_posted.push_back(std::move(work));
    }
    // The event is set after the lock is released, so the thread it wakes does not block on the
    // queue's lock.
    SetEvent(m_wake);
}

void FreeRdpSession::PostWhileConnected(std::function<void()> work)
{
    Post([this, work = std::move(work)] {
        // m_connected is checked when the work runs on the session thread, not when it is posted,
        // so work queued before the connection is up, or after it ends, is dropped.
        if (m_connected)
            work();
    });
}

void FreeRdpSession::RunPosted()
{
    std::deque<std::function<void()>> posted;
    {
        std::scoped_lock guard(m_postLock);
        // The swap takes the whole queue, and the event is reset under the same lock. A Post after
        // the swap sets the event again, and the next wait sees it.
        posted.swap(m_posted);
        ResetEvent(m_wake);
    }
    // Work runs outside the lock, so it can post more work without deadlocking.
    for (std::function<void()>& work : posted)
        work();
}

void FreeRdpSession::Run()
{
    freerdp* instance = m_context->instance;
    // A failed connect has disconnected already.
    bool connected = !m_localDisconnect && freerdp_connect(instance);
    if (connected) {
        m_connected = true;
        m_observer.SessionConnected();
        RunConnection();
    }
    // Both codes, together with whether the connect succeeded and whether the disconnect was
    // local, decide the reason given to SessionEnded.
    uint32_t lastError = freerdp_get_last_error(m_context);
    uint32_t errorInfo = freerdp_error_info(instance);
    // Work posted from now on finds the session gone; the disconnect tells the channels' end.
    m_connected = false;
    if (connected)
        freerdp_disconnect(instance);
    // SessionEnded is sent once per Run, even for a connect that failed; SessionConnected is sent
    // only when the connection's loop is entered.
    m_observer.SessionEnded(DisconnectReasonFor(m_localDisconnect, connected, lastError, errorInfo));
}

void FreeRdpSession::RunConnection()
{
    while (!freerdp_shall_disconnect_context(m_context)) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
        // One slot is kept free for the wake event. With no handles at all the loop ends, as it
        // does when the connection breaks.
        DWORD count = freerdp_get_event_handles(m_context, handles, ARRAYSIZE(handles) - 1);
        if (count == 0)
            break;
        handles[count++] = m_wake;
        // While the remote-application channel waits for the server's greeting, starts go out again
        // each second, however busy the connection is.
        DWORD timeout = INFINITE;
        if (m_rail.ProgramsWaiting()) {
            auto now = std::chrono::steady_clock::now();
            if (now >= m_rail.NextRetry())
                m_rail.Retry();
            // Example: a retry due in 400 ms gives a 401 ms timeout. The extra millisecond makes
            // the wait end at or after the due time, so the next pass retries instead of waiting
            // again for nothing.
            timeout = static_cast<DWORD>(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_rail.NextRetry() - now).count() + 1);
        }
        DWORD woke = WaitForMultipleObjects(count, handles, FALSE, timeout);
        if (woke == WAIT_FAILED)
            break;
        // Posted work runs after every wake, whether it was a timeout, the wake event or a
        // connection event, so queued input is not held back by a busy connection.
        RunPosted();
        // On a timeout no handle is signalled, so the library's events are not checked.
        if (woke == WAIT_TIMEOUT)
            continue;
        if (!freerdp_check_event_handles(m_context))
            break; // the connection closed or broke; the reason is read afterwards
    }
}

void FreeRdpSession::SendKey(uint32_t scancode, bool down, bool repeat)
{
    // The closure holds copies of the arguments; m_context->input is read only when the work runs
    // on the session thread.
    PostWhileConnected([this, scancode, down, repeat] { SessionInput::Key(m_context->input, scancode, down, repeat); });
}

void FreeRdpSession::SendUnicode(char16_t unit, bool down)
{
    PostWhileConnected([this, unit, down] { SessionInput::Unicode(m_context->input, unit, down); });
}

void FreeRdpSession::SendMouse(uint16_t flags, int x, int y)
{
    PostWhileConnected([this, flags, x, y] { SessionInput::Mouse(m_context->input, flags, x, y); });
}

void FreeRdpSession::SendExtendedMouse(uint16_t flags, int x, int y)
{
    PostWhileConnected([this, flags, x, y] { SessionInput::ExtendedMouse(m_context->input, flags, x, y); });
}

void FreeRdpSession::SendFocusIn(bool capsLock, bool numLock, bool scrollLock)
{
    PostWhileConnected([this, capsLock, numLock, scrollLock] {
        SessionInput::FocusIn(m_context->input, capsLock, numLock, scrollLock);
    });
}

void FreeRdpSession::OfferLocalClipboard(std::set<ClipboardKind> kinds)
{
    // Clipboard offers and answers use Post, not PostWhileConnected, so they run whenever the
    // thread runs posted work, whether connected or not.
    Post([this, kinds = std::move(kinds)] { m_clipboard.OfferLocal(kinds); });
}

void FreeRdpSession::AnswerLocalClipboard(uint64_t request, std::optional<std::string> data)
{
    Post([this, request, data = std::move(data)]() mutable { m_clipboard.AnswerServer(request, std::move(data)); });
}

bool FreeRdpSession::ExecuteProgram(const std::u16string& program, const std::u16string& workingDirectory,
                                    const std::u16string& arguments, uint16_t flags)
{
    // What fits in one order, names of at most a path's length (the channel's limit is 520 bytes each).
    if (program.empty() || program.size() >= 260 || workingDirectory.size() >= 260 || arguments.size() >= 8000)
        return false;
    PostWhileConnected([this, start = SessionRail::ProgramStart{program, workingDirectory, arguments, flags, false}] {
        m_rail.Execute(start);
    });
    return true;
}

void FreeRdpSession::SendWindowMove(uint32_t id, int left, int top, int right, int bottom)
{
    PostWhileConnected([this, id, left, top, right, bottom] { m_rail.WindowMove(id, left, top, right, bottom); });
}

void FreeRdpSession::SendSystemCommand(uint32_t id, uint16_t command)
{
    PostWhileConnected([this, id, command] { m_rail.SystemCommand(id, command); });
}

void FreeRdpSession::SendActivate(uint32_t id, bool active)
{
    PostWhileConnected([this, id, active] { m_rail.Activate(id, active); });
}

void FreeRdpSession::ChangeKeyboardLayout(uint32_t layout)
{
    PostWhileConnected([this, layout] {
        // If the remote-application channel takes the layout, nothing else is done; otherwise a
        // desktop session stores it in the settings and reconnects on the session thread.
        if (m_rail.SendKeyboardLayout(layout))
            return;
        // Remote programs would close and open again: they keep the layout until the next connection.
        if (freerdp_settings_get_bool(m_context->settings, FreeRDP_RemoteApplicationMode))
            return;
        if (!freerdp_settings_set_uint32(m_context->settings, FreeRDP_KeyboardLayout, layout))
            return;
        qCDebug(lcRdp) << "reconnecting with the keyboard layout" << Qt::hex << layout;
        // A failed reconnection leaves the connection's events unanswered: the session's loop ends.
        if (freerdp_reconnect(m_context->instance))
            qCDebug(lcRdp) << "connected again with the new keyboard layout";
        else
            qCWarning(lcRdp) << "the connection could not be made again with the new keyboard layout";
    });
}
