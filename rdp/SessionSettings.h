#pragma once

#include "common/SecretText.h"

#include <cstdint>
#include <string>
#include <vector>

// The one typed description of a remote desktop session: the server, the credentials, the desktop's
// size, the redirections, the mode and the start program, as plain values (UTF-8 texts). Built once
// from a window's request (StartConnection.h) and handed to the control, which applies it to the
// remote desktop library. It holds the password and is therefore moved, never copied.
struct SessionSettings
{
    struct Drive
    {
        std::string name;
        std::string path;
    };

    std::string server;
    uint32_t port = 3389;
    std::string user;                // may name a domain too ("DOMAIN\user" or "user@domain")
    Secret password;
    uint32_t width = 1024;
    uint32_t height = 768;
    uint32_t depth = 32;
    bool nla = true;                 // CredSSP: the credentials are checked before the session starts
    bool compression = true;
    bool bitmapCache = true;
    std::string bitmapCacheFile;     // empty: the cache is not kept between sessions
    uint32_t performanceFlags = 0;
    uint32_t connectionType = 7;     // 7: detected
    bool deviceRedirection = true;   // the device channel, which drives and printers need
    bool clipboard = false;
    bool printers = false;
    bool usbDevices = false;         // plug-and-play devices: every USB device, also those plugged in later
    std::vector<Drive> drives;
    bool dynamicDrives = false;      // drives mounted later
    // Remote sound: played on this computer (the control's default), left at the remote computer, or
    // not played at all; and the microphone, off (the control's default).
    enum class Sound { PlayHere, LeaveThere, Off };
    Sound sound = Sound::PlayHere;
    bool microphone = false;
    std::string startProgram;
    uint32_t keyboardHook = 0;
    bool remoteApplicationMode = false;
    bool graphicsPipeline = true;
    std::string fullScreenTitle;     // the title of a window that shows the whole remote desktop
};
