#include "app/CommandRelay.h"
#include "app/OrvantaDlg.h"
#include "app/OrvantaHandler.h"
#include "common/HostFolder.h"
#include "control/KepHttp.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/RawClient.h"
#include "fixtures/StandInLog.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Starts = std::vector<StandInLog::Start>;

constexpr const char* kOvpn = "client\nremote old.example 443\n";

std::string OvpnPath()
{
    return ModuleDirectory() + "/orvanta_sslvpn/config/client.ovpn";
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What a request must lead to: `program` started `count` times in all (its starts handed to `check`),
// or, with a count of 0, nothing started and `check` called with no starts.
struct HostileCase
{
    const char* name;
    std::string target; // as sent, URL-encoded
    std::string program;
    size_t count;
    std::function<void(const Starts& starts)> check;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

// The whole road of a request from a page or program that holds no browser marks (so the caller rule
// lets it in): the control server, the delivery to the main window, the command and the programs it
// starts, which are stand-ins that record their arguments.
class HostileRequestTest : public testing::TestWithParam<HostileCase>
{
protected:
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    void SetUp() override
    {
        m_scratch = fs::temp_directory_path() / ("orv-hostile-" + std::to_string(getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch / "log");
        fs::create_directories(m_scratch / "runtime");
        setenv("ORVANTA_FIXTURE_LOG", (m_scratch / "log").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_scratch / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_scratch / "runtime").c_str(), 1);
        std::string path = ModuleDirectory() + "/bin:" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        fs::remove(ConfigPath());
        fs::create_directories(ModuleDirectory() + "/orvanta_sslvpn/config");
        std::ofstream(OvpnPath()) << kOvpn;

        m_window = std::make_unique<OrvantaDlg>(m_handler);
        m_relay.SetHandler(&m_window->Commands());
        m_server.SetCommandReceiver(&m_relay);
        m_server.AttachWindowState(&m_window->Commands());
        m_server.StartServer();
        ASSERT_EQ(m_server.ListeningPort(), 21010) << "is another client running on 21010?";
    }

    void TearDown() override
    {
        m_server.DetachWindowState();
        m_relay.SetHandler(nullptr);
        m_relay.Close();
        m_server.Stop();
        m_window.reset();
        std::error_code ec;
        fs::remove(ConfigPath(), ec);
        fs::remove_all(m_scratch, ec);
    }

    static std::string ConfigPath() { return ModuleDirectory() + "/config.xml"; }

    void Get(const std::string& target)
    {
        RawClient client(21010);
        ASSERT_TRUE(client.Send("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_NE(client.Receive(SIZE_MAX, 2000).find("\r\n\r\nOK"), std::string::npos) << target;
    }

    // Waits, running the window's events, until `program` has recorded `count` starts.
    Starts WaitForStarts(const std::string& program, size_t count)
    {
        StandInLog log(m_scratch / "log");
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (log.Starts(program).size() < count && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return log.Starts(program);
    }

    fs::path m_scratch;
    OrvantaHandler m_handler;
    std::unique_ptr<OrvantaDlg> m_window;
    CommandRelay m_relay;
    KepHttp m_server;
};

TEST_P(HostileRequestTest, NothingInjectedReachesAProgramAFileOrTheEngine)
{
    const HostileCase& c = GetParam();
    Get(c.target);
    if (c.count > 0) {
        Starts starts = WaitForStarts(c.program, c.count);
        ASSERT_EQ(starts.size(), c.count);
        c.check(starts);
        return;
    }
    // A harmless command after it: once its program has started, the request before it is done.
    Get("/openurl?url=http://after.example/");
    ASSERT_EQ(WaitForStarts("xdg-open", 1).size(), 1u);
    EXPECT_TRUE(StandInLog(m_scratch / "log").Starts(c.program).empty());
    c.check({});
}

const std::string kShell = "/bin/sh\" -c \"touch /tmp/p";

INSTANTIATE_TEST_SUITE_P(
    Requests, HostileRequestTest,
    testing::Values(
        HostileCase{"markup in the portal address stays in the address",
                    "/web-apppage?url=http://x/%3C/NetLink%3E%3CNetApp%3E/bin/sh%22%20-c%20%22touch%20/tmp/p"
                    "%3C/NetApp%3E%3CNetLink%3Ex*?*z=http://b/",
                    "firefox", 0,
                    [](const Starts&) {
                        OrvantaHandler reread;
                        reread.LoadSettings();
                        EXPECT_EQ(reread.settings().NetLink,
                                  u"http://x/</NetLink><NetApp>" + std::u16string(kShell.begin(), kShell.end()) +
                                      u"</NetApp><NetLink>x");
                        EXPECT_EQ(reread.settings().NetApp, u"");
                    }},
        HostileCase{"a quote in an address cannot add arguments",
                    "/openurl?url=http%22%20%22file:///etc/passwd%22%20%22--user-data-dir=/tmp/x", "xdg-open", 1,
                    [](const Starts& s) {
                        EXPECT_EQ(s[0].argv, (std::vector<std::string>{
                                                 "xdg-open", "http%22%20%22file:///etc/passwd%22%20%22--user-data-dir=/tmp/x"}));
                    }},
        HostileCase{"an address keeps its other text", "/openurl?url=http://h/%E4%B8%AD?a=1%26b=%25%3C", "xdg-open", 1,
                    [](const Starts& s) {
                        EXPECT_EQ(s[0].argv, (std::vector<std::string>{"xdg-open", "http://h/\xE4\xB8\xAD?a=1&b=%%3C"}));
                    }},
        HostileCase{"share-disk values arrive whole",
                    "/createdisk?path=%5C%5Csrv%5Cshare%20x*?*user1=ann%20%22smith%22*?*user2=%25HOME%25%20%3C%26%3E"
                    "*?*passwd=p%20w%22%5C%20/x%20%E5%AF%86",
                    "trovent_con.sh", 1,
                    [](const Starts& s) {
                        EXPECT_EQ(std::vector<std::string>(s[0].argv.begin() + 1, s[0].argv.end()),
                                  (std::vector<std::string>{"\\\\srv\\share x", "ann \"smith\"", "%HOME% <&>",
                                                            "p w\"\\ /x \xE5\xAF\x86"}));
                    }},
        HostileCase{"engine options that run a program", "/openvpn?entry=vpn.example:1194*?*user=ann*?*passwd=pw"
                    "*?*gateway=--script-security%202%20--up%20%22/usr/bin/touch%20/tmp/p%22",
                    "openvpn", 0,
                    [](const Starts&) { EXPECT_EQ(ReadFile(OvpnPath()), kOvpn); }},
        HostileCase{"a new line in the entry", "/openvpn?entry=vpn.example:1194%0Aup%20/tmp/x*?*user=ann*?*passwd=pw",
                    "openvpn", 0, [](const Starts&) { EXPECT_EQ(ReadFile(OvpnPath()), kOvpn); }},
        HostileCase{"a new line in a credential", "/openvpn?entry=vpn.example:1194*?*user=ann%0Ahold%20release*?*passwd=pw",
                    "openvpn", 0, [](const Starts&) { EXPECT_EQ(ReadFile(OvpnPath()), kOvpn); }},
        HostileCase{"allowed options and awkward credentials start the engine",
                    "/openvpn?entry=vpn.example:1194*?*user=ann%20%22x%22*?*passwd=p%20w%22%5C%25%3C%26%E5%AF%86"
                    "*?*gateway=--verb%204%20--pull-filter%20ignore%20%22route%20x%22",
                    "openvpn", 1, [](const Starts& s) {
                        const auto& argv = s[0].argv;
                        std::vector<std::string> tail(argv.end() - 5, argv.end());
                        EXPECT_EQ(tail, (std::vector<std::string>{"--verb", "4", "--pull-filter", "ignore", "route x"}));
                        EXPECT_EQ(ReadFile(OvpnPath()), "client\nremote vpn.example 1194\n");
                    }}));

} // namespace
