#pragma once

namespace platform {

// Whether a button of the local pointer is held now, asked of the display server itself: while the
// window manager moves a window it has the pointer, and the program sees no button events.
bool PointerButtonHeld();

} // namespace platform
