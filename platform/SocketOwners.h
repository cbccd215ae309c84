#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Who holds the two ends of a TCP connection on 127.0.0.1. Used to tell the program's own browser from
// other callers of the control server, and the program's own VPN engine from other listeners.

// True when the end of the connection that connected from 127.0.0.1:clientPort to 127.0.0.1:serverPort
// is held by this process or by a process below it, and that process runs one of `programs` (full
// paths of program files).
bool LoopbackClientIsOwnProcess(uint16_t serverPort, uint16_t clientPort, const std::vector<std::string>& programs);

// True when the listening end of the connection from 127.0.0.1:clientPort to 127.0.0.1:serverPort is
// held by process `pid`. When that process's descriptors cannot be read (a program file with
// capabilities makes them private), the socket's owner must be the process's user instead.
bool LoopbackServerIsProcess(uint16_t serverPort, uint16_t clientPort, int pid);

// The user that owns the listening end of that connection; nothing when it is not found.
std::optional<uint32_t> LoopbackServerOwner(uint16_t serverPort, uint16_t clientPort);

// The user that owns the client end of the connection from 127.0.0.1:clientPort to
// 127.0.0.1:serverPort while a process holds it; nothing when it is not found (a client that has
// closed its end already is no longer held by anyone).
std::optional<uint32_t> LoopbackClientOwner(uint16_t serverPort, uint16_t clientPort);

// The user this process acts as.
uint32_t CurrentUser();

} // namespace platform
