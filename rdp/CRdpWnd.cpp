#include "CRdpWnd.h"

#include "RdpLog.h"

#include "CMstscax.h"
#include "DisconnectReasons.h"
#include "StartConnection.h"
#include "common/TextCodec.h"

#include <QLoggingCategory>
#include <mutex>

namespace {


std::u16string Wide(const std::string& text)
{
    return TextCodec::Utf8ToUtf16(text);
}

// What the server's answer to a program start means.
const char* ExecResultText(int result)
{
    switch (result) {
    case 1: return "its remote program support is not running";
    case 2: return "it could not read the request";
    case 3: return "the program is not on its list of allowed programs";
    case 5: return "there is no such file";
    case 6: return "the start failed";
    case 7: return "the session is locked";
    default: return "it answered with an unknown error";
    }
}

} // namespace

CRdpWnd::CRdpWnd(ControlFactory makeControl, QWidget* parent) : QWidget(parent), m_makeControl(std::move(makeControl))
{
    setObjectName(QStringLiteral("kepRdpWnd"));
    setGeometry(0, 0, 1, 1);
    hide();
    connect(&m_reconnect, &ReconnectPacer::TryNow, this, [this] { StartConnection(); });
}

void CRdpWnd::SetSession(std::string key, SessionSettings settings, const std::string& program,
                         const std::string& arguments)
{
    m_key = std::move(key);
    m_settings = std::move(settings);
    std::scoped_lock guard(m_lock);
    m_pending.emplace_back(program, arguments);
}

bool CRdpWnd::StartConnection()
{
    m_reconnect.Cancel();
    if (m_control == nullptr) {
        m_control = m_makeControl(this);
        if (m_control == nullptr)
            return false;
        m_control->setObjectName(QStringLiteral("kep"));
        m_control->setGeometry(0, 0, 0, 0);
        m_control->hide();
        connect(m_control, &CMstscax::OnConnected, this, &CRdpWnd::OnConnected);
        connect(m_control, &CMstscax::OnDisconnected, this, &CRdpWnd::OnDisconnected);
        connect(m_control, &CMstscax::OnRemoteProgramResult, this, &CRdpWnd::OnRemoteProgramResult);
    }
    return ::StartConnection(*m_control, m_settings);
}

int CRdpWnd::Connected() const
{
    return m_control != nullptr ? m_control->Connected() : 0;
}

bool CRdpWnd::OpenRemoteProgram(const std::string& program, const std::string& arguments)
{
    if (Connected() != 0)
        return StartRemoteProgram(program, arguments);
    std::scoped_lock guard(m_lock);
    m_pending.emplace_back(program, arguments);
    return true;
}

bool CRdpWnd::StartRemoteProgram(const std::string& program, const std::string& arguments)
{
    if (m_control == nullptr || m_control->Connected() == 0)
        return false;
    size_t backslash = program.rfind('\\');
    std::string folder = backslash == std::string::npos ? std::string() : program.substr(0, backslash);
    qCDebug(lcRdp) << "starting a program in the session with" << m_key.c_str();
    return m_control->ServerStartProgram(Wide(program), std::u16string(), Wide(folder), true, Wide(arguments), true);
}

void CRdpWnd::OnConnected()
{
    m_attempt = 0;
    std::deque<std::pair<std::string, std::string>> pending;
    {
        std::scoped_lock guard(m_lock);
        pending.swap(m_pending);
    }
    for (const auto& [program, arguments] : pending)
        StartRemoteProgram(program, arguments);
}

void CRdpWnd::OnDisconnected(int reason)
{
    if (DisconnectReason::IsFinal(reason)) {
        qCDebug(lcRdp) << "the session with" << m_key.c_str() << "ended, reason" << reason;
        emit Closed(m_key, reason);
        return;
    }
    int delay = DisconnectReason::ReconnectDelayMs(m_attempt++);
    qCDebug(lcRdp) << "the session with" << m_key.c_str() << "dropped, reason" << reason << ": reconnecting in"
                   << delay << "ms";
    m_reconnect.Schedule(m_settings.server, static_cast<uint16_t>(m_settings.port), m_attempt - 1);
}

void CRdpWnd::OnRemoteProgramResult(const QString& program, int result, bool)
{
    if (result != 0 && program.isEmpty()) {
        qCWarning(lcRdp).noquote() << "the server" << m_key.c_str()
                                   << "never answered on its remote program channel: no program can start";
        return;
    }
    if (result != 0) {
        qCWarning(lcRdp).noquote() << "the server" << m_key.c_str() << "did not start" << program << ":"
                                   << ExecResultText(result);
        return;
    }
    // The share-disk helper is never reported to the portal.
    if (program.toLower().contains(QStringLiteral("orvdisk.exe")))
        return;
    std::scoped_lock guard(m_lock);
    m_started[program.toStdString()] = 1;
}

bool CRdpWnd::RemoveRemoteProgram(const std::string& program)
{
    std::scoped_lock guard(m_lock);
    return m_started.erase(program) != 0;
}

size_t CRdpWnd::PendingPrograms()
{
    std::scoped_lock guard(m_lock);
    return m_pending.size();
}

void CRdpWnd::CloseSession()
{
    if (m_control == nullptr)
        return;
    m_reconnect.Cancel();
    if (m_control->Connected() != 0)
        m_control->Disconnect();
    hide();
}
