#include "common/TextCodec.h"
#include "fixtures/Base64.h"
#include "fixtures/DesktopEnvironment.h"
#include "fixtures/QtTestApplication.h"
#include "platform/WindowRaiser.h"
#include "sso/SsoTyper.h"

#include <QApplication>
#include <QSignalSpy>
#include <mutex>

#include <gtest/gtest.h>

#include "fixtures/X11Windows.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A key press as the recording window got it.
struct Press
{
    long long ms = 0;
    int key = 0;
    std::string text; // UTF-8
};

std::vector<Press> ReadPresses(const fs::path& log)
{
    std::vector<Press> presses;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Press p;
        std::string hex;
        fields >> p.ms >> p.key >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            p.text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        presses.push_back(p);
    }
    return presses;
}

std::string TextOf(const std::vector<Press>& presses)
{
    std::string text;
    for (const Press& p : presses)
        text += p.text;
    return text;
}

// Keystrokes typed for real through XTest into a recording window of another process, which has the
// focus on a virtual display with a window manager.
class TypingTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_desktop = new DesktopEnvironment; }
    static void TearDownTestSuite()
    {
        delete s_desktop;
        s_desktop = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_desktop->ready());
        EnsureQtApplication<QApplication>();
        m_log = fs::temp_directory_path() / ("orv-keys-" + std::to_string(getpid()) + ".log");
        fs::remove(m_log);
        // The recorder is a window on the display, whatever the tests' own Qt platform is.
        m_recorder =
            Spawn({"env", "QT_QPA_PLATFORM=xcb", ORVANTA_KEY_RECORDER, m_log.string(), "Key recorder"});
        ASSERT_GT(m_recorder, 0);
        X11Windows windows(s_desktop->display());
        Window window = 0;
        for (int i = 0; i < 500 && (window == 0 || platform::ActiveWindow() != window); ++i) {
            window = windows.Find("Key recorder");
            // A window that came up before the window manager was ready gets the focus as a user gives it.
            if (window != 0 && i % 25 == 24) platform::ActivateWindow(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(window, 0u) << "the recording window never appeared";
        ASSERT_EQ(platform::ActiveWindow(), window) << "the recording window never got the focus";
    }
    void TearDown() override
    {
        if (m_recorder > 0) {
            kill(m_recorder, SIGTERM);
            waitpid(m_recorder, nullptr, 0);
        }
        TextCodec::SetAnsiCharset("");
        fs::remove(m_log);
    }

    // Waits until the recording window has got `text` in all; what it got.
    std::vector<Press> WaitForText(const std::string& text)
    {
        std::vector<Press> presses;
        for (int i = 0; i < 500; ++i) {
            presses = ReadPresses(m_log);
            if (TextOf(presses).size() >= text.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return presses;
    }

    static DesktopEnvironment* s_desktop;
    fs::path m_log;
    pid_t m_recorder = -1;
    std::mutex m_lock;
};

DesktopEnvironment* TypingTest::s_desktop = nullptr;

TEST_F(TypingTest, ANameTabWordEnterArrivesInTwoTicks)
{
    SsoTyper typer(m_lock, platform::KeyTyper::Create());
    typer.TypeText(Base64("ann\tword\r"));
    // The ticks are run by hand here: the timer's events are not processed until the end.
    EXPECT_FALSE(typer.TypePendingText());
    auto first = WaitForText("ann\t");
    ASSERT_EQ(TextOf(first), "ann\t");
    EXPECT_EQ(first.back().key, Qt::Key_Tab);
    EXPECT_TRUE(typer.TypePendingText());
    auto both = WaitForText("ann\tword\r");
    EXPECT_EQ(TextOf(both), "ann\tword\r");
    EXPECT_EQ(both.back().key, Qt::Key_Return);
    EXPECT_TRUE(typer.TypePendingText());
}

TEST_F(TypingTest, TwoQuickTextsArriveOneAfterTheOtherNeverInterleaved)
{
    SsoTyper typer(m_lock, platform::KeyTyper::Create());
    QSignalSpy finished(&typer, &SsoTyper::Finished);
    typer.TypeText(Base64("first\tone\r"));
    typer.TypeText(Base64("second\ttwo\r"));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(TextOf(WaitForText("first\tone\rsecond\ttwo\r")), "first\tone\rsecond\ttwo\r");
    EXPECT_FALSE(typer.Typing());
}

struct CharsetCase
{
    const char* name;
    const char* charset;
    std::string utf8;
    std::string arrives;
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypingCharsetTest : public TypingTest, public testing::WithParamInterface<CharsetCase>
{
};

TEST_P(TypingCharsetTest, ArrivesAsTheCharacterSetHoldsIt)
{
    TextCodec::SetAnsiCharset(GetParam().charset);
    SsoTyper typer(m_lock, platform::KeyTyper::Create());
    QSignalSpy finished(&typer, &SsoTyper::Finished);
    typer.TypeText(Base64(GetParam().utf8));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(TextOf(WaitForText(GetParam().arrives)), GetParam().arrives);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingCharsetTest,
    testing::Values(CharsetCase{"Chinese under GBK", "GBK", "张三\t密码\r", "张三\t密码\r"},
                    CharsetCase{"outside GBK arrives as its replacement", "GBK", "a\xe0\xb8\x81z", "a?z"},
                    CharsetCase{"symbols of the shifted level", "UTF-8", "P@ss:W0rd!~", "P@ss:W0rd!~"}));

} // namespace
