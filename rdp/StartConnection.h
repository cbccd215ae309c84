#pragma once

#include "ClientSettings.h"
#include "SessionSettings.h"
#include "common/RequestRecords.h"
#include "platform/LocalDrives.h"

#include <vector>

class CMstscax;

// What the embedded window asks for: the portal's request, and the size of the session's desktop (the
// screen's work area, where the remote windows will stand).
struct EmbeddedRequest
{
    RemoteAppRequest& request;
    int width = 1024;
    int height = 768;
};

// The session each window connects with, from its request, by one table of settings with a column for
// the stand-alone client and one for the main program's embedded window. The request's password moves
// into the settings. `drives` are the local drives the session may see when the request shares drives
// (every one but the cloud disk "X:\").
SessionSettings ClientSessionSettings(ClientSettings& client,
                                      const std::vector<platform::LocalDrive>& drives = platform::LocalDrives());
SessionSettings EmbeddedSessionSettings(EmbeddedRequest embedded,
                                        const std::vector<platform::LocalDrive>& drives = platform::LocalDrives());

// Starts connecting with the settings; false when the call itself failed. The outcome arrives as the
// control's events.
bool StartConnection(CMstscax& control, const SessionSettings& settings);
