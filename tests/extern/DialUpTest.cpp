#include "OrvExtern.h"
#include "fixtures/NetworkManagerStandIn.h"
#include "fixtures/StandInLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The host's side of the library: the results it was told, from whatever thread told them.
class DialingHost : public OrvExtern
{
public:
    // OnVpnResult may be called from a library thread, hence the mutex.
    void OnVpnResult(int result) override
    {
        std::scoped_lock guard(m_mutex);
        m_results.push_back(result);
    }
    // Returns a copy, so the test compares results without holding the lock while more may arrive.
    std::vector<int> Results()
    {
        std::scoped_lock guard(m_mutex);
        return m_results;
    }
    using OrvExtern::SetVpnGateWay;

private:
    std::mutex m_mutex;
    std::vector<int> m_results;
};

template <typename Condition> bool WaitUntil(Condition condition)
{
    // Polls up to 1000 × 10 ms = 10 s and returns false if the condition never held.
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

constexpr const char* kEntry = "Orvanta VPN";

// The library against a NetworkManager stand-in whose dialled connections wait for the test to move
// them on.
class DialUpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nm.ready()) << m_nm.Log();
        m_nm.SetEnvironment();
        // "hold-activation" makes every dialled connection stay activating until the test sends
        // set-state.
        ASSERT_TRUE(m_nm.Control({"hold-activation"})) << m_nm.Log();
        m_log = fs::temp_directory_path() / ("orv-dialup-" + std::to_string(getpid()));
        // The per-process log folder is emptied first, so script starts from earlier runs are not
        // counted.
        fs::remove_all(m_log);
        fs::create_directories(m_log);
        setenv("ORVANTA_FIXTURE_LOG", m_log.c_str(), 1);
    }
    void TearDown() override
    {
        // Hangs up whatever a test left active before the log folder goes.
        m_host.CloseVPN();
        fs::remove_all(m_log);
    }

    std::string Settings() { return m_nm.Control({"settings", kEntry}).value_or(""); }
    // A failed read gives "?" rather than "", so it can never pass a check that expects no active
    // connection.
    std::string ActiveIds() { return m_nm.Control({"active"}).value_or("?"); }
    bool SetState(int state) { return m_nm.Control({"set-state", std::to_string(state)}).has_value(); }
    bool Dial(const char* mask = nullptr, const char* gateway = nullptr, const char* mode = nullptr)
    {
        // The password holds a blank, quotes and a backslash to test how it is escaped into the
        // settings.
        return m_host.CreateVPN("vpn.example.com", "ann", "pw \"1\" \\ x", mask, gateway, mode);
    }
    bool ResultsAre(const std::vector<int>& results)
    {
        return WaitUntil([&] { return m_host.Results() == results; });
    }

    NetworkManagerStandIn m_nm;
    DialingHost m_host;
    fs::path m_log;
};

struct ModeCase
{
    const char* mode;
    bool allTraffic;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "mask mode \"" << c.mode << "\"";
}

class DialUpEntryTest : public DialUpTest, public testing::WithParamInterface<ModeCase>
{
};

TEST_P(DialUpEntryTest, IsAnL2tpConnectionOfThisUserWithTheRouteOfItsMaskMode)
{
    ASSERT_TRUE(Dial("10.20.0.0", "10.20.0.1", GetParam().mode)) << m_nm.Log();
    std::string settings = Settings();
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    for (std::string expected :
         {std::string(R"("id": "Orvanta VPN")"), std::string(R"("type": "vpn")"),
          std::string(R"("autoconnect": false)"),
          R"("permissions": ["user:)" + std::string(me->pw_name) + R"(:"])",
          std::string(R"("service-type": "org.freedesktop.NetworkManager.l2tp")"),
          std::string(R"("gateway": "vpn.example.com")"), std::string(R"("user": "ann")"),
          std::string(R"("password-flags": "0")"), std::string(R"("refuse-pap": "yes")"),
          std::string(R"("refuse-eap": "yes")"), std::string(R"("ipv6": {"method": "ignore"})"),
          std::string(R"("secrets": {"password": "pw \"1\" \\ x"})"),
          std::string(R"("never-default": )") + (GetParam().allTraffic ? "false" : "true")})
        EXPECT_NE(settings.find(expected), std::string::npos) << expected << " not in " << settings;
    // The secret is the service's: it is not among the connection's settings.
    EXPECT_EQ(settings.find("pw \\\"1\\\""), settings.rfind("pw \\\"1\\\"")) << settings;
}

// never-default is false only for a mode of exactly "1"; "01", " 1" and "" all count as other
// modes.
INSTANTIATE_TEST_SUITE_P(MaskModes, DialUpEntryTest,
                         testing::Values(ModeCase{"1", true}, ModeCase{"01", false}, ModeCase{" 1", false},
                                         ModeCase{"", false}));

TEST_F(DialUpTest, ADialUpdatesTheEntryOfThatNameInsteadOfAddingOne)
{
    // The second CreateVPN uses the same connection name, so it rewrites gateway and password and
    // the count stays 1.
    ASSERT_TRUE(Dial());
    ASSERT_TRUE(m_host.CreateVPN("other.example.com", "bob", "secret", nullptr, nullptr, nullptr));
    EXPECT_EQ(m_nm.Control({"count", kEntry}), "1\n");
    EXPECT_NE(Settings().find(R"("gateway": "other.example.com")"), std::string::npos) << Settings();
    EXPECT_NE(Settings().find(R"("password": "secret")"), std::string::npos) << Settings();
}

TEST_F(DialUpTest, NullTextsKeepTheStoredOnesAndAMissingCredentialChangesNothing)
{
    ASSERT_TRUE(Dial("10.20.0.0", "10.20.0.1", "1"));
    ASSERT_TRUE(Dial());
    int length = 0;
    EXPECT_STREQ(m_host.GetVpnMaskAddr(length), "10.20.0.0");
    EXPECT_EQ(length, 9);
    EXPECT_STREQ(m_host.GetVpnMaskMode(length), "1");
    EXPECT_STREQ(m_host.GetVpnGateWay(length), "10.20.0.1");
    EXPECT_EQ(length, 9);

    // A null host, user or password makes CreateVPN fail and leaves the stored texts and the entry
    // as they were.
    EXPECT_FALSE(m_host.CreateVPN(nullptr, "ann", "pw", "1.0.0.0", "1.0.0.1", "0"));
    EXPECT_FALSE(m_host.CreateVPN("vpn.example.com", nullptr, "pw", "1.0.0.0", "1.0.0.1", "0"));
    EXPECT_FALSE(m_host.CreateVPN("vpn.example.com", "ann", nullptr, "1.0.0.0", "1.0.0.1", "0"));
    EXPECT_STREQ(m_host.GetVpnMaskAddr(length), "10.20.0.0");
    EXPECT_STREQ(m_host.GetVpnMaskMode(length), "1");
    EXPECT_STREQ(m_host.GetVpnGateWay(length), "10.20.0.1");
    EXPECT_NE(Settings().find(R"("user": "ann")"), std::string::npos);
}

TEST_F(DialUpTest, ADialThatCannotStartDeletesTheEntry)
{
    // When activation is refused, the new entry is deleted again and no result is reported.
    ASSERT_TRUE(m_nm.Control({"refuse-activation"}));
    EXPECT_FALSE(Dial());
    EXPECT_EQ(m_nm.Control({"count", kEntry}), "0\n");
    EXPECT_EQ(m_host.GetVpnStatus(), 0);
    EXPECT_EQ(m_host.Results(), std::vector<int>{});
}

TEST_F(DialUpTest, TheStatusIs0WhileActivatingAnd1OnceActivated)
{
    EXPECT_EQ(m_host.GetVpnStatus(), 0);
    ASSERT_TRUE(Dial());
    ASSERT_EQ(ActiveIds(), "Orvanta VPN\n");
    EXPECT_EQ(m_host.GetVpnStatus(), 0);
    ASSERT_TRUE(SetState(2));
    ASSERT_TRUE(ResultsAre({1})) << testing::PrintToString(m_host.Results());
    EXPECT_EQ(m_host.GetVpnStatus(), 1);
}

TEST_F(DialUpTest, AFailedActivationHangsUpAndReports0)
{
    ASSERT_TRUE(Dial());
    // State 4 brings result 0 and a hang-up, so no active connection remains.
    ASSERT_TRUE(SetState(4));
    ASSERT_TRUE(ResultsAre({0})) << testing::PrintToString(m_host.Results());
    EXPECT_EQ(m_host.GetVpnStatus(), 0);
    EXPECT_EQ(ActiveIds(), "");
}

TEST_F(DialUpTest, AConnectionThatDropsLaterReports0)
{
    ASSERT_TRUE(Dial());
    ASSERT_TRUE(SetState(2));
    ASSERT_TRUE(ResultsAre({1}));
    ASSERT_TRUE(SetState(4));
    ASSERT_TRUE(ResultsAre({1, 0})) << testing::PrintToString(m_host.Results());
    EXPECT_EQ(m_host.GetVpnStatus(), 0);
}

TEST_F(DialUpTest, TheHandleIsFoundByTheExactName)
{
    // The match is exact and case-sensitive; lower case, a trailing blank and null all give "".
    EXPECT_EQ(m_host.GetVpnHandle(kEntry), "");
    ASSERT_TRUE(Dial());
    EXPECT_NE(m_host.GetVpnHandle(kEntry), "");
    EXPECT_EQ(m_host.GetVpnHandle("orvanta vpn"), "");
    EXPECT_EQ(m_host.GetVpnHandle("Orvanta VPN "), "");
    EXPECT_EQ(m_host.GetVpnHandle(nullptr), "");
}

TEST_F(DialUpTest, TheAdapterAddressIsThatOfTheDeviceTheConnectionTook)
{
    // Before the dial the list is empty with length 0. After it, the list holds the address of the
    // device the connection took, length 8. After CloseVPN it is empty again.
    ASSERT_TRUE(m_nm.Control({"add-device", "ppp0", "10.8.0.5"})) << m_nm.Log();
    int length = -1;
    EXPECT_STREQ(m_host.GetAdapterList(length), "");
    EXPECT_EQ(length, 0);
    ASSERT_TRUE(Dial());
    EXPECT_STREQ(m_host.GetAdapterList(length), "10.8.0.5");
    EXPECT_EQ(length, 8);
    m_host.CloseVPN();
    EXPECT_STREQ(m_host.GetAdapterList(length), "");
    EXPECT_EQ(length, 0);
}

TEST_F(DialUpTest, LogoutHangsUpTheDialledConnection)
{
    ASSERT_TRUE(Dial());
    ASSERT_TRUE(SetState(2));
    ASSERT_TRUE(ResultsAre({1}));
    // Logout hangs up through trovent_close.sh, as the log shows, and reports no 0 result for it.
    m_host.OnLoginout();
    EXPECT_EQ(ActiveIds(), "");
    EXPECT_EQ(m_host.GetVpnStatus(), 0);
    // The library's own hang-up is no failure to report.
    ASSERT_FALSE(StandInLog(m_log).WaitForStarts("trovent_close.sh", 1).empty());
    EXPECT_EQ(m_host.Results(), std::vector<int>{1});
}

struct GatewayCase
{
    const char* name;
    const char* mask;
    const char* mode;
    const char* script; // nullptr: none
    std::vector<std::string> arguments;
};

void PrintTo(const GatewayCase& c, std::ostream* os)
{
    *os << c.name;
}

class GatewayScriptTest : public DialUpTest, public testing::WithParamInterface<GatewayCase>
{
};

TEST_P(GatewayScriptTest, GetsTheStoredTextsEachAsOneArgument)
{
    const GatewayCase& c = GetParam();
    ASSERT_TRUE(m_nm.Control({"add-device", "ppp0", "10.8.0.5"}));
    // The gateway holds a blank and %HOME% to check that it reaches the script as one argument,
    // unexpanded.
    ASSERT_TRUE(Dial(c.mask, "10.20.0.1 %HOME%", c.mode));
    m_host.SetVpnGateWay();
    // The script that must not have started in this case.
    const char* other = c.script != nullptr && std::string(c.script) == "vpn_network.sh" ? "vpn_network_yb.sh"
                                                                                         : "vpn_network.sh";
    if (c.script == nullptr) {
        // Nothing is started: a later call with a mask is the first start the scripts see.
        ASSERT_TRUE(Dial("10.30.0.0", nullptr, "1"));
        m_host.SetVpnGateWay();
        auto later = StandInLog(m_log).WaitForStarts("vpn_network_yb.sh", 1);
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0].argv.at(1), "10.30.0.0");
        EXPECT_TRUE(StandInLog(m_log).Starts(other).empty());
        return;
    }
    auto starts = StandInLog(m_log).WaitForStarts(c.script, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(starts[0].argv.begin() + 1, starts[0].argv.end()), c.arguments);
    EXPECT_TRUE(StandInLog(m_log).Starts(other).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayScriptTest,
                         testing::Values(GatewayCase{"mode 1: mask and gateway",
                                                     "10.20.0.0 255",
                                                     "1",
                                                     "vpn_network_yb.sh",
                                                     {"10.20.0.0 255", "10.20.0.1 %HOME%"}},
                                         GatewayCase{"other mode: and the adapter's address",
                                                     "10.20.0.0",
                                                     "0",
                                                     "vpn_network.sh",
                                                     {"10.20.0.0", "10.20.0.1 %HOME%", "10.8.0.5"}},
                                         GatewayCase{"empty mask: nothing", "", "1", nullptr, {}}));

TEST(DialUpWithoutServiceTest, EveryOperationFails)
{
    // Pointing the system bus at a missing socket makes every NetworkManager call fail. The test
    // checks that each operation then reports failure or empty values instead of a result.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanta-bus", 1);
    DialingHost host;
    EXPECT_FALSE(host.CreateVPN("vpn.example.com", "ann", "pw", "10.0.0.0", "10.0.0.1", "1"));
    EXPECT_EQ(host.GetVpnStatus(), 0);
    EXPECT_EQ(host.GetVpnHandle(kEntry), "");
    int length = -1;
    EXPECT_STREQ(host.GetAdapterList(length), "");
    EXPECT_EQ(length, 0);
    host.CloseVPN();
    EXPECT_EQ(host.Results(), std::vector<int>{});
}

} // namespace
