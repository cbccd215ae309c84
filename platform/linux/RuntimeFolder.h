#pragma once

#include <string>

namespace platform {

// A folder (not a link to one) of this user's that nobody else may enter or change.
bool IsPrivateFolder(const std::string& folder);

// The user's private runtime folder, where the program's lock, pid file and private files live:
// $XDG_RUNTIME_DIR when it is set; else /tmp/orvanta-UID, but only when it is a real folder (no link)
// of the user's that nobody else may enter (made so when missing); else orvanta/ in the user's state
// folder (~/.local/state), made private. Another user can plant a folder in /tmp, never in the home.
// Empty, with `why` told, when there is none.
std::string UserRuntimeFolder(std::string* why = nullptr);

} // namespace platform
