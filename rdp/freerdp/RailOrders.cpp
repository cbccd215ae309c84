/*
 * Turns remote-application window orders into the control's window state and icon images. Apply
 * copies only the fields an order marks as present and leaves the others as they were. IconImage
 * checks an icon's sizes and buffers before the library converts it to a 32-bit ARGB image, and
 * IconKey packs a cache id and entry into one key.
 */
#include "RailOrders.h"

#include <freerdp/codec/color.h>

namespace RailOrders {
namespace {

std::u16string TitleOf(const RAIL_UNICODE_STRING& text)
{
    std::u16string title;
    // The length is in bytes of little-endian UTF-16, and an odd trailing byte is dropped.
    // Example: length 5 gives two units.
    for (size_t i = 0; i + 1 < text.length; i += 2)
        title += static_cast<char16_t>(text.string[i] | (text.string[i + 1] << 8));
    return title;
}

// Bytes a bitmap's rows take: each row is padded to four bytes.
size_t RowBytes(uint32_t width, uint32_t bitsPerPixel)
{
    // Example: a width of 10 at 1 bit is 10 bits, which rounds up to one 32-bit word, or 4 bytes;
    // at 24 bits it is 240 bits, which gives 8 words, or 32 bytes.
    return ((size_t(width) * bitsPerPixel + 31) / 32) * 4;
}

} // namespace

void Apply(RemoteWindowState& window, uint32_t fields, const WINDOW_STATE_ORDER& order)
{
    if (fields & WINDOW_ORDER_FIELD_OWNER)
        window.owner = order.ownerWindowId;
    if (fields & WINDOW_ORDER_FIELD_STYLE) {
        window.style = order.style;
        window.extendedStyle = order.extendedStyle;
    }
    if (fields & WINDOW_ORDER_FIELD_SHOW)
        window.showState = order.showState;
    if (fields & WINDOW_ORDER_FIELD_TITLE)
        window.title = TitleOf(order.titleInfo);
    if (fields & WINDOW_ORDER_FIELD_WND_OFFSET) {
        window.x = order.windowOffsetX;
        window.y = order.windowOffsetY;
    }
    if (fields & WINDOW_ORDER_FIELD_WND_SIZE) {
        window.width = order.windowWidth;
        window.height = order.windowHeight;
    }
    if (fields & WINDOW_ORDER_FIELD_CLIENT_AREA_OFFSET) {
        window.clientX = order.clientOffsetX;
        window.clientY = order.clientOffsetY;
    }
    if (fields & WINDOW_ORDER_FIELD_CLIENT_AREA_SIZE) {
        window.clientWidth = order.clientAreaWidth;
        window.clientHeight = order.clientAreaHeight;
        // The client area is known only once an order has carried its size; an offset alone does
        // not set it.
        window.clientAreaKnown = true;
    }
}

std::optional<QImage> IconImage(const ICON_INFO& icon)
{
    if (icon.width == 0 || icon.height == 0 || icon.width > 256 || icon.height > 256 || icon.bitsColor == nullptr)
        return std::nullopt;
    if (icon.bpp != 8 && icon.bpp != 16 && icon.bpp != 24 && icon.bpp != 32)
        return std::nullopt;
    // The converter checks the colour bits against the size (rows without padding, as it reads them) but
    // reads the mask's padded rows unchecked.
    if (icon.cbBitsColor < size_t(icon.width) * icon.height * (icon.bpp / 8))
        return std::nullopt;
    if (icon.cbBitsMask != 0 && (icon.bitsMask == nullptr || icon.cbBitsMask < RowBytes(icon.width, 1) * icon.height))
        return std::nullopt;
    if (icon.cbColorTable != 0 && icon.colorTable == nullptr)
        return std::nullopt;
    QImage image(static_cast<int>(icon.width), static_cast<int>(icon.height), QImage::Format_ARGB32);
    if (image.isNull() ||
        !freerdp_image_copy_from_icon_data(image.bits(), PIXEL_FORMAT_BGRA32, static_cast<UINT32>(image.bytesPerLine()),
                                           0, 0, static_cast<UINT16>(icon.width), static_cast<UINT16>(icon.height),
                                           icon.bitsColor, static_cast<UINT16>(icon.cbBitsColor), icon.bitsMask,
                                           static_cast<UINT16>(icon.cbBitsMask), icon.colorTable,
                                           static_cast<UINT16>(icon.cbColorTable), icon.bpp))
        return std::nullopt;
    return image;
}

uint32_t IconKey(uint32_t cacheId, uint32_t cacheEntry)
{
    // The cache id fills the high 16 bits and the entry's low 16 bits fill the low half. Example:
    // id 3 and entry 7 give 0x00030007; bits of the id above 16 are shifted out.
    return (cacheId << 16) | (cacheEntry & 0xFFFF);
}

} // namespace RailOrders
