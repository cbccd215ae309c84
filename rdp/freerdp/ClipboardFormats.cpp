/*
 * Translates between the server's clipboard formats and local MIME types, and converts pictures
 * between the DIB layout the server uses and files local programs read. RemoteOffer picks one
 * server format per kind. LocalTypesOf and KindOfLocalType map kinds to MIME types and back
 * through one switch. BmpFileOfDib checks a DIB's header and sizes before putting a 14-byte BMP
 * file header in front. DibOfBgra builds a bottom-up 32-bit DIB from top-down rows. The
 * little-endian read and write helpers serve both directions.
 */
#include "ClipboardFormats.h"

#include <cstring>
#include <limits>

namespace {

// Little-endian fields of a DIB header.
uint32_t U32(std::string_view data, size_t at)
{
    // Reads four bytes at `at`, low byte first: 01 02 03 04 gives 0x04030201. The caller must make
    // sure at + 4 fits; BmpFileOfDib does so with its 40-byte minimum.
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
    return value;
}

uint16_t U16(std::string_view data, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8));
}

// Appends low byte first, so 40 becomes 28 00 00 00.
void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutU16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;
// A picture larger than this many pixels is refused before any size is multiplied out.
constexpr uint64_t kMaxPixels = 1u << 28;

} // namespace

// A preferred format replaces whatever the kind held, while a fallback only fills an empty slot.
// The list's order therefore does not decide between them: [Text, UnicodeText] and [UnicodeText,
// Text] both end with Unicode text. Between two preferred formats of one kind, the later wins.
std::map<ClipboardKind, RemoteFormat> RemoteOffer(const std::vector<RemoteFormat>& formats)
{
    std::map<ClipboardKind, RemoteFormat> offer;
    auto take = [&](ClipboardKind kind, const RemoteFormat& format, bool preferred) {
        if (preferred || offer.count(kind) == 0)
            offer[kind] = format;
    };
    for (const RemoteFormat& format : formats) {
        // Names are checked before ids, so a registered format is matched by its name whatever id
        // the server gave it.
        if (format.name == kHtmlFormatName)
            take(ClipboardKind::Html, format, true);
        else if (format.name == kFileListFormatName)
            take(ClipboardKind::Files, format, true);
        else if (format.id == kFormatUnicodeText)
            take(ClipboardKind::Text, format, true);
        else if (format.id == kFormatText)
            take(ClipboardKind::Text, format, false);
        else if (format.id == kFormatDib)
            take(ClipboardKind::Image, format, true);
        else if (format.id == kFormatDibV5)
            take(ClipboardKind::Image, format, false);
    }
    return offer;
}

std::vector<std::string> LocalTypesOf(ClipboardKind kind)
{
    switch (kind) {
    case ClipboardKind::Text:
        return {"text/plain"};
    case ClipboardKind::Html:
        return {"text/html"};
    case ClipboardKind::Image:
        return {"image/png", "image/bmp"};
    case ClipboardKind::Files:
        return {"text/uri-list", "x-special/gnome-copied-files"};
    }
    return {};
}

// Tries every kind's types in turn. The six types are all different, so the first match is the
// only one.
bool KindOfLocalType(std::string_view mimeType, ClipboardKind& kind)
{
    for (ClipboardKind candidate : {ClipboardKind::Text, ClipboardKind::Html, ClipboardKind::Image, ClipboardKind::Files})
        for (const std::string& type : LocalTypesOf(candidate))
            if (type == mimeType) {
                kind = candidate;
                return true;
            }
    return false;
}

std::string BmpFileOfDib(std::string_view dib)
{
    // At least a 40-byte header must be present before any field is read. The upper bound keeps
    // every size below within 64 MB.
    if (dib.size() < kInfoHeaderBytes || dib.size() > kMaxClipboardBytes)
        return {};
    // The header's own size field must be at least 40 and must fit in the data.
    uint32_t headerBytes = U32(dib, 0);
    // A BITMAPINFOHEADER or one of its longer successors (V2 to V5).
    if (headerBytes < kInfoHeaderBytes || headerBytes > dib.size())
        return {};
    int32_t width = static_cast<int32_t>(U32(dib, 4));
    int32_t height = static_cast<int32_t>(U32(dib, 8));
    uint16_t planes = U16(dib, 12);
    uint16_t bitCount = U16(dib, 14);
    uint32_t compression = U32(dib, 16);
    uint32_t imageBytes = U32(dib, 20);
    uint32_t coloursUsed = U32(dib, 32);
    // The height's sign only tells top-down (negative) from bottom-up, so rows is its magnitude.
    // It is computed in 64 bits so that INT32_MIN does not overflow.
    uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    // Width times rows is checked against kMaxPixels before any byte count is formed. For example,
    // 20000 x 20000 is 400,000,000 pixels, over 268,435,456, and is refused.
    if (planes != 1 || width <= 0 || rows == 0 || static_cast<uint64_t>(width) * rows > kMaxPixels)
        return {};
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return {};
    }
    // Colour masks follow a short header; the longer ones hold them.
    uint64_t maskBytes = 0;
    // With a bare 40-byte header, bitfields masks follow it: three 4-byte masks, or four with
    // alpha. Longer headers hold the masks inside, so nothing is added for them.
    if (headerBytes == kInfoHeaderBytes && compression == kBitFields)
        maskBytes = 12;
    else if (headerBytes == kInfoHeaderBytes && compression == kAlphaBitFields)
        maskBytes = 16;
    // More than 256 palette entries is refused, which caps the palette at 1024 bytes.
    if (coloursUsed > 256)
        return {};
    // When no count is given, a 1-, 4- or 8-bit picture has the full 2, 16 or 256 entries, and
    // deeper ones have none. A 40-byte header at 8 bits with 0 colours puts the pixels at 40 + 0 +
    // 256 * 4 = 1064.
    uint64_t paletteEntries = coloursUsed != 0 ? coloursUsed : bitCount <= 8 ? (1u << bitCount) : 0;
    uint64_t pixelOffset = headerBytes + maskBytes + paletteEntries * 4;
    uint64_t pixelBytes = 0;
    // Rows are padded to 4 bytes. Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes a row.
    if (compression == kUncompressed || compression == kBitFields || compression == kAlphaBitFields)
        pixelBytes = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4 * rows;
    else if (compression == kRle8 || compression == kRle4)
        pixelBytes = imageBytes;
    else
        return {}; // JPEG or PNG inside a DIB: no program here reads those
    // A zero size (an RLE header with no image size) or pixels running past the data refuse the
    // picture. Any bytes after the pixels are left out of the file.
    if (pixelBytes == 0 || pixelOffset + pixelBytes > dib.size())
        return {};
    // The file header's pixel offset counts itself as well. For the 8-bit example that is 14 +
    // 1064 = 1078.
    uint64_t fileBytes = kFileHeaderBytes + pixelOffset + pixelBytes;
    std::string file;
    file.reserve(fileBytes);
    file += "BM";
    PutU32(file, static_cast<uint32_t>(fileBytes));
    // Two reserved 16-bit fields, both zero.
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(kFileHeaderBytes + pixelOffset));
    file.append(dib.substr(0, pixelOffset + pixelBytes));
    return file;
}

std::string DibOfBgra(const uint8_t* pixels, int width, int height, size_t stride)
{
    // Each row must hold at least width * 4 bytes. The stride may be larger, for padded rows.
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 4)
        return {};
    uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    // Checked before anything is reserved. 4096 x 4096 is exactly 64 MiB of pixels, and with the
    // 40 header bytes it is over the limit, so it gives an empty string.
    if (rowBytes * height + kInfoHeaderBytes > kMaxClipboardBytes)
        return {};
    std::string dib;
    dib.reserve(kInfoHeaderBytes + rowBytes * height);
    PutU32(dib, kInfoHeaderBytes);
    PutU32(dib, static_cast<uint32_t>(width));
    PutU32(dib, static_cast<uint32_t>(height)); // positive: bottom-up
    PutU16(dib, 1);
    PutU16(dib, 32);
    PutU32(dib, kUncompressed);
    PutU32(dib, static_cast<uint32_t>(rowBytes * height));
    PutU32(dib, 2835); // 72 dpi
    PutU32(dib, 2835);
    // No palette: colours used and colours important are both zero.
    PutU32(dib, 0);
    PutU32(dib, 0);
    // The last source row is written first, which makes the positive height's bottom-up order
    // true.
    for (int row = height - 1; row >= 0; --row)
        dib.append(reinterpret_cast<const char*>(pixels + static_cast<size_t>(row) * stride), rowBytes);
    return dib;
}

std::string_view TextBeforeNul(std::string_view text)
{
    // Text with no NUL is returned whole. "ab\0cd" gives "ab".
    size_t end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}
