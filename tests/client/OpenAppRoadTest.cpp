// The whole road of "/openapp": the portal's request to OrvantaRemote's control server, the session
// helper library starting OrvantaClient, its window with the remote desktop, and "/app_state" following
// the client until its window is closed.
#include "fixtures/RawClient.h"
#include "fixtures/ShadowServer.h"

#include <gtest/gtest.h>

#include <spawn.h>

#include "fixtures/X11Windows.h"

namespace fs = std::filesystem;

namespace {

template <typename Done>
bool WaitFor(Done done, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
}

// A program and everything it starts, in a process group of their own that ends with this object,
// however the test ends.
class ProcessGroup
{
public:
    explicit ProcessGroup(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnp(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    ~ProcessGroup()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Asks the program to end and waits; its exit status.
    int Terminate()
    {
        kill(m_pid, SIGTERM);
        int status = ExitCode(m_pid);
        kill(-m_pid, SIGKILL); // whatever it left
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
};

// The body of a GET on the control server, or "" when it did not answer.
std::string Get(const std::string& target)
{
    RawClient client(21010);
    if (!client.connected() || !client.Send("GET " + target + " HTTP/1.0\r\n\r\n"))
        return "";
    std::string reply = client.Receive(SIZE_MAX, 3000);
    size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

TEST(OpenAppRoadTest, TheRequestEndsInAClientWindowWithTheRemoteDesktopAndTheStateFollowsIt)
{
    DesktopEnvironment desktop;
    ASSERT_TRUE(desktop.ready());
    ShadowServer server;
    ASSERT_TRUE(server.ready());

    // A host folder as installed: the program, the library, the client and the window raiser.
    fs::path host = fs::temp_directory_path() / ("orv-road-" + std::to_string(getpid()));
    fs::remove_all(host);
    fs::create_directories(host / "public");
    fs::create_directories(host / "runtime");
    fs::permissions(host / "runtime", fs::perms::owner_all);
    fs::copy_file(ORVANTA_REMOTE_PROGRAM, host / "OrvantaRemote");
    fs::copy_file(ORVANTA_EXTERN_LIBRARY, host / "libOrvExtern.so");
    fs::copy_file(ORVANTA_CLIENT_PROGRAM, host / "OrvantaClient");
    fs::copy_file(ORVANTA_TOPRAISER_PROGRAM, host / "public" / "TopRaiser");
    // A portal address that answers nothing: the program starts without asking for one.
    std::ofstream(host / "config.xml") << "<root><NetLink>http://127.0.0.1:9/</NetLink></root>";

    ProcessGroup program({"env", "XDG_RUNTIME_DIR=" + (host / "runtime").string(), "HOME=" + host.string(),
                          "XDG_CONFIG_HOME=" + (host / "config").string(), (host / "OrvantaRemote").string()});
    ASSERT_TRUE(WaitFor([] { return Get("/init") == "OK_1"; }, 60)) << "OrvantaRemote does not answer on 21010";

    std::string ip = "127.0.0.1";
    EXPECT_EQ(Get("/openapp?ip=" + ip + ":" + std::to_string(server.port()) + "*?*user=alice*?*passwd=S3cret%20pw%22%21"
                  "*?*size=800x600"),
              "OK");
    X11Windows windows(desktop.display());
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windows.Find("Orvanta Client #1")) != 0; }, 30));
    EXPECT_EQ(Get("/app_state?" + ip), ip + "*?*1");
    server.Paint("#00c000");
    EXPECT_TRUE(WaitFor([&] {
        auto [width, height] = windows.SizeOf(window);
        return windows.ShareOfColour(window, width / 2, height / 4, 40, 0x00c000) > 0.95;
    }, 30)) << "the remote desktop never showed";

    // The user closes the window; the client ends and the portal learns it.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "alt+F4"})), 0);
    EXPECT_TRUE(WaitFor([&] { return Get("/app_state?" + ip) == ip + "*?*0"; }, 20));

    EXPECT_EQ(program.Terminate(), 0);
    fs::remove_all(host);
}

} // namespace
