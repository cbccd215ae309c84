#pragma once

#include <string>

namespace platform {

// Whether a FUSE file system is mounted at `folder`.
bool IsFuseMount(const std::string& folder);

// Unmounts this user's FUSE file systems mounted at `prefix` + a process id whose process no longer runs
// (what a killed process leaves: a folder that answers every access with an error), and removes those
// folders. An unprivileged user unmounts with fusermount3.
void RemoveOrphanedFuseMounts(const std::string& prefix);

} // namespace platform
