#pragma once

#include "DisplayScale.h"
#include "rdp/SessionSettings.h"

#include <freerdp/settings.h>

#include <cstdint>

// What the session takes from this computer rather than from its request: the keyboard layout's id (0:
// the library's guess) and the screen's scale factors.
struct LocalMachine
{
    uint32_t keyboardLayout = 0;
    DisplayScale scale;
};

// Writes the session's values into the library's settings, the one place where they meet: server and
// credentials (a domain in the user name split off), size and depth, security, compression and caches,
// performance flags and connection type, no automatic reconnection, the clipboard, drive, printer and
// USB channels, the start program, the keyboard layout, the scale factors and the graphics pipeline.
// False when the library refused a value.
bool ApplySessionSettings(const SessionSettings& session, rdpSettings* settings, const LocalMachine& local = {});

// The sound channels, by what the session asks and whether a sound server (PulseAudio, or PipeWire's
// pulse server) answers here: remote sound plays through it, or, without one, the server is told to send
// none, so that the session works silently. The microphone is recorded through it when asked for.
bool ApplySoundSettings(SessionSettings::Sound sound, bool microphone, rdpSettings* settings, bool soundServer);
