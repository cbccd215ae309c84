#pragma once

#include "RemoteWindows.h"
#include "SessionSettings.h"

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct rdp_context;
struct rdp_freerdp;
struct s_cliprdr_client_context;

// One connection to a remote desktop server on the FreeRDP client library: its own thread runs the
// connection and its events; the library draws into an image that the window's thread reads.
// Created for every Connect and destroyed after its end.
class FreeRdpSession
{
public:
    // Told of what happens, on the session's threads (the session thread, or a channel's thread). Each
    // call must return quickly: the receiver passes it on to its own thread.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void SessionConnected() = 0;
        // The last call; the thread ends after it.
        virtual void SessionEnded(int reason) = 0;
        // Parts of the picture changed (see TakeChanges); told once until they are taken.
        virtual void PictureChanged() = 0;
        virtual void RemoteClipboardText(const std::u16string& text) = 0;
        // The pointer's picture (a null image hides the pointer; `arrow` asks for the usual arrow).
        virtual void PointerChanged(const QImage& image, int hotX, int hotY, bool arrow) = 0;
        // Remote programs (remote-application mode): the server's answer to a start, and its windows.
        virtual void RemoteProgramResult(const std::u16string& program, int result) = 0;
        virtual void RemoteWindowChanged(const RemoteWindowState& window) = 0;
        virtual void RemoteWindowDeleted(uint32_t id) = 0;
        virtual void RemoteWindowIcon(uint32_t id, const QImage& icon) = 0;
        // The server shows a desktop of no remote program, a log-on or password screen (true), or
        // its programs again (false).
        virtual void RemoteDesktopShown(bool shown) = 0;
        // The server asks to move or size a window with the pointer (its own caption was grabbed).
        virtual void RemoteWindowMoveSize(uint32_t id, bool start, int type, int x, int y) = 0;
    };

    FreeRdpSession(SessionSettings settings, Observer& observer);
    // Ends the connection (as a local disconnect) and waits for the thread.
    ~FreeRdpSession();
    FreeRdpSession(const FreeRdpSession&) = delete;
    FreeRdpSession& operator=(const FreeRdpSession&) = delete;

    // Starts the session thread; false when the library could not be set up (nothing was started).
    bool Start();
    // Ends the connection; SessionEnded follows with reason 1.
    void Disconnect();
    bool IsConnected() const { return m_connected; }

    // The picture. The callable gets the image (under the picture's lock) and must not keep it.
    template <typename Use>
    void ReadPicture(Use use) const
    {
        std::scoped_lock guard(m_pictureLock);
        use(m_picture);
    }
    // The area changed since the last call, and the size of the remote desktop.
    QRect TakeChanges(QSize& desktopSize);

    // Input, from any thread; dropped while the session is not up.
    void SendKey(uint32_t scancode, bool down, bool repeat);
    void SendUnicode(char16_t unit, bool down);
    void SendMouse(uint16_t flags, int x, int y);
    void SendExtendedMouse(uint16_t flags, int x, int y);
    void SendFocusIn(bool capsLock, bool numLock, bool scrollLock);
    // The local clipboard's text now (empty: none); offered to the server when clipboard sharing is on.
    void SetLocalClipboardText(const std::u16string& text);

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

private:
    friend struct SessionCallbacks;

    void Run();
    struct ProgramStart
    {
        std::u16string program, workingDirectory, arguments;
        uint16_t flags = 0;
        bool sent = false; // sent before the server answered; not again once it has
    };
    // When program starts that wait may go out.
    enum class StartChance { NewProgram, ServerSideUp, Retry, ServerHandshake };
    // Sends the program starts that wait, once the server can take them; called on every chance.
    void SendWaitingPrograms(StartChance chance);
    void SendExecute(const ProgramStart& start);
    void SendRailClientInfo();
    void SendSystemParameters(uint32_t mask);
    bool ProgramsWaiting();
    void ResizePicture(int width, int height);
    void CopyChanges();
    void AnnounceLocalText();

    SessionSettings m_settings;
    Observer& m_observer;
    rdp_context* m_context = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_localDisconnect{false};

    mutable std::mutex m_pictureLock;
    QImage m_picture;
    QRect m_changes;
    bool m_changeTold = false;

    // Guards input and clipboard calls against the end of the connection.
    std::mutex m_linkLock;
    s_cliprdr_client_context* m_clipboard = nullptr;
    std::u16string m_localText;
    std::u16string m_lastRemoteText;

    // The remote-application channel (under m_linkLock).
    struct s_rail_client_context* m_rail = nullptr;
    bool m_railServerReady = false; // the server's handshake came
    // Starts sent to a server that has not greeted; after this many it is taken for one without
    // remote programs.
    static constexpr int kMostWakeUps = 30;
    int m_wakeUps = 0;
    std::vector<ProgramStart> m_programStarts;
    RemoteWindows m_windows; // session thread only
};
