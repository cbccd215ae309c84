#pragma once

#include "ClipboardBridge.h"
#include "FreeRdpSession.h"
#include "RemoteProgramWindow.h"
#include "SessionView.h"
#include "rdp/CMstscax.h"

#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The remote desktop control on the FreeRDP client library. Connect makes one session of the settings,
// which runs on a thread of its own. The window shows the remote
// desktop scaled to its size and sends the keyboard and the mouse. In remote-application mode every
// window of the remote programs is a window of the local desktop instead.
class FreeRdpControl : public CMstscax, private SessionObserver
{
    Q_OBJECT
public:
    explicit FreeRdpControl(QWidget* parent = nullptr);
    ~FreeRdpControl() override;

    // Once per process, before the first control: the library's start-up choices.
    static void InitializeLibrary();

    bool Connect(const SessionSettings& settings) override;
    void Disconnect() override;
    int Connected() const override;
    bool ServerStartProgram(const std::u16string& executablePath, const std::u16string& filePath,
                            const std::u16string& workingDirectory, bool expandWorkingDirectory,
                            const std::u16string& arguments, bool expandArguments) override;

private:
    // SessionObserver, on the session's threads: each passes on to the window's thread.
    void SessionConnected() override;
    void SessionEnded(int reason) override;
    void PictureChanged() override;
    void RemoteClipboardOffered(std::shared_ptr<RemoteClipboardSource> source) override;
    void LocalClipboardWanted(uint64_t request, ClipboardKind kind) override;
    void PointerChanged(const QImage& image, int hotX, int hotY, bool arrow) override;
    void RemoteProgramResult(const std::u16string& program, int result) override;
    void RemoteWindowChanged(const RemoteWindowState& window) override;
    void RemoteWindowDeleted(uint32_t id) override;
    void RemoteWindowIcon(uint32_t id, const QImage& icon) override;
    void RemoteWindowMoveSize(uint32_t id, bool start, int type, int x, int y) override;
    void RemoteDesktopShown(bool shown) override;
    // Runs `call` on the window's thread, unless the session that asked has ended by then.
    template <typename Call>
    void OnWindowThread(Call call);

    void OnSessionEnded(int reason);
    void OnPictureChanged();
    // Ends the session that runs, if any (its thread ends before this returns).
    void EndSession();
    // While a session runs: a change of the local keyboard layout goes to the session.
    void FollowKeyboardLayout();
    void OnRemoteWindowChanged(const RemoteWindowState& state);
    // The local window a new remote window is transient for; none for a window of its own.
    RemoteProgramWindow* OwnerOf(const RemoteWindowState& state) const;
    void OnRemoteDesktopShown(bool shown);
    void CloseRemoteWindows();
    // A lost session that will reconnect: its programs' windows stay, dimmed, until the server takes
    // them up again (by window id) or, once it is back, has not done so within kStaleWindowsMs.
    void KeepWindowsWhileReconnecting();
    bool KeepingWindows() const;
    void CloseStaleWindows();
    static void CloseWindow(std::unique_ptr<RemoteProgramWindow> window);
    static constexpr int kStaleWindowsMs = 10000;
    // Every view of the session: the control's own, the remote programs' windows and the desktop's.
    template <typename Visit>
    void ForEachView(Visit visit);

    // What the last Connect asked for that the windows need: the mode, the title and size of the whole
    // desktop's window.
    bool m_remoteProgramMode = false;
    QString m_fullScreenTitle;
    QSize m_desktopSize;

    std::unique_ptr<FreeRdpSession> m_session;
    SessionView* m_view;
    ClipboardBridge* m_clipboard;
    QTimer m_layoutWatch;
    std::string m_layoutName;       // the local layout the session has, as the platform names it
    uint32_t m_keyboardLayout = 0;  // and as its layout id
    // Remote-application mode: the programs' windows, and the desktop a log-on screen is shown on.
    std::map<uint32_t, std::unique_ptr<RemoteProgramWindow>> m_windows;
    std::unique_ptr<SessionView> m_desktopWindow;
    QTimer m_staleWindows; // after a reconnect: the kept windows the server did not take up go
    QPoint m_origin; // where the session's desktop starts on the local screen
    bool m_programDisplayed = false;
    // Counts the sessions, so that what an ended session still reports is not taken for the next one's.
    std::atomic<int> m_generation{0};
    std::atomic<int> m_connected{0};
};
