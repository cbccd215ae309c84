#pragma once

#include "SessionClipboard.h"
#include "ApplySessionSettings.h"
#include "SessionDisplay.h"
#include "SessionObserver.h"
#include "SessionRail.h"
#include "rdp/SessionSettings.h"

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

struct rdp_context;

// One connection to a remote desktop server on the FreeRDP client library. One session thread owns the
// library's instance: it connects, waits for the connection's events, and does everything the session
// sends. Other threads (the window's, the channels' own) only post work to it, through a queue with a
// wake-up. Created for every Connect and destroyed after its end.
//
// Each concern has its own part and its own small state: the picture and pointer (SessionDisplay), the
// keyboard and mouse (SessionInput), the clipboard (SessionClipboard), remote programs and their windows
// (SessionRail). Locks, never nested and never held while sending or telling the observer: the posted
// work's queue (m_postLock, here), and the picture (SessionDisplay's).
class FreeRdpSession
{
public:
    explicit FreeRdpSession(SessionObserver& observer);
    // Ends the connection (as a local disconnect) and waits for the thread.
    ~FreeRdpSession();
    FreeRdpSession(const FreeRdpSession&) = delete;
    FreeRdpSession& operator=(const FreeRdpSession&) = delete;

    // Puts the settings into the library's and starts the session thread; false when the library could
    // not be set up (nothing was started).
    bool Start(const SessionSettings& settings, const LocalMachine& local);
    // Ends the connection; SessionEnded follows with reason 1.
    void Disconnect();
    bool IsConnected() const { return m_connected; }

    // The picture, for the window's thread.
    template <typename Use>
    void ReadPicture(Use use) const
    {
        m_display.ReadPicture(use);
    }
    QRect TakeChanges(QSize& desktopSize) { return m_display.TakeChanges(desktopSize); }

    // Input, from any thread; dropped while the session is not up.
    void SendKey(uint32_t scancode, bool down, bool repeat);
    void SendUnicode(char16_t unit, bool down);
    void SendMouse(uint16_t flags, int x, int y);
    void SendExtendedMouse(uint16_t flags, int x, int y);
    void SendFocusIn(bool capsLock, bool numLock, bool scrollLock);
    // Clipboard, from any thread: the kinds the local clipboard holds now (none: nothing for the server),
    // and the local data a server's request asked for (nothing: none).
    void OfferLocalClipboard(std::set<ClipboardKind> kinds);
    void AnswerLocalClipboard(uint64_t request, std::optional<std::string> data);

    // Remote-application mode, from any thread. A program start waits until the server can take it;
    // false when the names are too long for the channel.
    bool ExecuteProgram(const std::u16string& program, const std::u16string& workingDirectory,
                        const std::u16string& arguments, uint16_t flags);
    // A window was moved or sized here: its new place on the desktop.
    void SendWindowMove(uint32_t id, int left, int top, int right, int bottom);
    // A system command for a window (close, minimise, restore, ...).
    void SendSystemCommand(uint32_t id, uint16_t command);
    // The window got (or lost) the local focus.
    void SendActivate(uint32_t id, bool active);
    // The local keyboard layout is now `layout` (a layout id): a remote-application server that takes
    // the change is told; otherwise the connection is made again with it, and the server keeps the session.
    void ChangeKeyboardLayout(uint32_t layout);

    // For the session's parts.
    // Runs `work` on the session thread, soon; work posted after the session's end is dropped.
    void Post(std::function<void()> work);
    SessionObserver& Observer() { return m_observer; }
    rdp_context* Context() const { return m_context; }
    SessionDisplay& Display() { return m_display; }
    SessionClipboard& Clipboard() { return m_clipboard; }
    SessionRail& Rail() { return m_rail; }

private:
    friend struct SessionCallbacks;

    void Run();
    bool Connect();
    void RunConnection();
    void RunPosted();
    // Posts work that needs the connection up.
    void PostWhileConnected(std::function<void()> work);

    // Asks whether a sound server answers, when the session wants one (on the session thread, while it
    // connects); a warning line says when none does.
    bool SoundServerHere() const;

    SessionObserver& m_observer;
    rdp_context* m_context = nullptr;
    SessionSettings::Sound m_sound = SessionSettings::Sound::PlayHere;
    bool m_microphone = false;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_localDisconnect{false};

    SessionDisplay m_display;
    SessionClipboard m_clipboard{*this};
    SessionRail m_rail{*this};

    std::mutex m_postLock; // guards m_posted
    std::deque<std::function<void()>> m_posted;
    void* m_wake = nullptr; // the event that tells the session thread that work was posted
};
