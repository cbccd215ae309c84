/*
 * Tests how the settings of the command-line client and of the embedded portal window become a
 * SessionSettings, and how StartConnection hands that to a control. RecordingControl records each
 * session it is asked to connect and counts the connects. The Connected helper checks for one
 * successful connect and returns the recorded session. The tests cover the mapping of each field,
 * the moving of the password out of the input, flags that are on only for exactly "1", which
 * drives are shared, a port in the server text winning over the port setting, and a failing
 * connect that is still recorded but reported as false.
 */
#include "fixtures/QtTestApplication.h"
#include "fixtures/RecordingControl.h"
#include "rdp/StartConnection.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Session = RecordingControl::Session;

// The client's values as its command line gives them.
ClientSettings ClientInput()
{
    ClientSettings in;
    in.user = "ann";
    in.password = Secret("p w\"d");
    in.server = "10.0.0.5";
    in.startProgram = "\"C:\\apps\\notepad.exe\"";
    in.usb = "1";
    in.drive = "0";
    in.printer = "1";
    in.clipboard = "1";
    in.port = 3390;
    in.width = 1280;
    in.height = 800;
    in.depth = 24;
    return in;
}

// The portal's "/remoteapp" values.
RemoteAppRequest EmbeddedInput()
{
    RemoteAppRequest r;
    r.ip = "10.0.0.5";
    r.port = 3390;
    r.user = "ann";
    r.passwd = Secret("p w\"d");
    r.app = "C:\\apps\\notepad.exe";
    r.usb = "1";
    r.drive = "0";
    r.printer = "1";
    r.clip = "0";
    r.depth = "24";
    return r;
}

const std::vector<platform::LocalDrive> kDrives = {{"C:\\", "/c"}, {"X:\\", "/x"}, {"x:\\", "/y"}, {"home", "/home/ann"},
                                                  {"X:", "/z"}};

class StartConnectionTest : public testing::Test
{
protected:
    // StartConnection runs with a QApplication in place, created once for the suite rather than
    // once per test.
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    // What the control was asked to connect with.
    Session Connected(const SessionSettings& settings)
    {
        // Each test that uses this helper expects exactly one connect, so back() is the session of
        // that connect.
        EXPECT_TRUE(StartConnection(m_control, settings));
        EXPECT_EQ(m_control.connects, 1);
        return m_control.sessions.back();
    }

    RecordingControl m_control;
};

TEST_F(StartConnectionTest, TheClientConnectsWithEveryValueOfItsColumn)
{
    ClientSettings in = ClientInput();
    Session s = Connected(ClientSessionSettings(in, kDrives));
    EXPECT_EQ(s.password, "p w\"d");
    EXPECT_TRUE(in.password.empty()) << "the password moved into the session";
    EXPECT_EQ(s.keyboardHook, 0u);
    EXPECT_TRUE(s.deviceRedirection);
    EXPECT_TRUE(s.clipboard);
    EXPECT_TRUE(s.usbDevices);
    EXPECT_TRUE(s.compression);
    EXPECT_TRUE(s.bitmapCache);
    EXPECT_TRUE(s.printers);
    EXPECT_EQ(s.connectionType, 5u); // a current system: wide area network
    EXPECT_EQ(s.performanceFlags, 0x90u);
    EXPECT_TRUE(s.nla);
    EXPECT_EQ(s.fullScreenTitle, "Orvanta沙盒");
    EXPECT_EQ(s.server, "10.0.0.5");
    EXPECT_EQ(s.port, 3390u);
    EXPECT_EQ(s.user, "ann");
    EXPECT_EQ(s.width, 1280u);
    EXPECT_EQ(s.height, 800u);
    EXPECT_EQ(s.depth, 24u);
    // ClientInput sets drive to "0", so no drive is listed and dynamic drives stay off.
    EXPECT_TRUE(s.drives.empty());
    EXPECT_FALSE(s.dynamicDrives);
    // The start program keeps the quotes it was given.
    EXPECT_EQ(s.startProgram, "\"C:\\apps\\notepad.exe\"");
    EXPECT_FALSE(s.remoteApplicationMode);
}

TEST_F(StartConnectionTest, TheEmbeddedWindowRedirectsTheClipboardAlwaysAndRunsRemotePrograms)
{
    RemoteAppRequest r = EmbeddedInput();
    Session s = Connected(EmbeddedSessionSettings({r, 1920, 1040}, kDrives));
    EXPECT_EQ(s.password, "p w\"d");
    EXPECT_TRUE(r.passwd.empty()) << "the password moved into the session";
    // EmbeddedInput sets clip to "0", yet the session has the clipboard on.
    EXPECT_TRUE(s.clipboard) << "whatever the portal asked";
    EXPECT_TRUE(s.usbDevices);
    EXPECT_TRUE(s.printers);
    EXPECT_EQ(s.fullScreenTitle, "Orvanta Client");
    EXPECT_EQ(s.server, "10.0.0.5");
    EXPECT_EQ(s.port, 3390u);
    EXPECT_EQ(s.width, 1920u); // the work area's size
    EXPECT_EQ(s.height, 1040u);
    EXPECT_EQ(s.depth, 24u);
    EXPECT_TRUE(s.startProgram.empty()) << "no start program in remote-application mode";
    EXPECT_TRUE(s.remoteApplicationMode);
    EXPECT_EQ(s.connectionType, 5u);
}

struct FlagCase
{
    const char* value;
    bool on;
};

class FlagTest : public StartConnectionTest, public testing::WithParamInterface<FlagCase>
{
};

TEST_P(FlagTest, IsOnOnlyWhenExactlyOne)
{
    ClientSettings in = ClientInput();
    // All four flags get the same text, so each row checks that they are parsed alike; the drive
    // flag shows up as dynamicDrives.
    in.clipboard = in.printer = in.usb = in.drive = GetParam().value;
    Session s = Connected(ClientSessionSettings(in, kDrives));
    bool on = GetParam().on;
    EXPECT_EQ(s.clipboard, on);
    EXPECT_EQ(s.usbDevices, on);
    EXPECT_EQ(s.printers, on);
    EXPECT_EQ(s.dynamicDrives, on);
}

// Only the exact text "1" turns a flag on. "true", a leading zero, an empty text, a trailing blank
// and "0" all leave it off.
INSTANTIATE_TEST_SUITE_P(Cases, FlagTest,
                         testing::Values(FlagCase{"1", true}, FlagCase{"true", false}, FlagCase{"01", false},
                                         FlagCase{"", false}, FlagCase{"1 ", false}, FlagCase{"0", false}));

TEST_F(StartConnectionTest, EveryDriveButTheCloudDiskIsShared)
{
    ClientSettings in = ClientInput();
    in.drive = "1";
    Session s = Connected(ClientSessionSettings(in, kDrives));
    EXPECT_EQ(s.drives, (std::vector<std::string>{"C:\\", "x:\\", "home", "X:"}));
    EXPECT_TRUE(s.dynamicDrives);
    RemoteAppRequest r = EmbeddedInput();
    r.drive = "1";
    // Given the same drive list, the embedded settings share the same drives as the client's.
    EXPECT_EQ(RecordingControl::Recorded(EmbeddedSessionSettings({r, 800, 600}, kDrives)).drives,
              (std::vector<std::string>{"C:\\", "x:\\", "home", "X:"}));
}

TEST_F(StartConnectionTest, TheUsersOwnDrivesAreSharedButTheCloudDiskStaysLocal)
{
    // A temporary HOME that holds a cloud-disk folder lets ClientSessionSettings, called here
    // without a drive list, find the user's drives on the real file system.
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("orv-drives-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "OrvantaDisk");
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    ClientSettings in = ClientInput();
    in.drive = "1";
    SessionSettings s = ClientSessionSettings(in);
    // HOME is restored and the folder removed before any assertion, so a failing check cannot
    // leave the environment changed.
    setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(home);
    ASSERT_FALSE(s.drives.empty());
    EXPECT_EQ(s.drives[0].name, "Home");
    EXPECT_EQ(s.drives[0].path, home.string());
    for (const auto& drive : s.drives)
        EXPECT_NE(drive.path, (home / "OrvantaDisk").string()) << "the cloud disk stays local";
}

TEST_F(StartConnectionTest, APortOnTheServerTextComesBeforeThePortSetting)
{
    struct Case
    {
        const char* server;
        int port;
        const char* host;
        uint32_t expected;
    };
    // A port in the server text wins over the port field, and without one the field is used. A
    // field of 0 falls back to 3389, and a bracketed IPv6 address loses its brackets.
    const Case cases[] = {{"rdp.example:3391", 3390, "rdp.example", 3391}, {"10.0.0.5", 3390, "10.0.0.5", 3390},
                          {"10.0.0.5", 0, "10.0.0.5", 3389}, {"[::1]:3392", 3390, "::1", 3392}};
    for (const Case& c : cases) {
        ClientSettings in = ClientInput();
        in.server = c.server;
        in.port = c.port;
        SessionSettings s = ClientSessionSettings(in, {});
        EXPECT_EQ(s.server, c.host) << c.server;
        EXPECT_EQ(s.port, c.expected) << c.server;
    }
}

TEST_F(StartConnectionTest, AFailingConnectIsReportedAndAnEmptyStartProgramStaysEmpty)
{
    // The connect is made to fail, yet the session is still recorded, so the test can check what
    // was sent.
    m_control.connectFails = true;
    ClientSettings in = ClientInput();
    in.startProgram.clear();
    SessionSettings settings = ClientSessionSettings(in, {});
    EXPECT_FALSE(StartConnection(m_control, settings));
    ASSERT_EQ(m_control.sessions.size(), 1u);
    EXPECT_EQ(m_control.sessions[0].startProgram, "");
}

} // namespace
