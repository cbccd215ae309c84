#include "rdp/freerdp/RemoteWindowState.h"

#include <gtest/gtest.h>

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

} // namespace
