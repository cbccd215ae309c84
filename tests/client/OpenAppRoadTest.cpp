// The whole road of "/openapp": the portal's request to OrvantaRemote's control server, the session
// helper library starting OrvantaClient, its window with the remote desktop, and "/app_state" following
// the client until its window is closed.
#include "fixtures/RawClient.h"
#include "fixtures/ShadowServer.h"

#include <gtest/gtest.h>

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

    pid_t program = Spawn({"env", "XDG_RUNTIME_DIR=" + (host / "runtime").string(), "HOME=" + host.string(),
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

    kill(program, SIGTERM);
    EXPECT_EQ(ExitCode(program), 0);
    fs::remove_all(host);
}

} // namespace
