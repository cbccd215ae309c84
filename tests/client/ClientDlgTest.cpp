/*
 * Tests the remote-session window over a RecordingControl, which records each connect and the
 * session it was asked for and lets a test raise connected and disconnected events by hand. Open
 * builds the window over a new control, shows it and waits for the first connect, so each test
 * starts after exactly one attempt. The tests cover the fixed or maximised size and the desktop
 * size the session is given, the title and connecting text, the settings passed to the control,
 * which disconnect reasons close the window and which reconnect, the growing reconnect delay, and
 * the layout on resize.
 */
#include "client/ClientDlg.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/RecordingControl.h"
#include "widgets/CLabel.h"
#include "widgets/CPictureEx.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ClientDlgTest : public testing::Test
{
protected:
    // One QApplication for the whole suite; no widget can be built before it exists.
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    // A window with the recording control, shown; nothing when it did not connect at once.
    ClientDlg& Open(ClientSettings settings)
    {
        // Created with new and never deleted by the test; the pointer is kept to inspect the
        // control after the window is given it.
        m_control = new RecordingControl;
        m_window = std::make_unique<ClientDlg>(std::move(settings), m_control);
        m_window->show();
        // EXPECT, not ASSERT, so the window is still returned when it never connected and the
        // caller's own checks fail after.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_control->connects > 0; }, 5000)) << "the window never connected";
        return *m_window;
    }

    // The session the control was last asked to connect with.
    const RecordingControl::Session& LastSession() const { return m_control->sessions.back(); }

    RecordingControl* m_control = nullptr;
    std::unique_ptr<ClientDlg> m_window;
};

struct SizeCase
{
    int width;
    int height;
    // Whether the case expects a maximised window rather than a fixed one.
    bool maximised;
};

class WindowSizeTest : public ClientDlgTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(WindowSizeTest, AGivenSizeIsTheFixedClientAreaAZeroMaximises)
{
    ClientSettings settings;
    settings.width = GetParam().width;
    settings.height = GetParam().height;
    ClientDlg& window = Open(std::move(settings));
    ASSERT_EQ(m_control->connects, 1);
    // The remote desktop size the control was asked to connect with.
    QSize desktop(static_cast<int>(LastSession().width), static_cast<int>(LastSession().height));
    if (!GetParam().maximised) {
        EXPECT_EQ(window.size(), QSize(GetParam().width, GetParam().height));
        // Equal minimum and maximum sizes leave nothing to resize.
        EXPECT_EQ(window.minimumSize(), window.maximumSize()); // no sizing frame
        EXPECT_EQ(window.pos(), QPoint(0, 0));
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(desktop, QSize(GetParam().width, GetParam().height));
    } else {
        EXPECT_TRUE(window.isMaximized());
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_NE(window.minimumSize(), window.maximumSize());
        // The session gets the maximised client area.
        EXPECT_EQ(desktop, window.size());
        EXPECT_EQ(window.DesktopSize(), window.size());
    }
}

// Any zero dimension maximises, both zeros included; only two nonzero values give a fixed size.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowSizeTest,
                         testing::Values(SizeCase{1024, 768, false}, SizeCase{640, 480, false},
                                         SizeCase{0, 768, true}, SizeCase{1024, 0, true}, SizeCase{0, 0, true}));

TEST_F(ClientDlgTest, TheWindowIsTitledAndShowsTheConnectingTextUntilTheSessionIsUp)
{
    ClientSettings settings;
    settings.title = "Orvanta Client #7";
    ClientDlg& window = Open(std::move(settings));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvanta Client #7"));
    EXPECT_TRUE(window.Label()->isVisible());
    EXPECT_EQ(window.Label()->Text(), QString::fromUtf8("正在连接..."));
    EXPECT_TRUE(window.Picture()->isVisible());
    EXPECT_TRUE(window.Picture()->IsPlaying());
    // The control stays hidden until it reports a connection.
    EXPECT_FALSE(m_control->isVisible());

    m_control->RaiseConnected();
    EXPECT_FALSE(window.Label()->isVisible());
    EXPECT_FALSE(window.Picture()->isVisible());
    EXPECT_TRUE(m_control->isVisible());
    // Once connected, the control covers the whole client area and the connecting text and picture
    // go.
    EXPECT_EQ(m_control->geometry(), window.rect());
}

TEST_F(ClientDlgTest, TheControlGetsTheCommandLinesValues)
{
    ClientSettings settings;
    settings.server = "10.0.0.5";
    settings.user = "ann";
    settings.password = Secret("pw");
    settings.port = 3390;
    settings.depth = 16;
    settings.clipboard = "1";
    // The quotes are handed to the control as given.
    settings.startProgram = "\"notepad.exe\"";
    Open(std::move(settings));
    EXPECT_EQ(LastSession().server, "10.0.0.5");
    EXPECT_EQ(LastSession().user, "ann");
    EXPECT_EQ(LastSession().password, "pw");
    EXPECT_EQ(LastSession().port, 3390u);
    EXPECT_EQ(LastSession().depth, 16u);
    EXPECT_TRUE(LastSession().clipboard);
    EXPECT_EQ(LastSession().startProgram, "\"notepad.exe\"");
    EXPECT_FALSE(LastSession().remoteApplicationMode);

    // A reconnect connects with the same session again, password included.
    m_control->RaiseDisconnected(516);
    // 516 is among the reasons that reconnect, so a second connect follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->connects == 2; }, 2000));
    EXPECT_EQ(LastSession().password, "pw");
}

TEST_F(ClientDlgTest, AFinalReasonClosesTheWindow)
{
    // Each round opens a new window, replacing the last; each of these reasons closes it with
    // result 1 and no second connect.
    for (int reason : {1, 2, 3, 2055, 2823}) {
        ClientDlg& window = Open({});
        m_control->RaiseDisconnected(reason);
        EXPECT_FALSE(window.isVisible()) << reason;
        EXPECT_EQ(window.result(), 1) << reason;
        EXPECT_EQ(m_control->connects, 1) << reason;
    }
}

TEST_F(ClientDlgTest, AnyOtherReasonReconnectsWithTheReconnectText)
{
    // Zero and a negative value are included: any reason outside the closing list reconnects.
    for (int reason : {0, 4, 260, 516, 2308, -1}) {
        ClientDlg& window = Open({});
        m_control->RaiseConnected();
        m_control->RaiseDisconnected(reason);
        EXPECT_TRUE(window.isVisible()) << reason;
        EXPECT_EQ(window.Label()->Text(), QString::fromUtf8("检测到Orvanta沙盒已断开，正在重连...")) << reason;
        EXPECT_TRUE(window.Label()->isVisible());
        EXPECT_FALSE(m_control->isVisible());
        // The first attempt after a disconnect goes out at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_control->connects == 2; }, 2000)) << reason;
    }
}

TEST_F(ClientDlgTest, LaterAttemptsWaitLongerUntilAConnectionSucceeds)
{
    ClientDlg& window = Open({});
    m_control->RaiseDisconnected(516);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->connects == 2; }, 2000));
    // The second attempt waits a second: it is pending, not made.
    m_control->RaiseDisconnected(516);
    // The second disconnect without a connection between is attempt 1, and ReconnectDelayMs(1) is
    // 1000 ms.
    EXPECT_TRUE(window.ReconnectPending());
    // 200 ms is well inside that second, so still only two connects; the third must come within 3
    // s.
    QTest::qWait(200);
    EXPECT_EQ(m_control->connects, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_control->connects == 3; }, 3000));
    // A connection resets the pause: the next disconnect reconnects at once again.
    m_control->RaiseConnected();
    m_control->RaiseDisconnected(2308);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_control->connects == 4; }, 2000));
    EXPECT_EQ(window.Label()->Text(), QString::fromUtf8("检测到Orvanta沙盒已断开，正在重连..."));
}

TEST(ReconnectDelayTest, GrowsFromNothingToTenSeconds)
{
    // Zero for the first attempt, then 1000 ms doubling per attempt up to a cap: attempt 4 gives
    // 8000, attempt 5 would give 16000 and is held at 10000, as is every later one.
    const std::pair<int, int> delays[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 10000}, {40, 10000}};
    for (auto [attempt, delay] : delays)
        EXPECT_EQ(ClientDlg::ReconnectDelayMs(attempt), delay) << attempt;
}

TEST_F(ClientDlgTest, AConnectionThatCannotStartEndsTheWindow)
{
    m_control = new RecordingControl;
    // The control refuses to start; the window closes with result 1 without any disconnect being
    // raised.
    m_control->connectFails = true;
    m_window = std::make_unique<ClientDlg>(ClientSettings{}, m_control);
    m_window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->isVisible(); }, 5000));
    EXPECT_EQ(m_window->result(), 1);
}

TEST_F(ClientDlgTest, ResizingCentresThePictureWithTheTextBelowAndFillsWithTheControl)
{
    ClientSettings settings;
    // Zeros maximise the window, which leaves it resizable.
    settings.width = settings.height = 0;
    ClientDlg& window = Open(std::move(settings));
    window.resize(900, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(900, 700); }, 2000));
    QSize picture = window.Picture()->size();
    // At 900x700 with a picture of w by h, the picture's corner is ((900 - w) / 2, (700 - h) / 2);
    // the label is centred across and sits 5 px below the picture's bottom edge, (700 + h) / 2 +
    // 5.
    EXPECT_EQ(window.Picture()->pos(), QPoint((900 - picture.width()) / 2, (700 - picture.height()) / 2));
    EXPECT_EQ(window.Label()->pos(), QPoint((900 - window.Label()->width()) / 2, (700 + picture.height()) / 2 + 5));
    m_control->RaiseConnected();
    window.resize(700, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(700, 500); }, 2000));
    EXPECT_EQ(m_control->geometry(), QRect(0, 0, 700, 500));
    // The session keeps the size it was connected with.
    EXPECT_EQ(m_control->connects, 1);
}

} // namespace
