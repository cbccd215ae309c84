#include "ApplySessionSettings.h"

#include <freerdp/channels/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <cstdlib>
#include <vector>

namespace {

bool SetText(rdpSettings* settings, FreeRDP_Settings_Keys_String key, const std::string& value)
{
    return freerdp_settings_set_string(settings, key, value.empty() ? nullptr : value.c_str());
}

// Adds one device of the device channel ("drive", "printer", ...), as the command line's /drive would.
bool AddDevice(rdpSettings* settings, std::vector<const char*> parameters)
{
    return freerdp_client_add_device_channel(settings, parameters.size(), parameters.data());
}

// "DOMAIN\user" and "user@domain" name the domain too; a user principal name goes as it is.
bool ApplyUser(const std::string& text, rdpSettings* st)
{
    char* name = nullptr;
    char* domain = nullptr;
    bool split = !text.empty() && freerdp_parse_username(text.c_str(), &name, &domain);
    bool ok = split ? SetText(st, FreeRDP_Username, name != nullptr ? name : "") &&
                          SetText(st, FreeRDP_Domain, domain != nullptr ? domain : "")
                    : SetText(st, FreeRDP_Username, text) && SetText(st, FreeRDP_Domain, "");
    std::free(name);
    std::free(domain);
    return ok;
}

// A dead link is noticed within about five seconds: an idle connection is probed after two seconds
// of silence, once a second, three times; data that stays unacknowledged for five seconds ends it too.
// A slow link still answers its probes and acknowledges within that time. A connection attempt into
// silence gives up after three seconds (its first resent SYN included): meanwhile the reconnect pacing
// probes the server and starts the next attempt as soon as it answers.
bool ApplyLinkWatch(rdpSettings* st)
{
    return freerdp_settings_set_bool(st, FreeRDP_TcpKeepAlive, TRUE) &&
           freerdp_settings_set_uint32(st, FreeRDP_TcpConnectTimeout, 3000) &&
           freerdp_settings_set_uint32(st, FreeRDP_TcpKeepAliveDelay, 2) &&
           freerdp_settings_set_uint32(st, FreeRDP_TcpKeepAliveInterval, 1) &&
           freerdp_settings_set_uint32(st, FreeRDP_TcpKeepAliveRetries, 3) &&
           freerdp_settings_set_uint32(st, FreeRDP_TcpAckTimeout, 5000);
}

bool ApplyConnection(const SessionSettings& s, rdpSettings* st)
{
    return SetText(st, FreeRDP_ServerHostname, s.server) && freerdp_settings_set_uint32(st, FreeRDP_ServerPort, s.port) &&
           ApplyUser(s.user, st) && freerdp_settings_set_string(st, FreeRDP_Password, s.password.c_str()) &&
           freerdp_settings_set_uint32(st, FreeRDP_DesktopWidth, s.width) &&
           freerdp_settings_set_uint32(st, FreeRDP_DesktopHeight, s.height) &&
           freerdp_settings_set_uint32(st, FreeRDP_ColorDepth, s.depth) &&
           freerdp_settings_set_bool(st, FreeRDP_NlaSecurity, s.nla) &&
           // The server's certificate is taken without asking; a window has nobody to ask.
           freerdp_settings_set_bool(st, FreeRDP_IgnoreCertificate, TRUE) &&
           freerdp_settings_set_bool(st, FreeRDP_AutoReconnectionEnabled, FALSE) && ApplyLinkWatch(st);
}

bool ApplyPerformance(const SessionSettings& s, rdpSettings* st)
{
    // The flags are sent as the library rebuilds them from its booleans, so they are split into them.
    if (!freerdp_settings_set_uint32(st, FreeRDP_PerformanceFlags, s.performanceFlags))
        return false;
    freerdp_performance_flags_split(st);
    return freerdp_settings_set_bool(st, FreeRDP_CompressionEnabled, s.compression) &&
           freerdp_settings_set_bool(st, FreeRDP_BitmapCacheEnabled, s.bitmapCache) &&
           freerdp_settings_set_bool(st, FreeRDP_BitmapCacheV3Enabled, s.bitmapCache) &&
           freerdp_settings_set_bool(st, FreeRDP_BitmapCachePersistEnabled, !s.bitmapCacheFile.empty()) &&
           SetText(st, FreeRDP_BitmapCachePersistFile, s.bitmapCacheFile) &&
           freerdp_settings_set_uint32(st, FreeRDP_ConnectionType, s.connectionType) &&
           freerdp_settings_set_bool(st, FreeRDP_SupportGraphicsPipeline, s.graphicsPipeline);
}

bool ApplyRedirection(const SessionSettings& s, rdpSettings* st)
{
    bool ok = freerdp_settings_set_bool(st, FreeRDP_DeviceRedirection, s.deviceRedirection) &&
              freerdp_settings_set_bool(st, FreeRDP_RedirectClipboard, s.clipboard) &&
              // everything both ways, files included
              freerdp_settings_set_uint32(st, FreeRDP_ClipboardFeatureMask,
                                          CLIPRDR_FLAG_LOCAL_TO_REMOTE | CLIPRDR_FLAG_LOCAL_TO_REMOTE_FILES |
                                              CLIPRDR_FLAG_REMOTE_TO_LOCAL | CLIPRDR_FLAG_REMOTE_TO_LOCAL_FILES) &&
              freerdp_settings_set_bool(st, FreeRDP_RedirectPrinters, s.printers && s.deviceRedirection);
    if (!s.deviceRedirection)
        return ok;
    for (const SessionSettings::Drive& drive : s.drives)
        ok = ok && AddDevice(st, {"drive", drive.name.c_str(), drive.path.c_str()});
    if (s.dynamicDrives)
        ok = ok && AddDevice(st, {"drive", "DynamicDrives", "DynamicDrives"});
    if (s.usbDevices) {
        const char* usb[] = {"urbdrc", "auto"};
        ok = ok && freerdp_client_add_dynamic_channel(st, 2, usb);
    }
    return ok;
}

bool ApplyShell(const SessionSettings& s, uint32_t keyboardLayout, rdpSettings* st)
{
    return SetText(st, FreeRDP_AlternateShell, s.startProgram) &&
           freerdp_settings_set_uint32(st, FreeRDP_KeyboardHook, s.keyboardHook) &&
           (keyboardLayout == 0 || freerdp_settings_set_uint32(st, FreeRDP_KeyboardLayout, keyboardLayout)) &&
           freerdp_settings_set_bool(st, FreeRDP_RemoteApplicationMode, s.remoteApplicationMode);
}

bool ApplyScale(const DisplayScale& scale, rdpSettings* st)
{
    return freerdp_settings_set_uint32(st, FreeRDP_DesktopScaleFactor, scale.desktop) &&
           freerdp_settings_set_uint32(st, FreeRDP_DeviceScaleFactor, scale.device);
}

} // namespace

bool ApplySessionSettings(const SessionSettings& session, rdpSettings* settings, const LocalMachine& local)
{
    return settings != nullptr && ApplyConnection(session, settings) && ApplyPerformance(session, settings) &&
           ApplyRedirection(session, settings) && ApplyShell(session, local.keyboardLayout, settings) &&
           ApplyScale(local.scale, settings);
}

bool ApplySoundSettings(SessionSettings::Sound sound, bool microphone, rdpSettings* settings, bool soundServer)
{
    bool playHere = sound == SessionSettings::Sound::PlayHere && soundServer;
    bool ok = freerdp_settings_set_bool(settings, FreeRDP_AudioPlayback, playHere) &&
              freerdp_settings_set_bool(settings, FreeRDP_RemoteConsoleAudio,
                                        sound == SessionSettings::Sound::LeaveThere);
    if (playHere) {
        // Both forms of the channel: a server uses the one it knows.
        const char* playback[] = {"rdpsnd", "sys:pulse"};
        ok = ok && freerdp_client_add_static_channel(settings, 2, playback) &&
             freerdp_client_add_dynamic_channel(settings, 2, playback);
    }
    if (microphone && soundServer) {
        const char* capture[] = {"audin", "sys:pulse"};
        ok = ok && freerdp_client_add_dynamic_channel(settings, 2, capture) &&
             freerdp_settings_set_bool(settings, FreeRDP_AudioCapture, TRUE);
    }
    return ok;
}
