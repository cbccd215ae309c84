/*
 * Tests the per-server remote-program sessions using a factory that hands out recording controls
 * instead of real remote desktop controls, so each test can raise connect, disconnect and
 * program-result events by hand and read what the sessions asked of the control. The fixture keeps
 * every control it made as a QPointer, which turns null once a session deletes its control. It
 * counts connects and disconnects in plain ints that outlive the controls. Each test builds its
 * own RemoteAppSessions or PortalCommands over the same host widget and window lock, and timing
 * checks wait on the Qt event loop with QTest::qWaitFor.
 */
#include "app/OrvantaHandler.h"
#include "app/PortalCommands.h"
#include "app/RemoteAppSessions.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/RecordingControl.h"
#include "rdp/DisconnectReasons.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <mutex>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Start = RecordingControl::ProgramStart;

// Counts its connects and disconnects where the test can read them after the control is gone.
class CountingControl : public RecordingControl
{
public:
    // Holds references to the fixture's counters rather than copies, so the fixture must outlive
    // every control it hands out.
    CountingControl(QWidget* parent, int& connects, int& disconnects)
        : RecordingControl(parent), m_connects(connects), m_disconnects(disconnects)
    {
    }
    bool Connect(const SessionSettings& settings) override
    {
        // Counted before delegating, so an attempt that fails in the base still shows in the
        // fixture's total.
        ++m_connects;
        return RecordingControl::Connect(settings);
    }
    void Disconnect() override
    {
        ++m_disconnects;
        RecordingControl::Disconnect();
    }

private:
    int& m_connects;
    int& m_disconnects;
};

// The main program's sessions with recording controls in place of the remote desktop control.
class RemoteAppSessionsTest : public ::testing::Test
{
protected:
    // Each call the sessions make to the returned factory builds a new CountingControl, copies
    // connectFails into it and records it. The lambda reads connectFails at call time, so a test
    // can change it between two Open calls.
    CRdpWnd::ControlFactory Factory()
    {
        return [this](QWidget* parent) -> CMstscax* {
            auto* control = new CountingControl(parent, connects, disconnects);
            control->connectFails = connectFails;
            controls.push_back(control);
            return control;
        };
    }

    // Builds a request with fixed credentials; between tests only the server, the program and its
    // arguments vary.
    static RemoteAppRequest Request(const std::string& ip, const std::string& app, const std::string& param = "")
    {
        RemoteAppRequest request;
        request.ip = ip;
        request.app = app;
        request.param = param;
        request.user = "ann";
        request.passwd = Secret("secret");
        return request;
    }

    // The start a test expects for a program: the second field is left empty and both flags are
    // true, matching the expandWorkingDirectory and expandArguments checks in the directory test.
    static Start Started(const std::u16string& program, const std::u16string& folder, const std::u16string& arguments = u"")
    {
        return {program, u"", folder, true, arguments, true};
    }

    // The application object comes before the first widget.
    struct Application
    {
        Application() { EnsureQtApplication<QApplication>(); }
    } application;
    QWidget host;
    // Passed by reference to each RemoteAppSessions under test; the tests never take it
    // themselves.
    std::mutex windowLock;
    bool connectFails = false;
    int connects = 0;
    int disconnects = 0;
    // QPointer lets a test check isNull after a session deletes its control, instead of holding a
    // dangling pointer.
    std::vector<QPointer<RecordingControl>> controls;
};

TEST_F(RemoteAppSessionsTest, ProgramsOpenedWhileConnectingStartInOrderInOneSessionThenAtOnce)
{
    RemoteAppSessions sessions(&host, windowLock, Factory());
    sessions.Open(Request("10.0.0.5", "C:\\Windows\\notepad.exe", "a.txt"));
    sessions.Open(Request("10.0.0.5", "C:\\Tools\\calc.exe"));

    // Two opens for one server while its first connect is pending share one control and one
    // connect, and both programs queue until Connected.
    ASSERT_EQ(controls.size(), 1u);
    RecordingControl& control = *controls[0];
    EXPECT_EQ(control.connects, 1);
    EXPECT_TRUE(control.starts.empty()) << "nothing starts before the session is up";
    EXPECT_EQ(sessions.Session("10.0.0.5")->PendingPrograms(), 2u);

    // Raising Connected drains the queue in the order the programs were opened. Notepad's folder
    // C:\Windows is its path cut at the last backslash, and calc gets empty arguments.
    control.RaiseConnected();
    EXPECT_EQ(control.starts, (std::vector<Start>{Started(u"C:\\Windows\\notepad.exe", u"C:\\Windows", u"a.txt"),
                                                  Started(u"C:\\Tools\\calc.exe", u"C:\\Tools")}));
    EXPECT_EQ(sessions.Session("10.0.0.5")->PendingPrograms(), 0u);

    // Connected: the next program starts at once, in the same session.
    sessions.Open(Request("10.0.0.5", "C:\\Tools\\paint.exe"));
    EXPECT_EQ(controls.size(), 1u);
    EXPECT_EQ(control.connects, 1);
    ASSERT_EQ(control.starts.size(), 3u);
    EXPECT_EQ(control.starts.back(), Started(u"C:\\Tools\\paint.exe", u"C:\\Tools"));

    // Another server gets a session of its own.
    sessions.Open(Request("10.0.0.6", "C:\\Tools\\calc.exe"));
    // A different IP gets a second control from the factory and a second session in the count.
    EXPECT_EQ(controls.size(), 2u);
    EXPECT_EQ(sessions.Count(), 2u);
}

TEST_F(RemoteAppSessionsTest, TheWorkingDirectoryIsThePathUpToItsLastBackslash)
{
    struct Case
    {
        const char* program;
        std::u16string folder;
    };
    // A name with no backslash gives an empty folder, and a trailing backslash gives the path
    // without it. UNC and environment-variable prefixes are kept as plain text, not resolved.
    const Case cases[] = {
        {"notepad.exe", u""},
        {"C:\\Windows\\System32\\mspaint.exe", u"C:\\Windows\\System32"},
        {"\\\\files\\tools\\x.exe", u"\\\\files\\tools"},
        {"C:\\odd\\", u"C:\\odd"},
        {"%ProgramFiles%\\Office\\word.exe", u"%ProgramFiles%\\Office"},
    };
    RemoteAppSessions sessions(&host, windowLock, Factory());
    // One program is opened and connected first, so every later Open starts at once and
    // starts.back() belongs to the current case.
    sessions.Open(Request("pc1", "first.exe"));
    controls[0]->RaiseConnected();
    for (const Case& c : cases) {
        sessions.Open(Request("pc1", c.program, "--x"));
        ASSERT_FALSE(controls[0]->starts.empty());
        const Start& start = controls[0]->starts.back();
        EXPECT_EQ(start.workingDirectory, c.folder) << c.program;
        // The expected executable path is the request's narrow text widened char by char, which
        // holds for these ASCII cases.
        EXPECT_EQ(start.executablePath, std::u16string(c.program, c.program + std::strlen(c.program)));
        EXPECT_TRUE(start.expandWorkingDirectory && start.expandArguments) << c.program;
        EXPECT_EQ(start.arguments, u"--x");
    }
}

TEST_F(RemoteAppSessionsTest, ARecordedStartIsReportedOnceAndOnlyWhileConnected)
{
    struct Case
    {
        std::u16string reported;
        int result;
        std::string asked;
        int first, second;
    };
    // Each row holds the reported path, the result code, the text queried, and the expected
    // answers to the first and second query. A lowercase query misses an exact-text record, the
    // share-disk helper is not reported in either spelling, and a nonzero result is not reported.
    const Case cases[] = {
        {u"C:\\Windows\\notepad.exe", 0, "C:\\Windows\\notepad.exe", 1, 0},
        {u"C:\\Windows\\notepad.exe", 0, "c:\\windows\\notepad.exe", 0, 0}, // exact text only
        {u"C:\\Tools\\ORVDISK.EXE", 0, "C:\\Tools\\ORVDISK.EXE", 0, 0},     // the share-disk helper, any case
        {u"C:\\Tools\\OrvDisk.exe", 0, "C:\\Tools\\OrvDisk.exe", 0, 0},
        {u"C:\\Tools\\calc.exe", 3, "C:\\Tools\\calc.exe", 0, 0},           // refused by the server
    };
    for (const Case& c : cases) {
        // Drops the previous iteration's pointers so controls[0] is this iteration's control; the
        // previous sessions object was destroyed at the end of its loop body.
        controls.clear();
        RemoteAppSessions sessions(&host, windowLock, Factory());
        sessions.Open(Request("pc1", "C:\\Windows\\notepad.exe"));
        controls[0]->RaiseConnected();
        controls[0]->RaiseRemoteProgramResult(c.reported, c.result);
        EXPECT_EQ(sessions.RemoteState("pc1", c.asked), c.first) << c.asked;
        // The second query answers 0 even for the one reported case, because reading a report
        // consumes it.
        EXPECT_EQ(sessions.RemoteState("pc1", c.asked), c.second) << c.asked;
        EXPECT_EQ(sessions.RemoteState("pc2", c.asked), 0) << "another server";
    }

    // A start recorded while the session is down is not reported until it is up again.
    RemoteAppSessions sessions(&host, windowLock, Factory());
    sessions.Open(Request("pc1", "C:\\Windows\\notepad.exe"));
    RecordingControl& control = *controls.back();
    control.RaiseConnected();
    control.RaiseRemoteProgramResult(u"C:\\Windows\\notepad.exe", 0);
    // Writing the control's connected field directly stands in for a dropped session without
    // raising an event. The query then answers 0 but keeps the record, which is reported once
    // connected is 1 again.
    control.connected = 0;
    EXPECT_EQ(sessions.RemoteState("pc1", "C:\\Windows\\notepad.exe"), 0);
    control.connected = 1;
    EXPECT_EQ(sessions.RemoteState("pc1", "C:\\Windows\\notepad.exe"), 1);
}

TEST_F(RemoteAppSessionsTest, ADroppedSessionReconnectsWithoutRestartingItsPrograms)
{
    RemoteAppSessions sessions(&host, windowLock, Factory());
    sessions.Open(Request("pc1", "C:\\a.exe"));
    RecordingControl& control = *controls[0];
    control.RaiseConnected();
    ASSERT_EQ(control.starts.size(), 1u);

    // A network error: reconnected at once, then after a pause; a program asked for meanwhile waits.
    control.RaiseDisconnected(DisconnectReason::SocketClosed);
    // The first reconnect after a network error comes without delay, on the same control, within
    // the 2 s allowed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.connects == 2; }, 2000));
    // Opened while the session reconnects, b.exe queues instead of starting, so starts stays at
    // one.
    sessions.Open(Request("pc1", "C:\\b.exe"));
    EXPECT_EQ(control.starts.size(), 1u);
    control.RaiseDisconnected(DisconnectReason::SocketClosed);
    // After 300 ms the second attempt has not begun, showing it waits out a pause; the following
    // wait allows up to 5 s for it.
    QTest::qWait(300);
    EXPECT_EQ(control.connects, 2) << "the second attempt waits a second";
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.connects == 3; }, 5000));

    control.RaiseConnected();
    // On reconnection only the queued b.exe starts and a.exe is not started again. The folder of
    // C:\a.exe is C: because the path is cut at its last backslash.
    EXPECT_EQ(control.starts, (std::vector<Start>{Started(u"C:\\a.exe", u"C:"), Started(u"C:\\b.exe", u"C:")}));
    EXPECT_EQ(sessions.Count(), 1u);
    // One control throughout: reconnecting reuses the session's control rather than asking the
    // factory for another.
    EXPECT_EQ(controls.size(), 1u);
}

// The VPN coming back says the network is back: a session waiting out its pause tries at once.
TEST_F(RemoteAppSessionsTest, ASessionWaitingToReconnectTriesAtOnceWhenTheNetworkIsBack)
{
    RemoteAppSessions sessions(&host, windowLock, Factory());
    sessions.Open(Request("pc1", "C:\\a.exe"));
    RecordingControl& control = *controls[0];
    control.RaiseConnected();
    // Lost, and the attempts failed: the next one would come after a pause of several seconds.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Four failed connects in a row lengthen the pause between attempts, and each iteration
        // allows up to 10 s for the next attempt.
        int before = control.connects;
        control.RaiseDisconnected(DisconnectReason::SocketConnectFailed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return control.connects > before; }, 10000)) << attempt;
    }
    control.RaiseDisconnected(DisconnectReason::SocketConnectFailed);
    int waiting = control.connects;
    QTest::qWait(300);
    // The fifth failure leaves an attempt waiting behind a pause longer than 300 ms.
    ASSERT_EQ(control.connects, waiting) << "the attempt did not wait";

    // The network signal cuts that pause short. The 3 s allowed is well under the 8 s pause the
    // failure message names.
    sessions.NetworkMayBeBack();
    EXPECT_TRUE(QTest::qWaitFor([&] { return control.connects == waiting + 1; }, 3000)) << "it waited out its pause of 8 s";
    // Nothing waits any more: a second sign starts nothing.
    sessions.NetworkMayBeBack();
    QTest::qWait(200);
    EXPECT_EQ(control.connects, waiting + 1);
}

TEST_F(RemoteAppSessionsTest, AFinalDisconnectRemovesTheSessionAndTheNextRequestMakesANewOne)
{
    RemoteAppSessions sessions(&host, windowLock, Factory());
    sessions.Open(Request("pc1", "C:\\a.exe"));
    QPointer<RecordingControl> first = controls[0];
    first->RaiseConnected();
    // RemoteByUser is treated as final, so no reconnect is tried and the session goes away. The
    // test awaits the removal on the event loop.
    first->RaiseDisconnected(DisconnectReason::RemoteByUser);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessions.Count() == 0; }, 3000));
    EXPECT_EQ(connects, 1) << "no reconnect after a final reason";
    EXPECT_TRUE(first.isNull()) << "the session's control went with it";

    // The next request for the same server builds a fresh control through the factory.
    sessions.Open(Request("pc1", "C:\\b.exe"));
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1]->connects, 1);
    EXPECT_EQ(sessions.Count(), 1u);
}

TEST_F(RemoteAppSessionsTest, ASessionThatCannotStartIsNotKept)
{
    connectFails = true;
    RemoteAppSessions sessions(&host, windowLock, Factory());
    // The control's Connect fails, so Open keeps no session. Because the factory reads
    // connectFails on each call, the retry gets a working control.
    sessions.Open(Request("pc1", "C:\\a.exe"));
    EXPECT_EQ(sessions.Count(), 0u);
    connectFails = false;
    sessions.Open(Request("pc1", "C:\\a.exe"));
    EXPECT_EQ(sessions.Count(), 1u);
}

TEST_F(RemoteAppSessionsTest, CommandFourWithoutAProgramDoesNothingAndLogoutClosesEverySession)
{
    OrvantaHandler handler;
    // Built from the same factory, so the controls it makes also land in this fixture's list.
    PortalCommands commands(handler, &host, Factory());
    bool done = false;
    // A RemoteApp command whose fields are separated by *?* and whose app field is empty. The done
    // callback still runs, but no control is made.
    commands.HandleCommand(*CommandFromQuery(CommandCode::RemoteApp, "ip=pc1*?*user=ann*?*passwd=x*?*app="),
                           [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_TRUE(controls.empty());
    EXPECT_EQ(commands.Sessions().Count(), 0u);

    for (const char* ip : {"pc1", "pc2"}) {
        done = false;
        commands.HandleCommand(
            *CommandFromQuery(CommandCode::RemoteApp, "ip=" + std::string(ip) + "*?*user=ann*?*passwd=x*?*app=C:\\a.exe"),
            [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    }
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(commands.Sessions().Count(), 2u);
    for (auto& control : controls)
        control->RaiseConnected();

    done = false;
    // The callback runs only after logout has finished, so the checks that follow see every
    // session disconnected and deleted.
    commands.LogoutAll(true, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(commands.Sessions().Count(), 0u);
    // After logout, no start is reported for a server that had one.
    EXPECT_EQ(commands.RemoteState("pc1", "C:\\a.exe"), 0);
    EXPECT_EQ(disconnects, 2) << "every session was disconnected";
    for (auto& control : controls)
        EXPECT_TRUE(control.isNull()) << "and deleted";
}

} // namespace
