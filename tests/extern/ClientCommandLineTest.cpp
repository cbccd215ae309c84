/*
 * Tests the argument text ClientCommandLine builds for starting the remote desktop client.
 * OpenAppArguments turns an OpenAppRequest and a window title into switches in a fixed order.
 * RemoteAppArguments does the same for a remote application and writes no port. The credential
 * cases split the text back with SplitCommandLine to check that user, server and title each stay
 * one argument, whatever blanks, quotes or backslashes they hold.
 */
#include "ClientCommandLine.h"
#include "common/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct OpenAppCase
{
    const char* name;
    const char* size;
    const char* app;
    const char* depth;
    const char* clip;
    const char* drive;
    const char* printer;
    const char* usb;
    std::string arguments;
};

void PrintTo(const OpenAppCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenAppArgumentsTest : public testing::TestWithParam<OpenAppCase>
{
};

std::string Text(const char* text)
{
    // A null text becomes empty, which is how an absent text from the host arrives.
    return text != nullptr ? text : "";
}

// The request a host's call makes: absent texts are empty, an absent depth is the client's default.
OpenAppRequest Request(const char* ip, const char* user, const char* size, const char* app, const char* depth,
                       const char* clip, const char* drive, const char* printer, const char* usb, int port)
{
    OpenAppRequest r;
    r.ip = Text(ip);
    r.user = Text(user);
    r.size = Text(size);
    r.app = Text(app);
    // Unlike the other texts, a null depth becomes "32", while an empty depth stays empty and
    // yields "/bpp:" with no value.
    r.depth = depth != nullptr ? depth : "32";
    r.clip = Text(clip);
    r.drive = Text(drive);
    r.printer = Text(printer);
    r.usb = Text(usb);
    r.port = port;
    return r;
}

TEST_P(OpenAppArgumentsTest, WritesEveryPartInOrder)
{
    const OpenAppCase& c = GetParam();
    EXPECT_EQ(ClientCommandLine::OpenAppArguments(
                  Request("srv1", "ann", c.size, c.app, c.depth, c.clip, c.drive, c.printer, c.usb, 3390),
                  "Orvanta Client #3"),
              c.arguments);
}

// Every expected text begins with a blank, then user, server and the quoted title.
const std::string kHead = R"( /u:ann /v:srv1 /t:"Orvanta Client #3")";

// The size splits at a lowercase 'x' only, each side read like atoi: "1280X720" gives 0 and 0, "
// -5x+7px" gives -5 and 7. Optional switches follow /bpp as cliprdr, drive, printer, usb, shell,
// each left out when empty. The shell path is wrapped in backslash-escaped quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenAppArgumentsTest,
    testing::Values(
        OpenAppCase{"size", "1280x720", nullptr, "16", nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:1280 /h:720 /port:3390 /bpp:16"},
        OpenAppCase{"capital X", "1280X720", nullptr, "16", nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:0 /h:0 /port:3390 /bpp:16"},
        OpenAppCase{"0x0", "0x0", nullptr, "", nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:0 /h:0 /port:3390 /bpp:"},
        OpenAppCase{"x600", "x600", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:0 /h:600 /port:3390 /bpp:32"},
        OpenAppCase{"empty size", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:0 /h:0 /port:3390 /bpp:32"},
        OpenAppCase{"null size", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:0 /h:0 /port:3390 /bpp:32"},
        OpenAppCase{"signs and blanks like atoi", " -5x+7px", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    kHead + " /w:-5 /h:7 /port:3390 /bpp:32"},
        OpenAppCase{"optional parts", "800x600", "", "24", "0", "1", "1", "0",
                    kHead + " /w:800 /h:600 /port:3390 /bpp:24 /cliprdr:0 /drive:1 /printer:1 /usb:0"},
        OpenAppCase{"empty optional parts are left out", "800x600", "", "24", "", "", "", "",
                    kHead + " /w:800 /h:600 /port:3390 /bpp:24"},
        OpenAppCase{"shell", "800x600", R"(C:\Windows\notepad.exe)", "24", "1", nullptr, nullptr, nullptr,
                    kHead + R"( /w:800 /h:600 /port:3390 /bpp:24 /cliprdr:1 /shell:\"C:\Windows\notepad.exe\")"}));

struct CredentialCase
{
    const char* user;
    const char* ip;
};

class CredentialsArriveWholeTest : public testing::TestWithParam<CredentialCase>
{
};

TEST_P(CredentialsArriveWholeTest, AsOneElementEach)
{
    const CredentialCase& c = GetParam();
    // Prepending a quoted program path gives a whole command line as a host would run it.
    std::string line = "\"/opt/h/OrvantaClient\" " +
                       ClientCommandLine::OpenAppArguments(Request(c.ip, c.user, "800x600", R"(C:\my apps\x.exe)", "32",
                                                                   nullptr, nullptr, nullptr, nullptr, 3389),
                                                           "Orvanta Client #1");
    std::vector<std::string> argv = SplitCommandLine(line);
    ASSERT_GE(argv.size(), 4u) << line;
    EXPECT_EQ(argv[1], std::string("/u:") + c.user);
    EXPECT_EQ(argv[2], std::string("/v:") + c.ip);
    // The split consumes the title's quotes, so the element holds none.
    EXPECT_EQ(argv[3], "/t:Orvanta Client #1");
    // The start program keeps its escaped quotes, and its blank still splits it, as before.
    EXPECT_EQ(argv[argv.size() - 2], R"(/shell:"C:\my)");
}

// The users hold blanks, a fake switch, quotes mixed with backslashes, a trailing backslash,
// non-ASCII text, a tab and a percent reference. "srv 1" puts a blank in the server.
INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialsArriveWholeTest,
    testing::Values(CredentialCase{"ann smith", "srv1"}, CredentialCase{" /v:other", "srv1"},
                    CredentialCase{"a\"b\\\" x", "srv1"}, CredentialCase{"CORP\\ann", "srv 1"},
                    CredentialCase{"tail\\ x\\", "srv1"}, CredentialCase{"\u5f20\u4e09", "10.0.0.5"},
                    CredentialCase{"\t", "srv1"}, CredentialCase{"%HOME% x", "srv1"}));

TEST(ClientCommandLineTest, RemoteAppTextHasNoPortAndTheDriverSwitch)
{
    // This text has no /port, writes /driver:1 instead of /drive, and leaves the shell unquoted.
    // The null size gives /w:0 /h:0, and depth 32 still appears.
    EXPECT_EQ(ClientCommandLine::RemoteAppArguments("srv1", "ann", "||notepad", nullptr, "1", "1", "", nullptr),
              R"( /u:ann /v:srv1 /t:"Orvanta RemoteApp" /w:0 /h:0 /bpp:32 /cliprdr:1 /driver:1 /shell:||notepad)");
}

} // namespace
