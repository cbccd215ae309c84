// What a server's clipboard offers and gives: its list of formats, and a picture (a DIB) or text in reply.
// The first byte says which.
#include "rdp/freerdp/ClipboardFormats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A format list as the channel hands it over: for each format its number (4 bytes) and a name up to
// the next zero byte.
std::vector<RemoteFormat> FormatsOf(std::string_view bytes)
{
    std::vector<RemoteFormat> formats;
    while (bytes.size() >= 4) {
        RemoteFormat format;
        std::memcpy(&format.id, bytes.data(), 4);
        bytes.remove_prefix(4);
        size_t end = bytes.find('\0');
        format.name = std::string(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        formats.push_back(std::move(format));
    }
    return formats;
}

uint32_t Read32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        std::vector<RemoteFormat> formats = FormatsOf(bytes);
        for (const auto& [kind, format] : RemoteOffer(formats)) {
            bool offered = false;
            for (const RemoteFormat& f : formats)
                offered = offered || (f.id == format.id && f.name == format.name);
            if (!offered)
                std::abort(); // only a format the server named is asked for
        }
        break;
    }
    case 1: {
        std::string bmp = BmpFileOfDib(bytes);
        if (bmp.empty())
            break;
        // A whole BMP file: its own header names its size and where the pixels start, inside it.
        if (bmp.size() < 14 + 12 || bmp.compare(0, 2, "BM") != 0 || Read32(bmp, 2) != bmp.size() ||
            Read32(bmp, 10) > bmp.size() || bmp.size() > 14 + bytes.size())
            std::abort();
        break;
    }
    case 2: {
        std::string_view text = TextBeforeNul(bytes);
        if (text.size() > bytes.size() || text.find('\0') != std::string_view::npos)
            std::abort();
        break;
    }
    }
    return 0;
}
