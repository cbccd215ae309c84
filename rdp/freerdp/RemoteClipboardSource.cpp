#include "RemoteClipboardSource.h"

#include <algorithm>

void ClipboardFetch::Finish(std::optional<std::string> data)
{
    {
        std::scoped_lock guard(m_lock);
        if (m_done)
            return;
        m_done = true;
        m_data = std::move(data);
    }
    m_finished.notify_all();
}

std::optional<std::string> ClipboardFetch::Wait(std::chrono::milliseconds limit)
{
    std::unique_lock guard(m_lock);
    m_finished.wait_for(guard, limit, [this] { return m_done; });
    return m_done ? m_data : std::nullopt;
}

RemoteClipboardSource::RemoteClipboardSource(std::set<ClipboardKind> kinds,
                                             std::function<void(std::shared_ptr<ClipboardFetch>)> fetch)
    : m_kinds(std::move(kinds)), m_fetch(std::move(fetch))
{
}

std::optional<std::string> RemoteClipboardSource::Fetch(ClipboardKind kind, std::chrono::milliseconds limit)
{
    auto fetch = std::make_shared<ClipboardFetch>(kind);
    {
        std::scoped_lock guard(m_lock);
        if (!m_fetch || m_kinds.count(kind) == 0)
            return std::nullopt;
        std::erase_if(m_underWay, [](const std::weak_ptr<ClipboardFetch>& f) { return f.expired(); });
        m_underWay.push_back(fetch);
        m_fetch(fetch);
    }
    return fetch->Wait(limit);
}

void RemoteClipboardSource::End()
{
    std::vector<std::weak_ptr<ClipboardFetch>> underWay;
    {
        std::scoped_lock guard(m_lock);
        m_fetch = nullptr;
        underWay.swap(m_underWay);
    }
    for (const auto& weak : underWay)
        if (auto fetch = weak.lock())
            fetch->Finish(std::nullopt);
}
