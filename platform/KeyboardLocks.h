#pragma once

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

} // namespace platform
