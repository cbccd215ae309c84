#include "fixtures/QtTestApplication.h"
#include "fixtures/RecordingControl.h"
#include "rdp/StartConnection.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

using Put = RecordingControl::Put;

class StartConnectionTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    // The client's values as its command line gives them.
    static ConnectionInput ClientInput()
    {
        ConnectionInput in;
        in.user = "ann";
        in.password = "p w\"d";
        in.server = "10.0.0.5";
        in.startProgram = "\"C:\\apps\\notepad.exe\"";
        in.deviceFlag = "1";
        in.driveFlag = "0";
        in.printerFlag = "1";
        in.clipboardFlag = "1";
        in.port = 3390;
        in.width = 1280;
        in.height = 800;
        in.depth = 24;
        in.ownerWindow = 77;
        in.windowsMajorVersion = 10;
        return in;
    }

    std::vector<Put> Of(const std::string& object) const
    {
        std::vector<Put> out;
        for (const Put& put : m_control.puts)
            if (put.object == object)
                out.push_back(put);
        return out;
    }

    RecordingControl m_control;
};

TEST_F(StartConnectionTest, TheClientPutsEverySettingInOrderThenConnects)
{
    ASSERT_TRUE(StartConnection(m_control, ClientInput(), RdpOwner::Client));
    std::vector<Put> expected = {
        {"nonscriptable", "RedirectDynamicDevices", true},
        {"nonscriptable", "WarnAboutClipboardRedirection", false},
        {"nonscriptable", "UIParentWindowHandle", uint32_t{77}},
        {"nonscriptable", "RedirectDynamicDrives", false},
        {"advanced", "186", std::u16string(u"p w\"d")},
        {"advanced", "161", int32_t{0}},
        {"advanced", "102", int32_t{1}},
        {"advanced", "174", int32_t{0}},
        {"advanced", "213", true},
        {"advanced", "218", true},
        {"advanced", "121", int32_t{1}},
        {"advanced", "184", true},
        {"advanced", "101", int32_t{1}},
        {"advanced", "122", int32_t{1}},
        {"advanced", "182", int32_t{1}},
        {"advanced", "221", false},
        {"advanced", "234", false},
        {"advanced", "192", true},
        {"advanced", "108", int32_t{3390}},
        {"advanced", "235", uint32_t{5}},
        {"advanced", "206", false},
        {"advanced", "110", int32_t{1}},
        {"advanced", "200", int32_t{144}},
        {"advanced", "17", true},
        {"control", "104", false},
        {"control", "19", std::u16string(u"Orvanta沙盒")},
        {"control", "1", std::u16string(u"10.0.0.5")},
        {"control", "3", std::u16string(u"ann")},
        {"control", "12", int32_t{1280}},
        {"control", "13", int32_t{800}},
        {"control", "100", int32_t{24}},
        {"secured", "KeyboardHookMode", int32_t{0}},
        {"secured", "StartProgram", std::u16string(u"\"C:\\apps\\notepad.exe\"")},
        {"remote", "RemoteProgramMode", false},
        {"control", "Connect", true},
    };
    EXPECT_EQ(m_control.puts, expected);
}

TEST_F(StartConnectionTest, TheEmbeddedWindowRedirectsTheClipboardAlwaysAndDevicesOnlyDynamically)
{
    ConnectionInput in = ClientInput();
    in.clipboardFlag = "0";
    ASSERT_TRUE(StartConnection(m_control, in, RdpOwner::Embedded));
    auto advanced = Of("advanced");
    EXPECT_EQ(advanced[4], (Put{"advanced", "213", true}));
    EXPECT_EQ(advanced[5], (Put{"advanced", "218", false}));
    EXPECT_EQ(Of("nonscriptable")[0], (Put{"nonscriptable", "RedirectDynamicDevices", true}));
    EXPECT_EQ(Of("control")[1], (Put{"control", "19", std::u16string(u"Orvanta Client")}));
    // no start program in remote-application mode
    EXPECT_EQ(Of("secured"), (std::vector<Put>{{"secured", "KeyboardHookMode", int32_t{0}}}));
    EXPECT_EQ(Of("remote"), (std::vector<Put>{{"remote", "RemoteProgramMode", true}}));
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
    ConnectionInput in = ClientInput();
    in.clipboardFlag = in.printerFlag = in.deviceFlag = GetParam().value;
    ASSERT_TRUE(StartConnection(m_control, in, RdpOwner::Client));
    auto advanced = Of("advanced");
    bool on = GetParam().on;
    EXPECT_EQ(advanced[4].value, RdpValue(on));  // clipboard
    EXPECT_EQ(advanced[5].value, RdpValue(on));  // devices
    EXPECT_EQ(advanced[13].value, RdpValue(on)); // printers
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagTest,
                         testing::Values(FlagCase{"1", true}, FlagCase{"true", false}, FlagCase{"01", false},
                                         FlagCase{"", false}, FlagCase{"1 ", false}, FlagCase{"0", false}));

TEST_F(StartConnectionTest, TheConnectionTypeFollowsTheSystemVersion)
{
    for (auto [version, type] : {std::pair{10, 5u}, std::pair{11, 5u}, std::pair{6, 6u}, std::pair{0, 6u}}) {
        RecordingControl control;
        ConnectionInput in = ClientInput();
        in.windowsMajorVersion = version;
        ASSERT_TRUE(StartConnection(control, in, RdpOwner::Client));
        EXPECT_EQ(control.puts[4 + 15], (Put{"advanced", "235", uint32_t{type}})) << version;
    }
}

TEST_F(StartConnectionTest, EveryDriveButTheCloudDiskIsShared)
{
    m_control.SetDrives({u"C:\\", u"X:\\", u"x:\\", u"home", u"X:"});
    ConnectionInput in = ClientInput();
    in.driveFlag = "1";
    ASSERT_TRUE(StartConnection(m_control, in, RdpOwner::Client));
    std::vector<Put> drivePass(m_control.puts.begin() + 3, m_control.puts.begin() + 10);
    EXPECT_EQ(drivePass, (std::vector<Put>{{"nonscriptable", "RedirectDynamicDrives", true},
                                           {"nonscriptable", "DriveCollection", true},
                                           {"drive", "RedirectionState", true},
                                           {"drive", "RedirectionState", false},
                                           {"drive", "RedirectionState", true},
                                           {"drive", "RedirectionState", true},
                                           {"drive", "RedirectionState", true}}));
}

TEST_F(StartConnectionTest, ACollectionThatCannotCountOrIsMissingIsSkipped)
{
    ConnectionInput in = ClientInput();
    in.driveFlag = "1";
    m_control.SetDrives({u"C:\\", u"D:\\"}, false);
    ASSERT_TRUE(StartConnection(m_control, in, RdpOwner::Client));
    RecordingControl withoutCollection;
    ASSERT_TRUE(StartConnection(withoutCollection, in, RdpOwner::Client));
    for (const RecordingControl* control : {&m_control, &withoutCollection}) {
        EXPECT_EQ(std::count_if(control->puts.begin(), control->puts.end(), [](const Put& p) { return p.object == "drive"; }), 0);
        EXPECT_EQ(control->puts.back().what, "Connect");
    }
}

TEST_F(StartConnectionTest, AFailingPutStopsTheProcedureBeforeConnect)
{
    m_control.FailPut("advanced", 192);
    EXPECT_FALSE(StartConnection(m_control, ClientInput(), RdpOwner::Client));
    EXPECT_EQ(m_control.puts.back(), (Put{"advanced", "192", true}));
    EXPECT_EQ(m_control.connects, 0);

    RecordingControl control;
    control.FailPut("control", 1);
    EXPECT_FALSE(StartConnection(control, ClientInput(), RdpOwner::Client));
    EXPECT_EQ(control.puts.back().what, "1");
    EXPECT_EQ(control.connects, 0);
}

TEST_F(StartConnectionTest, MissingObjectsAreSkippedButMissingAdvancedSettingsFail)
{
    m_control.hasNonScriptable = m_control.hasSecured = m_control.hasRemote = false;
    ConnectionInput in = ClientInput();
    in.startProgram.clear();
    ASSERT_TRUE(StartConnection(m_control, in, RdpOwner::Client));
    EXPECT_EQ(m_control.puts.front().object, "advanced");
    EXPECT_EQ(m_control.connects, 1);

    RecordingControl control;
    control.hasAdvanced = false;
    EXPECT_FALSE(StartConnection(control, ClientInput(), RdpOwner::Client));
    EXPECT_EQ(control.connects, 0);

    RecordingControl failing;
    failing.connectFails = true;
    EXPECT_FALSE(StartConnection(failing, ClientInput(), RdpOwner::Client));
}

TEST_F(StartConnectionTest, AnEmptyStartProgramLeavesItUntouched)
{
    ConnectionInput in = ClientInput();
    in.startProgram.clear();
    ASSERT_TRUE(StartConnection(m_control, in, RdpOwner::Client));
    EXPECT_EQ(Of("secured"), (std::vector<Put>{{"secured", "KeyboardHookMode", int32_t{0}}}));
}

} // namespace
