#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The threads that follow dialled connections, one per dial. When the library goes away they are all
// told to stop and joined.
class DialWatchers
{
public:
    ~DialWatchers();

    // Runs `follow` on a thread of its own; it should return soon once `Closing()` is true.
    void Start(std::function<void()> follow);

    bool Closing() const { return m_closing; }

private:
    struct Watcher
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::mutex m_mutex;
    std::list<Watcher> m_watchers;
    std::atomic<bool> m_closing{false};
};
