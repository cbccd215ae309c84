/*
 * Tests the rules by which the local control server accepts or refuses a request. OriginOf reduces
 * a web address to its lowercase scheme and host plus any port other than the default. It gives
 * empty text for anything it cannot read as an http or https address. CallerRuleTest starts a
 * RecordingServer on port 21010 and sends one raw request per table row. It compares the whole
 * reply, then sends a local /loginout and waits for the posted queue, so a refused command is seen
 * to queue nothing. AnotherUserTest connects as a second system account and expects the connection
 * to be closed unanswered. The last test reads allowed origins from a policy file.
 */
#include "ControlTestSupport.h"
#include "fixtures/RawClient.h"
#include "fixtures/TestUser.h"
#include "platform/ProgramFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct OriginCase
{
    std::string address;
    std::string origin;
};

void PrintTo(const OriginCase& c, std::ostream* os)
{
    *os << c.address;
}

class OriginOfTest : public testing::TestWithParam<OriginCase>
{
};

TEST_P(OriginOfTest, GivesSchemeHostAndPortOfWebAddresses)
{
    EXPECT_EQ(OriginOf(GetParam().address), GetParam().origin);
}

// The default ports 80 and 443 are dropped, "0080" counts as 80, and user info is removed. A query
// straight after the port also ends the host. An out-of-range or non-digit port, two colons, a
// blank, a control or non-ASCII byte in the host, or an unclosed bracket gives empty. So do
// non-web schemes and "null".
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginOfTest,
    testing::Values(OriginCase{"http://portal.example:8080/a/b?c#d", "http://portal.example:8080"},
                    OriginCase{"HTTPS://Portal.Example:443/", "https://portal.example"},
                    OriginCase{"http://portal.example:80", "http://portal.example"},
                    OriginCase{"http://portal.example:0080/", "http://portal.example"},
                    OriginCase{"https://user:pw@portal.example/", "https://portal.example"},
                    OriginCase{"http://[::1]:21010/", "http://[::1]:21010"},
                    OriginCase{"http://127.0.0.1:8080?x", "http://127.0.0.1:8080"},
                    OriginCase{"null", ""}, OriginCase{"", ""}, OriginCase{"file:///etc/passwd", ""},
                    OriginCase{"kepnar://client/Splash.html", ""}, OriginCase{"http://", ""},
                    OriginCase{"http://h:99999/", ""}, OriginCase{"http://h:8o/", ""},
                    OriginCase{"portal.example", ""}, OriginCase{"http://a b/", ""},
                    OriginCase{"http://h\x18:1/", ""}, OriginCase{"http://h:1:2/", ""},
                    OriginCase{"http://\xe4\xb8\xad.example/", ""}, OriginCase{"http://[::1/", ""}));

// Who sends a request, and what the server must do with it.
struct CallerCase
{
    const char* name;
    std::string path;
    std::string headers;   // header lines, each ending in CR LF
    bool embeddedBrowser;  // the test process counts as the program's own browser
    // The status the reply must carry: 200 when the request is accepted, 403 when it is refused.
    int status;
};

void PrintTo(const CallerCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kPortalPage = "http://portal.example:8080/index.html";

class CallerRuleTest : public testing::TestWithParam<CallerCase>
{
protected:
    void SetUp() override
    {
        m_server.Policy().SetPortalAddress([] { return kPortalPage; });
        m_server.Policy().SetExtraOrigins({"https://apps.example/"});
        if (GetParam().embeddedBrowser)
            m_server.SetEmbeddedBrowserPrograms({platform::RunningProgramPath()});
        m_server.StartServer();
        // The port is fixed, so a client already listening on 21010 makes every row fail here.
        ASSERT_EQ(m_server.ListeningPort(), 21010) << "is another client running on 21010?";
    }

    RecordingServer m_server;
};

std::string Reply(int status, const std::string& body)
{
    // The reply is built byte for byte, including the server's fixed headers, so a change to any
    // header or to their order fails every row.
    return "HTTP/1.1 " + std::to_string(status) + (status == 403 ? " Forbidden" : " OK") +
           "\r\nServer: Mongoose/6.7\r\nAccess-Control-Allow-Origin:*\r\nAccess-Control-Allow-Methods:GET,POST\r\n"
           "Content-Type:text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string BodyFor(const std::string& path, int status)
{
    if (status == 403) return "FAILED";
    // /init answers "OK_1", the state query answers "srv1*?*0", any other accepted path answers
    // "OK", and every refusal answers "FAILED".
    return path == "/init" ? "OK_1" : path == "/app_state?srv1" ? "srv1*?*0" : "OK";
}

TEST_P(CallerRuleTest, AcceptsOrRefusesTheCommand)
{
    const CallerCase& c = GetParam();
    RawClient client(21010);
    ASSERT_TRUE(client.Send("GET " + c.path + " HTTP/1.1\r\n" + c.headers + "\r\n"));
    std::string expected = Reply(c.status, BodyFor(c.path, c.status));
    // Reading exactly the expected length lets the reply be compared while the connection stays
    // open for the next request.
    EXPECT_EQ(client.Receive(expected.size()), expected);

    // A command from a local program afterwards; once it has arrived, whatever the request above
    // queued has arrived as well.
    ASSERT_TRUE(client.Send("GET /loginout?after HTTP/1.1\r\nHost: localhost:21010\r\n\r\n"));
    std::vector<std::pair<int, std::string>> expectedPosted;
    // Only an accepted openapp queues a record, code 3 with its query. The closing /loginout
    // always queues code 6 with empty text, and it arrives last. An extra record from a refused
    // request would therefore show up in the list.
    if (c.status == 200 && c.path == "/openapp?ip=h1")
        expectedPosted.emplace_back(3, "ip=h1");
    expectedPosted.emplace_back(6, "");
    EXPECT_EQ(m_server.WaitForPosted(expectedPosted.size()), expectedPosted);
}

const std::string kOpenApp = "/openapp?ip=h1";
const std::string kHost = "Host: 127.0.0.1:21010\r\n";

// A loopback Host with no browser headers is accepted, with or without a port, in any case and as
// IPv6. Browser headers need an Origin or Referer of the portal or an allowed origin, matched by
// scheme, host and port. Another site's Referer refuses even with the portal's Origin. A foreign,
// look-alike, badly ported or missing Host refuses commands, though /app_state and /init answer
// any caller. /printing-file and /web-apppage count as commands.
INSTANTIATE_TEST_SUITE_P(
    Table, CallerRuleTest,
    testing::Values(
        CallerCase{"a local program without browser headers", kOpenApp, kHost, false, 200},
        CallerCase{"a local program naming localhost", kOpenApp, "Host: LocalHost\r\n", false, 200},
        CallerCase{"a local program naming the IPv6 loopback", kOpenApp, "Host: [::1]:21010\r\n", false, 200},
        CallerCase{"the portal's origin", kOpenApp, kHost + "Origin: http://portal.example:8080\r\n", false, 200},
        CallerCase{"the portal's origin written otherwise", kOpenApp, kHost + "Origin: HTTP://Portal.Example:8080\r\n", false, 200},
        CallerCase{"a portal page as referer", kOpenApp, kHost + "Referer: http://portal.example:8080/apps?x=1\r\n", false, 200},
        CallerCase{"the portal's page in a browser", kOpenApp,
                   kHost + "Origin: http://portal.example:8080\r\nReferer: http://portal.example:8080/\r\n"
                   "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\n", false, 200},
        CallerCase{"a portal page's image without origin", kOpenApp,
                   kHost + "Referer: http://portal.example:8080/\r\nSec-Fetch-Site: cross-site\r\n", false, 200},
        CallerCase{"an origin the administrator allows", kOpenApp, kHost + "Origin: https://apps.example\r\n", false, 200},
        CallerCase{"another origin", kOpenApp, kHost + "Origin: http://evil.example\r\n", false, 403},
        CallerCase{"the portal's host on another port", kOpenApp, kHost + "Origin: http://portal.example:8081\r\n", false, 403},
        CallerCase{"the portal's host with another scheme", kOpenApp, kHost + "Origin: https://portal.example:8080\r\n", false, 403},
        CallerCase{"an allowed origin's host on another port", kOpenApp, kHost + "Origin: https://apps.example:444\r\n", false, 403},
        CallerCase{"an opaque origin", kOpenApp, kHost + "Origin: null\r\n", false, 403},
        CallerCase{"another site's page as referer", kOpenApp, kHost + "Referer: http://evil.example/x\r\n", false, 403},
        CallerCase{"the portal's origin with another site's referer", kOpenApp,
                   kHost + "Origin: http://portal.example:8080\r\nReferer: http://evil.example/\r\n", false, 403},
        CallerCase{"a cross-site request without origin or referer", kOpenApp, kHost + "Sec-Fetch-Site: cross-site\r\n", false, 403},
        CallerCase{"a page on another local port without origin or referer", kOpenApp,
                   kHost + "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n", false, 403},
        CallerCase{"a browser mark alone", kOpenApp, kHost + "sec-fetch-dest: image\r\n", false, 403},
        CallerCase{"a request the user typed into a browser", kOpenApp, kHost + "Sec-Fetch-Site: none\r\n", false, 403},
        CallerCase{"a rebound name with same-origin", kOpenApp,
                   "Host: rebind.test:21010\r\nSec-Fetch-Site: same-origin\r\n", false, 403},
        CallerCase{"a rebound name with the portal's origin", kOpenApp,
                   "Host: rebind.test:21010\r\nOrigin: http://portal.example:8080\r\n", false, 403},
        CallerCase{"a foreign host without browser headers", kOpenApp, "Host: rebind.test:21010\r\n", false, 403},
        CallerCase{"a loopback look-alike", kOpenApp, "Host: 127.0.0.1.rebind.test\r\n", false, 403},
        CallerCase{"a loopback name with a port that is not one", kOpenApp, "Host: localhost:80x\r\n", false, 403},
        CallerCase{"no host at all", kOpenApp, "", false, 403},
        CallerCase{"the program's own browser on another page", kOpenApp,
                   kHost + "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n", true, 200},
        CallerCase{"the program's own browser without origin", kOpenApp, kHost + "Sec-Fetch-Site: same-site\r\n", true, 200},
        CallerCase{"the program's own browser reached by a rebound name", kOpenApp,
                   "Host: rebind.test:21010\r\nSec-Fetch-Site: same-origin\r\n", true, 403},
        CallerCase{"a state endpoint answers any page", "/app_state?srv1", kHost + "Origin: http://evil.example\r\n", false, 200},
        CallerCase{"so does /init, whatever the host", "/init",
                   "Host: rebind.test\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n", false, 200},
        CallerCase{"a fetch is a command too", "/printing-file?http://127.0.0.1:1/x.pdf",
                   kHost + "Origin: http://evil.example\r\n", false, 403},
        CallerCase{"so is the portal address", "/web-apppage?url=http://evil.example/",
                   kHost + "Referer: http://evil.example/\r\n", false, 403}));

// Another user of the machine reaches 127.0.0.1 as well: its connections are closed unread, whatever
// they ask, so its portal moves on to its own client and its program drives nothing here.
class AnotherUserTest : public testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // TestUser adds a system account through useradd and gives an empty optional when that
        // fails.
        m_other = TestUser("orvtest2");
        ASSERT_TRUE(m_other) << "useradd failed";
        // The account must differ from the one that runs the server.
        ASSERT_NE(m_other->pw_uid, getuid());
        m_server.StartServer();
        ASSERT_EQ(m_server.ListeningPort(), 21010) << "is another client running on 21010?";
    }

    std::optional<Account> m_other;
    RecordingServer m_server;
};

TEST_P(AnotherUserTest, GetsNoAnswerAndQueuesNothing)
{
    int fd = LoopbackConnectionAs(*m_other, 21010);
    ASSERT_GE(fd, 0) << "the other user could not connect";
    RawClient other(RawClient::Adopt{fd});
    // The send result is not asserted, because the server may close the connection before the
    // request is written.
    other.Send("GET " + GetParam() + " HTTP/1.1\r\n" + kHost + "\r\n");
    // With no size limit, Receive returns whatever arrives within the 5000 wait; empty text means
    // no reply at all.
    EXPECT_EQ(other.Receive(SIZE_MAX, 5000), "");
    EXPECT_TRUE(other.ClosedByPeer(0));

    // The user's own program, asking afterwards, is answered; only its command was queued.
    RawClient own(21010);
    ASSERT_TRUE(own.Send("GET /loginout?own HTTP/1.1\r\n" + kHost + "\r\n"));
    std::string expected = Reply(200, "OK");
    EXPECT_EQ(own.Receive(expected.size()), expected);
    // The other user's request queued nothing, so only this /loginout is posted.
    EXPECT_EQ(m_server.WaitForPosted(1), (std::vector<std::pair<int, std::string>>{{6, ""}}));
}

// Even /init and the state query, which answer any page, get no reply when another account sends
// them.
INSTANTIATE_TEST_SUITE_P(Requests, AnotherUserTest,
                         testing::Values("/openapp?ip=his.server*?*user=x*?*passwd=y*?*drive=1",
                                         "/web-apppage?url=http://his.example/", "/init", "/vpn-state"));

TEST(CallerPolicyFileTest, ReadsTheAllowedOriginsAndSkipsTheRest)
{
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("orv-policy-" + std::to_string(getpid()));
    // The file mixes a comment line and an entry with surrounding blanks and capitals. It also
    // holds a non-web scheme, two origins on one line, an unknown directive and an entry with no
    // value.
    std::ofstream(file) << "# origins besides the portal\n"
                           "allow-origin https://apps.example/\n"
                           "  allow-origin   HTTP://Intranet.Example:8080  \n"
                           "allow-origin ftp://files.example\n"
                           "allow-origin https://a.example https://b.example\n"
                           "deny-origin https://c.example\n"
                           "allow-origin\n";
    // Only the first two entries survive, reduced as OriginOf does: trailing slash dropped and
    // scheme and host lowercased. The ftp entry, the two-origin line, deny-origin and the bare
    // allow-origin are skipped.
    EXPECT_EQ(CallerPolicy::ReadPolicyFile(file), (std::vector<std::string>{"https://apps.example",
                                                                            "http://intranet.example:8080"}));
    std::filesystem::remove(file);
    // Once the file is removed, reading it gives an empty list rather than failing.
    EXPECT_TRUE(CallerPolicy::ReadPolicyFile(file).empty());
}

} // namespace
