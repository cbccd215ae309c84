// OrvantaClient over a link that is cut and comes back: the server (the FreeRDP shadow server, or xrdp's
// desktop) sits behind a router whose forwarding stops, silently or with resets, for a while. The client
// notices the loss, shows its reconnect screen, never gives up, and shows the server's picture again
// once the link is back (xrdp's: the same session's).
#include "fixtures/ClientProcess.h"
#include "fixtures/RequiredPeers.h"
#include "fixtures/RouterNetwork.h"
#include "fixtures/ShadowServer.h"
#include "fixtures/XrdpServer.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixtures/X11Windows.h"

namespace {

// WaitFor checks `done` every 50 ms until it holds or `seconds` pass, then calls it once more, so
// a condition that turns true right at the deadline still counts; predicates with side effects,
// like the ones below, therefore run one extra time.
template <typename Done>
bool WaitFor(Done done, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

// Outage is one case of the suite: `name` becomes the test's name, `cut` picks how the router
// stops forwarding, and `seconds` is the least time the link stays cut.
struct Outage
{
    const char* name;
    bool xrdp; // the server: xrdp's desktop, or the shadow server
    RouterNetwork::Cut cut;
    int seconds;
};

// PrintTo makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const Outage& outage, std::ostream* os)
{
    *os << outage.name;
}

class LinkLossTest : public testing::TestWithParam<Outage>
{
protected:
    // Exactly one of m_shadow and m_xrdp is created, chosen by the case's `xrdp`; Paint and
    // Arguments rely on that. Both servers listen on the router's server address inside the server
    // prefix, so their traffic crosses the link that CutLink cuts.
    void SetUp() override
    {
        // The network first: the programs started after it live in its client namespace.
        m_network = std::make_unique<RouterNetwork>();
        if (!m_network->Unavailable().empty())
            ORVANTA_SKIP_WITHOUT_PEER(m_network->Unavailable());
        ASSERT_TRUE(m_network->ready()) << m_network->Error();
        m_desktop = std::make_unique<DesktopEnvironment>();
        ASSERT_TRUE(m_desktop->ready()) << "no virtual display";
        if (GetParam().xrdp) {
            XrdpServer::Options options;
            options.runPrefix = m_network->ServerPrefix();
            options.address = RouterNetwork::kServerAddress;
            m_xrdp = std::make_unique<XrdpServer>(options);
            ASSERT_TRUE(m_xrdp->ready()) << m_xrdp->Unavailable() << m_xrdp->Error() << m_xrdp->Diagnosis();
        } else {
            m_shadow = std::make_unique<ShadowServer>(m_network->ServerPrefix(), RouterNetwork::kServerAddress);
            ASSERT_TRUE(m_shadow->ready()) << "the shadow server did not start behind the router";
        }
        m_windows = std::make_unique<X11Windows>(m_desktop->display());
        ASSERT_TRUE(m_windows->ready());
    }

    // On failure, the client's and xrdp's logs are written out. The resets run in the reverse
    // order of creation: the client ends before its server, and the network goes last because the
    // other programs run inside it.
    void TearDown() override
    {
        if (HasFailure() && m_client)
            std::cerr << "OrvantaClient said:\n" << m_client->Log();
        if (HasFailure() && m_xrdp)
            std::cerr << m_xrdp->Diagnosis();
        m_client.reset();
        m_shadow.reset();
        m_xrdp.reset();
        m_windows.reset();
        m_desktop.reset();
        m_network.reset();
    }

    // Shows samples around the point at half the width and a quarter of the height, which is (400,
    // 150) in an 800x600 window. It holds when more than 95% of the sampled pixels have the colour
    // `rgb`.
    bool Shows(Window window, unsigned rgb)
    {
        auto [width, height] = m_windows->SizeOf(window);
        return m_windows->ShareOfColour(window, width / 2, height / 4, 40, rgb) > 0.95;
    }

    std::unique_ptr<RouterNetwork> m_network;
    std::unique_ptr<DesktopEnvironment> m_desktop;
    // The server's screen in one colour ("#rrggbb"); xrdp's once its session runs.
    bool Paint(const std::string& colour)
    {
        if (m_shadow) {
            m_shadow->Paint(colour);
            return true;
        }
        return m_xrdp->RunInSession("xsetroot -solid '" + colour + "'").has_value();
    }

    std::vector<std::string> Arguments() const
    {
        // Port, user and password come from whichever server SetUp created.
        std::string port = std::to_string(m_shadow ? m_shadow->port() : m_xrdp->port());
        std::string user = m_shadow ? ShadowServer::kUser : XrdpServer::kUser;
        std::string password = m_shadow ? ShadowServer::kPassword : XrdpServer::kPassword;
        return {std::string("/v:") + RouterNetwork::kServerAddress, "/port:" + port, "/u:" + user, "/p:" + password,
                "/t:Orvanta Link", "/w:800", "/h:600"};
    }

    std::unique_ptr<ShadowServer> m_shadow;
    std::unique_ptr<XrdpServer> m_xrdp;
    std::unique_ptr<X11Windows> m_windows;
    std::unique_ptr<ClientProcess> m_client;
};

TEST_P(LinkLossTest, TheClientShowsItsReconnectScreenAndIsBackWhenTheLinkReturns)
{
    const Outage& outage = GetParam();
    m_client = std::make_unique<ClientProcess>(ORVANTA_CLIENT_PROGRAM, m_desktop->display(), Arguments());
    ASSERT_TRUE(m_client->started());
    Window window = 0;
    // The window is looked up by the title "/t:Orvanta Link" gives it.
    ASSERT_TRUE(WaitFor([&] { return (window = m_windows->Find("Orvanta Link")) != 0; }, 20)) << "no window";
    // Green is painted again on each poll until the window shows it.
    ASSERT_TRUE(WaitFor([&] { return Paint("#00c000") && Shows(window, 0x00c000); }, 30)) << "the picture never came";

    // The link stays cut for the outage's length, and until the loss shows (a silent one is noticed
    // through the connection's own timers).
    ASSERT_TRUE(m_network->CutLink(outage.cut));
    // `back` is the earliest moment the link may be restored.
    auto back = std::chrono::steady_clock::now() + std::chrono::seconds(outage.seconds);
    bool noticed = false;
    // `noticed` latches: once white has shown, Shows is not called again. The wait ends when white
    // has shown and `back` has passed, or after seconds + 15. For a 5 s outage whose reconnect
    // screen shows at 2 s, the link stays cut until 5 s, and the wait gives up at 20 s at the
    // latest.
    WaitFor([&] { return (noticed = noticed || Shows(window, 0xffffff)) && std::chrono::steady_clock::now() >= back; },
            outage.seconds + 15);
    EXPECT_TRUE(noticed) << "the reconnect screen did not show";
    EXPECT_FALSE(m_client->Ended().has_value()) << "the client gave up";

    // Blue is painted while the link is still cut, so blue in the window can only arrive over the
    // restored link, not as the old green picture.
    ASSERT_TRUE(Paint("#0000c0"));
    ASSERT_TRUE(m_network->RestoreLink());
    EXPECT_TRUE(WaitFor([&] { return Shows(window, 0x0000c0); }, 30)) << "the session did not come back";
    EXPECT_FALSE(m_client->Ended().has_value());
    // A single xrdp session shows the client rejoined its session instead of opening a new one.
    if (m_xrdp)
        EXPECT_EQ(m_xrdp->SessionCount(), 1) << "not the same session";
}

// Twelve cases: two servers times two kinds of cut times 5, 20 or 60 seconds. The last argument
// makes each case's `name` its test name.
INSTANTIATE_TEST_SUITE_P(Outages, LinkLossTest,
                         testing::Values(Outage{"shadow_silent_5s", false, RouterNetwork::Cut::Silent, 5},
                                         Outage{"shadow_silent_20s", false, RouterNetwork::Cut::Silent, 20},
                                         Outage{"shadow_silent_60s", false, RouterNetwork::Cut::Silent, 60},
                                         Outage{"shadow_reset_5s", false, RouterNetwork::Cut::Reset, 5},
                                         Outage{"shadow_reset_20s", false, RouterNetwork::Cut::Reset, 20},
                                         Outage{"shadow_reset_60s", false, RouterNetwork::Cut::Reset, 60},
                                         Outage{"xrdp_silent_5s", true, RouterNetwork::Cut::Silent, 5},
                                         Outage{"xrdp_silent_20s", true, RouterNetwork::Cut::Silent, 20},
                                         Outage{"xrdp_silent_60s", true, RouterNetwork::Cut::Silent, 60},
                                         Outage{"xrdp_reset_5s", true, RouterNetwork::Cut::Reset, 5},
                                         Outage{"xrdp_reset_20s", true, RouterNetwork::Cut::Reset, 20},
                                         Outage{"xrdp_reset_60s", true, RouterNetwork::Cut::Reset, 60}),
                         [](const testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

} // namespace
