/*
 * A ClipboardFetch carries one kind's data from the session thread to a paste that waits for it.
 * Finish stores the data once and wakes the waiters, and Wait blocks up to a limit and records a
 * wait that ran out. The source keeps the latest fetch of each kind under its lock, reuses it
 * unless it ended empty, and hands new fetches to the posting callback. End drops that callback
 * and finishes every kept fetch empty, so blocked pastes return at once.
 */
#include "RemoteClipboardSource.h"

#include <vector>

void ClipboardFetch::Finish(std::optional<std::string> data)
{
    {
        std::scoped_lock guard(m_lock);
        // A later Finish, such as End's after real data came, leaves the first result in place.
        if (m_done)
            return;
        m_done = true;
        m_data = std::move(data);
    }
    // The waiters are woken after the lock is let go, so they can take it at once.
    m_finished.notify_all();
}

std::optional<std::string> ClipboardFetch::Wait(std::chrono::milliseconds limit)
{
    std::unique_lock guard(m_lock);
    m_finished.wait_for(guard, limit, [this] { return m_done; });
    // A wait that ran out marks the fetch, and Overdue answers true until Finish comes; a later
    // wait that finds the fetch done clears the mark.
    m_waitedInVain = !m_done;
    return m_done ? m_data : std::nullopt;
}

bool ClipboardFetch::Overdue()
{
    std::scoped_lock guard(m_lock);
    return !m_done && m_waitedInVain;
}

bool ClipboardFetch::EndedEmpty()
{
    std::scoped_lock guard(m_lock);
    return m_done && !m_data;
}

RemoteClipboardSource::RemoteClipboardSource(std::set<ClipboardKind> kinds,
                                             std::function<void(std::shared_ptr<ClipboardFetch>)> fetch)
    : m_kinds(std::move(kinds)), m_fetch(std::move(fetch))
{
}

std::optional<std::string> RemoteClipboardSource::Fetch(ClipboardKind kind, std::chrono::milliseconds limit)
{
    std::shared_ptr<ClipboardFetch> fetch;
    {
        std::scoped_lock guard(m_lock);
        auto known = m_fetches.find(kind);
        // Someone already gave up on this unanswered fetch, so this paste gets nothing without
        // blocking.
        if (known != m_fetches.end() && known->second->Overdue())
            return std::nullopt;
        if (known != m_fetches.end() && !known->second->EndedEmpty()) {
            fetch = known->second;
        } else {
            // After End the callback is empty, so a kind never fetched before gets nothing.
            if (!m_fetch || m_kinds.count(kind) == 0)
                return std::nullopt;
            fetch = std::make_shared<ClipboardFetch>(kind);
            m_fetches[kind] = fetch;
            m_fetch(fetch);
        }
    }
    return fetch->Wait(limit);
}

void RemoteClipboardSource::End()
{
    std::vector<std::shared_ptr<ClipboardFetch>> fetches;
    {
        std::scoped_lock guard(m_lock);
        m_fetch = nullptr;
        for (const auto& [kind, fetch] : m_fetches)
            fetches.push_back(fetch);
    }
    for (const auto& fetch : fetches)
        fetch->Finish(std::nullopt);
}
