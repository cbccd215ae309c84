/*
 * Fills ClientSettings from key:value switches by matching each element's lowercased key against a
 * table of member pointers. A text field takes the value converted to UTF-8, a number field takes
 * Atoi of it, and the one entry with neither goes to the password as a Secret. Elements are read
 * in order, so a later one overwrites an earlier one.
 */
#include "ParseCommandLine.h"

#include "common/TextCodec.h"

#include <climits>

namespace {

using TextField = std::string ClientSettings::*;
using NumberField = int ClientSettings::*;

// One switch: its key and the field it fills, a text or a number.
struct Switch
{
    const char* key;
    TextField text;
    NumberField number;
};

// Each entry sets at most one of text and number; "/p" sets neither, and ParseCommandLine takes
// that as the password.
const Switch kSwitches[] = {
    {"/v", &ClientSettings::server, nullptr},        {"/port", nullptr, &ClientSettings::port},
    {"/w", nullptr, &ClientSettings::width},         {"/h", nullptr, &ClientSettings::height},
    {"/bpp", nullptr, &ClientSettings::depth},       {"/u", &ClientSettings::user, nullptr},
    {"/p", nullptr, nullptr},                          {"/t", &ClientSettings::title, nullptr},
    {"/shell", &ClientSettings::startProgram, nullptr}, {"/cliprdr", &ClientSettings::clipboard, nullptr},
    {"/args", &ClientSettings::arguments, nullptr},  {"/usb", &ClientSettings::usb, nullptr},
    {"/printer", &ClientSettings::printer, nullptr}, {"/drive", &ClientSettings::drive, nullptr},
};

// ASCII letters only, as the key is compared.
std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

int Atoi(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The value is held at INT_MAX + 1 so that a negative number can still reach INT_MIN:
    // "-2147483648" gives -2147483648, while "99999999999" ends at INT_MAX.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

void ParseCommandLine(const std::vector<std::string>& elements, ClientSettings& settings)
{
    for (const std::string& element : elements) {
        // Only the first colon splits, so "/v:host:3389" gives the key "/v" and the value
        // "host:3389".
        size_t colon = element.find(':');
        if (colon == std::string::npos || colon + 1 == element.size())
            continue; // no value
        std::string key = LowerAscii(element.substr(0, colon));
        std::string value = element.substr(colon + 1);
        for (const Switch& known : kSwitches) {
            if (key != known.key)
                continue;
            if (known.text != nullptr)
                settings.*known.text = TextCodec::AnsiToUtf8(value);
            else if (known.number != nullptr)
                settings.*known.number = Atoi(value);
            else
                settings.password = Secret(TextCodec::AnsiToUtf8(value));
            // The table's keys are distinct, so the search stops at the first match; an unknown
            // key matches nothing and leaves settings as they were.
            break;
        }
    }
}
