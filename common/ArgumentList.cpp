/*
 * Splits a text into fields at kFieldSeparator and turns the fields of the form name=value into an
 * argument map, overwriting each intermediate copy of a value once it has been used.
 */
#include "ArgumentList.h"

#include "SecretText.h"

std::vector<std::string> SplitFields(std::string_view text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t found; (found = text.find(kFieldSeparator, start)) != std::string_view::npos;) {
        fields.emplace_back(text.substr(start, found - start));
        start = found + kFieldSeparator.size();
    }
    // An empty field between two separators is kept, but none is added after a final separator; an
    // empty text gives no fields.
    if (start < text.size())
        fields.emplace_back(text.substr(start));
    return fields;
}

ArgumentMap ParseArguments(std::string_view text)
{
    // Values may be passwords: each is written once into its place in the map, and the fields they came
    // from are overwritten.
    ArgumentMap arguments;
    std::vector<std::string> fields = SplitFields(text);
    for (const std::string& field : fields) {
        size_t equals = field.find('=');
        if (equals == std::string::npos)
            continue;
        // A repeated name keeps its last value, the earlier one being wiped first; a field "=x"
        // gives the empty name.
        std::string& value = arguments[field.substr(0, equals)];
        WipeSecret(value);
        value.assign(field, equals + 1);
    }
    for (std::string& field : fields)
        WipeSecret(field);
    return arguments;
}

std::optional<std::string> FirstValue(const ArgumentMap& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    return arguments.begin()->second;
}
