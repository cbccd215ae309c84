/*
 * Carries out portal commands by sending each command's record to the matching Execute overload.
 * Each overload calls done either at once or from a later callback: the VPN's start or stop, the
 * library's timed window raise, or the update's one-second pause. The single-sign-on entries, the
 * typer and the embedded sessions share m_windowLock, and every touch of the entry map takes it.
 * Sessions are told the network may be back from two sources: the VPN reaching Connected, and the
 * platform's network hints, which are queued onto this object's thread. Destruction tears
 * everything down in the same order as a logout, but each step runs at once.
 */
#include "PortalCommands.h"

#include "Diagnostics.h"
#include "ExternalPrograms.h"
#include "OrvantaHandler.h"
#include "common/CommandCode.h"
#include "common/HostFolder.h"
#include "common/SecretText.h"
#include "common/TextCodec.h"
#include "platform/PrinterCatalog.h"
#include "platform/WindowRaiser.h"
#include "rdp/freerdp/FreeRdpControl.h"
#include "sso/SsoDlg.h"
#include "sso/SsoText.h"

#include <QTimer>
#include <mutex>

#include <chrono>

namespace {

} // namespace

void PortalCommands::Library::OpenApp(const OpenAppRequest& r, std::function<void()> finished)
{
    // The callback is stored before the library call so that a ScheduleRaise reached during it can
    // take it over; if it is still here afterwards, no raise was scheduled.
    m_afterRaise = std::move(finished);
    OrvExtern::OpenApp(r);
    // No new client (one was raised, or none could start): nothing to wait for.
    if (m_afterRaise) {
        // It is moved out and cleared before it is called, so anything the callback starts sees an
        // empty slot.
        std::function<void()> now = std::move(m_afterRaise);
        m_afterRaise = nullptr;
        now();
    }
}

void PortalCommands::Library::ScheduleRaise(const std::string& title)
{
    // The pending callback is taken now, so a second OpenApp before the timer fires gets its own.
    // The timer's context is m_timers, so the raise is dropped if that object goes first.
    std::function<void()> after = std::move(m_afterRaise);
    m_afterRaise = nullptr;
    QTimer::singleShot(1000, &m_timers, [this, title, after] {
        TopRaiser(title);
        if (after) after();
    });
}

namespace {

CMstscax* MakeFreeRdpControl(QWidget* parent)
{
    return new FreeRdpControl(parent);
}

} // namespace

// A null makeControl falls back to MakeFreeRdpControl. m_library gets this object as the owner of
// its raise timers.
PortalCommands::PortalCommands(OrvantaHandler& handler, QWidget* sessionHost,
                               CRdpWnd::ControlFactory makeControl, QObject* parent)
    : QObject(parent), m_handler(handler), m_library(*this),
      m_typer(m_windowLock, platform::KeyTyper::Create()),
      m_sessions(sessionHost, m_windowLock, makeControl ? std::move(makeControl) : MakeFreeRdpControl)
{
    connect(&m_vpn, &VpnManager::StateChanged, this, &PortalCommands::VpnStateChanged);
    // Sessions over the VPN come back with it, without waiting out their pause.
    connect(&m_vpn, &VpnManager::StateChanged, this, [this](int state) {
        if (state == ManagementDialogue::Connected)
            m_sessions.NetworkMayBeBack();
    });
    // So do they when the system says the network is back or the machine woke up.
    m_networkHints = platform::NetworkHints::Watch([this] {
        // The invocation is queued so that NetworkMayBeBack runs on this object's thread, whatever
        // thread the hint arrives on.
        QMetaObject::invokeMethod(this, [this] { m_sessions.NetworkMayBeBack(); }, Qt::QueuedConnection);
    });
}

// LogoutAll closes the sessions in StopVpn's callback; here every step runs at once: library, VPN,
// sessions, then entries.
PortalCommands::~PortalCommands()
{
    m_library.OnLoginout();
    m_vpn.StopVpnNow();
    m_sessions.CloseAll(true);
    std::scoped_lock guard(m_windowLock);
    m_ssoEntries.clear();
}

void PortalCommands::HandleCommand(PortalCommand command, std::function<void()> done)
{
    qCDebug(lcCommands) << "command" << ToInt(command.Code()) << "with" << QString::fromStdString(command.keys);
    // std::visit picks the Execute overload by the type the record variant holds, and done is
    // moved into that one call.
    std::visit([this, &done](auto& request) { Execute(request, std::move(done)); }, command.record);
}

void PortalCommands::Execute(VpnRequest& r, std::function<void()> done)
{
    // The VPN's result code is dropped, since done only reports that the start attempt has ended.
    // The password is moved out of the request.
    m_vpn.StartVpn(r.entry, r.user, std::move(r.passwd), r.gateway, [done](int) { done(); });
}

void PortalCommands::Execute(DiskRequest& r, std::function<void()> done)
{
    ExternalPrograms::RunShareDisk(ModuleDirectory(), r);
    done();
}

void PortalCommands::Execute(OpenAppRequest& r, std::function<void()> done)
{
    m_library.OpenApp(r, std::move(done));
}

void PortalCommands::Execute(RemoteAppRequest& r, std::function<void()> done)
{
    m_sessions.Open(std::move(r));
    done();
}

void PortalCommands::Execute(OpenUrlRequest& r, std::function<void()> done)
{
    // A missing value still completes the command.
    if (r.value) OpenUrlExternally(*r.value);
    done();
}

void PortalCommands::Execute(LoginoutRequest&, std::function<void()> done)
{
    LogoutAll(true, std::move(done));
}

void PortalCommands::Execute(PrintFileReady& r, std::function<void()> done)
{
    PrintFile(r.path);
    done();
}

void PortalCommands::Execute(ExecuteFileReady& r, std::function<void()> done)
{
    StartDetached(r.path);
    done();
}

// The logout's done fires once the VPN has stopped and the sessions are closed. The installer
// starts 1000 ms after that, and only then is the command's done called.
void PortalCommands::Execute(UpdateFileReady& r, std::function<void()> done)
{
    // The session ends first; the installer starts a second later.
    LogoutAll(true, [this, path = r.path, done] {
        QTimer::singleShot(1000, this, [this, path, done] {
            StartDetached(path);
            done();
        });
    });
}

void PortalCommands::Execute(WebHomepageRequest& r, std::function<void()> done)
{
    if (r.value) m_homePage = TextCodec::Utf8ToUtf16(*r.value);
    done();
}

void PortalCommands::Execute(WebApppageRequest& r, std::function<void()> done)
{
    // A refused address leaves the old one in place and is only logged; the command completes
    // either way.
    if (r.value && !m_handler.SetLoginAddress(TextCodec::Utf8ToUtf16(*r.value)))
        qCWarning(lcSettings) << "the portal address was not taken: config.xml could not hold it";
    done();
}

void PortalCommands::Execute(BrowserRequest&, std::function<void()> done)
{
    // Accepted, and nothing changes.
    done();
}

void PortalCommands::Execute(SsoInfoRequest& r, std::function<void()> done)
{
    {
        std::scoped_lock guard(m_windowLock);
        // The whole map is replaced, so entries absent from the new record are gone.
        m_ssoEntries = std::move(r.entries);
    }
    done();
}

void PortalCommands::RunSsoPicker(QWidget* parent)
{
    // Asked before the picker shows: the window the text is meant for is the one the user was in.
    const unsigned long target = platform::ForeignWindowInFront();
    // Only the names are copied out under the lock; the values stay in m_ssoEntries until one is
    // chosen.
    std::vector<std::string> names;
    {
        std::scoped_lock guard(m_windowLock);
        for (const auto& entry : m_ssoEntries)
            names.push_back(entry.first);
    }
    auto* picker = new SsoDlg(names, parent);
    // The picker deletes itself when it closes by any route, so only the accepted handler uses the
    // pointer.
    connect(picker, &QDialog::finished, picker, &QObject::deleteLater);
    picker->setWindowModality(Qt::ApplicationModal);
    // The entry is looked up again on acceptance. If the map was replaced or cleared meanwhile,
    // for example by a logout, the value is empty and TypeInto types nothing.
    connect(picker, &QDialog::accepted, this, [this, picker, target] {
        std::string name = TextCodec::Utf16ToUtf8(picker->ChosenName());
        std::string value;
        {
            std::scoped_lock guard(m_windowLock);
            auto entry = m_ssoEntries.find(name);
            if (entry != m_ssoEntries.end()) value = SsoText::RestorePlusSigns(entry->second.text());
        }
        TypeInto(target, value);
        WipeSecret(value);
    });
    picker->show();
}

// If the target is 0 or already active, the text is typed at once. Otherwise the window is
// activated and a 10 ms timer polls until it is active or 1 s has passed, and the text is typed in
// either case.
void PortalCommands::TypeInto(unsigned long target, const std::string& value)
{
    if (value.empty()) return;
    if (target == 0 || platform::ActiveWindow() == target) return m_typer.TypeText(value);
    platform::ActivateWindow(target);
    auto* wait = new QTimer(this);
    auto started = std::chrono::steady_clock::now();
    connect(wait, &QTimer::timeout, this, [this, wait, target, value, started] {
        if (platform::ActiveWindow() != target &&
            std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
            return;
        // deleteLater lets this timeout call finish before the timer is destroyed, and stop keeps
        // it from firing again meanwhile.
        wait->deleteLater();
        wait->stop();
        m_typer.TypeText(value);
    });
    wait->start(10);
}

void PortalCommands::LogoutAll(bool deleteWindows, std::function<void()> done)
{
    // The library is told first. The sessions are closed and the entries cleared only in StopVpn's
    // callback, after the VPN has stopped, and done is optional.
    m_library.OnLoginout();
    m_vpn.StopVpn([this, deleteWindows, done](int) {
        m_sessions.CloseAll(deleteWindows);
        {
            std::scoped_lock guard(m_windowLock);
            m_ssoEntries.clear();
        }
        if (done) done();
    });
}

std::map<std::string, std::string> PortalCommands::SsoEntries()
{
    std::scoped_lock guard(m_windowLock);
    std::map<std::string, std::string> entries;
    for (const auto& [name, value] : m_ssoEntries)
        entries.emplace(name, value.text());
    return entries;
}

int PortalCommands::VpnState() const
{
    return m_vpn.State();
}

int PortalCommands::RemoteState(const std::string& key, const std::string& program)
{
    // The sessions take m_windowLock themselves, so this call from the poll thread goes through
    // that lock.
    return m_sessions.RemoteState(key, program);
}

int PortalCommands::AppState(const std::string& ip)
{
    return OrvExtern::AppState(ip);
}

void PortalCommands::OpenUrlExternally(const std::string& url)
{
    // The settings' NetApp value is converted to the ANSI code page and passed with the URL to
    // build a hidden command line.
    ExternalPrograms::RunHidden(
        ExternalPrograms::OpenUrlArguments(url, TextCodec::Utf16ToAnsi(m_handler.settings().NetApp)));
}

void PortalCommands::StartDetached(const std::string& path)
{
    ExternalPrograms::RunHidden(ExternalPrograms::StartDetachedCommandLine(path));
}

int PortalCommands::PrintFile(const std::string& path)
{
    // The configured printer name in the ANSI code page; an empty name means no printer is set.
    std::string printer = TextCodec::Utf16ToAnsi(m_handler.settings().Printer);
    if (printer.empty()) {
        qCDebug(lcCommands) << "no printer set: the print file stays in Data";
        return 0;
    }
    // The print tool prints on no other printer; say why nothing comes out.
    if (!platform::PrinterExists(printer))
        qCWarning(lcCommands) << "the printer" << printer.c_str()
                              << "does not exist: the print job is not printed";
    // 1 is returned once the command line has been handed to m_prints, even when the printer was
    // not found.
    m_prints.Add(ExternalPrograms::PrintCommandLine(ModuleDirectory(), path, printer));
    return 1;
}
