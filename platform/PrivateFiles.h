#pragma once

#include <string>

namespace platform {

// A path for `name` in the user's private runtime folder (for lock and pid files).
std::string RuntimeFilePath(const std::string& name);

// Writes `contents` to a file that only the user can read (mode 0600, in a folder only the user can
// enter); returns its path, or nothing when it could not be written.
std::string WritePrivateFile(const std::string& name, const std::string& contents);

// Removes the private files named `prefix` + a process id + `suffix` whose process no longer runs: the
// leftovers of a process that was killed before it could remove them.
void RemoveOrphanedPrivateFiles(const std::string& prefix, const std::string& suffix);

// Makes `folder` (in an existing parent) a folder only this user may enter, or takes it as it is when it
// is one already; false when it is anything else (a link, or another user's, made there first).
bool ClaimPrivateFolder(const std::string& folder);

// Removes a file; nothing happens when it is not there.
void RemoveFile(const std::string& path);

} // namespace platform
