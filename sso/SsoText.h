#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text of a single-sign-on entry, and how it is typed.
namespace SsoText {

// The bytes of an entry's Base64 value, read four characters at a time: reading stops at the first group
// that holds a character outside the alphabet, and after a group with padding ("xx==" gives one byte,
// "xxx=" two, padding in the first or second place nothing); one to three characters left at the end are
// ignored.
std::string DecodeBase64(std::string_view value);

// The text an entry value types: its Base64 bytes up to the first zero byte, read as UTF-8, kept to what
// the program's character set can hold (other characters become that set's replacement character).
std::u16string EntryText(std::string_view value);

// A value as the control server hands it over: the portal's "+" characters arrived as spaces.
std::string RestorePlusSigns(std::string value);

// One keystroke: a character typed as itself, or a control character 8..31 pressed as its key.
struct KeyStroke
{
    char32_t character = 0;
    bool control = false;
    bool operator==(const KeyStroke&) const = default;
};

// What one tick types, taken from the front of `pending`: the characters up to and including the next
// control character 8..31 (a surrogate pair is one character).
std::vector<KeyStroke> TakeTick(std::u16string& pending);

} // namespace SsoText
