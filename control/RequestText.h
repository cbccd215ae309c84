#pragma once

#include <string>
#include <string_view>

// URL-decodes a request part ("%XX" -> byte, "+" -> space): the portal's UTF-8 text. A "%" without two
// hexadecimal digits after it empties the whole result.
std::string UrlDecode(std::string_view text);

// The same, converted to the program's 8-bit character set: the form the state endpoints echo.
std::string DecodeRequestText(std::string_view text);

// The request target split at its first "?": the raw path and the raw query (empty without "?").
struct RequestTarget
{
    std::string_view path;
    std::string_view query;
};
RequestTarget SplitTarget(std::string_view target);
