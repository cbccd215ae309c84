#pragma once

#include <cstdint>
#include <string>
#include <variant>

// A value put to or read from a property of the remote desktop control: a boolean, a signed or an
// unsigned 32-bit number, or a text.
using RdpValue = std::variant<bool, int32_t, uint32_t, std::u16string>;
