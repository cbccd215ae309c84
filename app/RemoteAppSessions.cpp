#include "RemoteAppSessions.h"

#include "Diagnostics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <mutex>

#include <cstdlib>

RemoteAppSessions::RemoteAppSessions(QWidget* host, std::mutex& windowLock, CRdpWnd::ControlFactory makeControl,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_windowLock(windowLock), m_makeControl(std::move(makeControl))
{
}

RemoteAppSessions::~RemoteAppSessions()
{
    CloseAll(true);
}

_RdpInfo RemoteAppSessions::InfoFor(const OpenAppRequest& r) const
{
    _RdpInfo info;
    info.user = r.user;
    info.password = r.passwd;
    info.server = r.ip;
    info.program = r.app;
    info.arguments = r.param;
    info.deviceFlag = r.usb;
    info.clipboardFlag = r.clip;
    info.driveFlag = r.drive;
    info.printerFlag = r.printer;
    info.port = r.port;
    info.depth = static_cast<int>(std::atol(r.depth.c_str()));
    // The session's desktop is the screen's work area: remote windows sit where they would locally.
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize area = screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
    info.width = area.width();
    info.height = area.height();
    return info;
}

void RemoteAppSessions::Open(const OpenAppRequest& request)
{
    if (request.app.empty())
        return;
    std::scoped_lock guard(m_windowLock);
    auto found = m_sessions.find(request.ip);
    if (found != m_sessions.end()) {
        found->second->OpenRemoteProgram(request.app, request.param);
        return;
    }
    auto session = std::make_unique<CRdpWnd>(m_makeControl, m_host);
    session->SetRdpInfo(InfoFor(request));
    if (!session->StartConnection()) {
        qCWarning(lcCommands) << "no session could be started with" << request.ip.c_str();
        return;
    }
    connect(session.get(), &CRdpWnd::Closed, this, [this](const std::string& server, int) { OnClosed(server); });
    m_sessions[request.ip] = std::move(session);
}

void RemoteAppSessions::OnClosed(const std::string& server)
{
    QTimer::singleShot(200, this, [this, server] {
        std::unique_ptr<CRdpWnd> closed;
        {
            std::scoped_lock guard(m_windowLock);
            auto found = m_sessions.find(server);
            if (found == m_sessions.end())
                return;
            closed = std::move(found->second);
            m_sessions.erase(found);
        }
        closed->CloseSession();
    });
}

int RemoteAppSessions::RemoteState(const std::string& key, const std::string& program)
{
    std::scoped_lock guard(m_windowLock);
    auto found = m_sessions.find(key);
    if (found == m_sessions.end() || found->second->Connected() == 0)
        return 0;
    return found->second->RemoveRemoteProgram(program) ? 1 : 0;
}

void RemoteAppSessions::CloseAll(bool deleteSessions)
{
    std::map<std::string, std::unique_ptr<CRdpWnd>> sessions;
    {
        std::scoped_lock guard(m_windowLock);
        for (auto& [server, session] : m_sessions)
            session->CloseSession();
        sessions.swap(m_sessions);
    }
    // Deleted outside the lock; kept windows go with their parent.
    if (!deleteSessions) {
        for (auto& [server, session] : sessions)
            session.release();
    }
}

size_t RemoteAppSessions::Count()
{
    std::scoped_lock guard(m_windowLock);
    return m_sessions.size();
}

CRdpWnd* RemoteAppSessions::Session(const std::string& server)
{
    std::scoped_lock guard(m_windowLock);
    auto found = m_sessions.find(server);
    return found != m_sessions.end() ? found->second.get() : nullptr;
}
