#include "rdp/freerdp/RailOrders.h"
#include "rdp/freerdp/RemoteWindowState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// How the windows of real servers are shown here: menus never take the focus, and a window whose
// picture has no frame gets one from the local window manager.
TEST(RemoteWindowStateTest, MenusAreNeverFocusedAndFramelessWindowsGetALocalFrame)
{
    struct Case
    {
        const char* what;
        uint32_t style, extendedStyle;
        bool clientIsWindow; // the client area is the whole window
        bool popup, localFrame;
    };
    const Case cases[] = {
        // xrdp: every window is drawn without a frame
        {"xrdp window", 0x00CF0000, 0x00040000, true, false, true},
        {"xrdp dialog", 0x80000000, 0x00040000, true, false, true},
        {"xrdp menu or tooltip", 0x80000000, 0x00000088, true, true, false},
        // Windows: frames drawn by the server, menus as pop-up tool windows
        {"Windows window", 0x14CF0000, 0x00040100, false, false, false},
        {"Windows dialog", 0x94C800C4, 0x00010101, false, false, false},
        {"Windows menu", 0x84800000, 0x00000188, true, true, false},
        {"Windows drop-down", 0x84800000, 0x00000008, true, true, false},
        {"Windows splash screen", 0x94000000, 0x00000000, true, true, false},
        {"a server asking for a frame", 0x14CF0000, 0x40000000, false, false, true},
    };
    for (const Case& c : cases) {
        RemoteWindowState window;
        window.style = c.style;
        window.extendedStyle = c.extendedStyle;
        window.x = 100;
        window.y = 80;
        window.width = 400;
        window.height = 300;
        window.clientAreaKnown = true;
        window.clientX = c.clientIsWindow ? 0 : 108;
        window.clientY = c.clientIsWindow ? 0 : 111;
        window.clientWidth = c.clientIsWindow ? 400 : 384;
        window.clientHeight = c.clientIsWindow ? 300 : 261;
        EXPECT_EQ(window.IsPopup(), c.popup) << c.what;
        EXPECT_EQ(window.WantsLocalFrame(), c.localFrame) << c.what;
    }
}

// A server's icon becomes a picture only when its bits cover its size: the library checked each buffer
// against its own length, not against the icon's size.
TEST(RailOrdersTest, AnIconIsReadOnlyWhenItsBitsCoverItsSize)
{
    struct Case
    {
        const char* what;
        uint32_t bpp, width, height;
        size_t colourBytes, maskBytes, tableBytes;
        bool read;
    };
    const Case cases[] = {
        {"32 bits, 16x16, with its mask", 32, 16, 16, 1024, 64, 0, true},
        {"32 bits without a mask", 32, 16, 16, 1024, 0, 0, true},
        {"8 bits with a palette", 8, 16, 16, 256, 64, 1024, true},
        {"a mask of one byte for 256x256", 32, 256, 256, 262144, 1, 0, false},
        {"a mask one row short", 32, 16, 16, 1024, 60, 0, false},
        {"colour bits one row short", 32, 16, 16, 960, 64, 0, false},
        {"wider than 256", 32, 257, 1, 1028, 4, 0, false},
        {"empty", 32, 0, 0, 0, 0, 0, false},
        {"4 bits", 4, 16, 16, 128, 64, 64, false},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> colour(c.colourBytes, 0x40), mask(c.maskBytes, 0x00), table(c.tableBytes, 0x80);
        ICON_INFO icon{};
        icon.cacheId = 0xFFFF;
        icon.bpp = c.bpp;
        icon.width = c.width;
        icon.height = c.height;
        icon.cbBitsColor = static_cast<UINT32>(colour.size());
        icon.bitsColor = colour.empty() ? nullptr : colour.data();
        icon.cbBitsMask = static_cast<UINT32>(mask.size());
        icon.bitsMask = mask.empty() ? nullptr : mask.data();
        icon.cbColorTable = static_cast<UINT32>(table.size());
        icon.colorTable = table.empty() ? nullptr : table.data();
        std::optional<QImage> image = RailOrders::IconImage(icon);
        EXPECT_EQ(image.has_value(), c.read) << c.what;
        if (image) {
            EXPECT_EQ(image->size(), QSize(static_cast<int>(c.width), static_cast<int>(c.height))) << c.what;
        }
    }
}

} // namespace
