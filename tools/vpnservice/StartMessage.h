#pragma once

#include <string>
#include <string_view>
#include <variant>

// The message a client sends to start the VPN engine: three UTF-16LE texts, each ending in a zero unit
// (the working folder, the engine's options, and the line the engine reads on its standard input, the
// management password and a line feed), and nothing after them.
struct StartMessage
{
    std::string workingFolder; // UTF-8
    std::string options;       // UTF-8
    std::string password;      // without its line feed
};

// The message, or why it is refused: over kMaxServiceStartMessage bytes, an odd length, a field
// without its terminator, bytes after the third field, broken UTF-16, or a password line that is not
// one line of printable characters.
std::variant<StartMessage, std::string> ReadStartMessage(std::string_view bytes);
