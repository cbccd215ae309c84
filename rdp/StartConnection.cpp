/*
 * Builds the SessionSettings for either window by walking one table whose rows each hold a
 * function for the stand-alone client and one for the embedded window. Both paths therefore touch
 * the same settings in the same sequence. The first row moves the password out of the caller's
 * request, which is left with a moved-from value. Several rows ignore their input and fix one
 * value for both columns. StartConnection only hands the finished settings to the control.
 */
#include "StartConnection.h"

#include "CMstscax.h"
#include "ServerAddress.h"

#include <cstdlib>
#include <utility>

namespace {

bool On(const std::string& flag)
{
    // Only the exact text "1" is on; "true", "yes" or " 1" stay off.
    return flag == "1";
}

// Every local drive is shared but the one that stands for the cloud disk.
std::vector<SessionSettings::Drive> SharedDrives(const std::vector<platform::LocalDrive>& drives)
{
    // The name must match exactly, backslash and case included. An empty list shares no drive.
    std::vector<SessionSettings::Drive> shared;
    for (const platform::LocalDrive& drive : drives)
        if (drive.name != "X:\\")
            shared.push_back({drive.name, drive.path});
    return shared;
}

// The server text may carry a port, which comes before the port setting.
void SetServer(SessionSettings& s, const std::string& server, int port)
{
    ServerAddress address = SplitServerAddress(server);
    s.server = address.host;
    // "srv:4000" with port 3390 gives 4000; "srv" with 3390 gives 3390; "srv" with 0 or a negative
    // port gives 3389.
    s.port = address.port.value_or(port > 0 ? static_cast<uint32_t>(port) : 3389u);
}

uint32_t Positive(int value, uint32_t fallback)
{
    // Zero and negatives fall back: Positive(-1, 1024) is 1024, and Positive(1920, 1024) is 1920.
    return value > 0 ? static_cast<uint32_t>(value) : fallback;
}

// What a row reads: the client's settings, or the embedded window's request with the drives both have.
struct ClientInput
{
    // Not const, because the password row moves out of it.
    ClientSettings& client;
    const std::vector<platform::LocalDrive>& drives;
};
struct EmbeddedInput
{
    // Its request member is a reference, so moving the password through it empties the caller's
    // RemoteAppRequest.
    EmbeddedRequest request;
    const std::vector<platform::LocalDrive>& drives;
};

// One setting: its name, and how the client and the embedded window set it.
struct SettingRow
{
    // A label only; the loops below never read it.
    const char* name;
    // Each function writes its fields unconditionally. An empty function, as the embedded start
    // program has, leaves the declared default.
    void (*client)(SessionSettings&, ClientInput&);
    void (*embedded)(SessionSettings&, EmbeddedInput&);
};

// The settings, in the order the remote desktop control was given them. Rows for settings this library
// has no counterpart of (background input, smooth scrolling, relative mouse, DirectX, the local parent
// window, the clipboard warning) are left out: they change nothing here.
const SettingRow kSettings[] = {
    {"ClearTextPassword",
     [](SessionSettings& s, ClientInput& in) { s.password = std::move(in.client.password); },
     [](SessionSettings& s, EmbeddedInput& in) { s.password = std::move(in.request.request.passwd); }},
    {"AcceleratorPassthrough and KeyboardHookMode: key combinations act here",
     [](SessionSettings& s, ClientInput&) { s.keyboardHook = 0; },
     [](SessionSettings& s, EmbeddedInput&) { s.keyboardHook = 0; }},
    {"DisableRdpdr: the device channel is on",
     [](SessionSettings& s, ClientInput&) { s.deviceRedirection = true; },
     [](SessionSettings& s, EmbeddedInput&) { s.deviceRedirection = true; }},
    {"RedirectClipboard: the client's flag, always for the embedded window",
     [](SessionSettings& s, ClientInput& in) { s.clipboard = On(in.client.clipboard); },
     [](SessionSettings& s, EmbeddedInput&) { s.clipboard = true; }},
    {"RedirectDevices and RedirectDynamicDevices: the device flag",
     [](SessionSettings& s, ClientInput& in) { s.usbDevices = On(in.client.usb); },
     [](SessionSettings& s, EmbeddedInput& in) { s.usbDevices = On(in.request.request.usb); }},
    {"Compress",
     [](SessionSettings& s, ClientInput&) { s.compression = true; },
     [](SessionSettings& s, EmbeddedInput&) { s.compression = true; }},
    {"BitmapPeristence and BitmapPersistence",
     [](SessionSettings& s, ClientInput&) { s.bitmapCache = true; },
     [](SessionSettings& s, EmbeddedInput&) { s.bitmapCache = true; }},
    {"RedirectPrinters: the printer flag",
     [](SessionSettings& s, ClientInput& in) { s.printers = On(in.client.printer); },
     [](SessionSettings& s, EmbeddedInput& in) { s.printers = On(in.request.request.printer); }},
    {"NetworkConnectionType: a current system says wide area network",
     [](SessionSettings& s, ClientInput&) { s.connectionType = 5; },
     [](SessionSettings& s, EmbeddedInput&) { s.connectionType = 5; }},
    {"PerformanceFlags: font smoothing and enhanced graphics",
     [](SessionSettings& s, ClientInput&) { s.performanceFlags = 0x90; },
     [](SessionSettings& s, EmbeddedInput&) { s.performanceFlags = 0x90; }},
    {"EnableCredSspSupport",
     [](SessionSettings& s, ClientInput&) { s.nla = true; },
     [](SessionSettings& s, EmbeddedInput&) { s.nla = true; }},
    {"FullScreenTitle",
     [](SessionSettings& s, ClientInput&) { s.fullScreenTitle = "Orvanta沙盒"; },
     [](SessionSettings& s, EmbeddedInput&) { s.fullScreenTitle = "Orvanta Client"; }},
    {"Server and RDPPort",
     [](SessionSettings& s, ClientInput& in) { SetServer(s, in.client.server, in.client.port); },
     [](SessionSettings& s, EmbeddedInput& in) { SetServer(s, in.request.request.ip, in.request.request.port); }},
    {"UserName",
     [](SessionSettings& s, ClientInput& in) { s.user = in.client.user; },
     [](SessionSettings& s, EmbeddedInput& in) { s.user = in.request.request.user; }},
    {"DesktopWidth and DesktopHeight: the window's, or the work area's",
     [](SessionSettings& s, ClientInput& in) {
         // The client's size comes from its command line; the embedded size comes from
         // EmbeddedRequest.
         s.width = Positive(in.client.width, 1024);
         s.height = Positive(in.client.height, 768);
     },
     [](SessionSettings& s, EmbeddedInput& in) {
         s.width = Positive(in.request.width, 1024);
         s.height = Positive(in.request.height, 768);
     }},
    {"ColorDepth",
     [](SessionSettings& s, ClientInput& in) { s.depth = Positive(in.client.depth, 32); },
     [](SessionSettings& s, EmbeddedInput& in) {
         // atol reads leading digits: "24" gives 24, "16bit" gives 16, and "" or "abc" give 0 and
         // therefore 32.
         s.depth = Positive(static_cast<int>(std::atol(in.request.request.depth.c_str())), 32);
     }},
    {"RedirectDynamicDrives and the drive collection: the drive flag",
     [](SessionSettings& s, ClientInput& in) {
         s.dynamicDrives = On(in.client.drive);
         // Drives are listed only when the flag is on; otherwise the vector stays empty.
         if (s.dynamicDrives) s.drives = SharedDrives(in.drives);
     },
     [](SessionSettings& s, EmbeddedInput& in) {
         s.dynamicDrives = On(in.request.request.drive);
         if (s.dynamicDrives) s.drives = SharedDrives(in.drives);
     }},
    {"StartProgram: the client's, as it came on the command line",
     [](SessionSettings& s, ClientInput& in) { s.startProgram = in.client.startProgram; },
     [](SessionSettings&, EmbeddedInput&) {}},
    {"RemoteProgramMode",
     [](SessionSettings& s, ClientInput&) { s.remoteApplicationMode = false; },
     [](SessionSettings& s, EmbeddedInput&) { s.remoteApplicationMode = true; }},
};

} // namespace

SessionSettings ClientSessionSettings(ClientSettings& client, const std::vector<platform::LocalDrive>& drives)
{
    // Fields no row writes keep their declared defaults: sound, microphone, graphics pipeline and
    // the bitmap cache file.
    SessionSettings settings;
    ClientInput input{client, drives};
    // No two rows write the same field, so their order does not change the result.
    for (const SettingRow& row : kSettings)
        row.client(settings, input);
    return settings;
}

SessionSettings EmbeddedSessionSettings(EmbeddedRequest embedded, const std::vector<platform::LocalDrive>& drives)
{
    SessionSettings settings;
    // The request is taken by value, but its password still moves out of the caller's object
    // through the reference it holds.
    EmbeddedInput input{embedded, drives};
    for (const SettingRow& row : kSettings)
        row.embedded(settings, input);
    return settings;
}

// Adds nothing to the control's Connect. The settings go by const reference, so the password stays
// in them.
bool StartConnection(CMstscax& control, const SessionSettings& settings)
{
    return control.Connect(settings);
}
