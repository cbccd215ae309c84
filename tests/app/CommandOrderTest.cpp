// The waits of the portal's commands: a VPN restart, a new client's raise, a logout and an update,
// sent back to back, reach the programs in order and with the gaps they need, while the main thread
// keeps serving other work.
#include "app/CommandRelay.h"
#include "fixtures/CommandText.h"
#include "app/OrvantaHandler.h"
#include "app/PortalCommands.h"
#include "common/HostFolder.h"
#include "fixtures/CommandsHost.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/StandInLog.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class CommandOrderTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureQtApplication<QCoreApplication>(); }

    void SetUp() override { m_scratch = PrepareCommandsHost("orv-order"); }
    void TearDown() override { fs::remove_all(m_scratch); }

    StandInLog Log() const { return StandInLog(m_scratch / "log"); }

    // When the first engine that was ended ended.
    long long FirstEngineEnd() const
    {
        std::ifstream ends(m_scratch / "log" / "engine-ends.log");
        std::string line;
        std::getline(ends, line);
        return line.empty() ? 0 : std::stoll(line.substr(line.find('@') + 1));
    }

    fs::path m_scratch;
};

// Posts a call to the main thread from another thread and keeps when it ran.
class MainThreadProbe
{
public:
    void Post(const char* during)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, during] {
                std::scoped_lock guard(m_mutex);
                m_served[during] = StandInLog::NowMs();
            },
            Qt::QueuedConnection);
    }
    long long ServedAt(const char* during)
    {
        std::scoped_lock guard(m_mutex);
        auto it = m_served.find(during);
        return it == m_served.end() ? 0 : it->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, long long> m_served;
};

TEST_F(CommandOrderTest, WaitsKeepTheirOrderAndGapsWithoutHoldingTheMainThread)
{
    OrvantaHandler handler;
    PortalCommands commands(handler);
    CommandRelay relay;
    relay.SetHandler(&commands);
    const std::string vpn = "entry=vpn.example:1194*?*user=ann*?*passwd=p w";

    // A VPN that is up, to be restarted.
    std::atomic<bool> firstDelivered{false};
    std::thread first([&] {
        relay.ReceiveCommand(*CommandOf(1, vpn));
        firstDelivered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDelivered && commands.VpnState() == 1; }, 15000));
    first.join();

    // Back to back: restart the VPN, open an application, log out, install an update.
    std::atomic<long long> restartSent{0};
    std::atomic<bool> allDelivered{false};
    std::thread delivery([&] {
        restartSent = StandInLog::NowMs();
        relay.ReceiveCommand(*CommandOf(1, vpn));
        relay.ReceiveCommand(*CommandOf(3, "ip=srv1*?*user=ann*?*passwd=pw"));
        relay.ReceiveCommand(*CommandOf(6, ""));
        relay.ReceiveCommand(*CommandOf(9, "path=/opt/updates/setup.sh"));
        allDelivered = true;
    });
    // While each wait runs, the main thread serves a call posted from elsewhere.
    MainThreadProbe probe;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        bool vpnPause = false, raise = false, update = false;
        while (watching && !(vpnPause && raise && update)) {
            StandInLog log = Log();
            if (!vpnPause && FirstEngineEnd() != 0) probe.Post("vpn pause"), vpnPause = true;
            if (!raise && !log.Starts("OrvantaClient").empty()) probe.Post("raise"), raise = true;
            if (!update && log.Starts("trovent_close.sh").size() >= 2) probe.Post("update"), update = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    bool finished = QTest::qWaitFor([&] { return allDelivered.load(); }, 30000);
    watching = false;
    watcher.join();
    delivery.join();
    ASSERT_TRUE(finished);

    // The last program has been started; it records its start as soon as it runs.
    StandInLog log = Log();
    log.WaitForStarts("xdg-open", 1);
    auto engines = log.Starts("openvpn");
    auto clients = log.Starts("OrvantaClient");
    auto raisers = log.Starts("TopRaiser");
    auto closes = log.Starts("trovent_close.sh");
    auto opened = log.Starts("xdg-open");
    ASSERT_EQ(engines.size(), 2u);
    ASSERT_EQ(clients.size(), 1u);
    ASSERT_EQ(raisers.size(), 1u);
    ASSERT_EQ(closes.size(), 2u); // the logout's and the update's
    ASSERT_EQ(opened.size(), 1u);

    // The restart: the old engine ends, and the new one starts 1.5 s after the stop began.
    long long engineEnd = FirstEngineEnd();
    ASSERT_NE(engineEnd, 0);
    EXPECT_LE(engineEnd, engines[1].ms);
    EXPECT_GE(engines[1].ms - restartSent, 1500);
    // Then the client, raised a second after it started. Times are those the programs record once they
    // run, which can come some way after their start on a loaded machine: a missing wait shows as a gap
    // of a few milliseconds, so 900 ms tells the second apart from none.
    EXPECT_LE(engines[1].ms, clients[0].ms);
    EXPECT_GE(raisers[0].ms - clients[0].ms, 900);
    EXPECT_EQ(raisers[0].argv.back(), "#1");
    // The logout after the raise; the update's logout, and its installer a second after that.
    EXPECT_LE(raisers[0].ms, closes[0].ms);
    EXPECT_LE(closes[0].ms, closes[1].ms);
    EXPECT_GE(opened[0].ms - closes[1].ms, 900);
    EXPECT_EQ(opened[0].argv.back(), "/opt/updates/setup.sh");

    // Each posted call was served before the wait it was posted in ended: well before its due time (the
    // pause of 1.5 s after the stop, the second before the raise and before the installer).
    long long pause = probe.ServedAt("vpn pause"), raise = probe.ServedAt("raise"),
              update = probe.ServedAt("update");
    EXPECT_NE(pause, 0);
    EXPECT_LT(pause, restartSent + 1400);
    EXPECT_LT(pause, engines[1].ms);
    EXPECT_NE(raise, 0);
    EXPECT_LT(raise, clients[0].ms + 900);
    EXPECT_NE(update, 0);
    EXPECT_LT(update, closes[1].ms + 900);
    relay.Close();
}

} // namespace
