#include "FreeRdpControl.h"

#include "Scancodes.h"
#include "common/TextCodec.h"
#include "platform/KeyboardLocks.h"
#include "platform/LocalDrives.h"
#include "rdp/Dispids.h"
#include "rdp/DisconnectReasons.h"
#include "rdp/ServerAddress.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/input.h>
#include <freerdp/locale/keyboard.h>
#include <freerdp/primitives.h>
#include <winpr/wlog.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

#include <cstdlib>

namespace {

Q_LOGGING_CATEGORY(lcRdp, "orvanta.rdp", QtWarningMsg)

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
    : CMstscax(parent), m_control(ControlDefaults()), m_advanced(AdvancedDefaults())
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &FreeRdpControl::OnLocalClipboardChanged);
}

FreeRdpControl::~FreeRdpControl()
{
    // The session's thread ends here, before anything it reports to goes away.
    m_session.reset();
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
    ++m_generation;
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
    m_session.reset(); // its thread has ended
    ReleasePressedKeys();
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
    if (desktop != m_desktopSize) {
        m_desktopSize = desktop;
        update();
        return;
    }
    if (changed.isEmpty() || desktop.isEmpty())
        return;
    // The remote area in window coordinates, one pixel wider for the scaling's rounding.
    double sx = static_cast<double>(width()) / desktop.width();
    double sy = static_cast<double>(height()) / desktop.height();
    QRect local(static_cast<int>(changed.x() * sx) - 1, static_cast<int>(changed.y() * sy) - 1,
                static_cast<int>(changed.width() * sx) + 3, static_cast<int>(changed.height() * sy) + 3);
    update(local);
}

void FreeRdpControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!m_session) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    m_session->ReadPicture([&](const QImage& picture) {
        if (picture.isNull()) {
            painter.fillRect(event->rect(), Qt::black);
            return;
        }
        if (picture.size() == size()) {
            painter.drawImage(event->rect(), picture, event->rect());
            return;
        }
        // The remote desktop scaled to the window: only the part that needs painting.
        double sx = static_cast<double>(picture.width()) / width();
        double sy = static_cast<double>(picture.height()) / height();
        QRectF target = event->rect();
        QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture, source);
    });
}

QPoint FreeRdpControl::RemotePoint(const QPointF& local) const
{
    if (m_desktopSize.isEmpty() || width() <= 0 || height() <= 0)
        return local.toPoint();
    int x = static_cast<int>(local.x() * m_desktopSize.width() / width());
    int y = static_cast<int>(local.y() * m_desktopSize.height() / height());
    return {std::clamp(x, 0, m_desktopSize.width() - 1), std::clamp(y, 0, m_desktopSize.height() - 1)};
}

void FreeRdpControl::keyPressEvent(QKeyEvent* event)
{
    if (!m_session)
        return;
    uint32_t scancode = RdpScancodeFromX11Keycode(event->nativeScanCode());
    if (scancode != 0) {
        m_pressedKeys.insert(scancode);
        m_session->SendKey(scancode, true, event->isAutoRepeat());
        return;
    }
    // A character the keyboard map has no key for (an input method, a composed character).
    for (QChar unit : event->text()) {
        m_session->SendUnicode(unit.unicode(), true);
        m_session->SendUnicode(unit.unicode(), false);
    }
}

void FreeRdpControl::keyReleaseEvent(QKeyEvent* event)
{
    uint32_t scancode = RdpScancodeFromX11Keycode(event->nativeScanCode());
    if (!m_session || scancode == 0 || event->isAutoRepeat())
        return;
    m_pressedKeys.erase(scancode);
    m_session->SendKey(scancode, false, false);
}

void FreeRdpControl::SendButton(Qt::MouseButton button, bool down, const QPointF& position)
{
    if (!m_session)
        return;
    QPoint at = RemotePoint(position);
    uint16_t pressed = down ? PTR_FLAGS_DOWN : 0;
    switch (button) {
    case Qt::LeftButton: return m_session->SendMouse(PTR_FLAGS_BUTTON1 | pressed, at.x(), at.y());
    case Qt::RightButton: return m_session->SendMouse(PTR_FLAGS_BUTTON2 | pressed, at.x(), at.y());
    case Qt::MiddleButton: return m_session->SendMouse(PTR_FLAGS_BUTTON3 | pressed, at.x(), at.y());
    case Qt::BackButton:
        return m_session->SendExtendedMouse(PTR_XFLAGS_BUTTON1 | (down ? PTR_XFLAGS_DOWN : 0), at.x(), at.y());
    case Qt::ForwardButton:
        return m_session->SendExtendedMouse(PTR_XFLAGS_BUTTON2 | (down ? PTR_XFLAGS_DOWN : 0), at.x(), at.y());
    default: return;
    }
}

void FreeRdpControl::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    SendButton(event->button(), true, event->position());
}

void FreeRdpControl::mouseReleaseEvent(QMouseEvent* event)
{
    SendButton(event->button(), false, event->position());
}

void FreeRdpControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_session)
        return;
    QPoint at = RemotePoint(event->position());
    m_session->SendMouse(PTR_FLAGS_MOVE, at.x(), at.y());
}

void FreeRdpControl::wheelEvent(QWheelEvent* event)
{
    if (!m_session)
        return;
    // 120 per notch, sent as a nine-bit signed value in pieces of at most 255.
    auto send = [&](int delta, uint16_t wheel) {
        while (delta != 0) {
            int step = std::clamp(delta, -255, 255);
            uint16_t flags = wheel | (step < 0 ? PTR_FLAGS_WHEEL_NEGATIVE | ((0x100 + step) & 0xFF) : step);
            m_session->SendMouse(flags, 0, 0);
            delta -= step;
        }
    };
    send(event->angleDelta().y(), PTR_FLAGS_WHEEL);
    send(-event->angleDelta().x(), PTR_FLAGS_HWHEEL);
}

void FreeRdpControl::focusInEvent(QFocusEvent* event)
{
    CMstscax::focusInEvent(event);
    if (!m_session)
        return;
    platform::LockKeys locks = platform::CurrentLockKeys();
    m_session->SendFocusIn(locks.capsLock, locks.numLock, locks.scrollLock);
}

void FreeRdpControl::focusOutEvent(QFocusEvent* event)
{
    CMstscax::focusOutEvent(event);
    ReleasePressedKeys();
}

bool FreeRdpControl::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the remote desktop
}

void FreeRdpControl::ReleasePressedKeys()
{
    // Keys held while the window lost the keyboard would stay down on the server.
    for (uint32_t scancode : m_pressedKeys) {
        if (m_session)
            m_session->SendKey(scancode, false, false);
    }
    m_pressedKeys.clear();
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
        if (arrow)
            setCursor(Qt::ArrowCursor);
        else if (image.isNull())
            setCursor(Qt::BlankCursor);
        else
            setCursor(QCursor(QPixmap::fromImage(image), hotX, hotY));
    }, Qt::QueuedConnection);
}
