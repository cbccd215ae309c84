/*
 * Reads who is at the other end of a Unix socket: uid, gid and pid from SO_PEERCRED, then the
 * supplementary groups from SO_PEERGROUPS. A negative socket or any failed read gives nullopt
 * rather than a partial identity.
 */
#include "platform/PeerIdentity.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

#ifndef SO_PEERGROUPS
// Supplies the option number when the system headers lack it.
#define SO_PEERGROUPS 59
#endif

namespace platform {

std::optional<UserIdentity> PeerIdentityOf(int socket)
{
    UserIdentity identity;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A shorter answer than a full ucred is rejected.
    if (socket < 0 || getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    identity.user = credentials.uid;
    identity.group = credentials.gid;
    identity.process = credentials.pid;
    std::vector<gid_t> groups(64);
    for (;;) {
        length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0)
            break;
        // ERANGE means the buffer was too small, and length then holds the size needed. The buffer
        // grows to the larger of double its size and that need, so 64 entries become 128, or 200
        // if 200 are needed. Past 65536 entries the read is abandoned.
        if (errno != ERANGE || groups.size() >= 65536)
            return std::nullopt;
        groups.resize(std::max<size_t>(groups.size() * 2, length / sizeof(gid_t)));
    }
    // After success, length is the number of bytes written, so only that many groups are kept.
    identity.groups.assign(groups.begin(), groups.begin() + length / sizeof(gid_t));
    return identity;
}

} // namespace platform
