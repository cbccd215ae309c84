/*
 * Table-driven tests of DispatchRequest, each row giving path, query, expected status, reply and
 * queued command. Without a main window the state endpoints answer fixed defaults; with
 * FakeWindowState attached they read from it. The transfer endpoints fetch a file from a
 * FixtureServer into a Data folder under a temporary module directory and then post a command
 * holding the local path. One busy slot per kind of transfer drops requests that arrive while a
 * fetch runs.
 */
#include "ControlTestSupport.h"
#include "Version.h"
#include "common/HostFolder.h"
#include "fixtures/FixtureServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

namespace {

struct EndpointCase
{
    const char* path;
    const char* query;
    int status;
    std::string reply;
    int queuedCode; // 0: nothing queued
    const char* queued = nullptr; // what the queued record holds (see CommandText); null: the query itself
};

void PrintTo(const EndpointCase& c, std::ostream* os)
{
    *os << std::string(c.path) + "?" + c.query;
}

class EndpointTableTest : public testing::TestWithParam<EndpointCase>
{
};

TEST_P(EndpointTableTest, AnswersAndQueuesAsTheTableSays)
{
    RecordingServer server;
    const EndpointCase& c = GetParam();
    // Starting from "OK" means an endpoint that leaves the reply untouched still matches rows
    // expecting "OK".
    std::string reply = "OK";
    EXPECT_EQ(server.DispatchRequest(c.path, c.query, reply), c.status);
    EXPECT_EQ(reply, c.reply);
    // With a count of zero the predicate already holds, so this returns at once with whatever has
    // been posted.
    auto posted = server.WaitForPosted(0);
    if (c.queuedCode == 0) {
        EXPECT_TRUE(posted.empty());
    } else {
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], std::make_pair(c.queuedCode, std::string(c.queued != nullptr ? c.queued : c.query)));
    }
}

// "*?*" separates fields in queries and in the replies of the state endpoints alike.
const char kAppQuery[] = "ip=host1:3390*?*user=u";

// Without a window, /vpn-state answers "0" and the look-ups echo the query with "*?*0" appended.
// Unknown or differently cased paths answer 405 with "FAILED" and queue nothing.
INSTANTIATE_TEST_SUITE_P(
    WithoutMainWindow, EndpointTableTest,
    testing::Values(EndpointCase{"/init", "anything", 200, "OK_1", 0},
                    EndpointCase{"/vpn-state", "", 200, "0", 0},
                    EndpointCase{"/remote_state", "pc1*?*notepad.exe", 200, "pc1*?*notepad.exe*?*0", 0},
                    EndpointCase{"/app_state", "srv1", 200, "srv1*?*0", 0},
                    EndpointCase{"/openvpn", "entry=h:1194*?*user=u", 200, "OK", 1},
                    EndpointCase{"/createdisk", "path=p", 200, "OK", 2},
                    EndpointCase{"/openapp", kAppQuery, 200, "OK", 3},
                    EndpointCase{"/remoteapp", kAppQuery, 200, "OK", 4},
                    // the value under the smallest key
                    EndpointCase{"/openurl", "x=1*?*a=page", 200, "OK", 5, "a=page"},
                    EndpointCase{"/loginout", "", 200, "OK", 6},
                    EndpointCase{"/web-homepage", "url=http://h/", 200, "OK", 10},
                    EndpointCase{"/web-apppage", "url=http://h/", 200, "OK", 11},
                    EndpointCase{"/client-version", "", 200, kProductVersion, 0},
                    EndpointCase{"/printing-status", "", 200, "OK", 0},
                    EndpointCase{"/browser", "free text", 200, "OK", 13, ""},
                    EndpointCase{"/SSOInfo", "mail=dXNlcg==", 200, "OK", 14},
                    // exact, case-sensitive paths only
                    EndpointCase{"/Init", "", 405, "FAILED", 0}, EndpointCase{"/init/", "", 405, "FAILED", 0},
                    EndpointCase{"", "", 405, "FAILED", 0}, EndpointCase{"/ssoinfo", "a=b", 405, "FAILED", 0}));

TEST(ClientVersionTest, IsFourDotSeparatedNumbers)
{
    EXPECT_TRUE(std::regex_match(kProductVersion, std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

struct StateCase
{
    const char* path;
    const char* query;
    std::string reply;
    int remoteLookups;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << std::string(c.path) + "?" + c.query;
}

class WindowStateTest : public testing::TestWithParam<StateCase>
{
};

TEST_P(WindowStateTest, ReadsTheAttachedMainWindow)
{
    RecordingServer server;
    FakeWindowState window;
    // The fake answers VPN state 2, remote state 1 only for pc1 with notepad.exe, and app state 1
    // only for srv1.
    server.AttachWindowState(&window);
    std::string reply = "OK";
    EXPECT_EQ(server.DispatchRequest(GetParam().path, GetParam().query, reply), 200);
    EXPECT_EQ(reply, GetParam().reply);
    // remoteLookups counts calls, so a row expecting 0 shows that the look-up was skipped, as for
    // the one-field query "pc1".
    EXPECT_EQ(window.remoteLookups, GetParam().remoteLookups);

    // After detaching, /vpn-state falls back to "0", so the server must stop reading the window.
    server.DetachWindowState();
    reply = "OK";
    server.DispatchRequest("/vpn-state", "", reply);
    EXPECT_EQ(reply, "0");
}

// app_state matches only on the first field: "srv1*?*extra" still answers 1 and the whole query is
// echoed before the state.
INSTANTIATE_TEST_SUITE_P(WithMainWindow, WindowStateTest,
                         testing::Values(StateCase{"/vpn-state", "", "2", 0},
                                         StateCase{"/app_state", "srv1", "srv1*?*1", 0},
                                         StateCase{"/app_state", "srv1*?*extra", "srv1*?*extra*?*1", 0},
                                         StateCase{"/app_state", "srv2", "srv2*?*0", 0},
                                         StateCase{"/app_state", "", "*?*0", 0},
                                         StateCase{"/remote_state", "pc1*?*notepad.exe", "pc1*?*notepad.exe*?*1", 1},
                                         StateCase{"/remote_state", "pc1*?*calc.exe", "pc1*?*calc.exe*?*0", 1},
                                         // fewer than two fields: no look-up at all
                                         StateCase{"/remote_state", "pc1", "pc1*?*0", 0}));

class TransferEndpointTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_web.ready()) << "the web server did not start";
        // The process id keeps parallel test processes from sharing one host folder.
        m_host = std::filesystem::temp_directory_path() / ("orv-host-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_host);
        // Fetched files land under m_host/Data. TearDown resets the module directory to empty
        // before removing the folder.
        SetModuleDirectoryForTesting(m_host);
    }
    void TearDown() override
    {
        SetModuleDirectoryForTesting("");
        std::filesystem::remove_all(m_host);
    }

    std::string Dispatch(RecordingServer& server, const std::string& path, const std::string& query)
    {
        std::string reply = "OK";
        server.DispatchRequest(path, query, reply);
        return reply;
    }

    FixtureServer m_web;
    std::filesystem::path m_host;
};

TEST_F(TransferEndpointTest, PrintingStatusIsBusyWhileThePrintFileIsFetched)
{
    RecordingServer server;
    // The reply is "OK" at once while the fetch goes on in the background, so the status reads
    // "BUSY" right after.
    EXPECT_EQ(Dispatch(server, "/printing-file", m_web.Url("/slow/2/doc.pdf")), "OK");
    EXPECT_EQ(Dispatch(server, "/printing-status", ""), "BUSY");
    // A second print request while the first runs is dropped.
    EXPECT_EQ(Dispatch(server, "/printing-file", m_web.Url("/files/other.pdf")), "OK");
    server.WaitForPosted(1);
    // Polls for the slot to turn idle, for up to 300 × 50 ms = 15 s.
    for (int i = 0; i < 300 && Dispatch(server, "/printing-status", "") == "BUSY"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Dispatch(server, "/printing-status", ""), "OK");
    // Read once the slot is idle: a second request that was kept would have been fetched by now.
    auto posted = server.WaitForPosted(0);
    ASSERT_EQ(posted.size(), 1u);
    // Code 7 carries the local path of the fetched file, named after the last segment of its URL.
    EXPECT_EQ(posted[0], std::make_pair(7, "path=" + (m_host / "Data" / "doc.pdf").string()));
}

TEST_F(TransferEndpointTest, ExecuteAndUpdateShareOneSlot)
{
    RecordingServer server;
    // /excute and /update share one slot, so the /update sent while this fetch runs is dropped.
    Dispatch(server, "/excute", m_web.Url("/slow/1/setup.sh"));
    Dispatch(server, "/update", m_web.Url("/files/dropped.sh")); // dropped: the slot is busy
    auto posted = server.WaitForPosted(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::make_pair(8, "path=" + (m_host / "Data" / "setup.sh").string()));
    // /update is retried because the slot may still be busy when the first post is seen. Each try
    // waits up to 1 s for a second post, for at most 100 tries.
    for (int i = 0; i < 100 && posted.size() < 2; ++i) {
        Dispatch(server, "/update", m_web.Url("/files/update.sh"));
        posted = server.WaitForPosted(2, 1);
    }
    // A dropped request that was kept instead would have been posted before the later one.
    posted = server.WaitForPosted(0);
    ASSERT_EQ(posted.size(), 2u);
    // Code 9 marks /update, as code 8 marked /excute.
    EXPECT_EQ(posted[1], std::make_pair(9, "path=" + (m_host / "Data" / "update.sh").string()));
}

} // namespace
