/*
 * Runs one thread per watched client. Each thread polls the process handle together with one
 * shared eventfd, so Stop can release every thread by writing to it. Watchers live in a std::list,
 * so the Watcher a thread points to stays in place while others are added or spliced out; finished
 * ones are joined on the next Watch.
 */
#include "ClientWatchers.h"

#include "platform/Process.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

ClientWatchers::ClientWatchers() : m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ClientWatchers::~ClientWatchers()
{
    Stop();
    close(m_stop);
}

bool ClientWatchers::Watch(int process, std::function<void()> onEnded)
{
    JoinFinished();
    std::scoped_lock guard(m_mutex);
    // Added under the lock before its thread starts, so the thread's `self` is valid from its
    // first step; a failed start removes it again.
    Watcher& watcher = m_watchers.emplace_back();
    try {
        watcher.thread = std::thread(&ClientWatchers::Wait, this, &watcher, process, std::move(onEnded));
    } catch (const std::system_error&) {
        m_watchers.pop_back();
        return false;
    }
    return true;
}

void ClientWatchers::Wait(Watcher* self, int process, const std::function<void()>& onEnded)
{
    pollfd fds[2] = {{process, POLLIN, 0}, {m_stop, POLLIN, 0}};
    int n;
    do {
        n = poll(fds, 2, -1);
    } while (n < 0 && errno == EINTR);
    // The client counts as ended only when its handle is readable and Stop has not been signalled;
    // otherwise onEnded is skipped, but the handle is still closed.
    bool ended = n > 0 && fds[0].revents != 0 && fds[1].revents == 0;
    if (ended)
        platform::WaitForProcess(process, 0); // collect the exit status
    platform::CloseProcessHandle(process);
    if (ended)
        onEnded();
    std::scoped_lock guard(m_mutex);
    self->done = true;
}

void ClientWatchers::JoinFinished()
{
    std::list<Watcher> finished;
    {
        std::scoped_lock guard(m_mutex);
        for (auto it = m_watchers.begin(); it != m_watchers.end();) {
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), m_watchers, it);
            it = next;
        }
    }
    for (Watcher& watcher : finished)
        watcher.thread.join();
}

void ClientWatchers::Stop()
{
    uint64_t one = 1;
    // The eventfd counter is never read back, so it stays readable and every poll, current or
    // later, returns.
    [[maybe_unused]] ssize_t n = write(m_stop, &one, sizeof one);
    std::list<Watcher> all;
    {
        std::scoped_lock guard(m_mutex);
        all.swap(m_watchers);
    }
    for (Watcher& watcher : all)
        watcher.thread.join();
}

size_t ClientWatchers::Running()
{
    std::scoped_lock guard(m_mutex);
    size_t running = 0;
    for (const Watcher& watcher : m_watchers)
        running += watcher.done ? 0 : 1;
    return running;
}
