#include "Scancodes.h"

#include <winpr/input.h>

uint32_t RdpScancodeFromX11Keycode(uint32_t keycode)
{
    // X11 key codes are the kernel's evdev codes plus 8.
    if (keycode < 8)
        return 0;
    DWORD virtualKey = GetVirtualKeyCodeFromKeycode(keycode - 8, WINPR_KEYCODE_TYPE_EVDEV);
    return GetVirtualScanCodeFromVirtualKeyCode(virtualKey, WINPR_KBD_TYPE_IBM_ENHANCED);
}
