/*
 * Windows are kept by id, and a new id is refused once the cap is reached. Icons are kept in a
 * cache bounded by bytes: the deque records the order they came in, and m_iconBytes is the sum of
 * the kept images' sizes, so the oldest can go first.
 */
#include "RemoteWindows.h"

#include <algorithm>

RemoteWindowState* RemoteWindows::ForOrder(uint32_t id, bool& firstRefused)
{
    firstRefused = false;
    auto known = m_windows.find(id);
    if (known != m_windows.end()) return &known->second;
    if (m_windows.size() >= kMaxWindows) {
        // m_refusedOnce is never reset, so firstRefused is true only once for this object, even
        // after windows are forgotten.
        firstRefused = !m_refusedOnce;
        m_refusedOnce = true;
        return nullptr;
    }
    RemoteWindowState& window = m_windows[id];
    window.id = id;
    return &window;
}

bool RemoteWindows::Forget(uint32_t id)
{
    return m_windows.erase(id) != 0;
}

void RemoteWindows::KeepIcon(uint32_t key, const QImage& icon)
{
    const size_t bytes = static_cast<size_t>(icon.sizeInBytes());
    if (bytes > kMaxIconBytes) return;
    auto known = m_icons.find(key);
    // Replacing a key takes away its old bytes and its place in the order, so the icon counts as
    // the newest.
    if (known != m_icons.end()) {
        m_iconBytes -= static_cast<size_t>(known->second.sizeInBytes());
        m_icons.erase(known);
        m_iconOrder.erase(std::find(m_iconOrder.begin(), m_iconOrder.end(), key));
    }
    // The oldest icons go until the new one fits. For example, with 15 MB kept and a 2 MB icon
    // coming, icons are dropped until at most 14 MB remain.
    while (m_iconBytes + bytes > kMaxIconBytes && !m_iconOrder.empty()) {
        auto oldest = m_icons.find(m_iconOrder.front());
        m_iconBytes -= static_cast<size_t>(oldest->second.sizeInBytes());
        m_icons.erase(oldest);
        m_iconOrder.pop_front();
    }
    m_icons.emplace(key, icon);
    m_iconOrder.push_back(key);
    m_iconBytes += bytes;
}

const QImage* RemoteWindows::CachedIcon(uint32_t key) const
{
    auto it = m_icons.find(key);
    return it != m_icons.end() ? &it->second : nullptr;
}
