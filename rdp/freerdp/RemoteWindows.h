#pragma once

#include "RemoteWindowState.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

// What a session knows of its remote program windows and of the icons the server keeps in its cache,
// within limits a hostile server cannot push past: a number of windows, and the icon cache's bytes.
class RemoteWindows
{
public:
    static constexpr size_t kMaxWindows = 256;
    static constexpr size_t kMaxIconBytes = 16u << 20;

    // The window an order is for, made when new; null for a new window beyond kMaxWindows (the order is
    // ignored). `refused` is set when this was the first window refused.
    RemoteWindowState* ForOrder(uint32_t id, bool& firstRefused);
    // Forgets a window; false when it was not known.
    bool Forget(uint32_t id);

    // Keeps an icon under the server's cache key; the oldest ones go when the cache would grow beyond
    // kMaxIconBytes.
    void KeepIcon(uint32_t key, const QImage& icon);
    // The icon kept under the key, or null.
    const QImage* CachedIcon(uint32_t key) const;

    size_t Windows() const { return m_windows.size(); }
    size_t IconBytes() const { return m_iconBytes; }

private:
    std::map<uint32_t, RemoteWindowState> m_windows;
    bool m_refusedOnce = false;
    std::map<uint32_t, QImage> m_icons;
    std::deque<uint32_t> m_iconOrder; // oldest first
    size_t m_iconBytes = 0;
};
