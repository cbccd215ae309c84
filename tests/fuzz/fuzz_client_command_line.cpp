// OrvantaClient's command line: its elements (cut at zero bytes) read into the session's settings.
#include "client/ParseCommandLine.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> elements;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            elements.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    elements.push_back(current);
    ClientSettings settings;
    ParseCommandLine(elements, settings);
    for (const std::string& element : elements)
        Atoi(element);
    return 0;
}
