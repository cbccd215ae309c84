/*
 * Keeps one thread per dial and joins them all: finished ones when the next dial starts, and the
 * rest at destruction, once Closing() is true.
 */
#include "DialWatchers.h"

DialWatchers::~DialWatchers()
{
    // Set before any join, so each follow can see Closing() and return; the joins happen outside
    // the lock.
    m_closing = true;
    std::list<Watcher> watchers;
    {
        std::scoped_lock guard(m_mutex);
        watchers.swap(m_watchers);
    }
    for (Watcher& watcher : watchers)
        if (watcher.thread.joinable()) watcher.thread.join();
}

void DialWatchers::Start(std::function<void()> follow)
{
    std::scoped_lock guard(m_mutex);
    // Watchers of earlier dials that have finished are joined here, so they never pile up.
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_watchers.erase(it);
        } else {
            ++it;
        }
    }
    // Shared with the thread, so it can mark itself finished without touching the list.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([follow = std::move(follow), done] {
        follow();
        *done = true;
    });
    m_watchers.push_back({std::move(thread), done});
}
