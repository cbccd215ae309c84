#pragma once

#include <cstdint>

// The control's disconnect reason for how a session ended, from the library's last error and the
// server's error information. `local`: Disconnect was called; `wasConnected`: the session had been up.
int DisconnectReasonFor(bool local, bool wasConnected, uint32_t lastError, uint32_t errorInfo);
