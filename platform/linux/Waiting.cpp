#include "platform/Waiting.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

WakeEvent::WakeEvent() : m_descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

void WakeEvent::Raise()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_descriptor, &one, sizeof one);
}

bool WakeEvent::Raised() const
{
    pollfd p{m_descriptor, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

int WaitForAny(const std::vector<int>& descriptors, int timeoutMs)
{
    std::vector<pollfd> watched;
    for (int descriptor : descriptors)
        watched.push_back(pollfd{descriptor, POLLIN, 0});
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0)
            left = static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
        int n = poll(watched.data(), watched.size(), left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents != 0)
                return static_cast<int>(i);
        }
    }
}

} // namespace platform
