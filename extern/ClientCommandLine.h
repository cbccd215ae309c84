#pragma once

#include "common/RequestRecords.h"

#include <string>

// The command lines the library builds for the remote desktop client.
namespace ClientCommandLine {

// Width and height from "WxH" (lower-case x only; each read like atoi); 0 and 0 otherwise.
void ParseSize(const char* size, int& width, int& height);

// " /u:user /v:ip /t:"title" /w:W /h:H /port:P /bpp:D" and the optional parts. User and server arrive
// whole: with a blank or a quote they are quoted and escaped. The password never stands on a command
// line, which every user of the machine can read: the client gets it through an inherited pipe
// (common/ClientSecrets.h).
std::string OpenAppArguments(const OpenAppRequest& request, const std::string& title);

// The RemoteApp variant, which nothing starts; without the password as well. Null pointers are allowed
// where the client has a default (app, depth, clip, drive, printer, usb).
std::string RemoteAppArguments(const char* ip, const char* user, const char* app,
                               const char* depth, const char* clip, const char* drive, const char* printer,
                               const char* usb);

} // namespace ClientCommandLine
