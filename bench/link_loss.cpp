// How soon a remote desktop is back after its link returns: OrvantaClient against xfreerdp3 (with its
// automatic reconnection, 20 tries) in the same run, against the FreeRDP shadow server behind a router
// namespace (tests/fixtures/RouterNetwork.h) that cuts the link silently (every packet dropped) or with
// resets, for 5, 20 and 60 seconds. Each row: from the moment the link is restored until the client's
// window shows the picture the server painted while the link was cut.
//
//   build/bench/bench_link_loss        (as root: it makes network namespaces; about 7 minutes)
//   BENCH_ONLY=orvanta or BENCH_ONLY=xfreerdp measures one client alone.
#include "Timing.h"
#include "fixtures/ClientProcess.h"
#include "fixtures/RouterNetwork.h"
#include "fixtures/ShadowServer.h"

#include "fixtures/X11Windows.h" // after the fixtures that include system headers X11 would spoil

#include <cstdio>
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

} // namespace

int main()
{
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
    ShadowServer server(network.ServerPrefix(), RouterNetwork::kServerAddress);
    if (!desktop.ready() || !server.ready()) {
        std::fprintf(stderr, "the display or the shadow server did not start\n");
        return 1;
    }
    X11Windows windows(desktop.display());
    const std::string address = RouterNetwork::kServerAddress;
    const std::string port = std::to_string(server.port());
    const std::map<std::string, std::vector<std::string>> commands = {
        {"orvanta",
         {ORVANTA_CLIENT_PROGRAM, "/v:" + address, "/port:" + port, std::string("/u:") + ShadowServer::kUser,
          std::string("/p:") + ShadowServer::kPassword, "/t:Bench link", "/w:800", "/h:600"}},
        {"xfreerdp",
         {"/usr/bin/xfreerdp3", "/v:" + address + ":" + port, std::string("/u:") + ShadowServer::kUser,
          std::string("/p:") + ShadowServer::kPassword, "/cert:ignore", "/t:Bench link", "/size:800x600",
          "+auto-reconnect", "/auto-reconnect-max-retries:20"}},
    };

    std::map<std::string, std::map<std::string, double>> figures;
    const unsigned colours[] = {0x00c000, 0x0000c0};
    for (const auto& [name, command] : commands) {
        if (getenv("BENCH_ONLY") && std::string(getenv("BENCH_ONLY")) != name)
            continue;
        std::vector<std::string> arguments(command.begin() + 1, command.end());
        ClientProcess client(command.front(), desktop.display(), arguments);
        Window window = 0;
        int shown = 0;
        server.Paint("#00c000");
        if (bench::TimeUntil([&] { return (window = windows.Find("Bench link")) != 0 && Shows(windows, window, colours[0]); },
                             30, 50) < 0) {
            std::fprintf(stderr, "%s never showed the server's picture\n%s", name.c_str(), client.Log().c_str());
            return 1;
        }
        for (const Outage& outage : kOutages) {
            network.CutLink(outage.cut);
            std::this_thread::sleep_for(std::chrono::seconds(outage.seconds));
            shown = 1 - shown;
            char paint[16];
            std::snprintf(paint, sizeof paint, "#%06x", colours[shown]);
            server.Paint(paint);
            network.RestoreLink();
            double back = bench::TimeUntil([&] { return Shows(windows, window, colours[shown]); }, 90, 20);
            figures[name][outage.name] = back;
            std::fprintf(stderr, "%s %s: %.0f ms\n", name.c_str(), outage.name, back);
            if (back < 0) {
                // Given up: the rows after this one have no client to measure.
                std::fprintf(stderr, "%s did not come back within 90 s\n", name.c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    }

    // Lower is better; the goal is at most 1 s and at most xfreerdp3's figure, in every row.
    for (const Outage& outage : kOutages) {
        auto value = [&](const char* name) {
            auto found = figures[name].find(outage.name);
            return found == figures[name].end() ? -1.0 : found->second;
        };
        double ours = value("orvanta"), theirs = value("xfreerdp");
        std::printf("orvanta_%s_ms: %.0f\nxfreerdp_%s_ms: %.0f\n", outage.name, ours, outage.name, theirs);
        if (ours >= 0 && theirs > 0)
            std::printf("%s_ratio: %.2f\n", outage.name, ours / theirs);
        std::printf("goal_%s_met: %s\n", outage.name,
                    ours >= 0 && ours <= 1000 && (theirs < 0 || ours <= theirs) ? "yes" : "no");
    }
    return 0;
}
