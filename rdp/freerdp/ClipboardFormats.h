#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What the two clipboards can carry, and how each kind is named on either side: the remote side names
// formats by number (standard ones) or by name (registered ones), the local side by MIME type.
enum class ClipboardKind
{
    Text,
    Html,
    Image,
    Files,
};

// Neither side takes or gives more than this in one piece.
constexpr size_t kMaxClipboardBytes = 64u << 20;

// Standard format numbers.
constexpr uint32_t kFormatText = 1;
constexpr uint32_t kFormatDib = 8;
constexpr uint32_t kFormatUnicodeText = 13;
constexpr uint32_t kFormatDibV5 = 17;
// Registered format names.
constexpr const char* kHtmlFormatName = "HTML Format";
constexpr const char* kFileListFormatName = "FileGroupDescriptorW";

// One format of a list the server announces.
struct RemoteFormat
{
    uint32_t id = 0;
    std::string name;
};

// The format the server is asked for, for each kind it offers: Unicode text before 8-bit text, a DIB
// before a DIBV5 (both carry the same picture).
std::map<ClipboardKind, RemoteFormat> RemoteOffer(const std::vector<RemoteFormat>& formats);

// The local MIME types a kind shows as, first the one the kind is kept in.
std::vector<std::string> LocalTypesOf(ClipboardKind kind);
// The kind a local MIME type belongs to; false when it belongs to none.
bool KindOfLocalType(std::string_view mimeType, ClipboardKind& kind);

// A BMP file of a DIB (the header, any colour masks and palette, then the pixels, as CF_DIB and CF_DIBV5
// hold it); empty when the header is not sound or the pixels do not fit in the data.
std::string BmpFileOfDib(std::string_view dib);
// A DIB of 32-bit pixels (rows of blue, green, red, alpha bytes from the top, `stride` bytes apart),
// stored bottom-up as every program reads it; empty when the picture is empty or over the limit.
std::string DibOfBgra(const uint8_t* pixels, int width, int height, size_t stride);

// Text as the other side takes it: everything before the first NUL (a C string's end, or padding).
std::string_view TextBeforeNul(std::string_view text);
