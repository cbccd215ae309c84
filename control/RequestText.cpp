/*
 * Decodes and splits request targets. SplitTarget cuts the raw target at its first "?", UrlDecode
 * turns each part into bytes, and DecodeRequestText adds the conversion to the 8-bit character
 * set.
 */
#include "RequestText.h"

#include "common/TextCodec.h"

namespace {

// Value of one hexadecimal digit in either case; -1 for any other character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string UrlDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // For example, "ab%4" has size 4 and the "%" is at i = 2; since 4 >= 4, the whole
            // result is empty.
            if (i + 2 >= text.size()) // a "%" in one of the last two positions
                return {};
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return {};
            // For example, "%2B" gives 2*16+11 = 43, a "+", which is not turned into a space
            // afterwards.
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+') {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::string DecodeRequestText(std::string_view text)
{
    return TextCodec::Utf8ToAnsi(UrlDecode(text));
}

RequestTarget SplitTarget(std::string_view target)
{
    size_t question = target.find('?');
    // The returned views point into `target`, which must outlive them.
    if (question == std::string_view::npos)
        return {target, {}};
    return {target.substr(0, question), target.substr(question + 1)};
}
