/*
 * Tests the EngineConfiguration helpers that build and vet how the engine is started: server text,
 * the rewrite of the remote line, option strings, the management password, and the checks on
 * entries, extra options and control characters. Table-driven suites print each case through
 * PrintTo, so a failure names its case. The last two tests pass the service option string through
 * ReadServiceOptions and back, and require that any change to its fixed shape is refused.
 */
#include "vpn/EngineConfiguration.h"

#include <gtest/gtest.h>

namespace {

// Each colon becomes one blank in place, so "fe80::1:443" gets two blanks; text without a colon
// comes back unchanged.
TEST(EngineConfigurationTest, ServerTextHasABlankForEveryColon)
{
    EXPECT_EQ(EngineConfiguration::ServerText("host:1194"), "host 1194");
    EXPECT_EQ(EngineConfiguration::ServerText("fe80::1:443"), "fe80  1 443");
    EXPECT_EQ(EngineConfiguration::ServerText("host"), "host");
}

struct RemoteCase
{
    const char* name;
    const char* content;
    const char* updated;
};

// GoogleTest uses this to print the parameter in failure output; only the name is printed, not the
// multi-line text.
void PrintTo(const RemoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateRemoteLineTest : public testing::TestWithParam<RemoteCase>
{
};

// By the table, only the first "remote" is rewritten, together with the rest of its line. It is
// found even after '#', and a missing final line feed stays missing. When there is no remote line
// at all, empty text included, the new line and a line feed go first.
TEST_P(UpdateRemoteLineTest, ReplacesTheFirstRemoteLineOrPutsOneFirst)
{
    EXPECT_EQ(EngineConfiguration::UpdateRemoteLine(GetParam().content, "vpn.example 1194"), GetParam().updated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRemoteLineTest,
    testing::Values(RemoteCase{"no remote line", "client\ndev tun\n", "remote vpn.example 1194\nclient\ndev tun\n"},
                    RemoteCase{"first of two", "client\nremote a 1\nremote b 2\n", "client\nremote vpn.example 1194\nremote b 2\n"},
                    RemoteCase{"last line without line feed", "client\nremote old 443", "client\nremote vpn.example 1194"},
                    RemoteCase{"inside another word", "#remote x\n", "#remote vpn.example 1194\n"},
                    RemoteCase{"empty file", "", "remote vpn.example 1194\n"}));

// The arguments are the log path, management socket, password file and extra text. The paths are
// quoted and the fixed part ends with a blank, so extra text follows right after it; empty extra
// text leaves that blank last.
TEST(EngineConfigurationTest, OptionsInTheirOrderAndTheExtraTextAfterABlank)
{
    std::string options =
        EngineConfiguration::Options("/h/orvanta_sslvpn/log/client.log", "/run/u/m.sock", "/run/p/m.pwd", "");
    EXPECT_EQ(options, "--log \"/h/orvanta_sslvpn/log/client.log\" --config \"client.ovpn\" --setenv IV_GUI_VER "
                       "\"OpenVPN GUI 11\" --auth-retry interact --management \"/run/u/m.sock\" unix \"/run/p/m.pwd\" "
                       "--management-query-passwords --management-hold --management-query-remote ");
    std::string withExtra = EngineConfiguration::Options("l", "s", "p", "--route 10.0.0.0 255.0.0.0");
    EXPECT_TRUE(withExtra.ends_with(" --management-query-remote --route 10.0.0.0 255.0.0.0")) << withExtra;
}

// Fifteen characters from '!' to '~', so no blanks or control characters, and two calls must give
// different text.
TEST(EngineConfigurationTest, ManagementPasswordsArePrintableAndFresh)
{
    std::string first = EngineConfiguration::MakeManagementPassword();
    ASSERT_EQ(first.size(), 15u);
    for (char c : first)
        EXPECT_TRUE(c >= '!' && c <= '~');
    EXPECT_NE(first, EngineConfiguration::MakeManagementPassword());
}

struct ValueCase
{
    std::string text;
    bool accepted;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.text;
}

class EntryTest : public testing::TestWithParam<ValueCase>
{
};

// By the table: host, host:port or host:port:tcp. The port is decimal from 1 to 65535 and the host
// may not start with a hyphen. Empty fields, a fourth field, ftp, blanks, tabs, line breaks,
// quotes and "fe80::1:443" are all refused.
TEST_P(EntryTest, AcceptsAServerWithOptionalPortAndProtocolOnly)
{
    EXPECT_EQ(EngineConfiguration::IsValidEntry(GetParam().text), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryTest,
    testing::Values(ValueCase{"vpn.example.com:1194", true}, ValueCase{"10.99.0.2", true},
                    ValueCase{"vpn-1.example:443:tcp", true}, ValueCase{"vpn_1:65535", true},
                    ValueCase{"", false}, ValueCase{"host:", false}, ValueCase{"host:0", false},
                    ValueCase{"host:65536", false}, ValueCase{"host:12ab", false}, ValueCase{"host:443:ftp", false},
                    ValueCase{"a:1:udp:x", false}, ValueCase{"host 1194", false}, ValueCase{"-host:1", false},
                    ValueCase{"host:1194\nup /bin/sh", false}, ValueCase{"host\r:1194", false},
                    ValueCase{"host\t:1", false}, ValueCase{"ho\"st", false}, ValueCase{"fe80::1:443", false}));

class ExtraOptionsTest : public testing::TestWithParam<ValueCase>
{
};

// Accepted: blank text; --verb with one value from 0 to 4 in at most two digits; connect-retry,
// connect-timeout, resolv-retry, remote-random and auth-nocache; and --pull-filter with ignore or
// accept plus one argument. Refused: options that run scripts, load plugins, name files or
// sockets, or add routes; missing or surplus arguments; option names without dashes, in upper case
// or in quotes; and arguments that start with "--" or hold a line break.
TEST_P(ExtraOptionsTest, AcceptsOnlyHarmlessClientOptions)
{
    EXPECT_EQ(EngineConfiguration::IsAllowedExtra(GetParam().text), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtraOptionsTest,
    testing::Values(ValueCase{"", true}, ValueCase{"  ", true}, ValueCase{"--verb 4", true}, ValueCase{"--verb 0", true},
                    // key material from 7, packets from 5: never in a log the user reads
                    ValueCase{"--verb 5", false}, ValueCase{"--verb 7", false}, ValueCase{"--verb 11", false},
                    ValueCase{"--verb 04", true}, ValueCase{"--verb 004", false},
                    ValueCase{"--connect-retry 2 --connect-retry 2 30 --connect-timeout 10", true},
                    ValueCase{"--remote-random --auth-nocache --resolv-retry infinite", true},
                    ValueCase{"--pull-filter ignore \"route 10.\" --pull-filter accept dhcp-option", true},
                    ValueCase{"--script-security 2 --up \"/usr/bin/touch /tmp/p\"", false},
                    ValueCase{"--verb 3 --up /bin/sh", false}, ValueCase{"--plugin /x.so", false},
                    ValueCase{"--config /etc/passwd", false}, ValueCase{"--management 0.0.0.0 1", false},
                    ValueCase{"--log /root/.bashrc", false}, ValueCase{"--writepid /etc/x", false},
                    ValueCase{"--route 10.0.0.0 255.0.0.0", false}, ValueCase{"--verb", false},
                    ValueCase{"--verb x", false}, ValueCase{"--verb 3 4", false}, ValueCase{"verb 3", false},
                    ValueCase{"--pull-filter drop route", false}, ValueCase{"--pull-filter ignore", false},
                    // an argument the engine would take for an option of its own
                    ValueCase{"--pull-filter ignore --up", false}, ValueCase{"--pull-filter ignore \"a\nb\"", false},
                    ValueCase{"\"--verb 3\"", false}, ValueCase{"--VERB 3", false}));

// Blanks, quotes, backslashes and non-ASCII text pass. The NUL case is built with an explicit
// length of 3, because a literal alone would stop at the NUL.
TEST(EngineConfigurationTest, ControlCharactersAreFound)
{
    EXPECT_FALSE(EngineConfiguration::HasControlCharacters("pa ss\"w\\d \u5bc6"));
    for (const std::string& text : {std::string("a\nb"), std::string("\r"), std::string("x\t"), std::string("n\0l", 3),
                                    std::string("\x7f")})
        EXPECT_TRUE(EngineConfiguration::HasControlCharacters(text)) << text;
}

} // namespace

// What the client sends the service is what the service reads back, and only that.
TEST(EngineConfigurationTest, ServiceOptionsReadBackAsTheirLogSocketAndExtraWords)
{
    std::string log = "/home/a b/.local/share/orvanta/orvanta_sslvpn/log/client.log";
    // The socket goes in a management folder beside the service socket and is named by the user
    // id: the service socket above with 1000 gives ".../management/1000.sock".
    std::string socket = EngineConfiguration::ServiceManagementSocket("/run/orvanta/openvpn-service.sock", 1000);
    EXPECT_EQ(socket, "/run/orvanta/management/1000.sock");
    // An empty result means the text was refused. Here the log and socket must come back unchanged
    // and the extra text split into words.
    auto values =
        EngineConfiguration::ReadServiceOptions(EngineConfiguration::ServiceOptions(log, socket, "--verb 4 --remote-random"));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->logPath, log);
    EXPECT_EQ(values->managementSocket, socket);
    EXPECT_EQ(values->extra, (std::vector<std::string>{"--verb", "4", "--remote-random"}));
    auto empty = EngineConfiguration::ReadServiceOptions(EngineConfiguration::ServiceOptions(log, socket, ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->extra.empty());

    // The engine gets the same options without the log, the password from its standard input, and
    // takes management connections of the user alone.
    std::vector<std::string> arguments = EngineConfiguration::ServiceEngineArguments(socket, "ann", values->extra);
    // There is no --log. The password is read from /dev/fd/0, --management-client-user names the
    // user, and the extra words come last.
    EXPECT_EQ(arguments, (std::vector<std::string>{"openvpn", "--config", "client.ovpn", "--setenv", "IV_GUI_VER",
                                                   "OpenVPN GUI 11", "--auth-retry", "interact", "--management",
                                                   socket, "unix", "/dev/fd/0", "--management-query-passwords",
                                                   "--management-hold", "--management-query-remote",
                                                   "--management-client-user", "ann", "--verb", "4",
                                                   "--remote-random"}));
}

TEST(EngineConfigurationTest, OptionsThatAreNotTheClientsOwnAreNotReadAsAServiceStart)
{
    // This tail is accepted after a quoted absolute --log, as the last check shows; each case
    // changes one piece of it.
    const std::string fixedTail = " --config \"client.ovpn\" --setenv IV_GUI_VER \"OpenVPN GUI 11\" --auth-retry interact"
                                  " --management /run/orvanta/management/7.sock unix stdin --management-query-passwords"
                                  " --management-hold --management-query-remote ";
    struct Case
    {
        const char* name;
        std::string options;
    };
    // Offsets in the tail: 10 and 13 span the quoted "client.ovpn", the 35 characters from "/run"
    // span the socket and "unix", 18 is the length of " --management-hold", and substr(23) cuts
    // the leading config option so it can be moved before --log.
    const Case cases[] = {
        {"a relative log", "--log \"client.log\"" + fixedTail},
        {"a log with a line break", "--log \"/l/a\nb\"" + fixedTail},
        {"another configuration", "--log \"/l/c.log\"" + std::string(fixedTail).replace(10, 13, "\"evil.ovpn\"")},
        {"the password from a file", "--log \"/l/c.log\"" + std::string(fixedTail).replace(fixedTail.find("stdin"), 5, "/tmp/pw")},
        {"a management port", "--log \"/l/c.log\"" + std::string(fixedTail).replace(fixedTail.find("/run"), 35, "127.0.0.1 25340")},
        {"a relative management socket", "--log \"/l/c.log\"" + std::string(fixedTail).replace(fixedTail.find("/run"), 1, "")},
        {"an option left out", "--log \"/l/c.log\"" + std::string(fixedTail).replace(fixedTail.find(" --management-hold"), 18, "")},
        {"options in another order", "--config \"client.ovpn\" --log \"/l/c.log\"" + fixedTail.substr(23)},
        {"no log", fixedTail.substr(1)},
        {"nothing", ""},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(EngineConfiguration::ReadServiceOptions(c.options)) << c.name;
    // The unchanged form passes, so each refusal above comes from its change alone.
    EXPECT_TRUE(EngineConfiguration::ReadServiceOptions("--log \"/l/c.log\"" + fixedTail)) << "the fixture itself";
}
