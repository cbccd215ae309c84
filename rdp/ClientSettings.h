#pragma once

#include "common/SecretText.h"

#include <string>

// The stand-alone client's session as its command line (and the pipe it inherits) gives it. Texts in
// UTF-8; a flag is on only when it is exactly "1".
struct ClientSettings
{
    std::string user;
    Secret password;
    std::string server;
    std::string startProgram;
    std::string arguments; // kept, not used by the session
    std::string usb;
    std::string printer;
    std::string clipboard;
    std::string title = "Orvanta Rdp";
    std::string drive;
    int port = 3389;
    int width = 1024;
    int height = 768;
    int depth = 32;
};
