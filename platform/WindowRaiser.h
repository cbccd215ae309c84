#pragma once

#include <string>

namespace platform {

// Brings the first top-level window whose class equals `windowClass` (ignoring letter case) and whose
// title equals `title` exactly to the front and gives it the focus, the way the window manager expects
// a pager to ask. False when there is no display or no such window.
bool RaiseWindow(const std::string& windowClass, const std::string& title);

// The window of another program that is in front (the topmost shown window in the window manager's
// stacking order whose process is not this one), or 0 when there is none or no display.
unsigned long ForeignWindowInFront();

// The window that has the focus (the window manager's active window), or 0.
unsigned long ActiveWindow();

// Brings the window to the front and gives it the focus, as RaiseWindow does; false without a display.
bool ActivateWindow(unsigned long window);

} // namespace platform
