#pragma once

#include "SessionSettings.h"

#include <freerdp/settings.h>

// Writes the session's values into the library's settings: server and credentials, size and depth,
// security, compression and caches, performance flags and connection type, no automatic reconnection,
// the clipboard, drive, printer and USB channels, the start program and the graphics pipeline.
// False when the library refused a value.
bool ApplySessionSettings(const SessionSettings& session, rdpSettings* settings);
