/*
 * Checks a start message's bytes in order. First come size and parity. Then Fields decodes
 * UTF-16LE and splits at zero units, rejecting unpaired surrogates. Then ReadStartMessage counts
 * the pieces and rejects an empty folder or empty options. Last, IsPasswordLine checks the third
 * field before all three are converted to UTF-8.
 */
#include "StartMessage.h"

#include "common/TextCodec.h"
#include "vpn/EngineConfiguration.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The message's UTF-16 units split at their zero units; nothing when a surrogate stands alone.
std::optional<std::vector<std::u16string>> Fields(std::string_view bytes)
{
    std::vector<std::u16string> fields(1);
    // Units are little-endian pairs: the bytes 61 00 00 00 give 'a' and then a terminator, so the
    // fields "a" and an empty tail.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0)
            fields.emplace_back();
        else
            fields.back() += unit;
    }
    for (const std::u16string& field : fields) {
        for (size_t i = 0; i < field.size(); ++i) {
            bool high = field[i] >= 0xD800 && field[i] <= 0xDBFF;
            bool low = field[i] >= 0xDC00 && field[i] <= 0xDFFF;
            if (low)
                return std::nullopt;
            // A high surrogate must be followed by a low one, which is then skipped; a low one met
            // here has no partner.
            if (high) {
                if (i + 1 >= field.size() || field[i + 1] < 0xDC00 || field[i + 1] > 0xDFFF)
                    return std::nullopt;
                ++i;
            }
        }
    }
    return fields;
}

// A lone line feed fails the size test, so the password is never empty.
bool IsPasswordLine(const std::u16string& line)
{
    // At most 64 printable characters without blanks, then the line feed.
    return line.size() >= 2 && line.size() <= 65 && line.back() == u'\n' &&
           std::all_of(line.begin(), line.end() - 1, [](char16_t c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

std::variant<StartMessage, std::string> ReadStartMessage(std::string_view bytes)
{
    if (bytes.size() > EngineConfiguration::kMaxServiceStartMessage)
        return std::string("the message is longer than the service takes");
    if (bytes.size() % 2 != 0)
        return std::string("the message is not whole UTF-16 text");
    std::optional<std::vector<std::u16string>> fields = Fields(bytes);
    if (!fields)
        return std::string("the message is not valid UTF-16 text");
    // Three terminated fields leave one empty piece after the last terminator.
    if (fields->size() < 4)
        return std::string("the message lacks a field or a field's terminator");
    // Four pieces with a non-empty last one means units after the third terminator.
    if (fields->size() > 4 || !fields->back().empty())
        return std::string("the message holds more than its three fields");
    if ((*fields)[0].empty() || (*fields)[1].empty())
        return std::string("the message's working folder or options are empty");
    if (!IsPasswordLine((*fields)[2]))
        return std::string("the message's standard input is not one password line");
    const std::u16string& line = (*fields)[2];
    // The line feed is cut off here; RunEngine adds it back when feeding the engine.
    return StartMessage{TextCodec::Utf16ToUtf8((*fields)[0]), TextCodec::Utf16ToUtf8((*fields)[1]),
                        TextCodec::Utf16ToUtf8(std::u16string_view(line).substr(0, line.size() - 1))};
}
