#include "platform/PointerButtons.h"

#include <X11/Xlib.h>

#include <mutex>

namespace platform {

bool PointerButtonHeld()
{
    static std::mutex lock;
    static Display* display = nullptr;
    static bool opened = false;
    std::scoped_lock guard(lock);
    if (!opened) {
        display = XOpenDisplay(nullptr);
        opened = true;
    }
    if (display == nullptr)
        return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

} // namespace platform
