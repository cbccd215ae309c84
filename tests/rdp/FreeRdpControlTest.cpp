#include "fixtures/QtTestApplication.h"
#include "rdp/Dispids.h"
#include "rdp/StartConnection.h"
#include "rdp/freerdp/ApplySessionSettings.h"
#include "rdp/freerdp/FreeRdpControl.h"
#include "rdp/freerdp/Scancodes.h"

#include <freerdp/settings.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class FreeRdpControlTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    static ConnectionInput Input()
    {
        ConnectionInput in;
        in.user = "CORP\\ann";
        in.password = "p w\"d";
        in.server = "rdp.example:3391";
        in.startProgram = "\"C:\\apps\\notepad.exe\" /a";
        in.deviceFlag = "1";
        in.driveFlag = "0";
        in.printerFlag = "1";
        in.clipboardFlag = "1";
        in.port = 3390;
        in.width = 1280;
        in.height = 800;
        in.depth = 16;
        return in;
    }
};

TEST_F(FreeRdpControlTest, EveryPropertyTheProcedurePutsIsKnownAndReachesTheSession)
{
    FreeRdpControl control;
    // No address: Connect reports the reason later and starts no session.
    ConnectionInput in = Input();
    in.server = "";
    ASSERT_TRUE(StartConnection(control, in, RdpOwner::Embedded));
    ASSERT_TRUE(control.PutProperty(Dispid::Server, std::u16string(u"rdp.example:3391")));

    SessionSettings s = control.SettingsNow();
    EXPECT_EQ(s.server, "rdp.example");
    EXPECT_EQ(s.port, 3391u); // a port on the server text comes before the port setting
    EXPECT_EQ(s.user, "ann");
    EXPECT_EQ(s.domain, "CORP");
    EXPECT_EQ(s.password, "p w\"d");
    EXPECT_EQ(s.width, 1280u);
    EXPECT_EQ(s.height, 800u);
    EXPECT_EQ(s.depth, 16u);
    EXPECT_TRUE(s.nla);
    EXPECT_TRUE(s.compression);
    EXPECT_TRUE(s.bitmapCache);
    EXPECT_EQ(s.performanceFlags, 0x90u);
    EXPECT_EQ(s.connectionType, 5u);
    EXPECT_TRUE(s.clipboard);
    EXPECT_TRUE(s.printers);
    EXPECT_TRUE(s.usbDevices); // the dynamic devices of the embedded window
    EXPECT_TRUE(s.drives.empty());
    EXPECT_EQ(s.keyboardHook, 0u);
    EXPECT_TRUE(s.remoteApplicationMode);
    control.Disconnect();
}

TEST_F(FreeRdpControlTest, ThePortSettingCountsWhenTheServerTextHasNone)
{
    FreeRdpControl control;
    ASSERT_TRUE(control.PutProperty(Dispid::Server, std::u16string(u"10.0.0.5")));
    ASSERT_TRUE(control.AdvancedSettings()->PutProperty(Dispid::RdpPort, int32_t{3390}));
    ASSERT_TRUE(control.PutProperty(Dispid::UserName, std::u16string(u"ann@corp.example")));
    SessionSettings s = control.SettingsNow();
    EXPECT_EQ(s.port, 3390u);
    // A user principal name goes as it is.
    EXPECT_EQ(s.user, "ann@corp.example");
    EXPECT_EQ(s.domain, "");
}

TEST_F(FreeRdpControlTest, UnknownPropertiesAndWrongTypesAreRefused)
{
    FreeRdpControl control;
    EXPECT_FALSE(control.PutProperty(9999, int32_t{1}));
    EXPECT_FALSE(control.PutProperty(Dispid::Server, int32_t{1}));
    EXPECT_FALSE(control.AdvancedSettings()->PutProperty(Dispid::SmartSizing, int32_t{1}));
    EXPECT_TRUE(control.AdvancedSettings()->PutProperty(Dispid::SmartSizing, true));
    EXPECT_EQ(control.GetProperty(Dispid::Connected), RdpValue(int32_t{0}));
}

TEST_F(FreeRdpControlTest, TheDrivesAreTheUsersButTheCloudDiskOnlyWhenAsked)
{
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("orv-drives-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "OrvantaDisk");
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    FreeRdpControl control;
    ConnectionInput in = Input();
    in.driveFlag = "1";
    in.server = "";
    ASSERT_TRUE(StartConnection(control, in, RdpOwner::Client));
    SessionSettings s = control.SettingsNow();
    setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(home);
    ASSERT_FALSE(s.drives.empty());
    EXPECT_EQ(s.drives[0].name, "Home");
    EXPECT_EQ(s.drives[0].path, home.string());
    for (const auto& drive : s.drives)
        EXPECT_NE(drive.path, (home / "OrvantaDisk").string()) << "the cloud disk stays local";
    EXPECT_TRUE(s.dynamicDrives);
    control.Disconnect();
}

TEST(ApplySessionSettingsTest, TheLibrarysSettingsTakeEveryValue)
{
    SessionSettings s;
    s.server = "rdp.example";
    s.port = 3390;
    s.user = "ann";
    s.domain = "CORP";
    s.password = "pw";
    s.width = 1280;
    s.height = 800;
    s.depth = 16;
    s.performanceFlags = 0x90;
    s.connectionType = 5;
    s.clipboard = true;
    s.printers = true;
    s.drives = {{"Home", "/tmp"}};
    s.startProgram = "\"notepad.exe\"";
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
    EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DeviceCount), 1u);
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
}

TEST(ScancodesTest, X11KeyCodesBecomeRdpScancodes)
{
    const std::pair<uint32_t, uint32_t> keys[] = {{38, 0x1E}, {36, 0x1C}, {104, 0x11C}, {113, 0x14B},
                                                  {50, 0x2A}, {108, 0x138}, {9, 0x01}, {0, 0}};
    for (auto [keycode, scancode] : keys)
        EXPECT_EQ(RdpScancodeFromX11Keycode(keycode), scancode) << keycode;
}

} // namespace
