// The SSL VPN through the main window's commands, with a scripted engine on the management port: what
// the portal sends reaches the engine, and the end of the session stops it.
#include "app/CommandRelay.h"
#include "fixtures/CommandText.h"
#include "common/TextCodec.h"
#include "app/OrvantaHandler.h"
#include "app/PortalCommands.h"
#include "common/HostFolder.h"
#include "fixtures/CommandsHost.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/RecordingControl.h"
#include "rdp/DisconnectReasons.h"
#include "fixtures/StandInLog.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

class VpnCommandTest : public testing::Test
{
protected:
    // Widgets: the remote program sessions are windows.
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    void SetUp() override { m_scratch = PrepareCommandsHost("orv-vpncmd"); }
    void TearDown() override { fs::remove_all(m_scratch); }

    // Delivers one command as the control server would, and runs the main thread until it has finished.
    static void Deliver(CommandRelay& relay, int code, const std::u16string& argument)
    {
        std::atomic<bool> delivered{false};
        std::thread delivery([&] {
            relay.ReceiveCommand(*CommandOf(code, TextCodec::Utf16ToUtf8(argument)));
            delivered = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.load(); }, 30000));
        delivery.join();
    }

    // The lines the scripted engine was sent on its management port.
    std::string EngineReceived() const
    {
        std::ifstream log(m_scratch / "log" / "management.log");
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }

    // Whether the engine started as `pid` was told to end (it records that in engine-ends.log).
    bool EngineEnded(int pid) const
    {
        std::ifstream ends(m_scratch / "log" / "engine-ends.log");
        for (std::string line; std::getline(ends, line);) {
            if (line.substr(0, line.find('@')) == std::to_string(pid)) return true;
        }
        return false;
    }

    fs::path m_scratch;
};

TEST_F(VpnCommandTest, OpenVpnReachesTheEngineWithEntryUserPasswordAndGateway)
{
    OrvantaHandler handler;
    PortalCommands commands(handler);
    CommandRelay relay;
    relay.SetHandler(&commands);
    Deliver(relay, 1, u"entry=vpn.example.com:1194*?*user=ann*?*passwd=p w\"x*?*gateway=--verb 4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.VpnState() == 1; }, 15000)) << EngineReceived();

    auto engines = StandInLog(m_scratch / "log").Starts("openvpn");
    ASSERT_EQ(engines.size(), 1u);
    const std::vector<std::string>& argv = engines[0].argv;
    auto verb = std::find(argv.begin(), argv.end(), "--verb");
    ASSERT_NE(verb, argv.end()) << "the gateway's options did not reach the engine";
    EXPECT_EQ(*std::next(verb), "4");
    std::ifstream config(ModuleDirectory() + "/orvanta_sslvpn/config/client.ovpn");
    std::string content((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("remote vpn.example.com 1194"), std::string::npos) << content;
    std::string received = EngineReceived();
    EXPECT_NE(received.find("username \"Auth\" \"ann\"\n"), std::string::npos) << received;
    EXPECT_NE(received.find("password \"Auth\" \"p w\\\"x\"\n"), std::string::npos) << received;
    relay.SetHandler(nullptr);
}

TEST_F(VpnCommandTest, LogoutUpdateAndExitEachStopTheVpn)
{
    const std::u16string vpn = u"entry=vpn.example:1194*?*user=ann*?*passwd=pw";
    struct Case
    {
        const char* name;
        std::function<void(CommandRelay&, std::unique_ptr<PortalCommands>&)> end;
    };
    const Case cases[] = {
        {"logout", [](CommandRelay& relay, auto&) { Deliver(relay, 6, u""); }},
        {"update", [](CommandRelay& relay, auto&) { Deliver(relay, 9, u"path=/opt/updates/setup.sh"); }},
        {"exit",
         [](CommandRelay& relay, auto& commands) {
             relay.SetHandler(nullptr);
             commands.reset();
         }},
    };
    OrvantaHandler handler;
    size_t started = 0;
    for (const Case& c : cases) {
        auto commands = std::make_unique<PortalCommands>(handler);
        CommandRelay relay;
        relay.SetHandler(commands.get());
        Deliver(relay, 1, vpn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return commands->VpnState() == 1; }, 15000)) << c.name;
        auto engines = StandInLog(m_scratch / "log").WaitForStarts("openvpn", ++started);
        ASSERT_EQ(engines.size(), started) << c.name;
        int pid = engines.back().pid;

        c.end(relay, commands);
        EXPECT_TRUE(QTest::qWaitFor([&] { return EngineEnded(pid); }, 15000))
            << c.name << ": the engine runs on";
        if (commands) {
            EXPECT_EQ(commands->VpnState(), 0) << c.name;
        }
        relay.SetHandler(nullptr);
    }
}

// The VPN coming up says the network is back: a remote program session that waits out its pause before
// reconnecting tries at once.
TEST_F(VpnCommandTest, TheVpnComingUpMakesAWaitingSessionReconnectAtOnce)
{
    OrvantaHandler handler;
    QWidget host;
    QPointer<RecordingControl> control;
    PortalCommands commands(handler, &host, [&](QWidget* parent) -> CMstscax* {
        control = new RecordingControl(parent);
        return control;
    });
    RemoteAppRequest request;
    request.ip = "10.0.0.5";
    request.app = "C:\\a.exe";
    request.user = "ann";
    commands.Sessions().Open(std::move(request));
    ASSERT_TRUE(control);
    control->RaiseConnected();
    // Lost, and four attempts failed: the next would come after 8 s.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int before = control->connects;
        control->RaiseDisconnected(DisconnectReason::SocketConnectFailed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->connects > before; }, 10000)) << attempt;
    }
    control->RaiseDisconnected(DisconnectReason::SocketConnectFailed);
    const int waiting = control->connects;

    CommandRelay relay;
    relay.SetHandler(&commands);
    Deliver(relay, 1, u"entry=vpn.example.com:1194*?*user=ann*?*passwd=pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.VpnState() == 1; }, 15000)) << EngineReceived();
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->connects == waiting + 1; }, 3000))
        << "the session waited out its pause";
    relay.SetHandler(nullptr);
}

} // namespace
