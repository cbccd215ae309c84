#pragma once

#include <cstdint>
#include <string>

class CMstscax;

// Which window drives the control: the stand-alone client's session window shows a whole desktop, the
// main program's embedded window runs remote programs as windows of their own.
enum class RdpOwner
{
    Client,
    Embedded,
};

// What StartConnection reads from its owner. Texts are in the program's 8-bit character set; a flag is
// on only when it is exactly "1".
struct ConnectionInput
{
    std::string user;
    std::string password;
    std::string server;
    std::string startProgram; // the client's only
    std::string deviceFlag;
    std::string driveFlag;
    std::string printerFlag;
    std::string clipboardFlag; // the client's only
    int port = 3389;
    int width = 1024;
    int height = 768;
    int depth = 32;
    uintptr_t ownerWindow = 0;
    int windowsMajorVersion = 10; // the major version of the system the program runs on
};

// Puts every setting into the control, in a fixed order, with the values of its owner's column, and
// calls Connect. False when a put or Connect failed: the rest was skipped. It does not wait for the
// connection; the outcome arrives as the control's events.
bool StartConnection(CMstscax& control, const ConnectionInput& input, RdpOwner owner);
