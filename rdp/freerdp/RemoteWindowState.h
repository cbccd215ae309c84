#pragma once

#include <cstdint>
#include <string>

// What the server has said of one window of a remote program: the fields of its window orders, kept up
// to date as new orders come. Positions are in the session's desktop, which is the local work area.
struct RemoteWindowState
{
    uint32_t id = 0;
    uint32_t owner = 0;          // the window it belongs to (a dialog's or menu's owner), 0 for none
    uint32_t style = 0;          // the server's window style bits
    uint32_t extendedStyle = 0;
    uint32_t showState = 5;      // 0 hidden, 2 minimised, 3 maximised, 5 shown
    std::u16string title;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The client area (without the frame the server draws), when the server told it.
    bool clientAreaKnown = false;
    int32_t clientX = 0;
    int32_t clientY = 0;
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;

    static constexpr uint32_t kPopupStyle = 0x80000000;       // WS_POPUP
    static constexpr uint32_t kCaptionStyle = 0x00C00000;     // WS_CAPTION
    static constexpr uint32_t kToolWindowStyle = 0x00000080;  // extended: WS_EX_TOOLWINDOW
    static constexpr uint32_t kAppWindowStyle = 0x00040000;   // extended: WS_EX_APPWINDOW
    static constexpr uint32_t kDecorationsStyle = 0x40000000; // extended: the client should draw a frame

    bool Visible() const { return showState != 0 && width > 0 && height > 0; }
    // Menus, drop-downs and tooltips: tool windows, and pop-ups without a caption that are not meant
    // as windows of their own. They never take the focus.
    bool IsPopup() const
    {
        if ((extendedStyle & kToolWindowStyle) != 0)
            return true;
        return (style & kPopupStyle) != 0 && (style & kCaptionStyle) != kCaptionStyle &&
               (extendedStyle & kAppWindowStyle) == 0;
    }
    // A window whose picture has no frame of its own gets the local window manager's: a server that
    // draws frames reports a client area smaller than the window; one that draws none, the window's size.
    bool WantsLocalFrame() const
    {
        if (IsPopup())
            return false;
        if ((extendedStyle & kDecorationsStyle) != 0)
            return true;
        bool window = (style & kCaptionStyle) == kCaptionStyle || (extendedStyle & kAppWindowStyle) != 0;
        return window && clientAreaKnown && clientWidth == width && clientHeight == height;
    }
};
