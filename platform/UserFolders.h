#pragma once

#include <string>

namespace platform {

// Whether this process may create and change files in `folder` (an existing folder).
bool CanWriteFolder(const std::string& folder);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (the home folder
// from $HOME, or from the user database when $HOME is unset); empty when there is no home at all.
std::string UserDataFolder();

// The user's state folder: $XDG_STATE_HOME when it is an absolute path, else ~/.local/state; empty when
// there is no home at all.
std::string UserStateFolder();

// Makes `folder` and its missing parents, the new ones private to the user; true when it exists after.
bool MakeFolders(const std::string& folder);

// Copies a file unless `to` exists already; true when `to` exists after.
bool CopyFileIfMissing(const std::string& from, const std::string& to);

} // namespace platform
