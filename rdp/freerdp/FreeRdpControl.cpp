/*
 * The remote desktop control built on FreeRdpSession. It starts and ends sessions, and turns the
 * session thread's SessionObserver reports into work on the window thread. Each report is queued
 * with the generation current when it was made; Connect increments m_generation, so anything
 * queued for an earlier session is dropped when it runs. The control owns the main view, the
 * clipboard bridge, the remote program windows keyed by the server's window id, and a desktop
 * window for screens shown before a program runs. When a remote-program session ends for a reason
 * that is not final, program windows stay dimmed until the server announces them again or the
 * stale-window timer closes them.
 */
#include "FreeRdpControl.h"

#include "rdp/RdpLog.h"

#include "common/TextCodec.h"
#include "rdp/DisconnectReasons.h"
#include "rdp/ServerAddress.h"
#include "platform/KeyboardLocks.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/locale/keyboard.h>
#include <freerdp/primitives.h>
#include <freerdp/rail.h>
#include <winpr/wlog.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {


// How often the local keyboard layout is looked at while a session runs.
constexpr int kLayoutWatchMs = 500;

} // namespace

// The view and the clipboard bridge are children of the control. The view reads the session
// through a lambda, so it always sees the current m_session, which is null between sessions.
FreeRdpControl::FreeRdpControl(QWidget* parent)
    : CMstscax(parent), m_view(new SessionView([this] { return m_session.get(); }, this)),
      m_clipboard(new ClipboardBridge(this))
{
    m_layoutWatch.setInterval(kLayoutWatchMs);
    connect(&m_layoutWatch, &QTimer::timeout, this, &FreeRdpControl::FollowKeyboardLayout);
    // Single-shot: one look, a while after a reconnected session is up, decides which kept windows
    // are gone.
    m_staleWindows.setSingleShot(true);
    m_staleWindows.setInterval(kStaleWindowsMs);
    connect(&m_staleWindows, &QTimer::timeout, this, &FreeRdpControl::CloseStaleWindows);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Focus given to the control goes to the view, which takes the keyboard.
    setFocusProxy(m_view);
}

FreeRdpControl::~FreeRdpControl()
{
    // The session's thread ends here, before anything it reports to goes away.
    EndSession();
    // Unlike in Connect, the program windows go here whether or not they are kept for
    // reconnecting.
    CloseRemoteWindows();
}

void FreeRdpControl::InitializeLibrary()
{
    // The library would otherwise time its picture routines first, which delays the first connection.
    primitives_set_hints(PRIMITIVES_ONLY_CPU);
    // A WLOG_LEVEL set in the environment is left in charge of the library's logging.
    if (std::getenv("WLOG_LEVEL") == nullptr)
        WLog_SetLogLevel(WLog_GetRoot(), WLOG_FATAL); // its errors are ours to report, as warnings of orvanta.rdp
}

bool FreeRdpControl::Connect(const SessionSettings& settings)
{
    // A session that is still there (reconnecting while one runs) ends first. The windows of a lost
    // session stay for the server to take up again.
    EndSession();
    // Windows kept through a reconnect are reused when the server announces their ids again; only
    // otherwise are they closed.
    if (!KeepingWindows())
        CloseRemoteWindows();
    // From here on, every report queued for the previous session finds a different generation and
    // is dropped.
    ++m_generation;
    QScreen* screen = QGuiApplication::primaryScreen();
    // Remote program windows and the desktop window are placed relative to this corner of the
    // primary screen's free area.
    m_origin = screen != nullptr ? screen->availableGeometry().topLeft() : QPoint();
    m_remoteProgramMode = settings.remoteApplicationMode;
    m_fullScreenTitle = QString::fromStdString(settings.fullScreenTitle);
    m_desktopSize = QSize(static_cast<int>(settings.width), static_cast<int>(settings.height));
    if (int problem = ServerAddressProblem(settings.server)) {
        // Nothing to connect to: the outcome comes as an event, as for any failed attempt.
        qCWarning(lcRdp) << "the server" << settings.server.c_str() << "is no address; reason" << problem;
        // Queued so that OnDisconnected arrives after Connect has returned true. A Connect made in
        // the meantime changes the generation and drops it.
        QMetaObject::invokeMethod(this, [this, problem, generation = m_generation.load()] {
            if (generation == m_generation)
                emit OnDisconnected(problem);
        }, Qt::QueuedConnection);
        return true;
    }
    SessionObserver& observer = *this;
    m_session = std::make_unique<FreeRdpSession>(observer);
    // The layout as it is now: the active group of the local keyboard map.
    m_layoutName = platform::ActiveKeyboardLayout();
    // Called with 0, the library gives the layout it finds for the local keyboard; that number
    // goes to the session as its keyboard layout.
    m_keyboardLayout = freerdp_keyboard_init(0);
    LocalMachine local;
    local.keyboardLayout = m_keyboardLayout;
    // Without a screen, 96 dpi is assumed, which is 100 %.
    local.scale = ScaleForDensity(screen != nullptr ? screen->logicalDotsPerInch() : 96);
    if (!m_session->Start(settings, local)) {
        qCWarning(lcRdp) << "the remote desktop library could not be set up";
        // A session that did not start is dropped at once, and the clipboard is never given it.
        m_session.reset();
        return false;
    }
    // Only a started session is handed to the clipboard, which then announces the local
    // clipboard's kinds to it.
    m_clipboard->SetSession(m_session.get());
    return true;
}

void FreeRdpControl::Disconnect()
{
    if (m_session)
        m_session->Disconnect();
}

int FreeRdpControl::Connected() const
{
    return m_connected;
}

void FreeRdpControl::SessionConnected()
{
    // Set before the queued part runs, so Connected() reads 1 before OnConnected is emitted.
    m_connected = 1;
    QMetaObject::invokeMethod(this, [this, generation = m_generation.load()] {
        if (generation != m_generation)
            return;
        // The layout is watched only while connected; EndSession stops the timer.
        m_layoutWatch.start();
        // After a reconnect with windows kept, the stale-window timer counts from this moment.
        if (KeepingWindows())
            m_staleWindows.start();
        emit OnConnected();
    }, Qt::QueuedConnection);
}

// Compares layout names first, so the library is asked again only when the local name changed. A
// new name that maps to the same layout number, or to 0, still updates m_layoutName but sends
// nothing.
void FreeRdpControl::FollowKeyboardLayout()
{
    std::string name = platform::ActiveKeyboardLayout();
    if (!m_session || name.empty() || name == m_layoutName)
        return;
    m_layoutName = name;
    uint32_t layout = freerdp_keyboard_init(0);
    if (layout == 0 || layout == m_keyboardLayout)
        return;
    m_keyboardLayout = layout;
    qCDebug(lcRdp) << "keyboard layout now" << Qt::hex << layout;
    m_session->ChangeKeyboardLayout(layout);
}

void FreeRdpControl::SessionEnded(int reason)
{
    // Cleared before the queued part runs, so Connected() reads 0 even if the generation has moved
    // on and OnSessionEnded never runs.
    m_connected = 0;
    QMetaObject::invokeMethod(this, [this, reason, generation = m_generation.load()] {
        if (generation == m_generation)
            OnSessionEnded(reason);
    }, Qt::QueuedConnection);
}

void FreeRdpControl::OnSessionEnded(int reason)
{
    // Done in every view, program windows and the desktop window included, not only the main one.
    ForEachView([](SessionView& view) { view.ReleasePressedKeys(); });
    m_staleWindows.stop();
    // Program windows survive only a reason that DisconnectReason::IsFinal does not call final.
    // Otherwise, and always outside remote-program mode, everything closes.
    if (m_remoteProgramMode && !DisconnectReason::IsFinal(reason))
        KeepWindowsWhileReconnecting();
    else
        CloseRemoteWindows();
    EndSession(); // its thread has ended
    m_view->update();
    qCDebug(lcRdp) << "session ended, reason" << reason;
    emit OnDisconnected(reason);
}

void FreeRdpControl::PictureChanged()
{
    QMetaObject::invokeMethod(this, [this, generation = m_generation.load()] {
        if (generation == m_generation)
            OnPictureChanged();
    }, Qt::QueuedConnection);
}

void FreeRdpControl::OnPictureChanged()
{
    if (!m_session)
        return;
    QSize desktop;
    // The changed area and the desktop's size come from the session in one call, and every view
    // gets the same pair.
    QRect changed = m_session->TakeChanges(desktop);
    ForEachView([&](SessionView& view) { view.DesktopChanged(changed, desktop); });
}

// Visits the main view, then each program window, then the desktop window if there is one.
template <typename Visit>
void FreeRdpControl::ForEachView(Visit visit)
{
    visit(*m_view);
    for (auto& [id, window] : m_windows)
        visit(*window);
    if (m_desktopWindow)
        visit(*m_desktopWindow);
}

// The clipboard lets go of the session before the session is destroyed, so no clipboard call
// reaches a freed session.
void FreeRdpControl::EndSession()
{
    m_layoutWatch.stop();
    m_clipboard->SetSession(nullptr);
    m_session.reset();
}

void FreeRdpControl::RemoteClipboardOffered(std::shared_ptr<RemoteClipboardSource> source)
{
    // The source is moved into the queued call. A call from an earlier generation, or one arriving
    // with no session, never reaches the clipboard.
    OnWindowThread([this, source = std::move(source)] { m_clipboard->TakeRemoteOffer(source); });
}

void FreeRdpControl::LocalClipboardWanted(uint64_t request, ClipboardKind kind)
{
    OnWindowThread([this, request, kind] { m_clipboard->AnswerServer(request, kind); });
}

void FreeRdpControl::PointerChanged(const QImage& image, int hotX, int hotY, bool arrow)
{
    QMetaObject::invokeMethod(this, [this, image, hotX, hotY, arrow] {
        // The arrow flag wins over the picture, and a null picture hides the pointer.
        QCursor cursor = arrow ? QCursor(Qt::ArrowCursor)
                               : image.isNull() ? QCursor(Qt::BlankCursor)
                                                : QCursor(QPixmap::fromImage(image), hotX, hotY);
        ForEachView([&](SessionView& view) { view.setCursor(cursor); });
    }, Qt::QueuedConnection);
}

// Queues `call` for the window thread. It runs only if the generation is still the one at queuing
// and a session still exists.
template <typename Call>
void FreeRdpControl::OnWindowThread(Call call)
{
    QMetaObject::invokeMethod(this, [this, call = std::move(call), generation = m_generation.load()] {
        if (generation == m_generation && m_session)
            call();
    }, Qt::QueuedConnection);
}

bool FreeRdpControl::ServerStartProgram(const std::u16string& executablePath, const std::u16string& filePath,
                                        const std::u16string& workingDirectory, bool expandWorkingDirectory,
                                        const std::u16string& arguments, bool expandArguments)
{
    FreeRdpSession* session = m_session.get();
    // Programs can be started only in remote-program mode, on a session that is connected.
    if (session == nullptr || !session->IsConnected() || !m_remoteProgramMode)
        return false;
    // An empty executable path means filePath is a document to open, which TS_RAIL_EXEC_FLAG_FILE
    // tells the server.
    bool isFile = executablePath.empty();
    uint16_t flags = (expandWorkingDirectory ? TS_RAIL_EXEC_FLAG_EXPAND_WORKINGDIRECTORY : 0) |
                     (expandArguments ? TS_RAIL_EXEC_FLAG_EXPAND_ARGUMENTS : 0) | (isFile ? TS_RAIL_EXEC_FLAG_FILE : 0);
    return session->ExecuteProgram(isFile ? filePath : executablePath, workingDirectory, arguments, flags);
}

void FreeRdpControl::RemoteProgramResult(const std::u16string& program, int result)
{
    OnWindowThread([this, program, result] {
        emit OnRemoteProgramResult(QString::fromStdU16String(program), result, true);
    });
}

void FreeRdpControl::RemoteWindowChanged(const RemoteWindowState& window)
{
    OnWindowThread([this, window] { OnRemoteWindowChanged(window); });
}

void FreeRdpControl::OnRemoteWindowChanged(const RemoteWindowState& state)
{
    auto found = m_windows.find(state.id);
    auto placed = [&](const char* what) {
        qCDebug(lcRdp).noquote() << "window" << state.id << what << QString("%1,%2 %3x%4").arg(state.x).arg(state.y)
                                 .arg(state.width).arg(state.height);
    };
    if (found != m_windows.end()) {
        found->second->ShowReconnecting(false); // the server has it again: the same window goes on
        const RemoteWindowState& before = found->second->State();
        if (before.x != state.x || before.y != state.y || before.width != state.width || before.height != state.height)
            placed("moved to");
        // A known id is updated in place, which is how a window kept through a reconnect is taken
        // up again.
        found->second->Apply(state);
        return;
    }
    placed("shown at");
    auto window = std::make_unique<RemoteProgramWindow>([this] { return m_session.get(); }, state, m_origin);
    // A dialog or a menu stays with the window it belongs to.
    if (RemoteProgramWindow* owner = OwnerOf(state)) {
        // winId creates the native windows, so both windowHandle() calls return a window to link.
        window->winId();
        owner->winId();
        window->windowHandle()->setTransientParent(owner->windowHandle());
    }
    RemoteProgramWindow& shown = *window;
    m_windows[state.id] = std::move(window);
    shown.Apply(state);
    if (state.Visible() && !shown.IsPopup()) {
        // A program's window: whatever the server showed before it (a log-on screen) is done.
        OnRemoteDesktopShown(false);
        // OnRemoteProgramDisplayed is emitted once until CloseRemoteWindows clears the flag.
        if (!m_programDisplayed) {
            m_programDisplayed = true;
            emit OnRemoteProgramDisplayed(true, 0);
        }
    }
}

// A known named owner is used. An owner id that is unknown falls through to the popup rule, and a
// non-popup without a known owner gets none.
RemoteProgramWindow* FreeRdpControl::OwnerOf(const RemoteWindowState& state) const
{
    auto owner = m_windows.find(state.owner);
    if (state.owner != 0 && owner != m_windows.end())
        return owner->second.get();
    if (!state.IsPopup())
        return nullptr;
    // Some servers name no owner for a menu (or the root window): it belongs to the program's window
    // that has the keyboard, which opened it.
    for (const auto& [id, window] : m_windows) {
        // The first active non-popup window is taken; when none is active, the popup gets no
        // transient parent.
        if (!window->IsPopup() && window->isActiveWindow())
            return window.get();
    }
    return nullptr;
}

void FreeRdpControl::RemoteWindowDeleted(uint32_t id)
{
    OnWindowThread([this, id] {
        auto found = m_windows.find(id);
        if (found == m_windows.end())
            return;
        // Taken out of the map before closing, so the map never holds a window that is being
        // closed.
        std::unique_ptr<RemoteProgramWindow> window = std::move(found->second);
        m_windows.erase(found);
        CloseWindow(std::move(window));
    });
}

void FreeRdpControl::RemoteWindowIcon(uint32_t id, const QImage& icon)
{
    OnWindowThread([this, id, icon] {
        auto found = m_windows.find(id);
        if (found != m_windows.end())
            found->second->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    });
}

// The position arguments are not used; only start and the move or size type reach the window.
void FreeRdpControl::RemoteWindowMoveSize(uint32_t id, bool start, int type, int, int)
{
    OnWindowThread([this, id, start, type] {
        auto found = m_windows.find(id);
        if (found != m_windows.end())
            found->second->MoveSizeRequested(start, type);
    });
}

void FreeRdpControl::RemoteDesktopShown(bool shown)
{
    OnWindowThread([this, shown] { OnRemoteDesktopShown(shown); });
}

void FreeRdpControl::OnRemoteDesktopShown(bool shown)
{
    // Hiding keeps the desktop window for the next time the server shows its desktop.
    if (!shown) {
        if (m_desktopWindow)
            m_desktopWindow->hide();
        return;
    }
    // The server asks something of the user before the program runs: its whole desktop, in a window.
    if (!m_desktopWindow) {
        // Made once, as a top-level window with no parent, and reused while it exists.
        m_desktopWindow = std::make_unique<SessionView>([this] { return m_session.get(); }, nullptr, Qt::Window);
        m_desktopWindow->setWindowTitle(m_fullScreenTitle);
    }
    // Set to the origin and the settings' desktop size each time it is shown.
    m_desktopWindow->setGeometry(QRect(m_origin, m_desktopSize));
    m_desktopWindow->show();
    m_desktopWindow->activateWindow();
}

bool FreeRdpControl::KeepingWindows() const
{
    // True when any program window is still waiting to be announced again after a lost connection.
    return std::any_of(m_windows.begin(), m_windows.end(), [](const auto& w) { return w.second->Reconnecting(); });
}

void FreeRdpControl::KeepWindowsWhileReconnecting()
{
    // Menus and the log-on screen are gone with the connection; the programs' windows stay, dimmed.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        RemoteProgramWindow& window = *it->second;
        // Popups and hidden windows are closed. Taking the iterator from erase keeps the loop
        // valid.
        if (window.IsPopup() || window.isHidden()) {
            CloseWindow(std::move(it->second));
            it = m_windows.erase(it);
            continue;
        }
        window.ShowReconnecting(true);
        ++it;
    }
    // The desktop window is destroyed, not kept, through the reconnect.
    m_desktopWindow.reset();
    if (!m_windows.empty())
        qCDebug(lcRdp) << "keeping" << m_windows.size() << "windows while the session reconnects";
}

void FreeRdpControl::CloseStaleWindows()
{
    // What the server did not announce again after it was back, it no longer has.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        // A window the server has announced again has left the reconnecting state in
        // OnRemoteWindowChanged, and it stays.
        if (!it->second->Reconnecting()) {
            ++it;
            continue;
        }
        qCDebug(lcRdp) << "window" << it->first << "is gone from the server";
        CloseWindow(std::move(it->second));
        it = m_windows.erase(it);
    }
}

// The window is told the session is gone, hidden, and left for the event loop to delete.
void FreeRdpControl::CloseWindow(std::unique_ptr<RemoteProgramWindow> window)
{
    window->SessionGone();
    window->hide();
    window.release()->deleteLater(); // it may be inside one of its own events
}

// Unlike CloseWindow, clear destroys the map's windows at once, after each is told the session is
// gone.
void FreeRdpControl::CloseRemoteWindows()
{
    m_staleWindows.stop();
    for (auto& [id, window] : m_windows)
        window->SessionGone();
    m_windows.clear();
    m_desktopWindow.reset();
    // A later program window will emit OnRemoteProgramDisplayed again.
    m_programDisplayed = false;
}
