#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Everything one connection is made with, as plain values (UTF-8 texts). The control fills it from its
// properties when Connect is called.
struct SessionSettings
{
    struct Drive
    {
        std::string name;
        std::string path;
    };

    std::string server;
    uint32_t port = 3389;
    std::string user;
    std::string domain;
    std::string password;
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
    std::string startProgram;
    uint32_t keyboardHook = 0;
    uint32_t keyboardLayout = 0;     // 0: the library's guess
    bool remoteApplicationMode = false;
    bool graphicsPipeline = true;
};
