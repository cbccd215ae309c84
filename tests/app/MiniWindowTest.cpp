// The mini window: its outline from a bitmap, the "SSO" button's outline and look, folding and unfolding
// under the pointer, the VPN icon driven by the VPN's real state changes, and its place beside the main
// window (caption button, tray icon, double and right click, drag, config.xml).
#include "app/MainButton.h"
#include "fixtures/CommandText.h"
#include "app/OrvMiniDlg.h"
#include "app/OrvantaDlg.h"
#include "app/OrvantaHandler.h"
#include "app/SettingsFile.h"
#include "common/HostFolder.h"
#include "fixtures/QtTestApplication.h"
#include "widgets/MiniButton.h"
#include "widgets/ProgramPictures.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One table row for ShapeFromBitmap: a bitmap drawn as text rows, and the rectangles of the shape
// it should give.
struct ShapeCase
{
    const char* name;
    // Every row must be as long as the first, because Bitmap takes the image width from rows[0].
    // '~' is an opaque, nearly white pixel.
    std::vector<const char*>
        rows; // '#' the colour, '.' white, 'w' white with no alpha, 't' transparent black
    // Each run is one row high: a maximal horizontal stretch of non-white pixels, in pixel
    // coordinates.
    std::vector<QRect> runs;
};

// Builds an ARGB32 image strlen(rows[0]) wide and rows.size() high. An empty table gives a null
// QImage, which is the "no picture" case.
QImage Bitmap(const std::vector<const char*>& rows)
{
    if (rows.empty()) return {};
    QImage image(static_cast<int>(std::strlen(rows[0])), static_cast<int>(rows.size()),
                 QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            switch (rows[y][x]) {
            case '#':
                // 0xFF2A5699 is opaque (42, 86, 153), the caption colour that the other tests look
                // for.
                image.setPixel(x, y, 0xFF2A5699);
                break;
            case '.':
                image.setPixel(x, y, 0xFFFFFFFF);
                break;
            case 'w':
                // 'w' keeps white RGB with zero alpha, so the shape must ignore alpha and still
                // treat the pixel as white.
                image.setPixel(x, y, 0x00FFFFFF);
                break;
            case 't':
                // 't' is zero RGB with zero alpha; it must count as a colour, not as background.
                image.setPixel(x, y, 0x00000000);
                break;
            case '~':
                image.setPixel(x, y, 0xFFFEFFFF);
                break; // nearly white is not white
            }
        }
    }
    return image;
}

// The union of the expected runs. QRegion equality compares the covered area, so runs that merge
// still compare equal.
QRegion RegionOf(const std::vector<QRect>& runs)
{
    QRegion region;
    for (const QRect& run : runs)
        region += run;
    return region;
}

TEST(MiniWindowShapeTest, EveryMaximalRunOfNonWhitePixelsOfARowBelongsToTheShape)
{
    // Grabbing and painting need a QApplication, which is created once and then reused.
    EnsureQtApplication<QApplication>();
    const ShapeCase cases[] = {
        {"all white", {"....", "...."}, {}},
        {"white whatever its alpha", {"w.w.", ".w.w"}, {}},
        {"one run", {".##.", "...."}, {QRect(1, 0, 2, 1)}},
        {"two runs in a row", {"#..#"}, {QRect(0, 0, 1, 1), QRect(3, 0, 1, 1)}},
        {"runs to both edges", {"####", "##.."}, {QRect(0, 0, 4, 1), QRect(0, 1, 2, 1)}},
        {"transparent black is a colour", {"t.~."}, {QRect(0, 0, 1, 1), QRect(2, 0, 1, 1)}},
        {"no picture", {}, {}},
    };
    // For example, "t.~." gives runs at x 0 and at x 2: the transparent black pixel and the nearly
    // white pixel are both non-white, and white separates them.
    for (const ShapeCase& c : cases)
        EXPECT_EQ(OrvMiniDlg::ShapeFromBitmap(Bitmap(c.rows)), RegionOf(c.runs)) << c.name;
}

TEST(MiniWindowShapeTest, TheProgramsOutlineFillsTheIconSquareButNotItsCorners)
{
    EnsureQtApplication<QApplication>();
    QRegion shape = OrvMiniDlg::ShapeFromBitmap(ProgramPictures::MiniWindowShape());
    // The real mini-window picture: its shape spans the full 48 × 48 square, contains the centre
    // and leaves out each corner pixel.
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 48, 48));
    EXPECT_TRUE(shape.contains(QPoint(24, 24)));
    for (QPoint corner : {QPoint(0, 0), QPoint(47, 0), QPoint(0, 47), QPoint(47, 47)})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
}

TEST(MiniButtonTest, ItsOutlineIsARoundedRectangleLessTheOwnersShape)
{
    EnsureQtApplication<QApplication>();
    // A button of 40 x 20 at (38, 14) beside an owner's square icon of 48 x 48.
    QRegion shape = MiniButton::ShapeFor(QSize(40, 20), QPoint(38, 14), QRegion(0, 0, 48, 48));
    // Points are in the button's own coordinates. The owner's square, shifted by (-38, -14),
    // covers x from -38 to 9 at y 10, so (9, 10) is cut away and (10, 10) is kept.
    const struct
    {
        QPoint point;
        bool inside;
    } points[] = {
        {{9, 10}, false}, // under the icon
        {{10, 10}, true}, // just right of it
        {{39, 0}, false}, // a rounded corner
        {{39, 10}, true}, // the right edge
        {{37, 2}, true},  // inside, near the corner
        {{40, 10}, false},
    };
    // (39, 0) lies in the rounded top-right corner, and (40, 10) lies just past the 40-pixel
    // width.
    for (const auto& p : points)
        EXPECT_EQ(shape.contains(p.point), p.inside) << p.point.x() << "," << p.point.y();
}

// The box around the pixels in (nearly) the text colour.
QRect TextBox(const QImage& image, QColor text)
{
    // Uniting one-pixel rectangles gives the bounding box. Pixels count when their lightness is
    // within 64 of the text's, so near-black edges are included and white (255 against 0) is not.
    // With no such pixel the box stays empty.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(image.pixelColor(x, y).lightness() - text.lightness()) < 64)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(MiniButtonTest, TheTextStandsRightWithTwoSpacesToSpareAndMovesByAPixelWhilePressed)
{
    EnsureQtApplication<QApplication>();
    MiniButton button;
    button.setText(QStringLiteral("SSO  "));
    button.resize(60, 22);
    // Black text on white makes TextBox's lightness test separate the text from the background.
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Button, Qt::white);
    button.setPalette(palette);
    QRect up = TextBox(button.grab().toImage(), Qt::black);
    ASSERT_FALSE(up.isEmpty()) << "no text drawn";
    button.setDown(true);
    QRect down = TextBox(button.grab().toImage(), Qt::black);
    // While pressed, the whole text moves one pixel right and one down, so its box must equal the
    // unpressed box shifted by (1, 1).
    EXPECT_EQ(down, up.translated(1, 1));
    // The word keeps off the right edge by about the two spaces.
    int spaces = button.fontMetrics().horizontalAdvance(QStringLiteral("  "));
    // The gap to the right of the text is 60 - 1 - right. It must stay within two spaces' width,
    // from 2 pixels less to 3 pixels more.
    EXPECT_GE(60 - 1 - up.right(), spaces - 2);
    EXPECT_LE(60 - 1 - up.right(), spaces + 3);
    EXPECT_GT(up.left(), 60 - 1 - up.right()); // more room on the left: it is not centred
}

// The main window and its mini window in the test's host folder, whose VPN engine is the scripted one.
class MiniWindowTest : public testing::Test
{
protected:
    // One QApplication for the whole suite.
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    void SetUp() override
    {
        // The scratch folder is named after the pid, so two test processes never share logs or
        // runtime files.
        m_scratch = fs::temp_directory_path() / ("orv-mini-" + std::to_string(getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch / "log");
        fs::create_directories(m_scratch / "runtime");
        setenv("ORVANTA_FIXTURE_LOG", (m_scratch / "log").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_scratch / "runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_scratch / "config").c_str(), 1);
        std::string path = ModuleDirectory() + "/bin:" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        // Writes a two-line client.ovpn so that a VPN configuration exists for the connect test.
        fs::create_directories(ModuleDirectory() + "/orvanta_sslvpn/config");
        std::ofstream(ModuleDirectory() + "/orvanta_sslvpn/config/client.ovpn") << "client\nremote x 1\n";
        // config.xml lives beside the module, not in the scratch folder. It is removed here and
        // again in TearDown, so one test's stored places never reach the next.
        fs::remove(ConfigPath());
    }

    void TearDown() override
    {
        // The window is destroyed before the files and folders it may use are removed.
        m_window.reset();
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
        fs::remove(ConfigPath(), ec);
    }

    static std::string ConfigPath() { return ModuleDirectory() + "/config.xml"; }

    // Created on first use, so a test can change settings or config.xml first. The handler is made
    // and loaded before the window, which takes it by reference.
    OrvantaDlg& Window()
    {
        if (!m_window) {
            m_handler = std::make_unique<OrvantaHandler>();
            m_handler->LoadSettings();
            m_window = std::make_unique<OrvantaDlg>(*m_handler);
        }
        return *m_window;
    }
    // The mini window belongs to the main window, so calling this creates the main window if it
    // does not exist yet.
    OrvMiniDlg& Mini() { return *Window().MiniWindow(); }

    // The window as the caption button 1003 leaves it: the main window away, the mini window shown.
    void Collapse()
    {
        Window().show();
        MainButton* collapse = nullptr;
        // The collapse button is found by its tooltip text; if several buttons had that text, the
        // last one would win.
        for (MainButton* button : Window().findChildren<MainButton*>())
            if (button->toolTip() == QStringLiteral("迷你窗口")) collapse = button;
        ASSERT_NE(collapse, nullptr);
        // The swap happens within click(), so visibility can be asserted right away.
        collapse->click();
        ASSERT_TRUE(Mini().isVisible());
        ASSERT_FALSE(Window().isVisible());
    }

    // Closes the next tray menu once it has come up; tells where it stood.
    std::shared_ptr<std::optional<QRect>> CloseTrayMenuWhenShown()
    {
        // Shared, so the timer's lambda can fill it after this function has returned; it stays
        // empty until the menu has been seen.
        auto seen = std::make_shared<std::optional<QRect>>();
        auto* poll = new QTimer(&Window());
        // A timer is used because the menu comes up only after the right click is handled. The
        // check then runs in whatever event loop is turning at that time.
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, seen] {
            QMenu* menu = Window().TrayMenu();
            // Any other popup, or none at all, leaves the timer running for the next tick.
            if (QApplication::activePopupWidget() != menu) return;
            *seen = menu->geometry();
            menu->close();
            // The timer removes itself once done; otherwise it would live until the main window
            // does.
            poll->deleteLater();
        });
        poll->start(10);
        return seen;
    }

    Settings StoredSettings()
    {
        Settings s;
        SettingsFile::Load(ConfigPath(), s);
        return s;
    }

    fs::path m_scratch;
    std::unique_ptr<OrvantaHandler> m_handler;
    std::unique_ptr<OrvantaDlg> m_window;
};

TEST_F(MiniWindowTest, TheCaptionButtonSwapsTheWindowsAndADoubleClickSwapsThemBack)
{
    Collapse();
    // testFlags needs all three flags set: a frameless tool window that stays on top.
    EXPECT_TRUE(
        Mini().windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    // Folded means the mask equals the icon's outline, without the SSO panel.
    EXPECT_EQ(Mini().mask(), Mini().Shape()); // folded
    // (24, 24) is the centre of the 48 × 48 icon.
    QTest::mouseDClick(&Mini(), Qt::LeftButton, {}, QPoint(24, 24));
    EXPECT_FALSE(Mini().isVisible());
    EXPECT_TRUE(Window().isVisible());
}

TEST_F(MiniWindowTest, TheProgramRunsOnWhileTheMainWindowIsAwayAndEndsOnlyByItsExitItem)
{
    OrvantaDlg& window = Window();
    bool collapsed = false, restored = false;
    // Queued so that these steps run inside window.exec(). Collapsing hides the dialog, and exec
    // must keep running through that.
    QTimer::singleShot(0, &window, [&] {
        Collapse();
        collapsed = true;
        // A later turn of the loop: a window whose loop ended with its hiding never gets here.
        QTimer::singleShot(50, &window, [&] {
            QTest::mouseDClick(&Mini(), Qt::LeftButton, {}, QPoint(24, 24));
            restored = window.isVisible();
            // Tray action 3 is the exit item; exec returns its result 1, which is checked below.
            window.TrayMenu()->actions().at(3)->trigger();
        });
    });
    // exec returns only once the exit item fires. Had it returned on hiding, the restore step
    // would never run and restored would stay false.
    EXPECT_EQ(window.exec(), 1);
    EXPECT_TRUE(collapsed);
    EXPECT_TRUE(restored);
}

TEST_F(MiniWindowTest, ATrayDoubleClickShowsTheMiniWindowOnlyWhileTheMainWindowIsAway)
{
    QSystemTrayIcon* tray = Window().findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    Window().show();
    // Emitting activated directly stands in for the tray. A double click while the main window is
    // showing changes nothing.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Mini().isVisible());
    Window().hide();
    // A single click (Trigger) is ignored; only a double click brings up the mini window.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(Mini().isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(Mini().isVisible());
    EXPECT_FALSE(Window().isVisible());
}

TEST_F(MiniWindowTest, ARightClickOpensTheTrayMenuAtTheCursor)
{
    Collapse();
    // The real cursor is put on the icon's centre first, because the menu must open at the
    // cursor's position.
    QPoint cursor = Mini().mapToGlobal(QPoint(24, 24));
    QCursor::setPos(cursor);
    // Started before the click, so it is already polling when the menu opens.
    auto menu = CloseTrayMenuWhenShown();
    QTest::mouseClick(&Mini(), Qt::RightButton, {}, QPoint(24, 24));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->has_value(); }, 5000)) << "the tray menu never came up";
    // The menu's top edge is at the cursor and its right edge within a pixel of it, so the menu
    // opens to the left and downwards.
    EXPECT_EQ((*menu)->top(), cursor.y());
    EXPECT_NEAR((*menu)->right() + 1, cursor.x(), 1); // right-aligned at the cursor
    EXPECT_TRUE(Mini().isVisible());
}

TEST_F(MiniWindowTest, ThePointerOverTheIconUnfoldsTheSsoButtonAndLeavingFoldsIt)
{
    Collapse();
    QSignalSpy sso(&Mini(), &OrvMiniDlg::SsoRequested);
    MiniButton* button = Mini().SsoButton();
    // A point a quarter of the button's width to the right of its centre: inside the button and
    // clear of where it meets the icon.
    QPoint buttonCentre = button->geometry().center() + QPoint(button->width() / 4, 0);
    EXPECT_FALSE(Mini().mask().contains(buttonCentre)) << "the button shows while folded";

    // Both the real cursor and a synthetic move are set. The move event unfolds the panel, and
    // later only the cursor position decides the fold, as the move outside below shows.
    QCursor::setPos(Mini().mapToGlobal(QPoint(24, 24)));
    QTest::mouseMove(&Mini(), QPoint(24, 24));
    ASSERT_TRUE(Mini().IsUnfolded());
    EXPECT_TRUE(Mini().mask().contains(buttonCentre));
    // Unfolded, the mask also reaches the window's far corner, 10 pixels in from the bottom right.
    EXPECT_TRUE(Mini().mask().contains(QPoint(Mini().width() - 10, Mini().height() - 10)));

    // Resting on the button, the panel stays through the checks that follow.
    QCursor::setPos(Mini().mapToGlobal(buttonCentre));
    // Found by its object name; its timeouts are the moments at which the pointer is checked.
    auto* foldTimer = Mini().findChild<QTimer*>(QStringLiteral("foldTimer"));
    ASSERT_NE(foldTimer, nullptr);
    QSignalSpy checks(foldTimer, &QTimer::timeout);
    // Two timeouts with the cursor resting on the button must leave the panel open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks.count() >= 2; }, 5000))
        << "the pointer is never looked at";
    EXPECT_TRUE(Mini().IsUnfolded());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center() + QPoint(button->width() / 4, 0));
    // One click gives exactly one SsoRequested.
    EXPECT_EQ(sso.count(), 1);

    // Only the real cursor moves, to 50 pixels beyond the bottom-right corner, and no event is
    // sent. The panel must still fold within 2 s.
    QCursor::setPos(Mini().mapToGlobal(QPoint(Mini().width() + 50, Mini().height() + 50)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Mini().IsUnfolded(); }, 2000)) << "the panel never folded";
    // Folded again, the mask is back to the bare icon outline.
    EXPECT_EQ(Mini().mask(), Mini().Shape());
}

TEST_F(MiniWindowTest, ADragFromAnyPointMovesItAndConfigXmlKeepsThePlace)
{
    Collapse();
    QPoint start = Mini().pos();
    QTest::mousePress(&Mini(), Qt::LeftButton, {}, QPoint(10, 30));
    QTest::mouseMove(&Mini(), QPoint(12, 31)); // under the drag distance: a click still
    EXPECT_EQ(Mini().pos(), start);
    QTest::mouseMove(&Mini(), QPoint(70, 90));
    QTest::mouseRelease(&Mini(), Qt::LeftButton, {}, QPoint(70, 90));
    // The press at (10, 30) and the release at (70, 90) move the window by (60, 60) from where it
    // started.
    QPoint moved = start + QPoint(60, 60);
    EXPECT_EQ(Mini().pos(), moved);
    EXPECT_TRUE(Mini().isVisible());

    Window().TrayMenu()->actions().at(3)->trigger(); // the exit item stores both windows' places
    Settings stored = StoredSettings();
    // MinXPos and MinYPos hold the mini window's place.
    EXPECT_EQ(QPoint(stored.MinXPos, stored.MinYPos), moved);
    m_window.reset();
    // After the reset, Mini() builds a fresh main window from config.xml. This checks that the
    // stored place is applied to the new mini window.
    EXPECT_EQ(Mini().pos(), moved);
}

TEST_F(MiniWindowTest, TheMainWindowsCaptionMovesItTooAndItsBorderDoesNot)
{
    OrvantaDlg& window = Window();
    window.show();
    QPoint start = window.pos();
    // (150, 12) lies in the caption strip, and the window must follow the pointer's move of (-20,
    // 28).
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(150, 12));
    QTest::mouseMove(&window, QPoint(130, 40));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(130, 40));
    EXPECT_EQ(window.pos(), start + QPoint(-20, 28));
    // A press on the left border is a resize, never a move.
    start = window.pos();
    // (1, 100) lies on the left border.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(1, 100));
    QTest::mouseMove(&window, QPoint(40, 140));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(40, 140));
    EXPECT_EQ(window.pos(), start);
}

// The badge colour of the icon the mini window shows.
QColor Badge(OrvMiniDlg& mini)
{
    // The test reads the badge from the grabbed window's pixel at (35, 41).
    return mini.grab().toImage().pixelColor(35, 41);
}

TEST_F(MiniWindowTest, TheIconShowsConnectedExactlyInStateOne)
{
    OrvMiniDlg& mini = Mini();
    const QColor connected = ProgramPictures::kVpnConnectedColour,
                 away = ProgramPictures::kVpnNotConnectedColour;
    EXPECT_EQ(Badge(mini), away) << "before the first state";

    // Each state as the VPN reports it, with the icon the window shows right then.
    std::vector<std::pair<int, QColor>> seen;
    // Each state change is recorded together with the badge at that moment. The mini window is the
    // context object, so the connection ends if the mini window is destroyed.
    auto recording = QObject::connect(&Window().Commands(), &PortalCommands::VpnStateChanged, &mini,
                                      [&](int state) { seen.emplace_back(state, Badge(mini)); });
    bool finished = false;
    // Command 1 with entry, user and password starts the scripted VPN. finished says only that the
    // command ended, so the wait also needs state 1.
    Window().Commands().HandleCommand(*CommandOf(1, "entry=vpn.example:1194*?*user=ann*?*passwd=pw"),
                                      [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished && Window().Commands().VpnState() == 1; }, 15000))
        << "the VPN never connected";
    finished = false;
    Window().Commands().HandleCommand(*CommandOf(6, ""), [&] { finished = true; }); // the logout stops it
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 15000));
    // The scripted engine never reconnects; that state arrives on the same signal.
    emit Window().Commands().VpnStateChanged(3);
    QObject::disconnect(recording);

    // Only state 1 shows the connected colour; states 0, 2 and 3 all show the other colour.
    const std::map<int, QColor> expected{{0, away}, {1, connected}, {2, away}, {3, away}};
    std::set<int> states;
    for (const auto& [state, badge] : seen) {
        states.insert(state);
        EXPECT_EQ(badge, expected.at(state)) << "state " << state;
    }
    // Each of the four states must have been seen at least once, so every expected colour is
    // checked.
    EXPECT_EQ(states, (std::set<int>{0, 1, 2, 3}));
}

} // namespace
