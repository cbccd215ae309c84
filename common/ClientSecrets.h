#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// What the session helper library hands a remote desktop client besides its command line: texts that
// must not stand where other users of the machine can read them (every local user can read a
// program's arguments and environment). They travel through a pipe that the client inherits as
// descriptor kDescriptor; the variable kVariable names it. The pipe holds pairs of NUL-ended texts,
// a name and its value: "password\0secret\0".
namespace ClientSecrets {

inline constexpr const char* kVariable = "ORVANTA_SECRETS_FD";
inline constexpr int kDescriptor = 3;
// The most a pipe is sure to take before its reader has started.
inline constexpr size_t kLimit = 4096;

inline constexpr const char* kPassword = "password";
// The user name in UTF-8 (the command line holds it in the program's 8-bit character set).
inline constexpr const char* kUser = "user";

using Fields = std::map<std::string, std::string>;

std::string Encode(const Fields& fields);
// Nothing when the text is not whole pairs of NUL-ended texts, or a name is empty or repeated.
std::optional<Fields> Decode(std::string_view text);

} // namespace ClientSecrets
