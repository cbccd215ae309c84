#pragma once

#include <cstdint>

// The remote desktop scancode (low byte, plus 0x100 for an extended key) of an X11 key code as the
// local keyboard sends it; 0 for a key that has none. Needs no connection to the X server.
uint32_t RdpScancodeFromX11Keycode(uint32_t keycode);
