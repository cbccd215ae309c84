#include "app/CommandRelay.h"
#include "app/MainButton.h"
#include "app/OrvantaDlg.h"
#include "app/OrvantaHandler.h"
#include "app/SettingsFile.h"
#include "common/HostFolder.h"
#include "control/KepHttp.h"
#include "fixtures/RawClient.h"
#include "fixtures/StandInLog.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QToolTip>
#include <QTest>
#include "fixtures/QtTestApplication.h"

#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The main window in its host folder of stand-ins; every program it starts records its arguments.
class OrvantaDlgTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EnsureQtApplication<QApplication>();
    }

    void SetUp() override
    {
        m_scratch = fs::temp_directory_path() / ("orv-dlg-" + std::to_string(getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch / "log");
        setenv("ORVANTA_FIXTURE_LOG", (m_scratch / "log").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_scratch / "config").c_str(), 1);
        std::string path = ModuleDirectory() + "/bin:" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        fs::remove(ConfigPath());
    }

    void TearDown() override
    {
        m_window.reset();
        // Every client a test started is killed by the pid in its start record, so none outlives
        // the test.
        for (const auto& start : StandInLog(m_scratch / "log").Starts("OrvantaClient"))
            kill(start.pid, SIGKILL);
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
        fs::remove(ConfigPath(), ec);
    }

    static std::string ConfigPath() { return ModuleDirectory() + "/config.xml"; }

    // Created on first use, so a test can save settings before the window loads them.
    OrvantaDlg& Window()
    {
        if (!m_window) {
            m_handler.LoadSettings();
            m_window = std::make_unique<OrvantaDlg>(m_handler);
        }
        return *m_window;
    }

    std::vector<StandInLog::Start> WaitForStarts(const std::string& program, size_t count)
    {
        // Returns the starts StandInLog saw. Tests assert on the size, so fewer starts than
        // expected make them fail.
        return StandInLog(m_scratch / "log").WaitForStarts(program, count);
    }

    // Runs one command, as the portal's query would make it, to its end (its waits included), the event
    // loop turning meanwhile. A code that no endpoint queues delivers nothing.
    void Command(int code, const std::u16string& argument)
    {
        // The argument comes as UTF-16, the way the portal sends it, and is parsed as UTF-8.
        std::string query = TextCodec::Utf16ToUtf8(argument);
        auto commandCode = static_cast<CommandCode>(code);
        // Codes 7 to 9 carry a file and are built as file-ready commands from the path value
        // alone. Every other code parses the whole query.
        std::optional<PortalCommand> command =
            code >= 7 && code <= 9 ? FileReadyCommand(commandCode, ParseArguments(query)["path"])
                                   : CommandFromQuery(commandCode, query);
        if (!command) return;
        bool finished = false;
        Window().Commands().HandleCommand(std::move(*command), [&] { finished = true; });
        // finished is set by the done callback. The 15 s limit covers the slowest command, its
        // waits included.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 15000)) << "command " << code << " never finished";
    }

    Settings StoredSettings()
    {
        Settings s;
        SettingsFile::Load(ConfigPath(), s);
        return s;
    }

    fs::path m_scratch;
    OrvantaHandler m_handler;
    std::unique_ptr<OrvantaDlg> m_window;
};

TEST_F(OrvantaDlgTest, OpenAppStartsTheClientForItsServerAndTheStateFollowsIt)
{
    Command(12, u"ip=srv0"); // queued by no endpoint: nothing
    Command(3, u"ip=host1:3390*?*user=u");
    auto clients = WaitForStarts("OrvantaClient", 1);
    ASSERT_EQ(clients.size(), 1u);
    // The server goes in without its port, and the port is passed on its own. The title is
    // numbered, width and height are zero and the colour depth is empty.
    std::vector<std::string> expected{ModuleDirectory() + "/OrvantaClient", "/u:u", "/v:host1",
                                      "/t:Orvanta Client #1", "/w:0", "/h:0", "/port:3390", "/bpp:"};
    EXPECT_EQ(clients[0].argv, expected);
    // The logged secrets hold an empty password and the user, kept apart from argv.
    EXPECT_EQ(clients[0].secrets, (std::vector<std::string>{"password=", "user=u"}));
    // The server just opened reads state 1, and a server never opened reads 0.
    EXPECT_EQ(Window().Commands().AppState("host1"), 1);
    EXPECT_EQ(Window().Commands().AppState("srv0"), 0);
}

// Whether the process is gone for good: ended and reaped, not even a zombie left.
bool Reaped(int pid)
{
    // Up to 1500 checks 10 ms apart, 15 s in all. kill(pid, 0) still succeeds on a zombie, so it
    // fails only once the child is reaped. qWait turns the event loop meanwhile, so the window can
    // reap its children.
    for (int i = 0; i < 1500; ++i) {
        if (kill(pid, 0) != 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

TEST_F(OrvantaDlgTest, ProgramsItStartsAndDoesNotWaitForLeaveNoZombie)
{
    // One command for each kind of program the window starts; every logged start of each must then
    // be reaped.
    Command(2, u"path=//srv/share*?*user1=ann*?*user2=corp*?*passwd=pw"); // the share-disk script
    Command(5, u"url=https://x.example/");                                  // the desktop's opener
    Command(3, u"ip=srv7*?*user=ann");                                      // a client, and its raise
    Command(6, u"");                                                        // the close script
    for (const char* program : {"trovent_con.sh", "xdg-open", "OrvantaClient", "TopRaiser", "trovent_close.sh"}) {
        auto starts = WaitForStarts(program, 1);
        ASSERT_FALSE(starts.empty()) << program << " never started";
        for (const auto& start : starts)
            EXPECT_TRUE(Reaped(start.pid)) << program << " (" << start.pid << ") is left a zombie";
    }
}

TEST_F(OrvantaDlgTest, CreateDiskRunsTheScriptWithTheFourValuesInOrderEachWhole)
{
    // The pairs come out of order, and the values hold a space, a quote, a backslash and %HOME%.
    // The script must get path, user1, user2 and passwd in that order, each as one argument with
    // nothing expanded.
    Command(2, u"passwd=p w\"\\%HOME%*?*user2=corp*?*user1=ann smith*?*path=//srv/share");
    auto starts = WaitForStarts("trovent_con.sh", 1);
    ASSERT_EQ(starts.size(), 1u);
    // argv[0] is the script itself, so the comparison starts at index 1.
    EXPECT_EQ(std::vector<std::string>(starts[0].argv.begin() + 1, starts[0].argv.end()),
              (std::vector<std::string>{"//srv/share", "ann smith", "corp", "p w\"\\%HOME%"}));
}

TEST_F(OrvantaDlgTest, OpenUrlUsesTheConfiguredBrowserOrTheDesktopsOpener)
{
    Command(5, u"x=1*?*a=portal.example/page");
    // A browser name in quotes: the quotes are taken off, and firefox is what gets started.
    m_handler.settings().NetApp = u"\"" + std::u16string(u"firefox") + u"\"";
    Command(5, u"url=https://x.example/");
    Command(5, u"no pair here");
    auto opened = WaitForStarts("xdg-open", 1);
    auto browsed = WaitForStarts("firefox", 1);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(browsed.size(), 1u);
    EXPECT_EQ(opened[0].argv.back(), "http://portal.example/page");
    EXPECT_EQ(browsed[0].argv.back(), "https://x.example/");
}

TEST_F(OrvantaDlgTest, UpdateEndsTheSessionBeforeTheInstallerStarts)
{
    // A client for srv9 must be running before the update, so that its end can be seen.
    Command(3, u"ip=srv9");
    auto clients = WaitForStarts("OrvantaClient", 1);
    ASSERT_EQ(clients.size(), 1u);
    // Code 9 ends the session and then opens the installer path.
    Command(9, u"path=/tmp/Data/setup.sh");
    // The app state is already 0 when the command finishes.
    EXPECT_EQ(Window().Commands().AppState("srv9"), 0);
    bool clientGone = false;
    // Up to 300 checks 10 ms apart for the client's pid to be gone.
    for (int i = 0; i < 300 && !clientGone; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        clientGone = kill(clients[0].pid, 0) != 0;
    EXPECT_TRUE(clientGone);
    
    // The close script runs as part of ending the session.
    EXPECT_EQ(WaitForStarts("trovent_close.sh", 1).size(), 1u);
    auto opened = WaitForStarts("xdg-open", 1);
    ASSERT_EQ(opened.size(), 1u);
    // The installer path is handed to xdg-open unchanged.
    EXPECT_EQ(opened[0].argv.back(), "/tmp/Data/setup.sh");
}

TEST_F(OrvantaDlgTest, SettingsHomePageAndSingleSignOnCommands)
{
    // Code 10 sets the home page in memory. Code 11's link is written to config.xml, non-ASCII
    // characters included.
    Command(10, u"url=http://home.example/");
    EXPECT_EQ(Window().Commands().HomePage(), u"http://home.example/");
    Command(11, u"url=http://portal.example/\u4E2D");
    EXPECT_EQ(StoredSettings().NetLink, u"http://portal.example/\u4E2D");
    // Each code 14 replaces the whole set, so after the second one only vpn is left.
    Command(14, u"mail=bWFpbA==*?*erp=ZXJw");
    Command(14, u"vpn=dnBu");
    EXPECT_EQ(Window().Commands().SsoEntries(), (std::map<std::string, std::string>{{"vpn", "dnBu"}}));
    // Codes 12 and 13 leave the entries alone, while code 6, the logout, clears them.
    Command(12, u"vpn=x");
    Command(13, u"vpn=x");
    EXPECT_EQ(Window().Commands().SsoEntries().size(), 1u);
    Command(6, u"");
    EXPECT_TRUE(Window().Commands().SsoEntries().empty());
}

TEST_F(OrvantaDlgTest, EscapeAndEnterDoNotCloseTheWindowButACloseRequestDoes)
{
    OrvantaDlg& window = Window();
    window.show();
    // Escape would reject a plain QDialog. Here it, and both Enter keys, must leave the window
    // open.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter);
    EXPECT_TRUE(window.isVisible());
    window.move(40, 50);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    // The move to (40, 50) is not written, because a close request saves no position.
    EXPECT_NE(StoredSettings().XPos, 40); // a close request saves no positions
}

TEST_F(OrvantaDlgTest, FirstStartPlacesTheWindowAtTheRightEdgeAndWritesTheFile)
{
    // availableGeometry leaves out desktop panels, so the placement uses the work area.
    QSize work = QGuiApplication::primaryScreen()->availableGeometry().size();
    OrvantaDlg& window = Window();
    // The default place is 300 wide at the right edge, at the top, and half the work area tall.
    // For example, a 1920 × 1040 area gives (1620, 0, 300, 520).
    EXPECT_EQ(window.geometry(), QRect(work.width() - 300, 0, 300, work.height() / 2));
    Settings stored = StoredSettings();
    EXPECT_EQ(stored.XPos, work.width() - 300);
    // The mini window's default is 150 from the right edge and 20 down. The file is written at
    // once, together with an autostart entry under the config home.
    EXPECT_EQ(stored.MinXPos, work.width() - 150);
    EXPECT_EQ(stored.MinYPos, 20);
    EXPECT_TRUE(fs::exists(m_scratch / "config" / "autostart" / "orvanta.desktop"));
}

TEST_F(OrvantaDlgTest, StoredPositionsAreUsedAndTheExitItemSavesThem)
{
    Settings s;
    // A width of 320 is accepted, while the next test shows that 299 is not.
    s.XPos = 30, s.YPos = 40, s.Width = 320, s.Height = 340, s.MinXPos = 7, s.MinYPos = 8;
    SettingsFile::Save(ConfigPath(), s);
    OrvantaDlg& window = Window();
    EXPECT_EQ(window.geometry(), QRect(30, 40, 320, 340));
    window.setGeometry(60, 70, 330, 350);
    // Four items: a checked, disabled first item, then another item, a separator and the exit
    // item.
    QList<QAction*> items = window.TrayMenu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    items[3]->trigger();
    // Exit ends the dialog with result 1 and saves the new geometry. MinXPos keeps its stored 7,
    // since the mini window never moved.
    EXPECT_EQ(window.result(), 1);
    Settings stored = StoredSettings();
    EXPECT_EQ(std::vector<int>({stored.XPos, stored.YPos, stored.Width, stored.Height, stored.MinXPos}),
              std::vector<int>({60, 70, 330, 350, 7}));
}

TEST_F(OrvantaDlgTest, AWidthOf299FallsBackToTheDefaultPlacement)
{
    Settings s;
    s.XPos = 30, s.YPos = 40, s.Width = 299, s.Height = 340;
    SettingsFile::Save(ConfigPath(), s);
    // Width 299 makes the window ignore the stored place: it takes the default width and the
    // default mini place, with MinYPos 20.
    EXPECT_EQ(Window().geometry().width(), 300);
    EXPECT_EQ(StoredSettings().MinYPos, 20);
}

TEST_F(OrvantaDlgTest, ThePortalFollowsAClientThroughTheControlServer)
{
    // Wired as in the program: the HTTP server passes commands through the relay to the window's
    // command handler, and it reads the window state directly.
    KepHttp server;
    CommandRelay relay;
    OrvantaDlg& window = Window();
    relay.SetHandler(&window.Commands());
    server.SetCommandReceiver(&relay);
    server.AttachWindowState(&window.Commands());
    server.StartServer();
    // The get lambda below relies on this fixed port.
    ASSERT_EQ(server.ListeningPort(), 21010);

    auto get = [](const std::string& target) {
        RawClient client(21010);
        client.Send("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        std::string reply = client.Receive(SIZE_MAX, 2000);
        // Keeps only the body, which follows the blank line after the headers.
        return reply.substr(reply.find("\r\n\r\n") + 4);
    };
    // The logout waits its turn behind the open-app command, which ends with the raise a second later.
    auto waitForState = [&](const std::string& expected) {
        return QTest::qWaitFor([&] { return get("/app_state?srv5") == expected; }, 10000);
    };
    // The open answers OK at once; the state is then polled until it reads srv5 with 1.
    EXPECT_EQ(get("/openapp?ip=srv5:3390*?*user=ann"), "OK");
    EXPECT_TRUE(waitForState("srv5*?*1"));
    EXPECT_EQ(get("/loginout"), "OK");
    EXPECT_TRUE(waitForState("srv5*?*0"));

    // Taken apart in reverse order, so the server no longer reaches the window's handler once it
    // stops.
    server.DetachWindowState();
    relay.SetHandler(nullptr);
    relay.Close();
    server.Stop();
}

} // namespace

namespace {

class MainButtonTest : public OrvantaDlgTest
{
};

TEST_F(MainButtonTest, ShowsItsOutlineOnlyWhileThePointerIsOverIt)
{
    MainButton button;
    // With a null 16 × 16 pixmap only the outline is drawn, so pixel (1, 8) on its left edge shows
    // the outline colour.
    button.SetIcon(QPixmap(), 16, 16);
    auto outlinePixel = [&] { return button.grab().toImage().pixelColor(1, 8); };
    EXPECT_EQ(outlinePixel(), QColor(42, 86, 153));
    // Enter and Leave events are sent directly; no real pointer is involved.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHovering());
    // Hovered, the outline turns grey (0x7D in each channel); otherwise it matches the caption
    // colour.
    EXPECT_EQ(outlinePixel(), QColor(0x7D, 0x7D, 0x7D));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(outlinePixel(), QColor(42, 86, 153));
}

TEST_F(MainButtonTest, CaptionTooltipsComeUpAfter200Milliseconds)
{
    OrvantaDlg& window = Window();
    // A caption button is placed on the window. The style's tooltip wake-up delay and QToolTip's
    // palette are checked with it in place.
    MainButton button(&window);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &button), 200);
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(42, 86, 153));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), QColor(Qt::white));
}

} // namespace

namespace {

TEST_F(OrvantaDlgTest, APrintJobStartsThePrintToolOnlyWithAPrinterSet)
{
    // PrintFile returns 0 when no printer is set, and the file is left where it is.
    EXPECT_EQ(Window().Commands().PrintFile("/tmp/Data/a.pdf"), 0); // no printer: the file stays for the user
    m_handler.settings().Printer = u"Office Printer 2";
    // The path keeps its space: the print tool gets it as one argument, followed by the printer
    // name.
    Command(7, u"path=/tmp/Data/report 1.pdf");
    auto starts = WaitForStarts("OrvPdfPrinter", 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{ModuleDirectory() + "/public/OrvPdfPrinter",
                                                        "/tmp/Data/report 1.pdf", "Office Printer 2"}));
}

TEST_F(OrvantaDlgTest, PrintJobsRunOneAtATimeInTheirOrder)
{
    // Each print tool takes a while: the next starts only after the one before has ended.
    setenv("ORVANTA_FIXTURE_RUN_MS", "300", 1);
    m_handler.settings().Printer = u"Office";
    for (const char16_t* path : {u"path=/tmp/Data/1.pdf", u"path=/tmp/Data/2.pdf", u"path=/tmp/Data/3.pdf"})
        Command(7, path);
    // The main thread starts each next one: it runs meanwhile.
    std::vector<std::pair<int, long long>> ends;
    // Reads the ends log up to 1500 times, 10 ms apart. It turns the event loop each time, so the
    // main thread can start the next job.
    for (int i = 0; i < 1500 && ends.size() < 3; ++i) {
        QCoreApplication::processEvents();
        ends.clear();
        std::ifstream log(m_scratch / "log" / "OrvPdfPrinter-ends.log");
        // Each line is pid@ms: the pid comes first and the end time follows the @.
        for (std::string line; std::getline(log, line);)
            ends.emplace_back(std::stoi(line), std::stoll(line.substr(line.find('@') + 1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unsetenv("ORVANTA_FIXTURE_RUN_MS");
    ASSERT_EQ(ends.size(), 3u);
    auto starts = WaitForStarts("OrvPdfPrinter", 3);
    ASSERT_EQ(starts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(starts[i].argv[1], "/tmp/Data/" + std::to_string(i + 1) + ".pdf");
        // Lines are appended as the tools end, so matching pids at each index mean the jobs ended
        // in the order they started.
        EXPECT_EQ(ends[i].first, starts[i].pid);
        if (i > 0) {
            EXPECT_GE(starts[i].ms, ends[i - 1].second) << "print tools ran at the same time";
        }
    }
}

} // namespace
