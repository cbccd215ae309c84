/*
 * Thin wrappers that send keyboard, mouse and focus events through the library's input calls.
 * Mouse coordinates are clamped to the protocol's 16-bit range, and key and lock states are turned
 * into the protocol's flag words.
 */
#include "SessionInput.h"

#include <freerdp/input.h>

#include <algorithm>

namespace SessionInput {
namespace {

UINT16 Coordinate(int value)
{
    // Clamps to 0..65535: -5 becomes 0, and 70000 becomes 65535.
    return static_cast<UINT16>(std::clamp(value, 0, 0xFFFF));
}

} // namespace

void Key(rdpInput* input, uint32_t scancode, bool down, bool repeat)
{
    freerdp_input_send_keyboard_event_ex(input, down, repeat, scancode);
}

void Unicode(rdpInput* input, char16_t unit, bool down)
{
    // A press sends no flags; a release sends the release flag.
    freerdp_input_send_unicode_keyboard_event(input, down ? 0 : KBD_FLAGS_RELEASE, unit);
}

void Mouse(rdpInput* input, uint16_t flags, int x, int y)
{
    freerdp_input_send_mouse_event(input, flags, Coordinate(x), Coordinate(y));
}

void ExtendedMouse(rdpInput* input, uint16_t flags, int x, int y)
{
    freerdp_input_send_extended_mouse_event(input, flags, Coordinate(x), Coordinate(y));
}

void FocusIn(rdpInput* input, bool capsLock, bool numLock, bool scrollLock)
{
    // Each lock key that is on adds its sync bit, so all off sends 0.
    UINT16 toggles = (scrollLock ? KBD_SYNC_SCROLL_LOCK : 0) | (numLock ? KBD_SYNC_NUM_LOCK : 0) |
                     (capsLock ? KBD_SYNC_CAPS_LOCK : 0);
    freerdp_input_send_focus_in_event(input, toggles);
}

} // namespace SessionInput
