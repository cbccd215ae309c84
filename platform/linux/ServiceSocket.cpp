/*
 * Server side of the local service channel. ServiceListener obtains a listening SOCK_SEQPACKET
 * Unix socket, either by binding a path itself or by taking the single socket that systemd hands
 * over at start. Accept wraps each client, together with the peer's identity, in a
 * ServiceConnection. A connection reads one bounded message per call with a timeout, sends without
 * blocking, and notices a hung-up peer by draining pending data.
 */
#include "platform/ServiceSocket.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

ServiceConnection::ServiceConnection(Descriptor socket, UserIdentity peer)
    : m_socket(std::move(socket)), m_peer(std::move(peer))
{
}

ServiceConnection::Received ServiceConnection::Receive(std::string& message, size_t maxBytes, int timeoutMs)
{
    pollfd p{m_socket.get(), POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // A poll result of 0 means the timeout passed with nothing to read; a failing poll is treated
    // as a closed connection.
    if (n == 0)
        return Received::TimedOut;
    if (n < 0)
        return Received::Closed;
    // One byte more than allowed tells a message at the limit from a longer one; MSG_TRUNC gives the
    // whole length of a longer one, whose rest the kernel drops.
    message.resize(maxBytes + 1);
    ssize_t length;
    do {
        length = recv(m_socket.get(), message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
    } while (length < 0 && errno == EINTR);
    // A length of 0 is the peer's orderly shutdown.
    if (length <= 0) {
        message.clear();
        return Received::Closed;
    }
    // With maxBytes 4 the buffer holds 5 bytes; a 10-byte message makes recv return 10, which
    // exceeds 4, so the result is TooLong and the next call starts on the next message.
    if (static_cast<size_t>(length) > maxBytes) {
        message.clear();
        return Received::TooLong;
    }
    message.resize(static_cast<size_t>(length));
    return Received::Message;
}

bool ServiceConnection::Send(const std::string& message)
{
    // MSG_DONTWAIT fails the send instead of blocking when the socket buffer is full, and
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    return m_socket.valid() &&
           send(m_socket.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
               static_cast<ssize_t>(message.size());
}

// Any unread messages are discarded; the result is true at end of stream or on a real error, false
// when nothing is waiting.
bool ServiceConnection::PeerClosed()
{
    if (!m_socket.valid())
        return true;
    char drop[512];
    for (;;) {
        ssize_t n = recv(m_socket.get(), drop, sizeof drop, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

bool ServiceListener::Listen(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::string folder = path.substr(0, path.rfind('/'));
    // mkdir makes only the last folder level; one that already exists is accepted as it is.
    if (!folder.empty() && mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    struct stat existing{};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return false; // never replace anything else
        // Only a leftover socket file is removed before binding.
        unlink(path.c_str());
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Mode 0666 lets every local user connect; Accept records each peer's identity.
    if (!socket.valid() || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0666) != 0 || listen(socket.get(), 16) != 0)
        return false;
    m_socket = std::move(socket);
    return true;
}

bool ServiceListener::TakeFromServiceManager()
{
    // There must be exactly one passed descriptor, and it must be a listening SEQPACKET Unix
    // socket; the argument 1 also clears the LISTEN_ environment variables, so that children do
    // not see them.
    if (sd_listen_fds(1) != 1 || sd_is_socket_unix(SD_LISTEN_FDS_START, SOCK_SEQPACKET, 1, nullptr, 0) <= 0)
        return false;
    int socket = SD_LISTEN_FDS_START;
    // Made close-on-exec and nonblocking, like a socket made by Listen.
    fcntl(socket, F_SETFD, FD_CLOEXEC);
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    m_socket = Descriptor(socket);
    return true;
}

std::unique_ptr<ServiceConnection> ServiceListener::Accept()
{
    // Nonblocking accept: null comes back when no client is waiting or its identity cannot be
    // read.
    Descriptor client(accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    std::optional<UserIdentity> peer = PeerIdentityOf(client.get());
    if (!client.valid() || !peer)
        return nullptr;
    return std::make_unique<ServiceConnection>(std::move(client), std::move(*peer));
}

} // namespace platform
