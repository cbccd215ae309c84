/*
 * Checks ParseCommandLine against tables of switch lists. Each case starts from a default
 * ClientSettings, lets its `expect` lambda apply the changes it should cause, and compares that
 * with the parsed settings through a field-by-field operator==. A second test feeds the parser
 * what SplitCommandLine makes of a full command line, with the program path dropped first. A last
 * test pins Atoi's reading of signs, blanks and out-of-range numbers.
 */
#include "client/ParseCommandLine.h"
#include "common/CommandLine.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct ParseCase
{
    const char* name;
    std::vector<std::string> elements;
    // `expect` edits a default ClientSettings, so a case with an empty lambda says the switches
    // must change nothing.
    std::function<void(ClientSettings&)> expect; // what changes from the defaults
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Only the fields named here are compared; password is compared as a Secret value.
bool operator==(const ClientSettings& a, const ClientSettings& b)
{
    return a.user == b.user && a.password == b.password && a.server == b.server && a.startProgram == b.startProgram &&
           a.arguments == b.arguments && a.usb == b.usb && a.printer == b.printer && a.clipboard == b.clipboard &&
           a.title == b.title && a.drive == b.drive && a.port == b.port && a.width == b.width &&
           a.height == b.height && a.depth == b.depth;
}

class ParseCommandLineTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseCommandLineTest, FillsTheSettingsAsTheSwitchesSay)
{
    ClientSettings parsed;
    // `elements` hold the switches alone, with no program name in front.
    ParseCommandLine(GetParam().elements, parsed);
    ClientSettings expected;
    GetParam().expect(expected);
    // The failure message leaves the password out.
    EXPECT_TRUE(parsed == expected) << GetParam().name << ": server " << parsed.server << ", user " << parsed.user
                                    << ", title " << parsed.title << ", shell " << parsed.startProgram << ", port "
                                    << parsed.port << ", w " << parsed.width << ", h " << parsed.height;
}

// In "unknown and incomplete elements", /driver and /user are not keys; /u and x have no colon; :y
// has no key; /w: has an empty value. All leave the defaults. In "numbers as atoi reads them", "
// 800px" gives 800, "-5" gives -5, "abc" gives 0 and "+16" gives 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    testing::Values(
        ParseCase{"no arguments", {}, [](ClientSettings&) {}},
        ParseCase{"every switch",
                  {"/u:ann", "/p:pw", "/v:host1", "/t:Orvanta Client #3", "/w:1280", "/h:720", "/port:3390", "/bpp:24",
                   "/cliprdr:1", "/drive:1", "/printer:0", "/usb:1", "/shell:\"C:\\app.exe\"", "/args:-x"},
                  [](ClientSettings& s) {
                      // The commas chain assignments as one expression statement.
                      s.user = "ann", s.password = Secret("pw"), s.server = "host1", s.title = "Orvanta Client #3";
                      s.width = 1280, s.height = 720, s.port = 3390, s.depth = 24, s.clipboard = "1", s.drive = "1";
                      s.printer = "0", s.usb = "1", s.startProgram = "\"C:\\app.exe\"", s.arguments = "-x";
                  }},
        ParseCase{"capital keys", {"/V:host", "/PORT:3391", "/U:Ann"},
                  [](ClientSettings& s) { s.server = "host", s.port = 3391, s.user = "Ann"; }},
        ParseCase{"unknown and incomplete elements", {"/driver:1", "/user:x", "/u", "x", ":y", "/w:"},
                  [](ClientSettings&) {}},
        ParseCase{"the server keeps its colons", {"/v:10.0.0.5:3390"}, [](ClientSettings& s) { s.server = "10.0.0.5:3390"; }},
        ParseCase{"an empty value keeps the earlier one", {"/u:ann", "/u:"}, [](ClientSettings& s) { s.user = "ann"; }},
        ParseCase{"flags keep their text", {"/cliprdr:true", "/usb:01"},
                  [](ClientSettings& s) { s.clipboard = "true", s.usb = "01"; }},
        ParseCase{"the last title wins", {"/t:first", "/t:second"}, [](ClientSettings& s) { s.title = "second"; }},
        ParseCase{"a value keeps blanks, quotes and case", {"/p:P a\"S s", "/t:\"quoted\""},
                  [](ClientSettings& s) { s.password = Secret("P a\"S s"), s.title = "\"quoted\""; }},
        ParseCase{"numbers as atoi reads them", {"/w: 800px", "/h:-5", "/port:abc", "/bpp:+16"},
                  [](ClientSettings& s) { s.width = 800, s.height = -5, s.port = 0, s.depth = 16; }},
        ParseCase{"a start program with a blank is cut there", {"/shell:\"C:\\my", "apps\\x.exe\""},
                  [](ClientSettings& s) { s.startProgram = "\"C:\\my"; }}));

TEST(ParseCommandLineTest, ReadsTheLineTheLibraryBuilds)
{
    // Quotes around a value group it and go; a backslash before a quote is a literal quote that groups
    // nothing, so a start program with a blank is cut at the blank.
    std::vector<std::string> argv = SplitCommandLine(
        R"("/opt/h/OrvantaClient"  /u:"ann smith" /p:"p w\"d" /v:srv1 /t:"Orvanta Client #3" /w:0 /h:0 /port:3389 )"
        R"(/bpp:32 /shell:\"C:\my apps\x.exe\")");
    ClientSettings settings;
    // argv.begin() + 1 skips "/opt/h/OrvantaClient", the first element SplitCommandLine returns.
    ParseCommandLine(std::vector<std::string>(argv.begin() + 1, argv.end()), settings);
    EXPECT_EQ(settings.user, "ann smith");
    EXPECT_EQ(settings.password.text(), "p w\"d");
    EXPECT_EQ(settings.title, "Orvanta Client #3");
    EXPECT_EQ(settings.width, 0);
    // The start program's escaped quotes do not group, so the blank ends the element;
    // "apps\x.exe\"" becomes a separate element that the parser ignores.
    EXPECT_EQ(settings.startProgram, "\"C:\\my");
}

TEST(AtoiTest, ReadsLikeTheCLibraryAndHoldsAtTheLimits)
{
    // Leading blanks, tabs and newlines are skipped. A sign must be followed directly by a digit
    // ("- 1" gives 0). Reading stops at the first non-digit ("  -7x" gives -7). Values beyond int
    // clamp to INT_MAX or INT_MIN.
    const std::pair<const char*, int> cases[] = {{"42", 42},          {"  -7x", -7},         {"+3", 3},
                                                 {"", 0},             {"x1", 0},             {"\t\n12", 12},
                                                 {"- 1", 0},          {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
                                                 {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}};
    for (auto [text, value] : cases)
        EXPECT_EQ(Atoi(text), value) << text;
}

} // namespace
