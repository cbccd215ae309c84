#include "PortalCommands.h"

#include "Diagnostics.h"
#include "ExternalPrograms.h"
#include "OrvantaHandler.h"
#include "common/CommandCode.h"
#include "common/HostFolder.h"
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

// The keys a command carries, for diagnostics: never their values, which may be passwords.
QString KeysOf(const ArgumentMap& arguments)
{
    QStringList keys;
    for (const auto& [key, value] : arguments)
        keys << QString::fromStdString(key);
    return keys.join(QLatin1Char(','));
}

} // namespace

void PortalCommands::Library::OpenApp(const OpenAppRequest& r, std::function<void()> finished)
{
    m_afterRaise = std::move(finished);
    OnOpenApp(r.path.c_str(), r.ip.c_str(), r.user.c_str(), r.passwd.c_str(), r.size.c_str(), r.app.c_str(),
              r.param.c_str(), r.depth.c_str(), r.clip.c_str(), r.drive.c_str(), r.printer.c_str(),
              r.usb.c_str(), r.port);
    // No new client (one was raised, or none could start): nothing to wait for.
    if (m_afterRaise) {
        std::function<void()> now = std::move(m_afterRaise);
        m_afterRaise = nullptr;
        now();
    }
}

void PortalCommands::Library::ScheduleRaise(const std::string& title)
{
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

PortalCommands::PortalCommands(OrvantaHandler& handler, QWidget* sessionHost,
                               CRdpWnd::ControlFactory makeControl, QObject* parent)
    : QObject(parent), m_handler(handler), m_library(*this),
      m_typer(m_windowLock, platform::KeyTyper::Create()),
      m_sessions(sessionHost, m_windowLock, makeControl ? std::move(makeControl) : MakeFreeRdpControl)
{
    connect(&m_vpn, &VpnManager::StateChanged, this, &PortalCommands::VpnStateChanged);
}

PortalCommands::~PortalCommands()
{
    m_library.OnLoginout();
    m_vpn.StopVpnNow();
    m_sessions.CloseAll(true);
    std::scoped_lock guard(m_windowLock);
    m_ssoEntries.clear();
}

void PortalCommands::HandleCommand(int code, const std::u16string& argument, std::function<void()> done)
{
    ArgumentMap arguments = ParseArguments(TextCodec::Utf16ToAnsi(argument));
    int command = static_cast<int16_t>(code & 0xFFFF);
    qCDebug(lcCommands) << "command" << command << "with" << KeysOf(arguments);
    if (command >= 1 && command <= 14) return ExecuteCommand(arguments, command, std::move(done));
    done();
}

void PortalCommands::ExecuteCommand(const ArgumentMap& arguments, int code, std::function<void()> done)
{
    std::optional<std::string> first = FirstValue(arguments);
    switch (static_cast<CommandCode>(code)) {
    case CommandCode::OpenVpn: {
        VpnRequest r = VpnRequest::FromArguments(arguments);
        return m_vpn.StartVpn(r.entry, r.user, r.passwd, r.gateway, [done](int) { done(); });
    }
    case CommandCode::CreateDisk:
        ExternalPrograms::RunHidden(
            ExternalPrograms::ShareDiskCommandLine(ModuleDirectory(), DiskRequest::FromArguments(arguments)));
        break;
    case CommandCode::OpenApp:
        return m_library.OpenApp(OpenAppRequest::FromArguments(arguments), std::move(done));
    case CommandCode::RemoteApp:
        m_sessions.Open(OpenAppRequest::FromArguments(arguments));
        break;
    case CommandCode::OpenUrl:
        if (first) OpenUrlExternally(*first);
        break;
    case CommandCode::Loginout:
        return LogoutAll(true, std::move(done));
    case CommandCode::PrintFileReady:
        if (first) PrintFile(*first);
        break;
    case CommandCode::ExecuteFileReady:
        if (first) StartDetached(*first);
        break;
    case CommandCode::UpdateFileReady:
        if (!first) break;
        // The session ends first; the installer starts a second later.
        return LogoutAll(true, [this, path = *first, done] {
            QTimer::singleShot(1000, this, [this, path, done] {
                StartDetached(path);
                done();
            });
        });
    case CommandCode::WebHomepage:
        if (first) m_homePage = TextCodec::AnsiToUtf16(*first);
        break;
    case CommandCode::WebApppage:
        if (first && !m_handler.SetLoginAddress(TextCodec::AnsiToUtf16(*first)))
            qCWarning(lcSettings) << "the portal address was not taken: config.xml could not hold it";
        break;
    case CommandCode::SsoInfo: {
        std::scoped_lock guard(m_windowLock);
        m_ssoEntries = arguments;
        break;
    }
    // 12 and 13 are accepted and change nothing.
    default:
        break;
    }
    done();
}

void PortalCommands::RunSsoPicker(QWidget* parent)
{
    // Asked before the picker shows: the window the text is meant for is the one the user was in.
    const unsigned long target = platform::ForeignWindowInFront();
    std::vector<std::string> names;
    {
        std::scoped_lock guard(m_windowLock);
        for (const auto& entry : m_ssoEntries)
            names.push_back(entry.first);
    }
    auto* picker = new SsoDlg(names, parent);
    connect(picker, &QDialog::finished, picker, &QObject::deleteLater);
    picker->setWindowModality(Qt::ApplicationModal);
    connect(picker, &QDialog::accepted, this, [this, picker, target] {
        std::string name = TextCodec::Utf16ToAnsi(picker->ChosenName());
        std::string value;
        {
            std::scoped_lock guard(m_windowLock);
            auto entry = m_ssoEntries.find(name);
            if (entry != m_ssoEntries.end()) value = entry->second;
        }
        TypeInto(target, SsoText::RestorePlusSigns(value));
    });
    picker->show();
}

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
        wait->deleteLater();
        wait->stop();
        m_typer.TypeText(value);
    });
    wait->start(10);
}

void PortalCommands::LogoutAll(bool deleteWindows, std::function<void()> done)
{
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
    return m_ssoEntries;
}

int PortalCommands::VpnState() const
{
    return m_vpn.State();
}

int PortalCommands::RemoteState(const std::string& key, const std::string& program)
{
    return m_sessions.RemoteState(key, program);
}

int PortalCommands::AppState(const std::string& ip)
{
    return m_library.GetAppState(ip.c_str());
}

void PortalCommands::OpenUrlExternally(const std::string& url)
{
    ExternalPrograms::RunHidden(
        ExternalPrograms::OpenUrlArguments(url, TextCodec::Utf16ToAnsi(m_handler.settings().NetApp)));
}

void PortalCommands::StartDetached(const std::string& path)
{
    ExternalPrograms::RunHidden(ExternalPrograms::StartDetachedCommandLine(path));
}

int PortalCommands::PrintFile(const std::string& path)
{
    std::string printer = TextCodec::Utf16ToAnsi(m_handler.settings().Printer);
    if (printer.empty()) {
        qCDebug(lcCommands) << "no printer set: the print file stays in Data";
        return 0;
    }
    // The print tool prints on no other printer; say why nothing comes out.
    if (!platform::PrinterExists(printer))
        qCWarning(lcCommands) << "the printer" << printer.c_str()
                              << "does not exist: the print job is not printed";
    m_prints.Add(ExternalPrograms::PrintCommandLine(ModuleDirectory(), path, printer));
    return 1;
}
