#pragma once

#include "Settings.h"

#include <string>
#include <string_view>

// The config.xml format: one line, no declaration, 8-bit text. Values are written with "&", "<", ">"
// and control characters escaped, and read with entities decoded, so files of earlier versions (which
// wrote values as they were) read the same.
namespace SettingsFile {

inline constexpr size_t kMaxFileSize = 1024;

// The file's bytes for `settings`.
std::string Write(const Settings& settings);

// Reads what it can of `bytes` into `settings`: a malformed document changes nothing; an unusable
// number stops the reading there, keeping the fields read before it. Missing elements leave their
// fields as they are.
void Read(std::string_view bytes, Settings& settings);

// Reads the file at `path` into `settings`; a missing file or one over 1024 bytes changes nothing.
void Load(const std::string& path, Settings& settings);

// True when the file for `settings` stays within kMaxFileSize whatever the window positions become.
bool Fits(const Settings& settings);

// Replaces the file at `path` (atomically: the old file stays whole until the new one is complete).
// A file that would exceed kMaxFileSize is not written, and the old one stays.
bool Save(const std::string& path, const Settings& settings);

// Removes the temporary files of writes that a crash interrupted. Only while no other instance runs.
void RemoveLeftovers(const std::string& path);

} // namespace SettingsFile
