#include "FreeRdpControl.h"

#include "rdp/RdpLog.h"

#include "common/TextCodec.h"
#include "platform/LocalDrives.h"
#include "rdp/Dispids.h"
#include "rdp/DisconnectReasons.h"
#include "rdp/ServerAddress.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/locale/keyboard.h>
#include <freerdp/primitives.h>
#include <freerdp/rail.h>
#include <winpr/wlog.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>

namespace {


uint32_t g_keyboardLayout = 0;

std::map<int, RdpValue> ControlDefaults()
{
    using namespace Dispid;
    return {{Server, std::u16string()},         {UserName, std::u16string()}, {DesktopWidth, int32_t{1024}},
            {DesktopHeight, int32_t{768}},      {ColorDepth, int32_t{32}},    {FullScreen, false},
            {FullScreenTitle, std::u16string()}};
}

std::map<int, RdpValue> AdvancedDefaults()
{
    using namespace Dispid;
    return {{ClearTextPassword, std::u16string()}, {AllowBackgroundInput, int32_t{0}},
            {AcceleratorPassthrough, int32_t{1}},  {DisableRdpdr, int32_t{0}},
            {RedirectClipboard, false},            {RedirectDevices, false},
            {Compress, int32_t{1}},                {SmartSizing, false},
            {SmoothScroll, int32_t{0}},            {BitmapPeristence, int32_t{0}},
            {BitmapPersistence, int32_t{0}},       {RelativeMouseMode, false},
            {RedirectDirectX, false},              {RedirectPrinters, false},
            {RdpPort, int32_t{3389}},              {NetworkConnectionType, uint32_t{7}},
            {EnableAutoReconnect, false},          {DisableCtrlAltDel, int32_t{1}},
            {PerformanceFlags, int32_t{0}},        {EnableCredSspSupport, true}};
}

std::string Utf8(const std::u16string& text)
{
    return TextCodec::Utf16ToUtf8(text);
}

uint32_t Positive(int32_t value, uint32_t fallback)
{
    return value > 0 ? static_cast<uint32_t>(value) : fallback;
}

} // namespace

bool FreeRdpControl::PropertyBag::PutProperty(int dispid, const RdpValue& value)
{
    auto it = m_values.find(dispid);
    if (it == m_values.end() || it->second.index() != value.index())
        return false;
    it->second = value;
    return true;
}

std::optional<RdpValue> FreeRdpControl::PropertyBag::GetProperty(int dispid) const
{
    auto it = m_values.find(dispid);
    return it != m_values.end() ? std::optional<RdpValue>(it->second) : std::nullopt;
}

RdpDrive* FreeRdpControl::LocalDriveCollection::DriveByIndex(int index)
{
    return index >= 0 && index < static_cast<int>(drives.size()) ? drives[static_cast<size_t>(index)].get() : nullptr;
}

RdpDriveCollection* FreeRdpControl::NonScriptableSettings::DriveCollection()
{
    // The drives as they are now; a drive mounted since the last connection is among them.
    drives.drives.clear();
    for (const platform::LocalDrive& drive : platform::LocalDrives())
        drives.drives.push_back(std::make_unique<LocalDriveEntry>(TextCodec::Utf8ToUtf16(drive.name), drive.path));
    return &drives;
}

FreeRdpControl::FreeRdpControl(QWidget* parent)
    : CMstscax(parent), m_control(ControlDefaults()), m_advanced(AdvancedDefaults()), m_remoteProgram(*this),
      m_view(new SessionView([this] { return m_session.get(); }, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &FreeRdpControl::OnLocalClipboardChanged);
}

FreeRdpControl::~FreeRdpControl()
{
    // The session's thread ends here, before anything it reports to goes away.
    m_session.reset();
    CloseRemoteWindows();
}

void FreeRdpControl::InitializeLibrary()
{
    // The library would otherwise time its picture routines first, which delays the first connection.
    primitives_set_hints(PRIMITIVES_ONLY_CPU);
    g_keyboardLayout = freerdp_keyboard_init(0);
    if (std::getenv("WLOG_LEVEL") == nullptr)
        WLog_SetLogLevel(WLog_GetRoot(), WLOG_FATAL); // its errors are ours to report, as warnings of orvanta.rdp
}

std::optional<RdpValue> FreeRdpControl::GetProperty(int dispid) const
{
    if (dispid == Dispid::Connected)
        return int32_t{Connected()};
    return m_control.GetProperty(dispid);
}

SessionSettings FreeRdpControl::SettingsNow() const
{
    using namespace Dispid;
    SessionSettings s;
    ServerAddress address = SplitServerAddress(Utf8(m_control.Get<std::u16string>(Server)));
    s.server = address.host;
    s.port = address.port.value_or(Positive(m_advanced.Get<int32_t>(RdpPort), 3389));
    // "DOMAIN\user" and "user@domain" name the domain too.
    std::string user = Utf8(m_control.Get<std::u16string>(UserName));
    char* name = nullptr;
    char* domain = nullptr;
    if (!user.empty() && freerdp_parse_username(user.c_str(), &name, &domain)) {
        s.user = name != nullptr ? name : "";
        s.domain = domain != nullptr ? domain : "";
    } else {
        s.user = user;
    }
    std::free(name);
    std::free(domain);
    s.password = Utf8(m_advanced.Get<std::u16string>(ClearTextPassword));
    s.width = Positive(m_control.Get<int32_t>(DesktopWidth), 1024);
    s.height = Positive(m_control.Get<int32_t>(DesktopHeight), 768);
    s.depth = Positive(m_control.Get<int32_t>(ColorDepth), 32);
    s.nla = m_advanced.Get<bool>(EnableCredSspSupport);
    s.compression = m_advanced.Get<int32_t>(Compress) != 0;
    s.bitmapCache = m_advanced.Get<int32_t>(BitmapPersistence) != 0 || m_advanced.Get<int32_t>(BitmapPeristence) != 0;
    s.performanceFlags = static_cast<uint32_t>(m_advanced.Get<int32_t>(PerformanceFlags));
    s.connectionType = m_advanced.Get<uint32_t>(NetworkConnectionType);
    s.deviceRedirection = m_advanced.Get<int32_t>(DisableRdpdr) == 0;
    s.clipboard = m_advanced.Get<bool>(RedirectClipboard);
    s.printers = m_advanced.Get<bool>(RedirectPrinters);
    s.usbDevices = m_advanced.Get<bool>(RedirectDevices) || m_nonScriptable.dynamicDevices;
    for (const auto& drive : m_nonScriptable.drives.drives) {
        if (drive->redirected)
            s.drives.push_back({Utf8(drive->name), drive->path});
    }
    s.dynamicDrives = m_nonScriptable.dynamicDrives;
    s.startProgram = Utf8(m_secured.startProgram);
    s.keyboardHook = static_cast<uint32_t>(std::max(m_secured.keyboardHookMode, 0));
    s.keyboardLayout = g_keyboardLayout;
    s.remoteApplicationMode = m_remoteProgram.remoteProgramMode;
    return s;
}

bool FreeRdpControl::Connect()
{
    // A session that is still there (reconnecting while one runs) ends first.
    m_session.reset();
    CloseRemoteWindows();
    ++m_generation;
    QScreen* screen = QGuiApplication::primaryScreen();
    m_origin = screen != nullptr ? screen->availableGeometry().topLeft() : QPoint();
    SessionSettings settings = SettingsNow();
    if (int problem = ServerAddressProblem(Utf8(m_control.Get<std::u16string>(Dispid::Server)))) {
        // Nothing to connect to: the outcome comes as an event, as for any failed attempt.
        qCWarning(lcRdp) << "the server" << settings.server.c_str() << "is no address; reason" << problem;
        QMetaObject::invokeMethod(this, [this, problem, generation = m_generation.load()] {
            if (generation == m_generation)
                emit OnDisconnected(problem);
        }, Qt::QueuedConnection);
        return true;
    }
    FreeRdpSession::Observer& observer = *this;
    m_session = std::make_unique<FreeRdpSession>(std::move(settings), observer);
    if (!m_session->Start()) {
        qCWarning(lcRdp) << "the remote desktop library could not be set up";
        m_session.reset();
        return false;
    }
    m_session->SetLocalClipboardText(QGuiApplication::clipboard()->text().toStdU16String());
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
    m_connected = 1;
    QMetaObject::invokeMethod(this, [this, generation = m_generation.load()] {
        if (generation == m_generation)
            emit OnConnected();
    }, Qt::QueuedConnection);
}

void FreeRdpControl::SessionEnded(int reason)
{
    m_connected = 0;
    QMetaObject::invokeMethod(this, [this, reason, generation = m_generation.load()] {
        if (generation == m_generation)
            OnSessionEnded(reason);
    }, Qt::QueuedConnection);
}

void FreeRdpControl::OnSessionEnded(int reason)
{
    ForEachView([](SessionView& view) { view.ReleasePressedKeys(); });
    CloseRemoteWindows();
    m_session.reset(); // its thread has ended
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
    QRect changed = m_session->TakeChanges(desktop);
    ForEachView([&](SessionView& view) { view.DesktopChanged(changed, desktop); });
}

template <typename Visit>
void FreeRdpControl::ForEachView(Visit visit)
{
    visit(*m_view);
    for (auto& [id, window] : m_windows)
        visit(*window);
    if (m_desktopWindow)
        visit(*m_desktopWindow);
}

void FreeRdpControl::RemoteClipboardText(const std::u16string& text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        m_settingClipboard = true;
        QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
        m_settingClipboard = false;
        if (m_session)
            m_session->SetLocalClipboardText(text);
    }, Qt::QueuedConnection);
}

void FreeRdpControl::OnLocalClipboardChanged()
{
    if (!m_settingClipboard && m_session)
        m_session->SetLocalClipboardText(QGuiApplication::clipboard()->text().toStdU16String());
}

void FreeRdpControl::PointerChanged(const QImage& image, int hotX, int hotY, bool arrow)
{
    QMetaObject::invokeMethod(this, [this, image, hotX, hotY, arrow] {
        QCursor cursor = arrow ? QCursor(Qt::ArrowCursor)
                               : image.isNull() ? QCursor(Qt::BlankCursor)
                                                : QCursor(QPixmap::fromImage(image), hotX, hotY);
        ForEachView([&](SessionView& view) { view.setCursor(cursor); });
    }, Qt::QueuedConnection);
}

template <typename Call>
void FreeRdpControl::OnWindowThread(Call call)
{
    QMetaObject::invokeMethod(this, [this, call = std::move(call), generation = m_generation.load()] {
        if (generation == m_generation && m_session)
            call();
    }, Qt::QueuedConnection);
}

bool FreeRdpControl::RemoteProgramValues::ServerStartProgram(const std::u16string& executablePath,
                                                             const std::u16string& filePath,
                                                             const std::u16string& workingDirectory,
                                                             bool expandWorkingDirectory, const std::u16string& arguments,
                                                             bool expandArguments)
{
    FreeRdpSession* session = control.m_session.get();
    if (session == nullptr || !session->IsConnected() || !remoteProgramMode)
        return false;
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
        const RemoteWindowState& before = found->second->State();
        if (before.x != state.x || before.y != state.y || before.width != state.width || before.height != state.height)
            placed("moved to");
        found->second->Apply(state);
        return;
    }
    placed("shown at");
    auto window = std::make_unique<RemoteProgramWindow>([this] { return m_session.get(); }, state, m_origin);
    // A dialog or a menu stays with the window it belongs to.
    auto owner = m_windows.find(state.owner);
    if (state.owner != 0 && owner != m_windows.end()) {
        window->winId();
        owner->second->winId();
        window->windowHandle()->setTransientParent(owner->second->windowHandle());
    }
    RemoteProgramWindow& shown = *window;
    m_windows[state.id] = std::move(window);
    shown.Apply(state);
    if (state.Visible() && !shown.IsPopup()) {
        // A program's window: whatever the server showed before it (a log-on screen) is done.
        OnRemoteDesktopShown(false);
        if (!m_programDisplayed) {
            m_programDisplayed = true;
            emit OnRemoteProgramDisplayed(true, 0);
        }
    }
}

void FreeRdpControl::RemoteWindowDeleted(uint32_t id)
{
    OnWindowThread([this, id] {
        auto found = m_windows.find(id);
        if (found == m_windows.end())
            return;
        std::unique_ptr<RemoteProgramWindow> window = std::move(found->second);
        m_windows.erase(found);
        window->SessionGone();
        window->hide();
        window.release()->deleteLater(); // it may be inside one of its own events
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
    if (!shown) {
        if (m_desktopWindow)
            m_desktopWindow->hide();
        return;
    }
    // The server asks something of the user before the program runs: its whole desktop, in a window.
    if (!m_desktopWindow) {
        m_desktopWindow = std::make_unique<SessionView>([this] { return m_session.get(); }, nullptr, Qt::Window);
        m_desktopWindow->setWindowTitle(QString::fromStdU16String(m_control.Get<std::u16string>(Dispid::FullScreenTitle)));
    }
    SessionSettings settings = SettingsNow();
    m_desktopWindow->setGeometry(QRect(m_origin, QSize(static_cast<int>(settings.width), static_cast<int>(settings.height))));
    m_desktopWindow->show();
    m_desktopWindow->activateWindow();
}

void FreeRdpControl::CloseRemoteWindows()
{
    for (auto& [id, window] : m_windows)
        window->SessionGone();
    m_windows.clear();
    m_desktopWindow.reset();
    m_programDisplayed = false;
}
