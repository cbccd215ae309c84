#pragma once

#include <string>
#include <vector>

// The session's settings, as the command line gives them. Texts are in the program's 8-bit character
// set; a flag is on only when it is exactly "1".
struct ClientSettings
{
    std::string user;
    std::string password;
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

// Reads switches of the form key:value (/v, /port, /w, /h, /bpp, /u, /p, /t, /shell, /cliprdr, /args,
// /usb, /printer, /drive) into `settings`: the key compares in any letter case, the value keeps its case,
// blanks and quotes; numbers are read like atoi. Elements without a value or with an unknown key are
// skipped; a later element wins.
void ParseCommandLine(const std::vector<std::string>& elements, ClientSettings& settings);

// A decimal number as atoi reads one: leading blanks, a sign, digits up to the first other character;
// 0 without digits; held at the limits of the 32-bit range.
int Atoi(const std::string& text);
