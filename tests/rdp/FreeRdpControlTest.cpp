/*
 * Checks the FreeRDP-based control and the helpers that turn a SessionSettings into FreeRDP's
 * rdpSettings. A control asked to connect with no server reports the failure later through its
 * OnDisconnected signal rather than through Connect's result, and then has no session to start
 * programs in. ApplySessionSettings and ApplySoundSettings are each run on a freshly created
 * settings object, which is then read back key by key. ScaleForDensity and
 * RdpScancodeFromX11Keycode are checked against tables of inputs and expected outputs.
 */
#include "fixtures/QtTestApplication.h"
#include "rdp/StartConnection.h"
#include "rdp/freerdp/ApplySessionSettings.h"
#include "rdp/freerdp/FreeRdpControl.h"
#include "rdp/freerdp/Scancodes.h"

#include <freerdp/addin.h>
#include <freerdp/settings.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(FreeRdpControlTest, AServerThatIsNoAddressIsReportedAsAnEventWithoutASession)
{
    // An application object has to exist before the control is built, and the disconnect arrives
    // through the Qt event queue that the loop below drains.
    EnsureQtApplication<QApplication>();
    FreeRdpControl control;
    // The wait below runs while reason is negative, and -1 is the value that afterwards shows no
    // signal ever came.
    int reason = -1;
    QObject::connect(&control, &CMstscax::OnDisconnected, [&](int r) { reason = r; });
    SessionSettings settings;
    settings.server = "";
    // An empty server still makes Connect return true: the failure has to come as a later
    // disconnect event, and Connected() reports 0 meanwhile.
    ASSERT_TRUE(control.Connect(settings));
    EXPECT_EQ(control.Connected(), 0);
    // Up to 100 rounds of at most 10 ms each, about a second in all, give the queued disconnect
    // signal time to be delivered.
    for (int i = 0; i < 100 && reason < 0; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_NE(reason, -1) << "no disconnect event";
    // With no session, a request to start a remote program returns false.
    EXPECT_FALSE(control.ServerStartProgram(u"notepad.exe", u"", u"", false, u"", false));
}

TEST(ApplySessionSettingsTest, TheLibrarysSettingsTakeEveryValue)
{
    SessionSettings s;
    s.server = "rdp.example";
    s.port = 3390;
    // The backslash form is split: the part before it goes to Domain and the rest to Username, as
    // the checks below show.
    s.user = "CORP\\ann";
    s.password = Secret("pw");
    s.width = 1280;
    s.height = 800;
    s.depth = 16;
    // The checks below read two effects of this value: font smoothing turned on and wallpaper not
    // disabled.
    s.performanceFlags = 0x90;
    s.connectionType = 5;
    s.clipboard = true;
    s.printers = true;
    s.drives = {{"Home", "/tmp"}};
    s.startProgram = "\"notepad.exe\"";
    // Each case fills its own newly created settings object and frees it afterwards, so values
    // from one case cannot carry into the next.
    rdpSettings* settings = freerdp_settings_new(0);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(ApplySessionSettings(s, settings));
    EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_ServerHostname), "rdp.example");
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_ServerPort), 3390u);
    EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_Username), "ann");
    EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_Domain), "CORP");
    EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_Password), "pw");
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth), 1280u);
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_ColorDepth), 16u);
    // NLA, certificate ignoring, compression, bitmap cache and the graphics pipeline are on, and
    // auto-reconnect is off, although this SessionSettings names none of them; they come from its
    // defaults or from ApplySessionSettings itself.
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_NlaSecurity));
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_IgnoreCertificate));
    EXPECT_FALSE(freerdp_settings_get_bool(settings, FreeRDP_AutoReconnectionEnabled));
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_CompressionEnabled));
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_BitmapCacheEnabled));
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_AllowFontSmoothing)); // 0x80 of the flags
    EXPECT_FALSE(freerdp_settings_get_bool(settings, FreeRDP_DisableWallpaper));
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_ConnectionType), 5u);
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_RedirectClipboard));
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_RedirectPrinters));
    // The single drive pair gives a device count of 1 even though printers are redirected too.
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DeviceCount), 1u);
    // The start program keeps its quotes when it becomes the alternate shell.
    EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_AlternateShell), "\"notepad.exe\"");
    EXPECT_TRUE(freerdp_settings_get_bool(settings, FreeRDP_SupportGraphicsPipeline));
    freerdp_settings_free(settings);

    // Off means off: the library's own defaults do not stay.
    SessionSettings off;
    off.clipboard = false;
    off.nla = false;
    rdpSettings* second = freerdp_settings_new(0);
    ASSERT_TRUE(ApplySessionSettings(off, second));
    EXPECT_FALSE(freerdp_settings_get_bool(second, FreeRDP_RedirectClipboard));
    EXPECT_FALSE(freerdp_settings_get_bool(second, FreeRDP_NlaSecurity));
    freerdp_settings_free(second);

    // A user principal name goes as it is.
    SessionSettings principal;
    principal.user = "ann@corp.example";
    rdpSettings* third = freerdp_settings_new(0);
    ASSERT_TRUE(ApplySessionSettings(principal, third));
    EXPECT_STREQ(freerdp_settings_get_string(third, FreeRDP_Username), "ann@corp.example");
    // Without a backslash there is no domain to split off, so Domain is never set and reads back
    // as null.
    EXPECT_EQ(freerdp_settings_get_string(third, FreeRDP_Domain), nullptr);
    freerdp_settings_free(third);
}

// The scale factors follow the screen's density, so that text stays readable on a dense screen; the
// device's factor takes the protocol's steps.
TEST(DisplayScaleTest, FollowsTheScreensDensity)
{
    // Desktop factor, from the rows: dpi over 96 as a percentage, at least 100 and at most 500, so
    // 144 gives 150, while 72, 0 and -5 give 100 and 1000 gives 500. Device factor takes only 100,
    // 140 or 180: 120 and 144 give 140, and 192 and above give 180.
    const struct
    {
        double dotsPerInch;
        uint32_t desktop;
        uint32_t device;
    } rows[] = {{96, 100, 100}, {0, 100, 100}, {-5, 100, 100}, {72, 100, 100}, {120, 125, 140},
                {144, 150, 140}, {192, 200, 180}, {288, 300, 180}, {1000, 500, 180}};
    for (const auto& row : rows) {
        DisplayScale scale = ScaleForDensity(row.dotsPerInch);
        EXPECT_EQ(scale.desktop, row.desktop) << row.dotsPerInch;
        EXPECT_EQ(scale.device, row.device) << row.dotsPerInch;
    }
    LocalMachine dense;
    dense.scale = ScaleForDensity(192);
    rdpSettings* settings = freerdp_settings_new(0);
    // The three-argument form takes the local machine's scale; default session settings with the
    // 192 dpi scale must end up as 200 and 180 in the library's scale keys.
    ASSERT_TRUE(ApplySessionSettings(SessionSettings{}, settings, dense));
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DesktopScaleFactor), 200u);
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DeviceScaleFactor), 180u);
    freerdp_settings_free(settings);
}

// What the server is told about sound, and the channels loaded for it, by what the session asks and
// whether a sound server answers here.
TEST(ApplySoundSettingsTest, SoundPlaysHereOnlyThroughASoundServer)
{
    using Sound = SessionSettings::Sound;
    // Without a sound server nothing is loaded, even for PlayHere with a microphone; LeaveThere
    // only sets RemoteConsoleAudio, and Off sets nothing.
    struct Row
    {
        Sound sound;
        bool microphone;
        bool server;
        bool playback;      // the server sends its sound
        bool leftThere;     // the server plays it itself
        bool pulseChannel;  // the sound channels, through the sound server
        bool captureChannel;
    };
    const Row rows[] = {
        {Sound::PlayHere, false, true, true, false, true, false},
        {Sound::PlayHere, false, false, false, false, false, false},
        {Sound::LeaveThere, false, true, false, true, false, false},
        {Sound::Off, false, true, false, false, false, false},
        {Sound::PlayHere, true, true, true, false, true, true},
        {Sound::PlayHere, true, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        // The rows share one loop, so the trace labels any failure with that row's inputs.
        SCOPED_TRACE(testing::Message() << "sound " << int(row.sound) << " microphone " << row.microphone
                                        << " server " << row.server);
        rdpSettings* settings = freerdp_settings_new(0);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(ApplySoundSettings(row.sound, row.microphone, settings, row.server));
        EXPECT_EQ(freerdp_settings_get_bool(settings, FreeRDP_AudioPlayback), row.playback);
        EXPECT_EQ(freerdp_settings_get_bool(settings, FreeRDP_RemoteConsoleAudio), row.leftThere);
        // rdpsnd must be in both the static and the dynamic channel collections or in neither, and
        // each entry must have exactly two arguments with sys:pulse as the second.
        for (ADDIN_ARGV* channel : {freerdp_static_channel_collection_find(settings, "rdpsnd"),
                                    freerdp_dynamic_channel_collection_find(settings, "rdpsnd")}) {
            ASSERT_EQ(channel != nullptr, row.pulseChannel);
            if (channel != nullptr) {
                ASSERT_EQ(channel->argc, 2);
                EXPECT_STREQ(channel->argv[1], "sys:pulse");
            }
        }
        // The audin channel and the AudioCapture flag go together, only in rows that have both a
        // microphone and a sound server.
        EXPECT_EQ(freerdp_dynamic_channel_collection_find(settings, "audin") != nullptr, row.captureChannel);
        EXPECT_EQ(freerdp_settings_get_bool(settings, FreeRDP_AudioCapture), row.captureChannel);
        freerdp_settings_free(settings);
    }
}

TEST(ScancodesTest, X11KeyCodesBecomeRdpScancodes)
{
    // Each pair maps an X11 keycode to the expected RDP scancode, and keycode 0 must give 0.
    const std::pair<uint32_t, uint32_t> keys[] = {{38, 0x1E}, {36, 0x1C}, {104, 0x11C}, {113, 0x14B},
                                                  {50, 0x2A}, {108, 0x138}, {9, 0x01}, {0, 0}};
    for (auto [keycode, scancode] : keys)
        EXPECT_EQ(RdpScancodeFromX11Keycode(keycode), scancode) << keycode;
}

} // namespace
