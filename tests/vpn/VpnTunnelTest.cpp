#include "common/HostFolder.h"
#include "fixtures/VpnTestNetwork.h"
#include "fixtures/VpnDriver.h"
#include "fixtures/RequiredPeers.h"
#include "fixtures/ProgramHost.h"
#include "vpn/VpnManager.h"

#include <QCoreApplication>
#include "fixtures/QtTestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps every state it was told of: one read of the management socket can carry both the
// connecting and the connected line, so polling State() may never see the connecting one.
using TunnelVpnManager = VpnDriver;

// A real tunnel to an openvpn server (fixtures/VpnTestNetwork.h); the client's engine is the system's
// openvpn, started by VpnManager.
class VpnTunnelTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EnsureQtApplication<QCoreApplication>();
    }

    void SetUp() override
    {
        m_network = std::make_unique<VpnTestNetwork>();
        if (!m_network->Unavailable().empty())
            ORVANTA_SKIP_WITHOUT_PEER(m_network->Unavailable());
        ASSERT_TRUE(m_network->ready());
        fs::create_directories(m_network->folder() / "runtime");
        setenv("XDG_RUNTIME_DIR", (m_network->folder() / "runtime").c_str(), 1);
        SetModuleDirectoryForTesting(m_network->hostFolder().string());
    }

    void TearDown() override
    {
        SetModuleDirectoryForTesting("");
        m_network.reset();
    }

    template <typename Done>
    bool RunUntil(Done done, int seconds)
    {
        for (int i = 0; i < seconds * 50 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    std::unique_ptr<VpnTestNetwork> m_network;
};

TEST_F(VpnTunnelTest, TheRightPasswordConnectsAndALostServerReconnects)
{
    TunnelVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("10.99.0.2:1194", "ann", "right", ""), 1);
    ASSERT_TRUE(RunUntil([&] { return vpn.State() == 1; }, 30));
    EXPECT_TRUE(vpn.Saw(2));
    EXPECT_TRUE(VpnTestNetwork::TunDevicePresent());

    m_network->StopServer();
    EXPECT_TRUE(RunUntil([&] { return vpn.State() == 3; }, 30));

    EXPECT_EQ(vpn.StopVpn(), 3);
    EXPECT_FALSE(VpnTestNetwork::ClientEngineRunning());
    EXPECT_FALSE(VpnTestNetwork::TunDevicePresent());
    EXPECT_TRUE(fs::is_empty(m_network->folder() / "runtime" / "orvanta-private"));
}

TEST_F(VpnTunnelTest, APasswordWithABlankAQuoteAndABackslashLogsIn)
{
    TunnelVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("10.99.0.2:1194", "bob", VpnTestNetwork::kAwkwardPassword, ""), 1);
    EXPECT_TRUE(RunUntil([&] { return vpn.State() == 1; }, 30));
    EXPECT_EQ(vpn.StopVpn(), 1);
}

TEST_F(VpnTunnelTest, AWrongPasswordNeverConnects)
{
    TunnelVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("10.99.0.2:1194", "ann", "wrong", ""), 1);
    // The engine ran, reached the server and was turned away: only then can "never connected" be told.
    EXPECT_TRUE(RunUntil([&] { return FileText(m_network->EngineLog()).find("AUTH_FAILED") != std::string::npos; }, 30))
        << FileText(m_network->EngineLog());
    // What the engine told the manager before it failed may still be on its way.
    EXPECT_TRUE(RunUntil([&] { return vpn.Saw(2); }, 15)) << "the manager never said it was connecting";
    EXPECT_FALSE(vpn.Saw(1));
    EXPECT_NE(vpn.State(), 1);
    vpn.StopVpn();
    EXPECT_FALSE(VpnTestNetwork::ClientEngineRunning());
    EXPECT_FALSE(VpnTestNetwork::TunDevicePresent());
}

} // namespace
