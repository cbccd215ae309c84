// How long the main thread stalls while the portal's slow commands run: a 10 ms timer on the main thread
// measures its lateness during an "/openvpn" restart, an "/openapp" with its raise a second later, and an
// "/update" with its pause; the anchor is the same timer on an idle main thread. Runs from a host folder
// of stand-ins with a scripted VPN engine (like the command tests).
#include "app/CommandRelay.h"
#include "fixtures/CommandText.h"
#include "common/TextCodec.h"
#include "app/OrvantaHandler.h"
#include "app/PortalCommands.h"
#include "common/HostFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs the event loop until `done`, and returns the worst lateness of a 10 ms timer meanwhile.
template <typename Done>
double WorstLatenessMs(Done done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 now = clock.nsecsElapsed();
        if (last != 0)
            worst = std::max(worst, (now - last) / 1e6 - 10.0);
        last = now;
    });
    tick.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return worst;
}

// Delivers the commands one after another, as the control server's delivery thread does.
double Deliver(CommandRelay& relay, std::vector<std::pair<int, std::u16string>> commands)
{
    std::atomic<bool> finished{false};
    std::thread delivery([&] {
        for (const auto& [code, argument] : commands)
            relay.ReceiveCommand(*CommandOf(code, TextCodec::Utf16ToUtf8(argument)));
        finished = true;
    });
    double worst = WorstLatenessMs([&] { return finished.load(); });
    delivery.join();
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    fs::path scratch = fs::temp_directory_path() / ("orv-bench-main-" + std::to_string(getpid()));
    fs::create_directories(scratch / "log");
    fs::create_directories(scratch / "runtime");
    setenv("ORVANTA_FIXTURE_LOG", (scratch / "log").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    std::string path = ModuleDirectory() + "/bin:" + (getenv("PATH") ? getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    fs::create_directories(ModuleDirectory() + "/orvanta_sslvpn/config");
    std::ofstream(ModuleDirectory() + "/orvanta_sslvpn/config/client.ovpn") << "client\nremote x 1\n";

    OrvantaHandler handler;
    double idle = 0, restart = 0, open = 0, update = 0;
    {
        PortalCommands commands(handler);
        CommandRelay relay;
        relay.SetHandler(&commands);
        const std::u16string vpn = u"entry=vpn.example:1194*?*user=ann*?*passwd=pw";
        QElapsedTimer idleClock;
        idleClock.start();
        idle = WorstLatenessMs([&] { return idleClock.elapsed() > 3000; });
        Deliver(relay, {{1, vpn}});
        WorstLatenessMs([&] { return commands.VpnState() == 1; });
        restart = Deliver(relay, {{1, vpn}});
        open = Deliver(relay, {{3, u"ip=srv1*?*user=ann*?*passwd=pw"}});
        update = Deliver(relay, {{9, u"path=/opt/updates/setup.sh"}});
        relay.Close();
    }
    fs::remove_all(scratch);
    std::printf("idle_worst_lateness_ms: %.1f\n", idle);
    std::printf("openvpn_restart_worst_lateness_ms: %.1f\n", restart);
    std::printf("openapp_raise_worst_lateness_ms: %.1f\n", open);
    std::printf("update_worst_lateness_ms: %.1f\n", update);
    bool met = restart < 50 && open < 50 && update < 50;
    std::printf("goal_under_50ms_met: %s\n", met ? "yes" : "no");
    return 0;
}
