/*
 * Keeps one embedded remote desktop window per server address, keyed by the request's ip. A
 * request for a server that already has a session opens the program in it. Otherwise a new session
 * sized to the primary screen's work area is started, and it is stored only if its connection
 * starts. The map is guarded by the main window's lock, which is shared with PortalCommands. A
 * closed session leaves the map 200 ms later and is closed outside the lock; CloseAll swaps the
 * whole map out so that deletion also happens unlocked.
 */
#include "RemoteAppSessions.h"

#include "Diagnostics.h"
#include "rdp/StartConnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <mutex>


RemoteAppSessions::RemoteAppSessions(QWidget* host, std::mutex& windowLock, CRdpWnd::ControlFactory makeControl,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_windowLock(windowLock), m_makeControl(std::move(makeControl))
{
}

RemoteAppSessions::~RemoteAppSessions()
{
    CloseAll(true);
}

void RemoteAppSessions::Open(RemoteAppRequest request)
{
    // A request without a program opens nothing, not even a session.
    if (request.app.empty())
        return;
    std::scoped_lock guard(m_windowLock);
    auto found = m_sessions.find(request.ip);
    if (found != m_sessions.end()) {
        found->second->OpenRemoteProgram(request.app, request.param);
        return;
    }
    // The session's desktop is the screen's work area: remote windows sit where they would locally.
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the session's desktop is 1024 by 768.
    QSize area = screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
    auto session = std::make_unique<CRdpWnd>(m_makeControl, m_host);
    SessionSettings settings = EmbeddedSessionSettings({request, area.width(), area.height()});
    session->SetSession(request.ip, std::move(settings), request.app, request.param);
    // A session that fails to start is destroyed when this call returns, and nothing is stored.
    if (!session->StartConnection()) {
        qCWarning(lcCommands) << "no session could be started with" << request.ip.c_str();
        return;
    }
    connect(session.get(), &CRdpWnd::Closed, this, [this](const std::string& server, int) { OnClosed(server); });
    m_sessions[request.ip] = std::move(session);
}

void RemoteAppSessions::OnClosed(const std::string& server)
{
    // The removal waits 200 ms, so it does not run inside the window's own Closed signal. If the
    // server has already left the map, for example through CloseAll, nothing happens.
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
    // 0 also when the session exists but is not connected; otherwise 1 exactly when
    // RemoveRemoteProgram reports true for the program.
    if (found == m_sessions.end() || found->second->Connected() == 0)
        return 0;
    return found->second->RemoveRemoteProgram(program) ? 1 : 0;
}

void RemoteAppSessions::NetworkMayBeBack()
{
    std::scoped_lock guard(m_windowLock);
    for (auto& [server, session] : m_sessions)
        session->NetworkMayBeBack();
}

void RemoteAppSessions::CloseAll(bool deleteSessions)
{
    std::map<std::string, std::unique_ptr<CRdpWnd>> sessions;
    {
        std::scoped_lock guard(m_windowLock);
        // Each session is closed while still in the map, then the map is emptied in one swap, so
        // later lookups find nothing.
        for (auto& [server, session] : m_sessions)
            session->CloseSession();
        sessions.swap(m_sessions);
    }
    // Deleted outside the lock; kept windows go with their parent.
    if (!deleteSessions) {
        // With deleteSessions false, the unique_ptrs let go of the windows, so only the map
        // entries are freed here.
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
    // The raw pointer outlives the lock, and a later close can remove the session it points to.
    return found != m_sessions.end() ? found->second.get() : nullptr;
}
