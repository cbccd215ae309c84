#pragma once

#include <cstddef>
#include <list>

class HttpSession;

// The open connections of a listener, the one that has waited longest first: a connection moves to
// the back whenever it starts to wait for a request or to send a reply. When the limit is reached, the
// front one (idle longest, or slowest to send its request) makes room for a new connection, so that
// connections held open by someone else can never lock a well-behaved client out.
// Used on the server's one thread only.
class SessionOrder
{
public:
    using Position = std::list<HttpSession*>::iterator;

    Position Add(HttpSession* session) { return m_sessions.insert(m_sessions.end(), session); }
    void MoveToBack(Position position) { m_sessions.splice(m_sessions.end(), m_sessions, position); }
    void Remove(Position position) { m_sessions.erase(position); }

    size_t size() const { return m_sessions.size(); }
    // The connection that has waited longest; null when there is none.
    HttpSession* Oldest() const { return m_sessions.empty() ? nullptr : m_sessions.front(); }

private:
    std::list<HttpSession*> m_sessions;
};
