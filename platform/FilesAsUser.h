#pragma once

#include "platform/Descriptor.h"
#include "platform/ServiceSocket.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Creates (or empties) the regular file at `path` for writing with the rights of `user` alone, as if
// that user had opened it: a privileged service can hand a user's file to a program without ever
// writing where the user could not. Invalid when that user may not, or `path` is no regular file on a
// file system that keeps files (the kernel's own, such as /proc, /sys or /dev, are refused: writing to
// their files changes the system); `why` then says why.
Descriptor CreateFileAs(const UserIdentity& user, const std::string& path, std::string* why = nullptr);

// The login name of a user; nothing for a user without one.
std::optional<std::string> UserNameOf(uint32_t user);

// Makes the folder `path` (mode 0755) when it is missing; what is there already is left as it is.
void MakeAdministratorsFolder(const std::string& path);

// `path` with every link, "." and ".." resolved; empty when it does not exist.
std::string ResolvedPath(const std::string& path);

// Nothing when `path` and every folder above it belong to the system's administrator and nobody else
// may change them; otherwise why not. A folder above it where everyone may add entries but remove only
// their own (the sticky bit, as on /tmp) cannot be used to replace what lies below, so it passes.
std::string WhyNotAdministratorsOnly(const std::string& path);

} // namespace platform
