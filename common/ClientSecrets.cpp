/*
 * Turns a name-to-value map into the NUL-ended pairs that Decode reads, and back; empty values
 * round-trip, so "a\0\0" decodes to a with an empty value.
 */
#include "ClientSecrets.h"

namespace ClientSecrets {

std::string Encode(const Fields& fields)
{
    std::string text;
    for (const auto& [name, value] : fields) {
        text.append(name).push_back('\0');
        text.append(value).push_back('\0');
    }
    return text;
}

std::optional<Fields> Decode(std::string_view text)
{
    Fields fields;
    // An empty text decodes to an empty map, while a text that ends inside a pair decodes to
    // nothing.
    while (!text.empty()) {
        size_t nameEnd = text.find('\0');
        if (nameEnd == std::string_view::npos || nameEnd == 0)
            return std::nullopt;
        size_t valueEnd = text.find('\0', nameEnd + 1);
        if (valueEnd == std::string_view::npos)
            return std::nullopt;
        if (!fields.emplace(text.substr(0, nameEnd), text.substr(nameEnd + 1, valueEnd - nameEnd - 1)).second)
            return std::nullopt;
        text.remove_prefix(valueEnd + 1);
    }
    return fields;
}

} // namespace ClientSecrets
