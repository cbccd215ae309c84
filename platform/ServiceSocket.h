#pragma once

#include "platform/Descriptor.h"
#include "platform/PeerIdentity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One client of a local service, on a socket of the sequenced-packet kind (one write, one message).
class ServiceConnection
{
public:
    ServiceConnection(Descriptor socket, UserIdentity peer);

    const UserIdentity& peer() const { return m_peer; }
    int descriptor() const { return m_socket.get(); }

    enum class Received
    {
        Message,  // `message` holds it
        TooLong,  // it was longer than the limit; nothing of it is kept
        Closed,   // the peer closed its end (or the connection failed) before a message came
        TimedOut, // nothing came in time
    };
    // Waits at most `timeoutMs` for the next message of at most `maxBytes`.
    Received Receive(std::string& message, size_t maxBytes, int timeoutMs);
    // Sends one message without waiting; false when it could not be sent whole.
    bool Send(const std::string& message);
    // True once the peer has closed its end (or died). Messages that came meanwhile are read and dropped.
    bool PeerClosed();
    void Close() { m_socket.reset(); }

private:
    Descriptor m_socket;
    UserIdentity m_peer;
};

// The listening socket of a local service that any user of the machine may connect to.
class ServiceListener
{
public:
    // Makes the socket at `path`, with its folder (mode 0755) when missing; a socket left there by an
    // earlier run is replaced. False when it cannot be made.
    bool Listen(const std::string& path);
    // Takes the one listening socket the service manager handed over (socket activation); false when it
    // handed over none.
    bool TakeFromServiceManager();
    int descriptor() const { return m_socket.get(); }
    // The next client, without waiting; null when none is waiting or the peer's identity is unknown.
    std::unique_ptr<ServiceConnection> Accept();

private:
    Descriptor m_socket;
};

} // namespace platform
