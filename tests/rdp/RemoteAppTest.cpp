// "/remoteapp" for real: the portal's request to OrvantaRemote's control server, its hidden session with
// a remote program server, and the program's windows on the local desktop. Against a scripted server
// that answers program starts (fixtures/rail_peer.cpp), and against xrdp running real programs.
#include "fixtures/CommandOutput.h"
#include "fixtures/ProgramHost.h"
#include "fixtures/RailPeer.h"
#include "fixtures/RequiredPeers.h"
#include "fixtures/RouterNetwork.h"
#include "fixtures/XrdpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures/X11Windows.h" // after the test library: X11 defines names it uses

namespace {

// OrvantaRemote installed in a folder of its own and running on a virtual display with a window manager.
class RemoteAppTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_desktop = new DesktopEnvironment; }
    static void TearDownTestSuite() { delete s_desktop; }

    void SetUp() override
    {
        ASSERT_TRUE(s_desktop->ready()) << "no virtual display";
        m_windows = std::make_unique<X11Windows>(s_desktop->display());
        ASSERT_TRUE(m_windows->ready());
        m_host = std::make_unique<HostFolder>("orv-remoteapp", std::vector<std::pair<std::string, std::string>>{
                                                                  {ORVANTA_REMOTE_PROGRAM, "OrvantaRemote"},
                                                                  {ORVANTA_EXTERN_LIBRARY, "libOrvExtern.so"}});
        m_program = std::make_unique<ProcessGroup>(m_host->Command("OrvantaRemote"), Output().string());
        ASSERT_TRUE(WaitFor([] { return ControlGet("/init") == "OK_1"; }, 60)) << "OrvantaRemote does not answer";
    }

    void TearDown() override
    {
        if (m_program) {
            EXPECT_EQ(m_program->Terminate(), 0);
        }
        if (HasFailure())
            std::cerr << "OrvantaRemote said:\n" << FileText(Output());
    }

    std::filesystem::path Output() const { return m_host->path() / "output.log"; }

    // The state the portal would read for `program` of the session with 127.0.0.1: "0" or "1".
    static std::string RemoteState(const std::string& program)
    {
        std::string reply = ControlGet("/remote_state?127.0.0.1*?*" + program);
        size_t last = reply.rfind("*?*");
        return last == std::string::npos ? reply : reply.substr(last + 3);
    }

    static DesktopEnvironment* s_desktop;
    std::unique_ptr<X11Windows> m_windows;
    std::unique_ptr<HostFolder> m_host;
    std::unique_ptr<ProcessGroup> m_program;
};

DesktopEnvironment* RemoteAppTest::s_desktop = nullptr;

using RemoteAppPeerTest = RemoteAppTest;

TEST_F(RemoteAppPeerTest, TheStartIsReportedOnceAndTheWindowStaysUntilTheServerClosesIt)
{
    RailPeer::Options options;
    options.title = "Remote Notes";
    RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
    ASSERT_TRUE(peer.ready()) << "the scripted server did not start";

    std::string ip = "127.0.0.1:" + std::to_string(peer.port());
    ASSERT_EQ(ControlGet("/remoteapp?ip=" + ip + "*?*user=ann*?*passwd=pw*?*app=C:%5CTools%5Cnotes.exe*?*param=--fast"),
              "OK");
    // The working directory is the program's folder, and the server may expand both texts.
    EXPECT_TRUE(peer.WaitForLine("exec program=C:\\Tools\\notes.exe workdir=C:\\Tools args=--fast flags=0x0009", 30))
        << peer.Log();
    ASSERT_TRUE(peer.WaitForLine("exec-result", 10));
    EXPECT_TRUE(WaitFor([] { return RemoteState("C:%5CTools%5Cnotes.exe") == "1"; }, 10));
    EXPECT_EQ(RemoteState("C:%5CTools%5Cnotes.exe"), "0") << "a start is reported once";

    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = m_windows->Find("Remote Notes")) != 0; }, 10)) << peer.Log();
    EXPECT_EQ(peer.Lines("exec program=").size(), 1u) << "the program was started once";

    // Moved here: the server is told once, places the window there and says so; nothing moves after.
    // (What the window manager does in the first moments after a window shows is its answer to the
    // placement, which is not reported: the move comes after that.)
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowmove", "--sync", std::to_string(window), "300", "200"})), 0);
    EXPECT_TRUE(peer.WaitForLine("window-update id=1001 300,200 640x480", 10)) << peer.Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(peer.Lines("move id=1001"), std::vector<std::string>{"move id=1001 300,200,940,680"});
    auto [x, y] = m_windows->PositionOf(window);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);

    // Closed here: the server is asked, and the window goes when the server deletes it.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "alt+F4"})), 0);
    EXPECT_TRUE(peer.WaitForLine("syscommand id=1001 command=0xF060", 10)) << peer.Log();
    EXPECT_TRUE(WaitFor([&] { return m_windows->Find("Remote Notes") == 0; }, 10));

    EXPECT_EQ(ControlGet("/loginout"), "OK");
    EXPECT_TRUE(peer.WaitForLine("disconnect", 10)) << "the session ends with the logout";
}

TEST_F(RemoteAppPeerTest, AMenuStaysOpenWithItsWindowAndNeverTakesTheFocus)
{
    RailPeer::Options options;
    options.title = "Remote Editor";
    options.menu = true;
    RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
    ASSERT_TRUE(peer.ready()) << "the scripted server did not start";
    ASSERT_EQ(ControlGet("/remoteapp?ip=127.0.0.1:" + std::to_string(peer.port()) + "*?*user=ann*?*app=edit.exe"), "OK");

    Window editor = 0, menu = 0;
    ASSERT_TRUE(WaitFor([&] {
        editor = m_windows->Find("Remote Editor");
        menu = m_windows->Find("menu");
        return editor != 0 && menu != 0;
    }, 20)) << peer.Log();
    EXPECT_TRUE(m_windows->OverrideRedirect(menu)) << "the window manager would give a menu the focus";
    EXPECT_FALSE(m_windows->OverrideRedirect(editor));
    EXPECT_EQ(m_windows->TransientFor(menu), editor);
    // Where the server has it: inside the window, below its caption.
    EXPECT_EQ(m_windows->PositionOf(menu), std::make_pair(108, 131));

    // The window is active; a click into the menu goes to the server and leaves it so.
    ASSERT_TRUE(peer.WaitForLine("activate id=1001 enabled=1", 10)) << peer.Log();
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "mousemove", "--sync", "180", "180", "click", "1"})), 0);
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "mousemove", "--sync", "190", "190", "click", "1"})), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(peer.Lines("activate id=1002").empty()) << peer.Log();
    EXPECT_TRUE(peer.Lines("activate id=1001 enabled=0").empty()) << peer.Log();
    EXPECT_NE(m_windows->Find("menu"), 0u);
}

// A server that would open windows without end: the session takes 256 and ignores the rest, saying so
// once.
TEST_F(RemoteAppPeerTest, MoreThan256WindowsAreIgnoredWithOneWarning)
{
    RailPeer::Options options;
    options.title = "Remote Host";
    options.flood = 300;
    RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
    ASSERT_TRUE(peer.ready()) << "the scripted server did not start";
    ASSERT_EQ(ControlGet("/remoteapp?ip=127.0.0.1:" + std::to_string(peer.port()) + "*?*user=ann*?*app=host.exe"), "OK");
    // Once the first window is retitled, every order before it has been handled.
    ASSERT_TRUE(WaitFor([&] { return m_windows->Find("flood done") != 0; }, 30)) << peer.Log();
    EXPECT_EQ(m_windows->Find("late"), 0u) << "the 302nd window was shown";
    std::string said = FileText(Output());
    const std::string warning = "more than 256 windows; the further ones are ignored";
    ASSERT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << "the warning came more than once";
}

// Icons the server keeps in the client's cache take at most 16 MB: the oldest go first.
TEST_F(RemoteAppPeerTest, TheIconCacheKeepsTheNewestIconsWithinItsBytes)
{
    RailPeer::Options options;
    options.title = "Remote Paint";
    options.icons = 700; // 80x80 each: 17.9 MB in all
    RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
    ASSERT_TRUE(peer.ready()) << "the scripted server did not start";
    ASSERT_EQ(ControlGet("/remoteapp?ip=127.0.0.1:" + std::to_string(peer.port()) + "*?*user=ann*?*app=paint.exe"), "OK");
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = m_windows->Find("icons done")) != 0; }, 30)) << peer.Log();
    // The newest icon (green) was given from the cache; the first (red) was no longer in it.
    EXPECT_EQ(m_windows->IconColour(window), 0x00FF00u);
}

TEST_F(RemoteAppPeerTest, ALogOnScreenBeforeTheProgramIsShownAsAWindowUntilItEnds)
{
    RailPeer::Options options;
    options.title = "Remote Report";
    options.logon = true;
    RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
    ASSERT_TRUE(peer.ready()) << "the scripted server did not start";
    ASSERT_EQ(ControlGet("/remoteapp?ip=127.0.0.1:" + std::to_string(peer.port()) + "*?*user=ann*?*app=report.exe"), "OK");

    // The server asks the user something first: its desktop, in a window of the client's title.
    ASSERT_TRUE(peer.WaitForLine("logon-screen", 30)) << peer.Log();
    Window screen = 0;
    ASSERT_TRUE(WaitFor([&] {
        screen = m_windows->Find("Orvanta Client");
        return screen != 0 && m_windows->Viewable(screen);
    }, 10)) << "the log-on screen is hidden";
    EXPECT_EQ(m_windows->Find("Remote Report"), 0u);

    // Answered there: the program's window comes, and the log-on screen goes.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(screen), "key", "Return"})), 0);
    EXPECT_TRUE(peer.WaitForLine("logon-done", 10)) << peer.Log();
    EXPECT_TRUE(WaitFor([&] { return m_windows->Find("Remote Report") != 0; }, 10));
    EXPECT_TRUE(WaitFor([&] { return !m_windows->Viewable(screen); }, 10)) << "the log-on screen stays";
}

TEST_F(RemoteAppPeerTest, AStartTheServerRefusesIsAWarningAndNeverReported)
{
    RailPeer::Options options;
    options.result = 3; // not on the server's list of allowed programs
    RailPeer peer(ORVANTA_RAIL_PEER_PROGRAM, options);
    ASSERT_TRUE(peer.ready()) << "the scripted server did not start";

    std::string ip = "127.0.0.1:" + std::to_string(peer.port());
    ASSERT_EQ(ControlGet("/remoteapp?ip=" + ip + "*?*user=ann*?*passwd=pw*?*app=regedit.exe"), "OK");
    ASSERT_TRUE(peer.WaitForLine("exec-result program=regedit.exe code=3", 30)) << peer.Log();
    EXPECT_TRUE(WaitFor([&] {
        return FileText(Output()).find("did not start regedit.exe : the program is not on its list of allowed programs") !=
               std::string::npos;
    }, 10)) << FileText(Output());
    EXPECT_EQ(RemoteState("regedit.exe"), "0");
    EXPECT_TRUE(peer.Lines("window-create").empty());
}

// xrdp with real programs: each opens a window titled like the program.
class RemoteAppXrdpTest : public RemoteAppTest
{
protected:
    void SetUp() override { StartServer({}); }

    void StartServer(const XrdpServer::Options& options)
    {
        m_server = std::make_unique<XrdpServer>(options);
        m_address = options.address;
        ASSERT_TRUE(m_server->ready()) << m_server->Unavailable() << m_server->Error() << m_server->Diagnosis();
        // The session's own account of what it does (windows kept while it reconnects, ...).
        setenv("QT_LOGGING_RULES", "orvanta.rdp.debug=true", 1);
        RemoteAppTest::SetUp();
    }

    void TearDown() override
    {
        RemoteAppTest::TearDown();
        if (HasFailure() && m_server)
            std::cerr << m_server->Diagnosis();
        m_server.reset();
    }

    std::string Open(const std::string& program)
    {
        return ControlGet("/remoteapp?ip=" + m_address + ":" + std::to_string(m_server->port()) +
                          "*?*user=orvrail*?*passwd=Orv%20rail%207!*?*app=" + program);
    }

    std::unique_ptr<XrdpServer> m_server;
    std::string m_address;
};

TEST_F(RemoteAppXrdpTest, ProgramsShowAsLocalWindowsOfOneSessionAndCloseOnTheServer)
{
    // A program whose window is all one colour, so that its picture can be told from none.
    ASSERT_TRUE(m_server->AddProgram("orv-green", "exec xmessage -title orv-green -geometry 320x200+150+120 "
                                                  "-bg '#00c000' -fg '#00c000' -xrm '*Command*background: #00c000' ."));
    ASSERT_EQ(Open("orv-green"), "OK");
    Window green = 0;
    ASSERT_TRUE(WaitFor([&] { return (green = m_windows->Find("orv-green")) != 0; }, 30)) << "no window came";
    EXPECT_TRUE(m_server->ProgramRunning("orv-green"));
    EXPECT_TRUE(WaitFor([&] {
        auto [width, height] = m_windows->SizeOf(green);
        return m_windows->ShareOfColour(green, width / 2, height / 2, 40, 0x00c000) > 0.9;
    }, 10)) << "the window does not show the program";

    // A second program: the same session, the same connection.
    ASSERT_EQ(Open("orv-note-1"), "OK");
    Window note = 0;
    ASSERT_TRUE(WaitFor([&] { return (note = m_windows->Find("orv-note-1")) != 0; }, 20)) << "no second window";
    EXPECT_EQ(m_server->ConnectionCount(), 1);
    EXPECT_EQ(m_server->SessionCount(), 1);

    // Closed here, ended there: the first window too, which the server knew before the second start.
    for (const char* program : {"orv-green", "orv-note-1"}) {
        Window window = m_windows->Find(program);
        ASSERT_NE(window, 0u) << program;
        ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "alt+F4"})), 0);
        EXPECT_TRUE(WaitFor([&] { return !m_server->ProgramRunning(program); }, 10)) << program << " still runs";
        EXPECT_TRUE(WaitFor([&] { return m_windows->Find(program) == 0; }, 10)) << program << "'s window stays";
    }
}

// The embedded sessions share the clipboard as the client does: text copied here is pasted by a program
// in the remote session, and text it copies is pasted here.
TEST_F(RemoteAppXrdpTest, CopiedTextTravelsBothWays)
{
    ASSERT_EQ(Open("orv-note-1"), "OK");
    ASSERT_TRUE(WaitFor([&] { return m_windows->Find("orv-note-1") != 0; }, 30)) << "no window came";
    ASSERT_TRUE(OutputOf("printf 'from here \\342\\202\\254' | xclip -selection clipboard -i >/dev/null 2>&1"));
    std::string seen;
    EXPECT_TRUE(WaitFor([&] { return (seen = m_server->RunInSession("xclip -o -selection clipboard").value_or("")) == "from here €"; }, 20))
        << "the remote program pasted \"" << seen << "\"";
    ASSERT_TRUE(m_server->RunInSession("printf 'from there \\303\\251' | xclip -selection clipboard -i >/dev/null 2>&1"));
    EXPECT_TRUE(WaitFor([&] { return (seen = OutputOf("xclip -o -selection clipboard", false).value_or("")) == "from there é"; }, 20))
        << "pasted here \"" << seen << "\"";
}

TEST_F(RemoteAppXrdpTest, LogoutLeavesNoWindowAndNoConnection)
{
    ASSERT_EQ(Open("orv-note-2"), "OK");
    ASSERT_TRUE(WaitFor([&] { return m_windows->Find("orv-note-2") != 0; }, 30)) << "no window came";
    EXPECT_EQ(m_server->ConnectionCount(), 1);

    EXPECT_EQ(ControlGet("/loginout"), "OK");
    EXPECT_TRUE(WaitFor([&] { return m_windows->Find("orv-note-2") == 0; }, 10));
    EXPECT_TRUE(WaitFor([&] { return m_server->ConnectionCount() == 0; }, 10));
    EXPECT_EQ(RemoteState("orv-note-2"), "0");
}

// A dropped connection: the session reconnects at once, and the program's window stays all along, the
// same local window before and after, taken up again by the server.
TEST_F(RemoteAppXrdpTest, ADroppedConnectionKeepsItsWindowsAndStartsNothingTwice)
{
    ASSERT_EQ(Open("orv-note-3"), "OK");
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = m_windows->Find("orv-note-3")) != 0; }, 30)) << "no window came";

    ASSERT_EQ(m_server->DropConnections(), 1);
    bool stayed = true;
    auto watch = [&] {
        stayed = stayed && m_windows->Find("orv-note-3") == window;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return watch() || FileText(Output()).find("keeping 1 windows while the session reconnects") !=
                                                    std::string::npos; }, 20))
        << "the session's end went unnoticed";
    EXPECT_TRUE(WaitFor([&] { return watch() || m_server->ConnectionCount() == 1; }, 20)) << "no reconnection";
    // Longer than the server is given to announce its windows again.
    WaitFor(watch, 12);
    EXPECT_TRUE(stayed) << "the window closed or was made anew";
    EXPECT_TRUE(m_windows->Viewable(window));
    EXPECT_EQ(m_server->SessionCount(), 1);
    EXPECT_EQ(m_server->ProgramProcesses("orv-note-3").size(), 1u) << "the program was started again";

    // And it is still the server's: closed here, it ends there.
    ASSERT_EQ(ExitCode(Spawn({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "alt+F4"})), 0);
    EXPECT_TRUE(WaitFor([&] { return !m_server->ProgramRunning("orv-note-3"); }, 10));
}

// xrdp behind a router whose link is cut and comes back: OrvantaRemote and the test live in the router's
// client namespace, the server in its server namespace.
class RemoteAppXrdpCutTest : public RemoteAppXrdpTest
{
protected:
    void SetUp() override
    {
        m_network = std::make_unique<RouterNetwork>();
        if (!m_network->Unavailable().empty())
            ORVANTA_SKIP_WITHOUT_PEER(m_network->Unavailable());
        ASSERT_TRUE(m_network->ready()) << m_network->Error();
        XrdpServer::Options options;
        options.runPrefix = m_network->ServerPrefix();
        options.address = RouterNetwork::kServerAddress;
        StartServer(options);
    }

    void TearDown() override
    {
        RemoteAppXrdpTest::TearDown();
        m_network.reset();
    }

    std::unique_ptr<RouterNetwork> m_network;
};

// A cut of 20 s without a sign: the program's window stays, dimmed with its last picture, and the same
// window goes on when the session is back.
TEST_F(RemoteAppXrdpCutTest, AWindowStaysDimmedThroughACutAndGoesOnAfterIt)
{
    ASSERT_TRUE(m_server->AddProgram("orv-green", "exec xmessage -title orv-green -geometry 320x200+150+120 "
                                                  "-bg '#00c000' -fg '#00c000' -xrm '*Command*background: #00c000' ."));
    ASSERT_EQ(Open("orv-green"), "OK");
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = m_windows->Find("orv-green")) != 0; }, 30)) << "no window came";
    auto share = [&](unsigned rgb) {
        auto [width, height] = m_windows->SizeOf(window);
        return m_windows->ShareOfColour(window, width / 2, height / 2, 40, rgb);
    };
    ASSERT_TRUE(WaitFor([&] { return share(0x00c000) > 0.9; }, 10)) << "the window does not show the program";

    ASSERT_TRUE(m_network->CutLink(RouterNetwork::Cut::Silent));
    auto back = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool stayed = true;
    auto watch = [&] {
        stayed = stayed && m_windows->Find("orv-green") == window;
        return false;
    };
    // Dimmed: the green at little more than half its strength.
    EXPECT_TRUE(WaitFor([&] { return watch() || share(0x006d00) > 0.9; }, 20)) << "the window was not dimmed";
    WaitFor([&] { return watch() || std::chrono::steady_clock::now() >= back; }, 20);
    EXPECT_TRUE(stayed) << "the window closed during the cut";

    ASSERT_TRUE(m_network->RestoreLink());
    EXPECT_TRUE(WaitFor([&] { return watch() || share(0x00c000) > 0.9; }, 30)) << "the window did not come back to life";
    WaitFor(watch, 12); // longer than the server is given to announce its windows again
    EXPECT_TRUE(stayed) << "the window closed or was made anew";
    EXPECT_EQ(m_server->SessionCount(), 1);
    EXPECT_EQ(m_server->ProgramProcesses("orv-green").size(), 1u) << "the program was started again";
}

// A program that ends while the link is cut: the server no longer has its window after the reconnect,
// and the window goes then; the other program's window goes on.
TEST_F(RemoteAppXrdpCutTest, AWindowTheServerNoLongerHasAfterTheCutGoes)
{
    ASSERT_EQ(Open("orv-note-1"), "OK");
    Window kept = 0, ended = 0;
    ASSERT_TRUE(WaitFor([&] { return (kept = m_windows->Find("orv-note-1")) != 0; }, 30)) << "no first window";
    ASSERT_EQ(Open("orv-note-2"), "OK");
    ASSERT_TRUE(WaitFor([&] { return (ended = m_windows->Find("orv-note-2")) != 0; }, 30)) << "no second window";

    ASSERT_TRUE(m_network->CutLink(RouterNetwork::Cut::Reset));
    ASSERT_TRUE(WaitFor([&] {
        return FileText(Output()).find("keeping 2 windows while the session reconnects") != std::string::npos;
    }, 20)) << "the loss went unnoticed";
    for (pid_t pid : m_server->ProgramProcesses("orv-note-2"))
        kill(pid, SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return !m_server->ProgramRunning("orv-note-2"); }, 10));
    EXPECT_EQ(m_windows->Find("orv-note-2"), ended) << "the window went while the link was down";

    ASSERT_TRUE(m_network->RestoreLink());
    EXPECT_TRUE(WaitFor([&] { return m_windows->Find("orv-note-2") == 0; }, 30)) << "the window of the ended program stays";
    EXPECT_EQ(m_windows->Find("orv-note-1"), kept);
    EXPECT_TRUE(m_windows->Viewable(kept));
}

// Menus and other pop-ups of programs on xrdp. Its channel server announces a pop-up window from the
// window's second showing on: it starts watching a new window when told of its creation, and by then a
// menu has already been shown. So each menu is opened once before it is looked at.
class RemoteAppXrdpMenuTest : public RemoteAppXrdpTest
{
protected:
    // The local windows shown for the server's pop-ups (the browser engine keeps a 1x1 one of its own).
    std::vector<Window> Popups()
    {
        std::vector<Window> popups;
        for (Window window : m_windows->ShownOverrideRedirect()) {
            auto [width, height] = m_windows->SizeOf(window);
            if (width > 1 && height > 1)
                popups.push_back(window);
        }
        return popups;
    }

    // Waits until `count` pop-ups show; the newest, or 0.
    Window WaitForPopups(size_t count)
    {
        std::vector<Window> popups;
        if (!WaitFor([&] { return (popups = Popups()).size() == count; }, 10) || popups.empty())
            return 0;
        return popups.back();
    }

    // Whether the server shows a window of the pop-up's size at the pop-up's place.
    bool ServerHasWindowLike(Window popup)
    {
        auto [x, y] = m_windows->PositionOf(popup);
        auto [width, height] = m_windows->SizeOf(popup);
        std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                               std::to_string(y) + " ";
        return m_server->RunInSession("xwininfo -root -children").value_or("").find(geometry) != std::string::npos;
    }

    // How many pop-ups the server shows now, announced or not.
    int ServerPopupsShown()
    {
        std::string shown = m_server->RunInSession(
            "for w in $(xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) .*/\\1/p'); do "
            "xwininfo -id $w | grep -q IsViewable && xwininfo -id $w | grep -q 'Override Redirect State: yes' && "
            "echo $w; done; true").value_or("");
        return static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
    }

    // The point `down` pixels below the top of the window, `right` pixels right of its left edge (its
    // middle for -1), as xdotool's "mousemove X Y".
    std::vector<std::string> PointIn(Window window, int down, int right = -1)
    {
        auto [x, y] = m_windows->PositionOf(window);
        int across = right >= 0 ? right : m_windows->SizeOf(window).first / 2;
        return {"mousemove", std::to_string(x + across), std::to_string(y + down)};
    }

    // Runs xdotool with the actions, each list after the other, and gives the server a moment.
    static bool Do(std::initializer_list<std::vector<std::string>> actions)
    {
        std::vector<std::string> command{"xdotool"};
        for (const auto& part : actions)
            command.insert(command.end(), part.begin(), part.end());
        bool done = ExitCode(Spawn(command)) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return done;
    }

    Window Start(const std::string& program, const std::string& command)
    {
        Window window = 0;
        if (!m_server->AddProgram(program, command) || Open(program) != "OK" ||
            !WaitFor([&] { return (window = m_windows->Find(program)) != 0 && m_windows->Viewable(window); }, 30))
            return 0;
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the window manager's placement
        return Do({{"windowactivate", "--sync", std::to_string(window)}}) ? window : 0;
    }
};

// xterm's three menus (Ctrl and a button held): shown while the button is held, the item the button is
// let go on chosen, gone with the release.
TEST_F(RemoteAppXrdpMenuTest, XtermMenusShowWhileTheButtonIsHeldAndTheItemLetGoOnIsChosen)
{
    Window term = Start("orv-term", "exec xterm -title orv-term -geometry 60x15+100+100");
    ASSERT_NE(term, 0u) << "no terminal window came";
    auto [termWidth, termHeight] = m_windows->SizeOf(term);
    ASSERT_GT(m_windows->ShareOfColour(term, termWidth / 2, termHeight / 2, 40, 0xFFFFFF), 0.9);

    struct Menu
    {
        const char* name;
        const char* button;
        int itemDown; // the item chosen: how far below the menu's top
        std::function<bool()> chosen;
    };
    const Menu menus[] = {
        {"VT Options: Enable Reverse Video", "2", 81,
         [&] { return m_windows->ShareOfColour(term, termWidth / 2, termHeight / 2, 40, 0x000000) > 0.9; }},
        // The server resizes the terminal for the larger font (and sends no window order for it).
        {"VT Fonts: Huge", "3", 145, [&] {
             std::string info = m_server->RunInSession("xwininfo -name orv-term").value_or("");
             size_t width = info.find("Width: ");
             return width != std::string::npos && std::atoi(info.c_str() + width + 7) > termWidth + 100;
         }},
        {"Main Options: Quit", "1", 437, [&] { return !m_server->ProgramRunning("orv-term"); }},
    };
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.name);
        std::vector<std::string> press{"keydown", "ctrl", "mousedown", menu.button};
        std::vector<std::string> release{"mouseup", menu.button, "keyup", "ctrl"};
        // Let go where it opened, on the menu's title: nothing chosen. The first of these comes right
        // after the window was activated.
        ASSERT_TRUE(Do({PointIn(term, 60, 100), press}));
        EXPECT_TRUE(WaitFor([&] { return ServerPopupsShown() == 1; }, 10)) << "the press did not open the menu";
        ASSERT_TRUE(Do({release}));
        ASSERT_TRUE(WaitFor([&] { return Popups().empty(); }, 10));

        ASSERT_TRUE(Do({PointIn(term, 60, 100), press}));
        Window popup = WaitForPopups(1);
        ASSERT_NE(popup, 0u) << "the menu did not show";
        EXPECT_EQ(m_windows->TransientFor(popup), term);
        EXPECT_TRUE(ServerHasWindowLike(popup)) << "not where the server has it";
        // Dragged across the menu to the item: the menu stays.
        ASSERT_TRUE(Do({PointIn(popup, 40)}));
        ASSERT_TRUE(Do({PointIn(popup, menu.itemDown)}));
        EXPECT_EQ(Popups(), std::vector<Window>{popup});
        ASSERT_TRUE(Do({release}));
        EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }, 10)) << "the menu stays";
        EXPECT_TRUE(WaitFor(menu.chosen, 10)) << "the item was not chosen";
    }
}

// A program of an ordinary toolkit: its menu bar's menus, a submenu and a drop-down list, chosen by click
// and by drag; Escape, a click beside the menu and the keyboard going to another program close them.
TEST_F(RemoteAppXrdpMenuTest, ToolkitMenusAndListsWorkByClickAndByDragAndCloseAsTheyWouldThere)
{
    const std::string script = "wm title . orv-tk\n"
                               "wm geometry . 320x200+150+150\n"
                               "menu .bar -tearoff 0\n"
                               ". configure -menu .bar\n"
                               "menu .bar.file -tearoff 0\n"
                               ".bar add cascade -label File -menu .bar.file\n"
                               ".bar.file add command -label Mark -command {wm title . orv-tk-marked}\n"
                               ".bar.file add command -label Clear -command {wm title . orv-tk}\n"
                               ".bar.file add cascade -label More -menu .bar.file.more\n"
                               "menu .bar.file.more -tearoff 0\n"
                               ".bar.file.more add command -label Deep -command {wm title . orv-tk-deep}\n"
                               "ttk::combobox .pick -values {one two three} -state readonly\n"
                               "place .pick -x 20 -y 120 -width 150 -height 30\n"
                               "bind .pick <<ComboboxSelected>> {wm title . orv-tk-[.pick get]}\n";
    Window tk = Start("orv-tk", "exec wish /dev/stdin <<'TCL'\n" + script + "TCL\n");
    ASSERT_NE(tk, 0u) << "no window came";
    const auto file = PointIn(tk, 12, 18); // "File" in the menu bar
    auto titled = [&](const char* title) { return WaitFor([&] { return m_windows->Find(title) == tk; }, 10); };
    // The menu's three items, each a third of it high.
    auto item = [&](Window menu, int index) { return PointIn(menu, (2 * index + 1) * m_windows->SizeOf(menu).second / 6); };

    // A click in the window, below its menu bar: what is open closes, and nothing is chosen.
    const auto body = PointIn(tk, 150, 250);

    // Each menu once, unseen: the file menu, then its submenu. The first click comes right after the
    // window was activated.
    ASSERT_TRUE(Do({file, {"click", "1"}}));
    EXPECT_TRUE(WaitFor([&] { return ServerPopupsShown() == 1; }, 10)) << "the click did not open the menu";
    ASSERT_TRUE(Do({body, {"click", "1"}}));
    ASSERT_TRUE(Do({file, {"click", "1"}}));
    Window menu = WaitForPopups(1);
    ASSERT_NE(menu, 0u) << "the menu did not show";
    ASSERT_TRUE(Do({item(menu, 2)}));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(Do({body, {"click", "1"}}));
    ASSERT_TRUE(WaitFor([&] { return Popups().empty(); }, 10));

    {
        SCOPED_TRACE("by click");
        ASSERT_TRUE(Do({file, {"click", "1"}}));
        menu = WaitForPopups(1);
        ASSERT_NE(menu, 0u) << "the menu did not show";
        EXPECT_EQ(m_windows->TransientFor(menu), tk);
        EXPECT_TRUE(ServerHasWindowLike(menu)) << "not where the server has it";
        ASSERT_TRUE(Do({item(menu, 0), {"click", "1"}}));
        EXPECT_TRUE(titled("orv-tk-marked"));
        EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }, 10));
    }
    {
        SCOPED_TRACE("by drag");
        ASSERT_TRUE(Do({file, {"mousedown", "1"}}));
        menu = WaitForPopups(1);
        ASSERT_NE(menu, 0u) << "the menu did not show";
        ASSERT_TRUE(Do({item(menu, 1)}));
        ASSERT_TRUE(Do({{"mouseup", "1"}}));
        EXPECT_TRUE(titled("orv-tk"));
        EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }, 10));
    }
    {
        SCOPED_TRACE("a submenu");
        ASSERT_TRUE(Do({file, {"click", "1"}}));
        menu = WaitForPopups(1);
        ASSERT_NE(menu, 0u) << "the menu did not show";
        ASSERT_TRUE(Do({item(menu, 2)}));
        Window submenu = WaitForPopups(2);
        ASSERT_NE(submenu, 0u) << "the submenu did not show";
        EXPECT_NE(submenu, menu);
        EXPECT_TRUE(ServerHasWindowLike(submenu)) << "not where the server has it";
        EXPECT_EQ(m_windows->TransientFor(submenu), tk);
        // Its one item, in its middle.
        ASSERT_TRUE(Do({PointIn(submenu, m_windows->SizeOf(submenu).second / 2), {"click", "1"}}));
        EXPECT_TRUE(titled("orv-tk-deep"));
        EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }, 10));
    }

    {
        SCOPED_TRACE("a drop-down list");
        // The list's box, 120 below the top of the window's inside (which is 200 high, below the menu bar).
        const auto pick = PointIn(tk, m_windows->SizeOf(tk).second - 200 + 135, 95);
        ASSERT_TRUE(Do({pick, {"click", "1"}}));
        ASSERT_TRUE(WaitFor([&] { return ServerPopupsShown() == 1; }, 10)) << "the list did not open";
        ASSERT_TRUE(Do({body, {"click", "1"}}));
        ASSERT_TRUE(WaitFor([&] { return ServerPopupsShown() == 0; }, 10));
        ASSERT_TRUE(Do({pick, {"click", "1"}}));
        Window list = WaitForPopups(1);
        ASSERT_NE(list, 0u) << "the list did not show";
        EXPECT_TRUE(ServerHasWindowLike(list)) << "not where the server has it";
        ASSERT_TRUE(Do({item(list, 1), {"click", "1"}}));
        EXPECT_TRUE(titled("orv-tk-two"));
        EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }, 10));
    }

    // Closed without a choice: the title stays.
    const std::vector<std::pair<const char*, std::function<bool()>>> closings = {
        {"Escape", [] { return Do({{"key", "Escape"}}); }},
        {"a click beside the menu", [&] { return Do({body, {"click", "1"}}); }},
        {"another program takes the keyboard", [&] {
             return Do({{"search", "--name", "^orv-other$", "windowactivate", "--sync"}});
         }},
    };
    pid_t other = Spawn({"xmessage", "-name", "orv-other", "-title", "orv-other", "-geometry", "200x80+700+500", "other"});
    ASSERT_TRUE(WaitFor([&] { return m_windows->Find("orv-other") != 0; }, 10));
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Do({{"windowactivate", "--sync", std::to_string(tk)}}));
        ASSERT_TRUE(Do({file, {"click", "1"}}));
        ASSERT_NE(WaitForPopups(1), 0u) << "the menu did not show";
        ASSERT_TRUE(close());
        EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }, 10)) << "the menu stays";
        EXPECT_EQ(m_windows->Find("orv-tk-two"), tk);
        // Out of the menu bar's keyboard mode, which Escape leaves it in.
        ASSERT_TRUE(Do({{"windowactivate", "--sync", std::to_string(tk)}}));
        ASSERT_TRUE(Do({body, {"click", "1"}}));
    }
    kill(other, SIGTERM);
    ExitCode(other);
}

} // namespace
