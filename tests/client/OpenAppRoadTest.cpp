// The whole road of "/openapp": the portal's request to OrvantaRemote's control server, the session
// helper library starting OrvantaClient, its window with the remote desktop, and "/app_state" following
// the client until its window is closed.
#include "fixtures/CommandOutput.h"
#include "fixtures/ProgramHost.h"
#include "fixtures/ShadowServer.h"
#include "fixtures/TestUser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures/X11Windows.h"

namespace {

// The processes of the process group `group` that run `program` (the name the kernel keeps).
std::vector<int> ProcessesNamed(const std::string& program, pid_t group)
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        int pid = std::atoi(entry.path().filename().c_str());
        if (pid > 0 && FileText(entry.path() / "comm") == program + "\n" && getpgid(pid) == group)
            found.push_back(pid);
    }
    return found;
}

TEST(OpenAppRoadTest, TheRequestEndsInAClientWindowWithTheRemoteDesktopAndTheStateFollowsIt)
{
    DesktopEnvironment desktop;
    ASSERT_TRUE(desktop.ready());
    ShadowServer server;
    ASSERT_TRUE(server.ready());

    // A host folder as installed: the program, the library, the client and the window raiser.
    HostFolder host("orv-road", {{ORVANTA_REMOTE_PROGRAM, "OrvantaRemote"},
                                 {ORVANTA_EXTERN_LIBRARY, "libOrvExtern.so"},
                                 {ORVANTA_CLIENT_PROGRAM, "OrvantaClient"},
                                 {ORVANTA_TOPRAISER_PROGRAM, "public/TopRaiser"}});
    ProcessGroup program(host.Command("OrvantaRemote"));
    ASSERT_TRUE(WaitFor([] { return ControlGet("/init") == "OK_1"; }, 60)) << "OrvantaRemote does not answer on 21010";

    std::string ip = "127.0.0.1";
    EXPECT_EQ(ControlGet("/openapp?ip=" + ip + ":" + std::to_string(server.port()) + "*?*user=alice*?*passwd=S3cret%20pw%22%21"
                  "*?*size=800x600"),
              "OK");
    X11Windows windows(desktop.display());
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windows.Find("Orvanta Client #1")) != 0; }, 30));
    EXPECT_EQ(ControlGet("/app_state?" + ip), ip + "*?*1");
    server.Paint("#00c000");
    EXPECT_TRUE(WaitFor([&] {
        auto [width, height] = windows.SizeOf(window);
        return windows.ShareOfColour(window, width / 2, height / 4, 40, 0x00c000) > 0.95;
    }, 30)) << "the remote desktop never showed";

    // The client logged in with the password, which stands nowhere another user of the machine can
    // read it: not in any process's command line, nor in the client's environment.
    std::vector<int> clients = ProcessesNamed("OrvantaClient", program.pid());
    ASSERT_EQ(clients.size(), 1u);
    std::optional<Account> other = TestUser("orvtest2");
    ASSERT_TRUE(other) << "useradd failed";
    std::optional<std::string> seen = OutputOf("setpriv --reuid=" + std::to_string(other->pw_uid) + " --regid=" +
                                               std::to_string(other->pw_gid) + " --clear-groups ps -eo args");
    ASSERT_TRUE(seen && seen->find("OrvantaClient") != std::string::npos) << "ps showed no client";
    EXPECT_EQ(seen->find("S3cret"), std::string::npos) << *seen;
    std::string cmdline = FileText("/proc/" + std::to_string(clients[0]) + "/cmdline");
    ASSERT_NE(cmdline.find("/u:alice"), std::string::npos);
    EXPECT_EQ(cmdline.find("S3cret"), std::string::npos);
    EXPECT_EQ(FileText("/proc/" + std::to_string(clients[0]) + "/environ").find("S3cret"), std::string::npos);

    // The user closes the window; the client ends and the portal learns it.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "alt+F4"})), 0);
    EXPECT_TRUE(WaitFor([&] { return ControlGet("/app_state?" + ip) == ip + "*?*0"; }, 20));

    EXPECT_EQ(program.Terminate(), 0);
}

// The client holds a password: its memory is closed to the user's other processes, which shows in its
// process folder belonging to root instead of the user.
TEST(ClientProcessTest, IsNotDumpable)
{
    std::optional<Account> user = TestUser("orvtest");
    ASSERT_TRUE(user) << "useradd failed";
    // No server answers port 1: the client keeps trying, and runs.
    ProcessGroup client({"setpriv", "--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
                         "--clear-groups", "env", "QT_QPA_PLATFORM=offscreen", "HOME=" + user->pw_dir,
                         ORVANTA_CLIENT_PROGRAM, "/v:127.0.0.1", "/port:1", "/u:x", "/t:Orvanta Client #9"});
    std::string status = "/proc/" + std::to_string(client.pid()) + "/status";
    ASSERT_TRUE(WaitFor([&] { return FileText(status).find("OrvantaClient") != std::string::npos; }, 20))
        << "the client did not start";
    // The name changes at exec, a moment before main() closes the memory: the owner is polled.
    auto ownerOfEnviron = [&] {
        struct stat process{};
        return stat(("/proc/" + std::to_string(client.pid()) + "/environ").c_str(), &process) == 0 ? process.st_uid
                                                                                                      : uid_t(-1);
    };
    EXPECT_TRUE(WaitFor([&] { return ownerOfEnviron() == 0; }, 10)) << "OrvantaClient is dumpable";
}

} // namespace
