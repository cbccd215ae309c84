#pragma once

#include "platform/Descriptor.h"
#include "platform/ServiceSocket.h"

#include <string>

namespace platform {

// Creates (or empties) the regular file at `path` for writing with the rights of `user` alone, as if
// that user had opened it: a privileged service can hand a user's file to a program without ever
// writing where the user could not. Invalid when that user may not, or `path` is no regular file.
Descriptor CreateFileAs(const UserIdentity& user, const std::string& path);

// `path` with every link, "." and ".." resolved; empty when it does not exist.
std::string ResolvedPath(const std::string& path);

// Nothing when `path` and every folder above it belong to the system's administrator and nobody else
// may change them; otherwise why not. A folder above it where everyone may add entries but remove only
// their own (the sticky bit, as on /tmp) cannot be used to replace what lies below, so it passes.
std::string WhyNotAdministratorsOnly(const std::string& path);

} // namespace platform
