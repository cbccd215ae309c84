#include "rdp/freerdp/ClipboardFormats.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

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

// A DIB as a server sends it: a BITMAPINFOHEADER of `headerBytes` (longer ones up to V5's 124 padded with
// zeros; a larger stated size runs past the data), then
// `extraBytes` of masks or palette, then `pixelBytes` of pixels.
struct DibShape
{
    const char* name;
    uint32_t headerBytes = 40;
    int32_t width = 2, height = 2;
    uint16_t planes = 1, bitCount = 24;
    uint32_t compression = 0, imageBytes = 0, coloursUsed = 0;
    size_t extraBytes = 0, pixelBytes = 16; // 2 rows of 2 x 3 bytes, each padded to 8
    size_t expectedPixelOffset = 40;        // 0: refused
};

std::string DibOf(const DibShape& s)
{
    std::string dib;
    PutU32(dib, s.headerBytes);
    PutU32(dib, static_cast<uint32_t>(s.width));
    PutU32(dib, static_cast<uint32_t>(s.height));
    PutU16(dib, s.planes);
    PutU16(dib, s.bitCount);
    PutU32(dib, s.compression);
    PutU32(dib, s.imageBytes);
    PutU32(dib, 2835);
    PutU32(dib, 2835);
    PutU32(dib, s.coloursUsed);
    PutU32(dib, 0);
    dib.resize(std::clamp<size_t>(s.headerBytes, 40, 124) + s.extraBytes, '\0');
    dib.append(s.pixelBytes, '\x7f');
    return dib;
}

uint32_t U32At(const std::string& data, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
    return value;
}

// The server's DIB becomes a BMP file whose header points at the pixels; whatever does not describe a
// picture it can hold whole, within the limits, is refused.
TEST(ClipboardFormatsTest, AServersDibBecomesABmpFileOrIsRefused)
{
    const DibShape cases[] = {
        {"24 bits", 40, 2, 2, 1, 24, 0, 0, 0, 0, 16, 40},
        {"top-down rows", 40, 2, -2, 1, 24, 0, 0, 0, 0, 16, 40},
        {"a V5 header", 124, 2, 2, 1, 24, 0, 0, 0, 0, 16, 124},
        {"32 bits with masks after a short header", 40, 2, 2, 1, 32, 3, 0, 0, 12, 16, 52},
        {"8 bits with a full palette", 40, 2, 2, 1, 8, 0, 0, 0, 1024, 8, 1064},
        {"8 bits with 3 colours used", 40, 2, 2, 1, 8, 0, 0, 3, 12, 8, 52},
        {"RLE: its own byte count", 40, 2, 2, 1, 8, 1, 6, 0, 1024, 6, 1064},
        {"pixels cut short", 40, 2, 2, 1, 24, 0, 0, 0, 0, 15, 0},
        {"a header longer than the data", 4000, 2, 2, 1, 24, 0, 0, 0, 0, 16, 0},
        {"a header too short", 12, 2, 2, 1, 24, 0, 0, 0, 28, 16, 0},
        {"no width", 40, 0, 2, 1, 24, 0, 0, 0, 0, 16, 0},
        {"no rows", 40, 2, 0, 1, 24, 0, 0, 0, 0, 16, 0},
        {"more pixels than the limit", 40, 1 << 15, 1 << 15, 1, 24, 0, 0, 0, 0, 16, 0},
        {"the lowest height there is", 40, 2, INT32_MIN, 1, 24, 0, 0, 0, 0, 16, 0},
        {"two planes", 40, 2, 2, 2, 24, 0, 0, 0, 0, 16, 0},
        {"7 bits", 40, 2, 2, 1, 7, 0, 0, 0, 0, 16, 0},
        {"a JPEG inside", 40, 2, 2, 1, 24, 4, 16, 0, 0, 16, 0},
        {"more colours than a palette holds", 40, 2, 2, 1, 8, 0, 0, 300, 1200, 8, 0},
        {"RLE of no bytes", 40, 2, 2, 1, 8, 1, 0, 0, 1024, 6, 0},
    };
    for (const DibShape& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dib = DibOf(c);
        std::string file = BmpFileOfDib(dib);
        if (c.expectedPixelOffset == 0) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        ASSERT_GE(file.size(), 14u + c.expectedPixelOffset + c.pixelBytes);
        EXPECT_EQ(file.substr(0, 2), "BM");
        EXPECT_EQ(U32At(file, 2), file.size());
        EXPECT_EQ(U32At(file, 10), 14u + c.expectedPixelOffset);
        EXPECT_EQ(file.substr(14), dib.substr(0, c.expectedPixelOffset + c.pixelBytes)) << "bytes after the pixels kept";
    }
}

// A local picture goes to the server as a DIB that, made a file again, is the same picture.
TEST(ClipboardFormatsTest, ALocalPictureComesBackWholeFromItsDib)
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgb(200, 10, 20));
    picture.setPixel(1, 0, qRgb(10, 200, 20));
    picture.setPixel(2, 0, qRgb(10, 20, 200));
    picture.setPixel(0, 1, qRgb(1, 2, 3));
    picture.setPixel(1, 1, qRgb(250, 250, 250));
    picture.setPixel(2, 1, qRgb(0, 0, 0));
    std::string dib = DibOfBgra(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine());
    std::string file = BmpFileOfDib(dib);
    ASSERT_FALSE(file.empty());
    QImage back = QImage::fromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()), "BMP");
    ASSERT_EQ(back.size(), picture.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(back.pixel(x, y) & 0xFFFFFF, picture.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    EXPECT_TRUE(DibOfBgra(picture.constBits(), 1 << 13, 1 << 13, std::size_t(1) << 15).empty()) << "over 64 MB";
}

} // namespace
