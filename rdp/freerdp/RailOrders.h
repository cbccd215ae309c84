#pragma once

#include "RemoteWindowState.h"

#include <freerdp/window.h>

#include <QImage>

#include <cstdint>
#include <optional>

// What the window orders of a remote program server, as the library hands them over, say: the fields an
// order carries into what is known of a window, and a window's icon into a picture. The library checked
// that each buffer holds the bytes its length names, and nothing else: the rest is checked here.
namespace RailOrders {

// The fields named in `fields` (WINDOW_ORDER_FIELD_*) update `window`.
void Apply(RemoteWindowState& window, uint32_t fields, const WINDOW_STATE_ORDER& order);

// The picture of an icon; none when it is empty, larger than 256 pixels a side, of a depth that is not
// read, or when its colour bits or mask are shorter than its size needs.
std::optional<QImage> IconImage(const ICON_INFO& icon);

// The key an icon is kept under in the server's icon cache.
uint32_t IconKey(uint32_t cacheId, uint32_t cacheEntry);

} // namespace RailOrders
