#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Who is at the other end of a local connection, as the kernel recorded it when the connection was
// made: no text the peer sends can change it.
struct UserIdentity
{
    uint32_t user = 0;
    uint32_t group = 0;
    std::vector<uint32_t> groups; // the supplementary groups
    int process = -1;
};

// Who listens at the other end of a connected Unix socket (or who connected, for a listener's side);
// nothing when the kernel does not say.
std::optional<UserIdentity> PeerIdentityOf(int socket);

} // namespace platform
