// How soon a remote desktop is back after its link returns: OrvantaClient against xfreerdp3 (with its
// automatic reconnection, 20 tries) in the same run, against the FreeRDP shadow server and xrdp's desktop,
// each behind a router namespace (tests/fixtures/RouterNetwork.h) that cuts the link silently (every
// packet dropped) or with resets, for 5, 20 and 60 seconds. Each row: from the moment the link is
// restored until the client's window shows the picture the server painted while the link was cut.
//
//   build/bench/bench_link_loss [runs]   (as root: it makes network namespaces; about 15 minutes a run)
//   BENCH_ONLY=orvanta or BENCH_ONLY=xfreerdp measures one client alone, BENCH_SERVER=shadow or
//   BENCH_SERVER=xrdp one server. Each row is the median of the runs.
#include "Timing.h"
#include "fixtures/ClientProcess.h"
#include "fixtures/RouterNetwork.h"
#include "fixtures/ShadowServer.h"
#include "fixtures/XrdpServer.h"

#include "fixtures/X11Windows.h" // after the fixtures that include system headers X11 would spoil

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

struct Outage
{
    const char* name;
    RouterNetwork::Cut cut;
    int seconds;
};

const Outage kOutages[] = {
    {"silent_5s", RouterNetwork::Cut::Silent, 5},  {"silent_20s", RouterNetwork::Cut::Silent, 20},
    {"silent_60s", RouterNetwork::Cut::Silent, 60}, {"reset_5s", RouterNetwork::Cut::Reset, 5},
    {"reset_20s", RouterNetwork::Cut::Reset, 20},   {"reset_60s", RouterNetwork::Cut::Reset, 60},
};

bool Shows(X11Windows& windows, Window window, unsigned rgb)
{
    auto [width, height] = windows.SizeOf(window);
    return width > 0 && windows.ShareOfColour(window, width / 2, height / 4, 40, rgb) > 0.95;
}

// One server behind the router: the shadow server, or xrdp's desktop.
class Server
{
public:
    Server(bool xrdp, const RouterNetwork& network)
    {
        if (xrdp) {
            XrdpServer::Options options;
            options.runPrefix = network.ServerPrefix();
            options.address = RouterNetwork::kServerAddress;
            m_xrdp = std::make_unique<XrdpServer>(options);
        } else {
            m_shadow = std::make_unique<ShadowServer>(network.ServerPrefix(), RouterNetwork::kServerAddress);
        }
    }
    bool ready() const { return m_shadow ? m_shadow->ready() : m_xrdp->ready(); }
    std::string port() const { return std::to_string(m_shadow ? m_shadow->port() : m_xrdp->port()); }
    std::string user() const { return m_shadow ? ShadowServer::kUser : XrdpServer::kUser; }
    std::string password() const { return m_shadow ? ShadowServer::kPassword : XrdpServer::kPassword; }
    // The screen in one colour ("#rrggbb"); xrdp's once a client's session runs.
    bool Paint(const std::string& colour)
    {
        if (m_shadow) {
            m_shadow->Paint(colour);
            return true;
        }
        return m_xrdp->RunInSession("xsetroot -solid '" + colour + "'").has_value();
    }

private:
    std::unique_ptr<ShadowServer> m_shadow;
    std::unique_ptr<XrdpServer> m_xrdp;
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    RouterNetwork network;
    if (!network.ready()) {
        std::fprintf(stderr, "no router network: %s%s\n", network.Unavailable().c_str(), network.Error().c_str());
        return 1;
    }
    if (access("/usr/bin/xfreerdp3", X_OK) != 0) {
        std::fprintf(stderr, "xfreerdp3 is missing: scripts/deps --bench installs it\n");
        return 1;
    }
    DesktopEnvironment desktop;
    if (!desktop.ready()) {
        std::fprintf(stderr, "no virtual display\n");
        return 1;
    }
    X11Windows windows(desktop.display());
    const std::string address = RouterNetwork::kServerAddress;
    const unsigned colours[] = {0x00c000, 0x0000c0};
    // figures[server_outage][client]: one value a run
    std::map<std::string, std::map<std::string, std::vector<double>>> figures;
    std::vector<std::string> rows;
    for (bool xrdp : {false, true}) {
        const std::string serverName = xrdp ? "xrdp" : "shadow";
        if (getenv("BENCH_SERVER") && std::string(getenv("BENCH_SERVER")) != serverName)
            continue;
        Server server(xrdp, network);
        if (!server.ready()) {
            std::fprintf(stderr, "the %s server did not start behind the router\n", serverName.c_str());
            return 1;
        }
        for (const Outage& outage : kOutages)
            rows.push_back(serverName + "_" + outage.name);
        const std::map<std::string, std::vector<std::string>> commands = {
            {"orvanta",
             {ORVANTA_CLIENT_PROGRAM, "/v:" + address, "/port:" + server.port(), "/u:" + server.user(),
              "/p:" + server.password(), "/t:Bench link", "/w:800", "/h:600"}},
            {"xfreerdp",
             {"/usr/bin/xfreerdp3", "/v:" + address + ":" + server.port(), "/u:" + server.user(),
              "/p:" + server.password(), "/cert:ignore", "/t:Bench link", "/size:800x600", "+auto-reconnect",
              "/auto-reconnect-max-retries:20"}},
        };
        for (const auto& [name, command] : commands) {
            if (getenv("BENCH_ONLY") && std::string(getenv("BENCH_ONLY")) != name)
                continue;
            std::vector<std::string> arguments(command.begin() + 1, command.end());
            ClientProcess client(command.front(), desktop.display(), arguments);
            Window window = 0;
            int shown = 0;
            bool gaveUp = false;
            if (bench::TimeUntil([&] {
                    return server.Paint("#00c000") && (window = windows.Find("Bench link")) != 0 &&
                           Shows(windows, window, colours[0]);
                }, 40, 200) < 0) {
                std::fprintf(stderr, "%s never showed the %s server's picture\n%s", name.c_str(), serverName.c_str(),
                             client.Log().c_str());
                return 1;
            }
            for (int run = 0; run < runs && !gaveUp; ++run) {
                for (const Outage& outage : kOutages) {
                    const std::string row = serverName + "_" + outage.name;
                    network.CutLink(outage.cut);
                    std::this_thread::sleep_for(std::chrono::seconds(outage.seconds));
                    shown = 1 - shown;
                    char paint[16];
                    std::snprintf(paint, sizeof paint, "#%06x", colours[shown]);
                    server.Paint(paint);
                    network.RestoreLink();
                    double back = bench::TimeUntil([&] { return Shows(windows, window, colours[shown]); }, 90, 20);
                    figures[row][name].push_back(back);
                    std::fprintf(stderr, "%s %s: %.0f ms\n", name.c_str(), row.c_str(), back);
                    if (back < 0) {
                        // Given up: the rows after this one have no client to measure.
                        std::fprintf(stderr, "%s did not come back within 90 s\n", name.c_str());
                        gaveUp = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
            }
        }
    }

    // Lower is better; the goal is at most 1 s and at most xfreerdp3's figure, in every row.
    for (const std::string& row : rows) {
        // A client that gave up in any run counts as never back.
        auto value = [&](const char* name) {
            auto found = figures[row].find(name);
            if (found == figures[row].end() || found->second.empty())
                return -1.0;
            for (double v : found->second)
                if (v < 0)
                    return -1.0;
            return bench::Median(found->second);
        };
        double ours = value("orvanta"), theirs = value("xfreerdp");
        std::printf("orvanta_%s_ms: %.0f\nxfreerdp_%s_ms: %.0f\n", row.c_str(), ours, row.c_str(), theirs);
        if (ours >= 0 && theirs > 0)
            std::printf("%s_ratio: %.2f\n", row.c_str(), ours / theirs);
        std::printf("goal_%s_met: %s\n", row.c_str(), ours >= 0 && ours <= 1000 && (theirs < 0 || ours <= theirs) ? "yes" : "no");
    }
    return 0;
}
