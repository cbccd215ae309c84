#pragma once

#include <cstdint>

struct rdp_input;

// The keyboard and the mouse, sent on the session thread.
namespace SessionInput {

void Key(rdp_input* input, uint32_t scancode, bool down, bool repeat);
void Unicode(rdp_input* input, char16_t unit, bool down);
void Mouse(rdp_input* input, uint16_t flags, int x, int y);
void ExtendedMouse(rdp_input* input, uint16_t flags, int x, int y);
// The window got the focus: the lock keys' states as they are here.
void FocusIn(rdp_input* input, bool capsLock, bool numLock, bool scrollLock);

} // namespace SessionInput
