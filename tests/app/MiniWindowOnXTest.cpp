// The real program's mini window on a virtual desktop, driven by the real pointer (xdotool) and looked
// at through the X server: the outline it shows, folding back after the pointer has left, a drag and a
// double click.
#include "fixtures/DesktopEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
// After GoogleTest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "fixtures/ProgramOnDisplay.h"
#include <X11/extensions/shape.h>

namespace fs = std::filesystem;

namespace {

// Waits up to 15 s (only a fault uses that up) for `condition`.
bool WaitFor(const std::function<bool()>& condition)
{
    // 750 polls 20 ms apart make the 15 s. The loop returns at the first true result, so a healthy
    // run waits only as long as the change takes.
    for (int i = 0; i < 750; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the final sleep, so a condition that turns true during that sleep is not
    // reported as a timeout.
    return condition();
}

// Runs xdotool through the shell with the arguments as one command line. It is true only on exit
// status 0, so a missing tool or a failed step makes the caller's ASSERT fail.
bool Pointer(const std::string& arguments)
{
    return std::system(("xdotool " + arguments).c_str()) == 0;
}

// The program's windows as the X server has them.
class ProgramWindows
{
public:
    // Holds the display without owning it; the test closes it with XCloseDisplay after its last
    // query.
    explicit ProgramWindows(Display* x) : m_x(x) {}

    // The viewable, managed window of the program titled `title`, or (title empty) the one without the
    // main window's title; 0 when there is none.
    Window Find(const std::string& title) { return Search(DefaultRootWindow(m_x), title); }

    // The box around the window's outline, in the window's coordinates.
    XRectangle Outline(Window window)
    {
        // If no rectangles come back, count stays 0 and the loop below does nothing.
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_x, window, ShapeBounding, &count, &ordering);
        // The box starts inverted so the first rectangle sets all four sides. For example,
        // rectangles (0,0,48,48) and (48,10,40,20) give left 0, top 0, right 88 and bottom 48, a
        // box of 88 × 48.
        short left = SHRT_MAX, top = SHRT_MAX, right = SHRT_MIN, bottom = SHRT_MIN;
        for (int i = 0; i < count; ++i) {
            left = std::min(left, rects[i].x);
            top = std::min(top, rects[i].y);
            right = std::max<short>(right, rects[i].x + rects[i].width);
            bottom = std::max<short>(bottom, rects[i].y + rects[i].height);
        }
        if (rects != nullptr) XFree(rects);
        // Without rectangles the inverted extremes would give a meaningless size, so an all-zero
        // rectangle is returned and callers see width 0.
        if (count == 0) return {};
        return {left, top, static_cast<unsigned short>(right - left),
                static_cast<unsigned short>(bottom - top)};
    }

    // The window's origin in root coordinates through XTranslateCoordinates, so a frame added by
    // the window manager is counted in. The test compares these values before and after the drag.
    std::pair<int, int> Position(Window window)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_x, window, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return {x, y};
    }

    // The window's own size in pixels; used with Position to aim the pointer at the right end of
    // the main window's caption.
    std::pair<int, int> Size(Window window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_x, window, &attributes);
        return {attributes.width, attributes.height};
    }

private:
    // Depth-first walk from the root. The first match in XQueryTree's child order wins, and the
    // loop over siblings stops as soon as a match is found.
    Window Search(Window window, const std::string& title)
    {
        if (Matches(window, title)) return window;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // A failed query, for example on a window that vanished meanwhile, ends only this branch
        // with 0.
        if (XQueryTree(m_x, window, &root, &parent, &children, &count) == 0) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i)
            found = Search(children[i], title);
        if (children != nullptr) XFree(children);
        return found;
    }

    // A match must be viewable and not override-redirect, must carry the OrvantaRemote class hint
    // and must have the wanted _NET_WM_NAME. Frame windows added by the window manager fail the
    // class test, so the client window itself is returned.
    bool Matches(Window window, const std::string& title)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_x, window, &attributes) == 0 || attributes.map_state != IsViewable ||
            attributes.override_redirect)
            return false;
        XClassHint hint{};
        if (XGetClassHint(m_x, window, &hint) == 0) return false;
        bool program = hint.res_class != nullptr && std::string(hint.res_class) == "OrvantaRemote";
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!program) return false;
        XTextProperty name{};
        std::string text;
        Atom utf8 = XInternAtom(m_x, "UTF8_STRING", False);
        Atom netName = XInternAtom(m_x, "_NET_WM_NAME", False);
        // Only a UTF-8 _NET_WM_NAME is read. A window without one keeps an empty text, so it can
        // match only the empty title.
        if (XGetTextProperty(m_x, window, &name, netName) != 0 && name.encoding == utf8) {
            text.assign(reinterpret_cast<char*>(name.value), name.nitems);
            XFree(name.value);
        }
        // An empty title selects any program window that does not carry the main window's title;
        // this is how the test finds the mini window.
        return title.empty() ? text != "虚拟办公室" : text == title;
    }

    Display* m_x;
};

// Ends the program however the test ends.
struct ProgramGuard
{
    // The child pid from Spawn. It is set to -1 once the test has reaped the child, so the
    // destructor does not signal a pid that may have been reused.
    pid_t pid;
    ~ProgramGuard()
    {
        // SIGKILL then waitpid, so a failed ASSERT leaves neither a running program nor a zombie.
        // If kill fails because the process is already gone, the wait is skipped.
        if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
};

TEST(MiniWindowOnXTest, ItFoldsAfterThePointerLeavesCanBeDraggedAndDoubleClickedAwayAndSigtermStillEnds)
{
    // Checked first, so a missing xdotool fails here with a clear message instead of at every
    // Pointer call.
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed to move the pointer";
    DesktopEnvironment desktop;
    ASSERT_TRUE(desktop.ready());
    fs::path host = MakeProgramHost("orv-mini-x", ORVANTA_REMOTE_PROGRAM, ORVANTA_EXTERN_LIBRARY);
    Display* x = OpenDisplayWithWindowManager();
    ASSERT_NE(x, nullptr) << "no display with a window manager";

    ProgramGuard program{Spawn({(host / "OrvantaRemote").string()})};
    ProgramWindows windows(x);
    Window main = 0, mini = 0;
    // The main window takes a while to be mapped after Spawn, hence the wait. main is assigned
    // inside the lambda so the found id is kept after it.
    ASSERT_TRUE(WaitFor([&] { return (main = windows.Find("虚拟办公室")) != 0; })) << "no main window";
    auto [mainX, mainY] = windows.Position(main);
    auto [mainWidth, mainHeight] = windows.Size(main);
    (void)mainHeight;
    // Caption button 1003 sits at the right end of the caption.
    ASSERT_TRUE(Pointer("mousemove " + std::to_string(mainX + mainWidth - 12) + " " +
                        std::to_string(mainY + 12) + " click 1"));
    // Both halves are needed: the mini window must be viewable and the main window no longer
    // viewable, so the two swapped rather than both showing.
    ASSERT_TRUE(WaitFor([&] { return (mini = windows.Find("")) != 0 && windows.Find("虚拟办公室") == 0; }))
        << "the mini window never took the main window's place";
    auto folded = [&] {
        XRectangle outline = windows.Outline(mini);
        // 48 × 48 is the icon's outline; a wider box means the SSO panel is unfolded.
        return outline.width == 48 && outline.height == 48;
    };
    ASSERT_TRUE(WaitFor(folded)) << "the mini window does not show its icon's outline";

    auto [miniX, miniY] = windows.Position(mini);
    // The centre of the 48-pixel icon in root coordinates, reused for the hover and for the drag.
    std::string icon = std::to_string(miniX + 24) + " " + std::to_string(miniY + 24);
    // After the pause a 1-pixel relative move follows, so the pointer moves within the icon and
    // does not only land on it.
    ASSERT_TRUE(Pointer("mousemove " + icon + " sleep 0.1 mousemove_relative 1 1"));
    ASSERT_TRUE(WaitFor([&] { return windows.Outline(mini).width > 48; })) << "the panel never unfolded";
    // The pointer is put far from the icon. The fold must then come without any further event from
    // the test.
    ASSERT_TRUE(Pointer("mousemove 5 700"));
    EXPECT_TRUE(WaitFor(folded)) << "the panel stayed open after the pointer had left";

    // A drag from the icon, by the window manager.
    ASSERT_TRUE(Pointer("mousemove " + icon +
                        " mousedown 1 sleep 0.1 mousemove_relative -- -10 10 sleep 0.1 "
                        "mousemove_relative -- -140 190 sleep 0.2 mouseup 1"));
    // The two relative moves add up to (-150, +200), so the window must land exactly that far from
    // where it stood. The failure message prints where it ended instead.
    EXPECT_TRUE(WaitFor([&] { return windows.Position(mini) == std::make_pair(miniX - 150, miniY + 200); }))
        << "the drag left the window at " << windows.Position(mini).first << ","
        << windows.Position(mini).second;

    // Read again because the drag moved the icon; the double click must hit its new centre.
    auto [movedX, movedY] = windows.Position(mini);
    // Two clicks 80 ms apart at the icon's new centre, after a 0.3 s rest, make the double click
    // that should bring the main window back.
    ASSERT_TRUE(Pointer("mousemove " + std::to_string(movedX + 24) + " " + std::to_string(movedY + 24) +
                        " sleep 0.3 click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(WaitFor([&] { return windows.Find("虚拟办公室") != 0 && windows.Find("") == 0; }))
        << "a double click did not bring the main window back";

    // With the mini window standing in for the hidden main window, SIGTERM still ends the program.
    std::tie(mainX, mainY) = windows.Position(windows.Find("虚拟办公室"));
    // Collapses again, so the SIGTERM below arrives while the main window is hidden.
    ASSERT_TRUE(Pointer("mousemove " + std::to_string(mainX + mainWidth - 12) + " " +
                        std::to_string(mainY + 12) + " click 1"));
    ASSERT_TRUE(WaitFor([&] { return windows.Find("") != 0 && windows.Find("虚拟办公室") == 0; }));
    ASSERT_EQ(kill(program.pid, SIGTERM), 0);
    int status = -1;
    // Polls with WNOHANG, so a program that hangs turns into a failed expectation after 15 s
    // instead of blocking the test.
    bool ended = WaitFor([&] { return waitpid(program.pid, &status, WNOHANG) == program.pid; });
    EXPECT_TRUE(ended) << "the program did not end on SIGTERM while the mini window showed";
    // Once the child is reaped, its pid must not be killed again by ProgramGuard's destructor.
    if (ended) program.pid = -1; // reaped
    // status stays -1 unless waitpid filled it in, so ended is checked first.
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);

    XCloseDisplay(x);
    fs::remove_all(host);
    // Sets Qt back to the offscreen platform for whatever runs after this test in the same
    // process.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace
