#include "app/ExternalPrograms.h"
#include "common/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase
{
    const char* url;
    const char* netApp;
    std::vector<std::string> arguments; // what the started program receives
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.url << " with " << c.netApp;
}

class OpenUrlTest : public testing::TestWithParam<UrlCase>
{
};

TEST_P(OpenUrlTest, OpensTheNormalizedAddressInTheConfiguredBrowser)
{
    EXPECT_EQ(ExternalPrograms::OpenUrlArguments(GetParam().url, GetParam().netApp), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrlTest,
    testing::Values(UrlCase{"portal.example/a b", "", {"xdg-open", "http://portal.example/a%20b"}},
                    UrlCase{"HTTPS://x.example/", "", {"xdg-open", "HTTPS://x.example/"}},
                    UrlCase{"ftp://x.example/", "", {"xdg-open", "http://ftp://x.example/"}},
                    UrlCase{"", "", {"xdg-open", "about:blank"}},
                    UrlCase{"http://x/", "/usr/bin/firefox", {"/usr/bin/firefox", "http://x/"}},
                    // surrounding quotes of the setting do not matter
                    UrlCase{"http://x/", "\"\"/opt/my browser/run\"", {"/opt/my browser/run", "http://x/"}},
                    UrlCase{"http://x/", "\"\"", {"xdg-open", "http://x/"}},
                    // a quote in the address cannot end it: the address stays one argument, never an option
                    UrlCase{"http\" \"file:///etc/passwd\" \"--user-data-dir=/tmp/x", "/usr/bin/chromium",
                            {"/usr/bin/chromium", "http%22%20%22file:///etc/passwd%22%20%22--user-data-dir=/tmp/x"}},
                    UrlCase{"--new-window", "", {"xdg-open", "http://--new-window"}},
                    UrlCase{"http://x/\t<a>{b}|\\^`\x7f", "", {"xdg-open", "http://x/%09%3Ca%3E%7Bb%7D%7C%5C%5E%60%7F"}},
                    // already encoded and non-ASCII text stay as they are
                    UrlCase{"http://x/%41?q=\xe4\xb8\xad", "", {"xdg-open", "http://x/%41?q=\xe4\xb8\xad"}},
                    // the browser setting gets no other argument, whatever it holds
                    UrlCase{"http://x/", "/opt/a\" \"--flag", {"/opt/a\" \"--flag", "http://x/"}}));

TEST(ExternalProgramsTest, TheShareDiskScriptGetsTheFourValuesInOrderEachWhole)
{
    DiskRequest r;
    r.path = "//srv/share";
    r.user1 = "ann smith";
    r.passwd = Secret("p\"w\\ \\\" /x");
    EXPECT_EQ(SplitCommandLine(ExternalPrograms::ShareDiskCommandLine("/opt/my host", r)),
              (std::vector<std::string>{"/opt/my host/trovent_con.sh", "//srv/share", "ann smith", "", "p\"w\\ \\\" /x"}));
}

TEST(ExternalProgramsTest, ThePrintToolGetsPathAndPrinterWhole)
{
    EXPECT_EQ(SplitCommandLine(ExternalPrograms::PrintCommandLine("/opt/host", "/d/a\" \"b.pdf", "Office \"1\"")),
              (std::vector<std::string>{"/opt/host/public/OrvPdfPrinter", "/d/a\" \"b.pdf", "Office \"1\""}));
}

TEST(ExternalProgramsTest, ADownloadedFileOpensWithItsHandler)
{
    EXPECT_EQ(SplitCommandLine(ExternalPrograms::StartDetachedCommandLine("/opt/host/Data/setup 1.sh")),
              (std::vector<std::string>{"xdg-open", "/opt/host/Data/setup 1.sh"}));
    EXPECT_EQ(SplitCommandLine(ExternalPrograms::StartDetachedCommandLine("/opt/host/Data/a\" --x\\")),
              (std::vector<std::string>{"xdg-open", "/opt/host/Data/a\" --x\\"}));
}

} // namespace
