// OrvantaClient against a real remote desktop server (the FreeRDP shadow server on a virtual display of
// its own), shown on a second virtual display with a window manager.
#include "fixtures/ClientProcess.h"
#include "fixtures/ShadowServer.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixtures/X11Windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` every 50 ms for at most `seconds`; its last answer.
template <typename Done>
bool WaitFor(Done done, int seconds)
{
    // Past this point the loop stops polling.
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Asked once more after the loop, so a condition met right at the deadline still counts.
    return done();
}

class ClientSessionTest : public testing::Test
{
protected:
    // One desktop environment for all tests in the suite, built before the first and deleted after
    // the last.
    static void SetUpTestSuite() { s_desktop = new DesktopEnvironment; }
    static void TearDownTestSuite() { delete s_desktop; }

    void SetUp() override
    {
        ASSERT_TRUE(s_desktop->ready()) << "no virtual display";
        // A new server for each test, so one test killing it leaves the next untouched.
        m_server = std::make_unique<ShadowServer>();
        ASSERT_TRUE(m_server->ready()) << "the shadow server did not start";
        m_windows = std::make_unique<X11Windows>(s_desktop->display());
        ASSERT_TRUE(m_windows->ready());
    }

    // The client process is ended here at each test's end, before the fixture's server and window
    // helpers are destroyed.
    void TearDown() override { m_client.reset(); }

    // Starts OrvantaClient with the server's address and the user.
    void StartClient(const std::string& title, const std::string& password, std::vector<std::string> more = {})
    {
        // The server's address, port, user and password, plus a title by which the window is then
        // found.
        std::vector<std::string> arguments = {"/v:127.0.0.1", "/port:" + std::to_string(m_server->port()),
                                              std::string("/u:") + ShadowServer::kUser, "/p:" + password,
                                              "/t:" + title};
        arguments.insert(arguments.end(), more.begin(), more.end());
        m_client = std::make_unique<ClientProcess>(ORVANTA_CLIENT_PROGRAM, s_desktop->display(), arguments);
    }

    std::string Log() const { return m_client ? m_client->Log() : std::string(); }
    std::optional<int> Ended() { return m_client ? m_client->Ended() : std::nullopt; }

    Window WaitForWindow(const std::string& title)
    {
        Window window = 0;
        // Find answers 0 while no window has that title; 0 after 20 s means the window never came.
        WaitFor([&] { return (window = m_windows->Find(title)) != 0; }, 20);
        return window;
    }

    // Whether the middle of the window shows `rgb` (the remote desktop painted in one colour).
    bool Shows(Window window, unsigned rgb)
    {
        auto [width, height] = m_windows->SizeOf(window);
        // Over 95 % of the sampled pixels at half the width and a quarter of the height must
        // match, so a few differing pixels do not fail it.
        return m_windows->ShareOfColour(window, width / 2, height / 4, 40, rgb) > 0.95;
    }

    bool WaitUntilShown(Window window, unsigned rgb, int seconds = 20)
    {
        return WaitFor([&] { return Shows(window, rgb); }, seconds);
    }

    static DesktopEnvironment* s_desktop;
    std::unique_ptr<ShadowServer> m_server;
    std::unique_ptr<X11Windows> m_windows;
    std::unique_ptr<ClientProcess> m_client;
};

DesktopEnvironment* ClientSessionTest::s_desktop = nullptr;

TEST_F(ClientSessionTest, TheRightPasswordShowsTheServersPictureInTheWindow)
{
    StartClient("Orvanta Client #1", ShadowServer::kPassword, {"/w:800", "/h:600"});
    Window window = WaitForWindow("Orvanta Client #1");
    ASSERT_NE(window, 0u) << Log();
    // The part up to the first '/' is cut off; with no '/', find gives npos, npos + 1 is 0, and
    // the whole class is compared.
    EXPECT_EQ(m_windows->ClassOf(window).substr(m_windows->ClassOf(window).find('/') + 1), "Orvanta Rdp");
    EXPECT_EQ(m_windows->SizeOf(window), std::make_pair(800, 600));
    // The paints wait for the connected log line, so they happen after the session is up.
    ASSERT_TRUE(WaitFor([&] { return Log().find("orvanta.client: connected") != std::string::npos; }, 20)) << Log();
    // The server sends what changes: paint its screen now, twice, and see each picture arrive.
    m_server->Paint("#00c000");
    EXPECT_TRUE(WaitUntilShown(window, 0x00c000)) << Log();
    m_server->Paint("#c00000");
    EXPECT_TRUE(WaitUntilShown(window, 0xc00000)) << Log();
}

TEST_F(ClientSessionTest, AWrongPasswordEndsTheProgram)
{
    StartClient("Orvanta Client #2", "wrong", {"/w:640", "/h:480"});
    std::optional<int> status;
    // Once Ended has given a status it is kept, and Ended is not asked again.
    ASSERT_TRUE(WaitFor([&] { return status || (status = Ended()); }, 30)) << "still running: " << Log();
    EXPECT_EQ(*status, 0);
    // The refused login ends the program with status 0, logged as a final reason that closes
    // rather than reconnects.
    EXPECT_NE(Log().find("disconnected, reason 2055 (final): closing"), std::string::npos) << Log();
}

TEST_F(ClientSessionTest, ALostServerShowsTheReconnectTextAndARestartedOneIsReconnected)
{
    StartClient("Orvanta Client #3", ShadowServer::kPassword, {"/w:800", "/h:600"});
    Window window = WaitForWindow("Orvanta Client #3");
    ASSERT_NE(window, 0u) << Log();
    m_server->Paint("#00c000");
    ASSERT_TRUE(WaitUntilShown(window, 0x00c000)) << Log();

    // With the server gone the client keeps running: the first reconnect goes out at once, as the
    // log line shows.
    m_server->Kill();
    // The remote picture goes; the white window with the animation and the reconnect text shows.
    EXPECT_TRUE(WaitUntilShown(window, 0xffffff)) << Log();
    EXPECT_TRUE(WaitFor([&] { return Log().find("reason 2308 : reconnecting in 0 ms") != std::string::npos; }, 10)) << Log();
    EXPECT_FALSE(Ended().has_value());

    // The client is not restarted; it reconnects by itself, given 30 s as the delay between
    // attempts grows while the server was down.
    ASSERT_TRUE(m_server->Start());
    m_server->Paint("#0000c0");
    EXPECT_TRUE(WaitUntilShown(window, 0x0000c0, 30)) << Log();
}

TEST_F(ClientSessionTest, KeysTypedIntoTheWindowArriveOnTheServer)
{
    StartClient("Orvanta Client #4", ShadowServer::kPassword, {"/w:800", "/h:600"});
    Window window = WaitForWindow("Orvanta Client #4");
    ASSERT_NE(window, 0u) << Log();
    m_server->Paint("#00c000");
    ASSERT_TRUE(WaitUntilShown(window, 0x00c000)) << Log();
    std::string id = std::to_string(window);
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", id})), 0);
    // Keys sent 50 ms apart; the server's record lists them separated by spaces.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "key", "--delay", "50", "a", "s", "d", "Return"})), 0);
    EXPECT_TRUE(WaitFor([&] { return m_server->KeysPressed().find("a s d Return") != std::string::npos; }, 15))
        << "keys seen: " << m_server->KeysPressed();
}

// Runs a command on the client's display; what it printed.
std::string Output(const std::string& command)
{
    std::string text;
    // popen runs the command through the shell, so a DISPLAY= prefix sets the variable for that
    // command only; if it cannot start, the result is empty.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

TEST_F(ClientSessionTest, CopiedTextBecomesPlainTextOnlyWhileTheWindowIsInFront)
{
    StartClient("Orvanta Client #5", ShadowServer::kPassword, {"/w:640", "/h:480"});
    Window window = WaitForWindow("Orvanta Client #5");
    ASSERT_NE(window, 0u) << Log();
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window)})), 0);
    std::string display = "DISPLAY=" + s_desktop->display() + " ";
    // TARGETS lists the formats the clipboard's current owner offers.
    auto targets = [&] { return Output(display + "xclip -o -selection clipboard -t TARGETS 2>/dev/null"); };

    // Another program copies formatted text while the client is in front.
    pid_t first = Spawn({ORVANTA_CLIPBOARD_OWNER, "hello \u4e2d", "<b>hello</b>"});
    // The owner offers both plain text and HTML; while the client is in front, it logs that it
    // made the text plain.
    EXPECT_TRUE(WaitFor([&] { return Log().find("clipboard text made plain") != std::string::npos; }, 15)) << Log();
    // The HTML format is gone, yet UTF8_STRING stays and the text, non-ASCII character included,
    // is unchanged.
    EXPECT_TRUE(WaitFor([&] { return targets().find("text/html") == std::string::npos; }, 10)) << targets();
    EXPECT_NE(targets().find("UTF8_STRING"), std::string::npos) << targets();
    EXPECT_EQ(Output(display + "xclip -o -selection clipboard"), "hello \u4e2d");

    // With another window in front, what it copies stays as it is.
    pid_t second = Spawn({ORVANTA_CLIPBOARD_OWNER, "second", "<i>second</i>", "--window", "Other", "--delay", "1500"});
    Window other = WaitForWindow("Other");
    ASSERT_NE(other, 0u);
    // The second owner's own window is brought to the front, so the client is behind when it
    // copies.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(other)})), 0);
    EXPECT_TRUE(WaitFor([&] { return Log().find("left alone") != std::string::npos; }, 15)) << Log();
    EXPECT_NE(targets().find("text/html"), std::string::npos) << targets();
    EXPECT_EQ(Output(display + "xclip -o -selection clipboard -t text/html"), "<i>second</i>");
    // Both owner processes are ended and reaped so neither outlives the test.
    for (pid_t pid : {first, second}) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace
