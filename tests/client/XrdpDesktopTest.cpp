// OrvantaClient against a server no one here wrote: xrdp's desktop session, shown on a virtual display
// with a window manager. What travels between the two desktops (clipboard, sound, keyboard layout, the
// desktop's size) is read or written by a program inside the remote session.
#include "fixtures/CommandOutput.h"
#include "fixtures/LocalSoundServer.h"
#include "fixtures/ProgramHost.h"
#include "fixtures/XrdpServer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "fixtures/X11Windows.h" // after the test library: X11 defines names it uses

namespace {

// The server's set-ups: sound for the desktop's tests; the FUSE mount that copied files need, in a server
// of its own.
struct WithSound
{
    static XrdpServer::Options Options()
    {
        XrdpServer::Options options;
        options.sound = true;
        return options;
    }
};

struct WithFileMount
{
    static XrdpServer::Options Options()
    {
        XrdpServer::Options options;
        options.fuseMount = true;
        return options;
    }
};

template <typename Setup>
class XrdpClientTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_desktop = new DesktopEnvironment;
        s_server = new XrdpServer(Setup::Options());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_desktop;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_desktop->ready()) << "no virtual display";
        if (!s_server->Unavailable().empty())
            GTEST_SKIP() << s_server->Unavailable();
        ASSERT_TRUE(s_server->ready()) << s_server->Error() << s_server->Diagnosis();
        ASSERT_TRUE(s_server->EndSessions());
        m_windows = std::make_unique<X11Windows>(s_desktop->display());
        ASSERT_TRUE(m_windows->ready());
        m_log = std::filesystem::temp_directory_path() / ("orv-xrdp-client-" + std::to_string(getpid()) + ".log");
    }

    void TearDown() override
    {
        m_client.reset();
        if (this->HasFailure())
            std::cerr << "OrvantaClient said:\n" << FileText(m_log) << s_server->Diagnosis();
        std::filesystem::remove(m_log);
    }

    // Starts OrvantaClient for the server's user with `more` arguments, and waits for its window to show
    // the remote desktop; the window.
    Window StartClient(const std::string& title, std::vector<std::string> more = {},
                       std::vector<std::string> environment = {}, const std::string& display = {})
    {
        std::vector<std::string> arguments = {"env", "DISPLAY=" + (display.empty() ? s_desktop->display() : display),
                                              "QT_LOGGING_RULES=orvanta.*.debug=true"};
        arguments.insert(arguments.end(), environment.begin(), environment.end());
        for (std::string argument : std::vector<std::string>{ORVANTA_CLIENT_PROGRAM, "/v:127.0.0.1",
                                     "/port:" + std::to_string(s_server->port()), "/u:" + s_server->user(),
                                     "/p:" + s_server->password(), "/t:" + title})
            arguments.push_back(argument);
        arguments.insert(arguments.end(), more.begin(), more.end());
        m_client = std::make_unique<ProcessGroup>(arguments, m_log.string());
        X11Windows other(display);
        X11Windows& windows = display.empty() ? *m_windows : other;
        Window window = 0;
        WaitFor([&] { return (window = windows.Find(title)) != 0; }, 20);
        return window;
    }

    bool LogSays(const std::string& text) const { return FileText(m_log).find(text) != std::string::npos; }

    inline static DesktopEnvironment* s_desktop = nullptr;
    inline static XrdpServer* s_server = nullptr;
    std::unique_ptr<X11Windows> m_windows;
    std::unique_ptr<ProcessGroup> m_client;
    std::filesystem::path m_log;
};

using XrdpDesktopTest = XrdpClientTest<WithSound>;
using XrdpFilesTest = XrdpClientTest<WithFileMount>;

// One piece of clipboard data carried from one side to the other: the command that puts it on the
// clipboard there, and the one that reads it on the other side.
struct ClipboardCase
{
    const char* name;
    bool localToRemote;
    std::string put;
    std::string read;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const ClipboardCase& c)
{
    return out << c.name;
}

// The tests that carry clipboard data: the client up with its clipboard channel, the data put on one side
// and read on the other until it arrives whole.
template <typename Base>
class ClipboardCarrier : public Base, public testing::WithParamInterface<ClipboardCase>
{
protected:
    void Carry(const ClipboardCase& c, const std::string& environment = {})
    {
        Window window = this->StartClient("Orvanta Client #2", {"/w:800", "/h:600", "/cliprdr:1"});
        ASSERT_NE(window, 0u) << "no client window";
        ASSERT_TRUE(WaitFor([&] { return this->LogSays("clipboard channel ready"); }, 30))
            << "the clipboard channel never came up";
        // The session's clipboard serves the remote side; the local one is the client's display.
        std::string local = "export " + environment + " DISPLAY=" + this->s_desktop->display() + "; ";
        if (c.localToRemote)
            ASSERT_TRUE(OutputOf(local + c.put + " >/dev/null 2>&1")) << c.put;
        else
            ASSERT_TRUE(this->s_server->RunInSession(c.put + " >/dev/null 2>&1")) << c.put;
        std::string seen;
        bool arrived = WaitFor([&] {
            seen = c.localToRemote ? this->s_server->RunInSession(c.read).value_or("")
                                   : OutputOf(local + c.read, false).value_or("");
            while (!seen.empty() && seen.back() == '\n' && c.expected.back() != '\n')
                seen.pop_back();
            return seen == c.expected;
        }, 20);
        EXPECT_TRUE(arrived) << "read \"" << seen << "\", expected \"" << c.expected << "\"";
    }
};

using XrdpClipboardTest = ClipboardCarrier<XrdpDesktopTest>;
using XrdpFileClipboardTest = ClipboardCarrier<XrdpFilesTest>;

// Prints the contents of the first file the clipboard holds (its address percent-decoded where it is
// encoded: xrdp's are not).
const std::string kReadFirstPastedFile =
    "python3 -c \"import subprocess, urllib.parse; "
    "uri = subprocess.check_output(['xclip', '-o', '-selection', 'clipboard', '-t', 'text/uri-list']).decode().splitlines()[0]; "
    "path = uri[len('file://'):]; print(open(path if '%' not in path else urllib.parse.unquote(path)).read(), end='')\"";

// Reads a picture from standard input and prints its size and the colour of one pixel. xrdp's BMP header
// states a wrong file size, which ImageMagick reads past with a warning and a failed exit.
const std::string kDescribePicture = " | { convert - -alpha off -format '%w %h %[pixel:p{5,5}]' info: 2>/dev/null; true; }";

const ClipboardCase kClipboardCases[] = {
    {"TextHereToThere", true, "printf 'Gr\\303\\274\\303\\237e \\344\\270\\255\\346\\226\\207 \\342\\234\\223\\nline two' | xclip -selection clipboard -i",
     // xrdp hands the protocol's CR LF line ends to the session's programs as they are.
     "xclip -o -selection clipboard", "Grüße 中文 ✓\r\nline two"},
    {"TextThereToHere", false, "printf 'r\\303\\251mote \\342\\202\\254 text\\nsecond line' | xclip -selection clipboard -i",
     "xclip -o -selection clipboard", "rémote € text\nsecond line"},
    {"PictureHereToThere", true, "convert -size 64x48 'xc:#c03020' png:- | xclip -selection clipboard -t image/png -i",
     "xclip -o -selection clipboard -t image/bmp" + kDescribePicture, "64 48 srgb(192,48,32)"},
    {"PictureThereToHere", false, "convert -size 40x30 'xc:#20a040' bmp3:- | xclip -selection clipboard -t image/bmp -i",
     "xclip -o -selection clipboard -t image/png" + kDescribePicture, "40 30 srgb(32,160,64)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XrdpClipboardTest, testing::ValuesIn(kClipboardCases),
                         [](const testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

TEST_P(XrdpClipboardTest, WhatIsCopiedOnOneSideIsPastedWholeOnTheOther)
{
    Carry(GetParam());
}

// Copied files: the other side reads a file's contents through the address it pastes (xrdp's FUSE mount
// there, the client's here). The names hold a blank, which travels percent-encoded.
const ClipboardCase kFileCases[] = {
    {"FileHereToThere", true, "printf 'file://%s/here%%20file.txt\\r\\n' \"$ORV_FILES\" | xclip -selection clipboard -t text/uri-list -i",
     kReadFirstPastedFile, "contents from here\n"},
    {"FileThereToHere", false, "printf 'from there\\n' > \"$HOME/there file.txt\" && printf 'file://%s/there%%20file.txt\\n' \"$HOME\" | xclip -selection clipboard -t text/uri-list -i",
     kReadFirstPastedFile, "from there\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XrdpFileClipboardTest, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

TEST_P(XrdpFileClipboardTest, ACopiedFileIsReadWholeOnTheOtherSide)
{
    std::filesystem::path files = std::filesystem::temp_directory_path() / ("orv-copied-" + std::to_string(getpid()));
    std::filesystem::create_directories(files);
    std::ofstream(files / "here file.txt") << "contents from here\n";
    Carry(GetParam(), "ORV_FILES=" + files.string());
    std::filesystem::remove_all(files);
}

// The remote desktop's picture fills the window, and follows what changes there, at its size and when the
// window is made smaller (scaled).
TEST_F(XrdpDesktopTest, TheRemotePictureShowsAndFollowsItsChanges)
{
    Window window = StartClient("Orvanta Client #6", {"/w:0", "/h:0"});
    ASSERT_NE(window, 0u) << "no client window";
    ASSERT_TRUE(WaitFor([&] { return !s_server->SessionDisplay().empty(); }, 30)) << "no session";
    for (unsigned colour : {0x30c030u, 0xc03030u}) {
        char name[8];
        std::snprintf(name, sizeof name, "#%06x", colour);
        ASSERT_TRUE(s_server->RunInSession(std::string("xsetroot -solid '") + name + "'"));
        EXPECT_TRUE(WaitFor([&] {
            return m_windows->ShareOfColour(window, 40, 40, 20, colour) > 0.9 &&
                   m_windows->ShareOfColour(window, 760, 560, 20, colour) > 0.9;
        }, 10)) << "the window never showed " << name;
    }
    // Out of its maximised state and made smaller: the picture fills the new size.
    m_windows->Unmaximise(window);
    ASSERT_TRUE(WaitFor([&] { return m_windows->SizeOf(window).first < 1000; }, 5)) << "still maximised";
    ASSERT_EQ(ExitCode(Spawn({"env", "DISPLAY=" + s_desktop->display(), "xdotool", "windowsize", std::to_string(window), "700", "500"})), 0);
    EXPECT_TRUE(WaitFor([&] {
        return m_windows->SizeOf(window) == std::pair(700, 500) && m_windows->ShareOfColour(window, 40, 40, 20, 0xc03030) > 0.9 &&
               m_windows->ShareOfColour(window, 660, 460, 20, 0xc03030) > 0.9;
    }, 10)) << "the picture does not fill the window made smaller";
}

// Remote sound plays here by default: a tone played in the session arrives at the local sound server's
// sink, on pitch.
TEST_F(XrdpDesktopTest, AToneInTheSessionIsPlayedHereOnPitch)
{
    LocalSoundServer sound;
    ASSERT_TRUE(sound.ready()) << sound.Log();
    Window window = StartClient("Orvanta Client #3", {"/w:800", "/h:600"}, {"PULSE_SERVER=" + sound.Address()});
    ASSERT_NE(window, 0u) << "no client window";
    ASSERT_TRUE(WaitFor([&] { return s_server->RunInSession("pw-cli ls Node").value_or("").find("xrdp-sink") != std::string::npos; }, 30))
        << "xrdp's sink never came up in the session";
    std::filesystem::path recorded = std::filesystem::temp_directory_path() / ("orv-tone-" + std::to_string(getpid()) + ".raw");
    auto recorder = sound.Record(recorded);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string tone = "/tmp/orv-tone-" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(s_server->RunInSession(
        "python3 -c \"import math, struct, wave; w = wave.open('" + tone + "', 'wb'); w.setnchannels(1); w.setsampwidth(2); "
        "w.setframerate(44100); w.writeframes(b''.join(struct.pack('<h', int(12000 * math.sin(2 * math.pi * 880 * i / 44100))) "
        "for i in range(44100)))\" && pw-play --target xrdp-sink " + tone))
        << "the session could not play the tone";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    recorder.reset();
    std::vector<int16_t> samples = LocalSoundServer::Samples(recorded);
    std::filesystem::remove(recorded);
    std::filesystem::remove(tone);
    // The tone is somewhere in what was recorded: a tenth of a second of it at 880 Hz, not at its neighbours.
    const size_t window10th = LocalSoundServer::kRate / 10;
    double best = 0, neighbours = 0;
    for (size_t at = 0; at + window10th <= samples.size(); at += window10th / 2) {
        double share = LocalSoundServer::ShareOf(samples, at, window10th, 880);
        if (share > best) {
            best = share;
            neighbours = std::max(LocalSoundServer::ShareOf(samples, at, window10th, 660),
                                  LocalSoundServer::ShareOf(samples, at, window10th, 1100));
        }
    }
    EXPECT_GT(best, 0.8) << samples.size() << " samples recorded; the tone's share at best " << best;
    EXPECT_LT(neighbours, 0.05);
}

TEST_F(XrdpDesktopTest, WithoutASoundServerTheSessionWorksAndOneWarningSaysSo)
{
    Window window = StartClient("Orvanta Client #4", {"/w:800", "/h:600", "/cliprdr:1"},
                                {"PULSE_SERVER=unix:/nonexistent/native"});
    ASSERT_NE(window, 0u) << "no client window";
    EXPECT_TRUE(WaitFor([&] { return LogSays("clipboard channel ready"); }, 30)) << "the session never came up";
    std::string log = FileText(m_log);
    const std::string warning = "no sound server answers here";
    size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "said more than once:\n" << log;
}

// Typed text under one keyboard layout: the keys pressed on the client's display, and what the remote
// program must get.
struct LayoutCase
{
    const char* layout;
    const char* id; // as the server's log names it
    std::vector<std::string> keys;
    std::string expected;
};

// The key recorder's lines "<ms> <key> <hex of the text>", as the text they typed.
std::string TypedText(const std::string& log)
{
    std::string text;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::string ms, key, hex;
        std::istringstream(line) >> ms >> key >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

TEST_F(XrdpDesktopTest, TypedTextArrivesAsTypedUnderTheLocalLayoutAndItsChange)
{
    const LayoutCase cases[] = {
        {"de", "00000407", {"adiaeresis", "odiaeresis", "udiaeresis", "ssharp", "ISO_Level3_Shift+q", "ISO_Level3_Shift+e"}, "äöüß@€"},
        {"fr", "0000040c", {"eacute", "egrave", "ccedilla", "ISO_Level3_Shift+agrave", "ISO_Level3_Shift+e"}, "éèç@€"},
    };
    DesktopEnvironment desktop(true, false, true);
    ASSERT_TRUE(desktop.ready()) << "no display whose keyboard layout can change";
    std::string local = "DISPLAY=" + desktop.display() + " ";
    // The keyboard's codes as on every current system (evdev's), whatever the server started with.
    ASSERT_TRUE(OutputOf(local + "setxkbmap -rules evdev -model pc105 -layout " + cases[0].layout)) << "setxkbmap failed";
    ASSERT_NE(OutputOf(local + "setxkbmap -query").value_or("").find(cases[0].layout), std::string::npos);
    Window window = StartClient("Orvanta Client #5", {"/w:800", "/h:600"}, {}, desktop.display());
    ASSERT_NE(window, 0u) << "no client window";
    ASSERT_TRUE(WaitFor([&] { return !s_server->SessionDisplay().empty(); }, 30)) << "no session";
    std::filesystem::path typed = std::filesystem::temp_directory_path() / ("orv-typed-" + std::to_string(getpid()) + ".log");
    std::ofstream(typed).close();
    chmod(typed.c_str(), 0666);
    ASSERT_TRUE(s_server->RunInSession(std::string("setsid -f ") + ORVANTA_KEY_RECORDER + " '" + typed.string() +
                                       "' Typed -geometry 800x600+0+0 >/dev/null 2>&1"));
    ASSERT_TRUE(WaitFor([&] { return s_server->RunInSession("xdotool search --name '^Typed$'").has_value(); }, 20))
        << "the remote program did not start";
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.layout);
        if (&c != &cases[0]) {
            // The layout changes while the session runs: the client tells the server.
            ASSERT_TRUE(OutputOf(local + "setxkbmap -rules evdev -model pc105 -layout " + c.layout));
            ASSERT_TRUE(WaitFor([&] { return LogSays("connected again with the new keyboard layout"); }, 20))
                << FileText(m_log);
            // The session's X server loads the layout a moment after the connection is back; keys typed
            // before that go by the old one.
            ASSERT_TRUE(WaitFor([&] { return s_server->Diagnosis(100000).find(std::string("rdpLoadLayout: keylayout 0x") + c.id) != std::string::npos; }, 20))
                << "the session never loaded the layout";
        }
        // AltGr is the right Alt key, as on a real keyboard: the map's second key for it goes.
        ASSERT_TRUE(OutputOf(local + "xmodmap -e 'keycode 92 = NoSymbol'"));
        std::ofstream(typed, std::ios::trunc).close();
        s_server->RunInSession("xdotool search --name '^Typed$' windowfocus");
        ASSERT_EQ(ExitCode(Spawn({"env", local.substr(0, local.size() - 1), "xdotool", "windowactivate", "--sync",
                                  std::to_string(window)})),
                  0);
        std::vector<std::string> press = {"env", local.substr(0, local.size() - 1), "xdotool", "key", "--delay", "80"};
        press.insert(press.end(), c.keys.begin(), c.keys.end());
        ASSERT_EQ(ExitCode(Spawn(press)), 0);
        EXPECT_TRUE(WaitFor([&] { return TypedText(FileText(typed)) == c.expected; }, 15))
            << "typed \"" << TypedText(FileText(typed)) << "\", expected \"" << c.expected << "\":\n" << FileText(typed);
    }
    std::filesystem::remove(typed);
}

} // namespace
