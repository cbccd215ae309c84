#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// One IPv4 TCP socket of the machine.
struct TcpTableRow
{
    uint32_t localAddress = 0; // host byte order: 127.0.0.1 is 0x7F000001
    uint16_t localPort = 0;
    bool listening = false;
    uint32_t remoteAddress = 0; // host byte order; 0 for a listener
    uint16_t remotePort = 0;
    uint32_t uid = 0;    // the user that owns the socket
    uint64_t inode = 0;  // the socket's inode; 0 while a connection waits in a listener's queue
};

// The machine's IPv4 TCP sockets; nothing when the table cannot be read.
std::optional<std::vector<TcpTableRow>> ReadTcpTable();

} // namespace platform
