/*
 * Client side of the local service channel: a nonblocking SOCK_SEQPACKET Unix socket, so each send
 * and each receive moves one whole message. A failed send or a peer that has closed shuts the
 * descriptor, and from then on every call reports failure until Open succeeds again.
 */
#include "platform/ServiceChannel.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

ServiceChannel::~ServiceChannel()
{
    Close();
}

bool ServiceChannel::Open(const std::string& path)
{
    Close();
    sockaddr_un address{};
    // The path and its terminating NUL must fit in sun_path.
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

bool ServiceChannel::Send(const std::string& message, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLOUT, 0};
    if (poll(&p, 1, timeoutMs) <= 0 ||
        send(m_fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
        Close();
        return false;
    }
    return true;
}

std::optional<std::string> ServiceChannel::Receive()
{
    if (m_fd < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // An empty string means no message is waiting yet; nullopt means the channel is closed. A
    // message longer than the 1024-byte buffer arrives cut to that length.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return std::string();
    if (n <= 0) {
        Close();
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(n));
}

void ServiceChannel::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

} // namespace platform
