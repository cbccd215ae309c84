// Remote programs, through OrvantaRemote's control server: how long "/remoteapp" takes until the program's
// window shows on the local desktop, in a new session and in one that runs (xrdp), and how long a move
// made here takes until the server has the window there: against xrdp, which confirms no move with a
// window order, until its own X server has moved the window; against the scripted server, which confirms
// as Windows servers do, until its window order has come back. The anchor is the stand-alone FreeRDP
// client's RemoteApp mode (xfreerdp3 /app) against the same xrdp in the same run, when it shows a window.
//
//   build/bench/bench_remote_app [runs]      (as root: the xrdp fixture makes its user and sessions)
#include "Timing.h"
#include "fixtures/ProgramHost.h"
#include "fixtures/RailPeer.h"
#include "fixtures/XrdpServer.h"

#include "fixtures/X11Windows.h" // after the fixtures that include system headers X11 would spoil

#include <algorithm>
#include <cstdio>
#include <pwd.h>
#include <regex>

namespace {

using bench::Clock;
using bench::Median;
using bench::MsSince;
using bench::TimeUntil;

// The X display of the newest xrdp session, opened with the session user's authority.
std::unique_ptr<X11Windows> SessionDisplay(const XrdpServer& server)
{
    std::filesystem::path newest;
    for (const auto& log : server.XorgLogs()) {
        if (newest.empty() || std::filesystem::last_write_time(log) > std::filesystem::last_write_time(newest))
            newest = log;
    }
    std::smatch number;
    std::string name = newest.filename().string();
    passwd* account = getpwnam(XrdpServer::kUser);
    if (!std::regex_search(name, number, std::regex("[0-9]+")) || account == nullptr)
        return nullptr;
    setenv("XAUTHORITY", (std::string(account->pw_dir) + "/.Xauthority").c_str(), 1);
    auto display = std::make_unique<X11Windows>(":" + number.str());
    unsetenv("XAUTHORITY");
    return display->ready() ? std::move(display) : nullptr;
}

// Moves a local window by about (dx, dy) through the window manager, and waits until `arrived` says the
// server has it where it went; the time that took, or -1.
template <typename Arrived>
double MoveAndWait(X11Windows& local, Window window, int dx, int dy, Arrived arrived)
{
    auto [x, y] = local.PositionOf(window);
    Clock::time_point start = Clock::now();
    if (ExitCode(Spawn({"xdotool", "windowmove", std::to_string(window), std::to_string(x + dx), std::to_string(y + dy)})) != 0)
        return -1;
    // The window manager decides where the window goes exactly; the server must have it where it went.
    return TimeUntil([&] {
        auto [nowX, nowY] = local.PositionOf(window);
        return (nowX != x || nowY != y) && arrived(nowX, nowY);
    }, 10) < 0 ? -1 : MsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    DesktopEnvironment desktop;
    XrdpServer server;
    if (!desktop.ready() || !server.ready()) {
        std::fprintf(stderr, "no virtual display, or xrdp did not start: %s%s\n%s\n", server.Unavailable().c_str(),
                     server.Error().c_str(), server.Diagnosis().c_str());
        return 1;
    }
    HostFolder host("orv-bench-remoteapp", {{ORVANTA_REMOTE_PROGRAM, "OrvantaRemote"},
                                            {ORVANTA_EXTERN_LIBRARY, "libOrvExtern.so"}});
    std::vector<std::string> command = host.Command("OrvantaRemote");
    command.insert(command.begin() + 1, "QT_LOGGING_RULES=orvanta.rdp.debug=true");
    std::filesystem::path output = host.path() / "output.log";
    ProcessGroup program(command, output.string());
    if (TimeUntil([] { return ControlGet("/init") == "OK_1"; }, 60) < 0) {
        std::fprintf(stderr, "OrvantaRemote does not answer\n%s", FileText(output).c_str());
        return 1;
    }
    X11Windows windows(desktop.display());
    auto open = [](int port, const std::string& user, const std::string& program) {
        return ControlGet("/remoteapp?ip=127.0.0.1:" + std::to_string(port) + "*?*user=" + user +
                          "*?*passwd=Orv%20rail%207!*?*app=" + program);
    };
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "%s\n%s\n%s", what.c_str(), FileText(output).c_str(), server.Diagnosis().c_str());
        return 1;
    };

    std::vector<double> newSession, runningSession, movePlaced;
    for (int run = 0; run < runs; ++run) {
        // Each run starts with no session, here or on the server.
        ControlGet("/loginout");
        XrdpServer::WaitUntil([&] { return server.ConnectionCount() == 0; });
        server.EndSessions();
        XrdpServer::WaitUntil([&] { return windows.Find("orv-note-1") == 0 && windows.Find("orv-note-2") == 0; });

        Clock::time_point start = Clock::now();
        open(server.port(), "orvrail", "orv-note-1");
        if (TimeUntil([&] { return windows.Find("orv-note-1") != 0; }, 30) < 0)
            return fail("no window in a new session");
        newSession.push_back(MsSince(start));
        start = Clock::now();
        open(server.port(), "orvrail", "orv-note-2");
        Window second = 0;
        if (TimeUntil([&] { return (second = windows.Find("orv-note-2")) != 0; }, 30) < 0)
            return fail("no window in the running session");
        runningSession.push_back(MsSince(start));

        // Past the window manager's answer to the placement (and to the frame kept on the screen), which
        // is never reported.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::unique_ptr<X11Windows> session = SessionDisplay(server);
        Window there = session ? session->Find("orv-note-2") : 0;
        if (there == 0)
            return fail("the session's display cannot be read");
        double placed = MoveAndWait(windows, second, 40 + 7 * run, 30 + 5 * run, [&](int x, int y) {
            return session->OuterPositionOf(there) == std::make_pair(x, y); // the work area starts at 0,0 here
        });
        if (placed < 0) {
            auto [lx, ly] = windows.PositionOf(second);
            auto [sx, sy] = session->OuterPositionOf(there);
            return fail("the server never placed the window where it was moved: here at " + std::to_string(lx) + "," +
                        std::to_string(ly) + ", there at " + std::to_string(sx) + "," + std::to_string(sy));
        }
        movePlaced.push_back(placed);
        std::fprintf(stderr, "run %d: new session %.0f ms, running session %.0f ms, move placed %.0f ms\n", run + 1,
                     newSession.back(), runningSession.back(), placed);
    }
    ControlGet("/loginout");
    XrdpServer::WaitUntil([&] { return server.ConnectionCount() == 0; });
    server.EndSessions();

    // A server that confirms moves with window orders: the scripted one.
    std::vector<double> moveConfirmed;
    {
        RailPeer::Options options;
        options.title = "orv-peer-window";
        RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
        if (!peer.ready())
            return fail("the scripted server did not start");
        open(peer.port(), "ann", "notes.exe");
        Window window = 0;
        if (TimeUntil([&] { return (window = windows.Find("orv-peer-window")) != 0; }, 30) < 0)
            return fail("no window from the scripted server");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        for (int run = 0; run < runs; ++run) {
            size_t logged = FileText(output).size();
            double confirmed = MoveAndWait(windows, window, 20 + run, 10 + run, [&](int x, int y) {
                std::string text = FileText(output);
                return text.size() > logged && text.find("moved to " + std::to_string(x) + "," + std::to_string(y),
                                                         logged) != std::string::npos;
            });
            if (confirmed < 0)
                return fail("the scripted server's confirmation never came\n" + peer.Log());
            moveConfirmed.push_back(confirmed);
        }
        ControlGet("/loginout");
    }

    // The anchor: the stand-alone FreeRDP client in its RemoteApp mode, same server, same program.
    double anchor = -1;
    bool haveAnchor = access("/usr/bin/xfreerdp3", X_OK) == 0;
    if (haveAnchor) {
        Clock::time_point start = Clock::now();
        ProcessGroup xfreerdp({"env", "DISPLAY=" + desktop.display(), "xfreerdp3",
                               "/v:127.0.0.1:" + std::to_string(server.port()), "/u:orvrail", "/p:Orv rail 7!",
                               "/sec:tls", "/cert:ignore", "/app:program:orv-note-3"},
                              (host.path() / "xfreerdp.log").string());
        anchor = TimeUntil([&] { return windows.Find("orv-note-3") != 0; }, 15) < 0 ? -1 : MsSince(start);
    }

    std::printf("runs: %d\n", runs);
    std::printf("remoteapp_new_session_window_ms: %.0f\n", Median(newSession));
    std::printf("remoteapp_running_session_window_ms: %.0f\n", Median(runningSession));
    std::printf("local_move_placed_by_xrdp_ms: %.0f\n", Median(movePlaced));
    std::printf("local_move_confirmed_by_window_order_ms: %.0f\n", Median(moveConfirmed));
    if (!haveAnchor)
        std::printf("xfreerdp3_app_window_ms: none (xfreerdp3 is not installed: scripts/deps --bench)\n");
    else if (anchor < 0)
        std::printf("xfreerdp3_app_window_ms: none (no window within 15 s)\n");
    else
        std::printf("xfreerdp3_app_window_ms: %.0f\nnew_session_vs_xfreerdp3_ratio: %.2f\ngoal_ratio_at_most_1.1: %s\n",
                    anchor, Median(newSession) / anchor, Median(newSession) / anchor <= 1.1 ? "yes" : "no");
    return program.Terminate() == 0 ? 0 : 1;
}
