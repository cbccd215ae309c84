// The whole road of "/openapp": the portal's request to OrvantaRemote's control server, the session
// helper library starting OrvantaClient, its window with the remote desktop, and "/app_state" following
// the client until its window is closed.
#include "fixtures/ProgramHost.h"
#include "fixtures/ShadowServer.h"

#include <gtest/gtest.h>

#include "fixtures/X11Windows.h"

namespace {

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

    // The user closes the window; the client ends and the portal learns it.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "alt+F4"})), 0);
    EXPECT_TRUE(WaitFor([&] { return ControlGet("/app_state?" + ip) == ip + "*?*0"; }, 20));

    EXPECT_EQ(program.Terminate(), 0);
}

} // namespace
