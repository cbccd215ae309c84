#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Which lock keys of the local keyboard are on.
struct LockKeys
{
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// The lock keys as they are now; all off when the keyboard cannot be asked.
LockKeys CurrentLockKeys();

// The key codes of the modifier keys held down now (Shift, Control, Alt, the logo keys, AltGr); none
// when the keyboard cannot be asked.
std::vector<uint32_t> HeldModifierKeys();

// The keyboard layout in use now, as one text that changes whenever the layout does (the keyboard map's
// names and the active group); empty when the keyboard cannot be asked.
std::string ActiveKeyboardLayout();

} // namespace platform
