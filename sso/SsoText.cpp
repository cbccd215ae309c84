/*
 * Text helpers for single sign-on: a lenient Base64 decoder, a step that turns a decoded entry
 * into UTF-16 through the program's character set, a repair that turns spaces back into plus
 * signs, and TakeTick, which splits pending text into keystrokes ending at the first control
 * character.
 */
#include "SsoText.h"

#include "common/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace SsoText {
namespace {

// The value of a Base64 character, -1 for padding, -2 outside the alphabet.
int Sextet(char c)
{
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (c == '=') return -1;
    // strchr would find the string's terminating NUL, so NUL is ruled out here and counts as
    // outside the alphabet.
    const char* at = c != '\0' ? std::strchr(kAlphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - kAlphabet) : -2;
}

bool IsControl(char16_t c)
{
    return c >= 8 && c <= 31;
}

} // namespace

std::string DecodeBase64(std::string_view value)
{
    std::string bytes;
    // Only whole groups of four are decoded; trailing characters short of a group are ignored.
    for (size_t at = 0; at + 4 <= value.size(); at += 4) {
        int s[4];
        for (int i = 0; i < 4; ++i)
            s[i] = Sextet(value[at + i]);
        // A character outside the alphabet ends decoding, keeping the bytes from earlier groups.
        if (std::any_of(s, s + 4, [](int v) { return v == -2; })) break;
        int padding = static_cast<int>(std::find(s, s + 4, -1) - s); // place of the first "=", 4 for none
        unsigned bits = 0;
        for (int i = 0; i < padding; ++i)
            bits |= static_cast<unsigned>(s[i]) << (18 - 6 * i);
        // With "=" in third place one byte is produced, in fourth place two; with "=" in the first
        // or second place none. Sextets after the first "=" are ignored.
        if (padding >= 2) bytes.push_back(static_cast<char>(bits >> 16));
        if (padding >= 3) bytes.push_back(static_cast<char>((bits >> 8) & 0xff));
        if (padding == 4) bytes.push_back(static_cast<char>(bits & 0xff));
        // A padded group ends the data; groups after it are not read.
        if (padding < 4) break;
    }
    return bytes;
}

std::u16string EntryText(std::string_view value)
{
    std::string bytes = DecodeBase64(value);
    // The text ends at the first NUL byte; with none, find gives npos and min keeps the whole
    // size.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    return TextCodec::AnsiToUtf16(TextCodec::Utf16ToAnsi(TextCodec::Utf8ToUtf16(bytes)));
}

std::string RestorePlusSigns(std::string value)
{
    // Every space becomes "+", so real spaces cannot survive this step.
    std::replace(value.begin(), value.end(), ' ', '+');
    return value;
}

std::vector<KeyStroke> TakeTick(std::u16string& pending)
{
    std::vector<KeyStroke> strokes;
    size_t used = 0;
    while (used < pending.size()) {
        char16_t c = pending[used];
        // A control character (8 to 31) is taken as the tick's last stroke, marked true, and ends
        // the tick.
        if (IsControl(c)) {
            strokes.push_back({c, true});
            ++used;
            break;
        }
        char32_t character = c;
        if (c >= 0xd800 && c < 0xdc00 && used + 1 < pending.size() && pending[used + 1] >= 0xdc00 &&
            pending[used + 1] < 0xe000) {
            // A high surrogate followed by a low one is joined: 0xD83D, 0xDE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate goes out as its own unit.
            character = 0x10000 + ((c - 0xd800) << 10) + (pending[used + 1] - 0xdc00);
            ++used;
        }
        strokes.push_back({character, false});
        ++used;
    }
    // Only the strokes returned leave the pending text; what follows a control character waits for
    // the next tick.
    pending.erase(0, used);
    return strokes;
}

} // namespace SsoText
