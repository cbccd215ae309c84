/*
 * Runs the TopRaiser program against a real X desktop with a window manager and checks which
 * window it activates. The fixture opens its own display connection, waits for an EWMH window
 * manager, and creates client windows with a chosen class and title. Activation is read from the
 * root window's _NET_ACTIVE_WINDOW, and the order of focus changes from FocusIn events. The
 * desktop is built once for the suite, while each test opens a fresh connection. A separate test
 * checks that the program exits with zero when no display is set.
 */
#include "fixtures/DesktopEnvironment.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class TopRaiserTest : public testing::Test
{
protected:
    // Built once and shared by every test of the suite; each test only opens and closes its own
    // display connection.
    static void SetUpTestSuite() { s_desktop = new DesktopEnvironment; }
    static void TearDownTestSuite() { delete s_desktop; }

    void SetUp() override
    {
        ASSERT_TRUE(s_desktop->ready());
        // The display may not take connections yet: up to 300 tries 20 ms apart, about 6 s.
        for (int i = 0; i < 300 && m_x == nullptr; ++i) {
            m_x = XOpenDisplay(nullptr);
            if (m_x == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(m_x, nullptr);
        ASSERT_TRUE(WaitForWindowManager());
    }
    void TearDown() override
    {
        if (m_x != nullptr)
            XCloseDisplay(m_x);
    }

    Atom AtomOf(const char* name) { return XInternAtom(m_x, name, False); }

    std::vector<Window> WindowList(const char* property)
    {
        std::vector<Window> windows;
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        // Reads a window-list property of the root window, at most 1024 entries; an absent
        // property gives an empty list.
        if (XGetWindowProperty(m_x, DefaultRootWindow(m_x), AtomOf(property), 0, 1024, False, XA_WINDOW, &type,
                               &format, &count, &remaining, &data) == Success &&
            data != nullptr) {
            windows.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
            XFree(data);
        }
        return windows;
    }

    bool WaitForWindowManager()
    {
        for (int i = 0; i < 500; ++i) {
            // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root once it runs; this
            // allows up to 500 × 20 ms.
            if (!WindowList("_NET_SUPPORTING_WM_CHECK").empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Window CreateWindow(const char* windowClass, const std::string& title)
    {
        Window w = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 10, 10, 200, 150, 0, 0, 0xFFFFFF);
        // The class hint's second member is the class TopRaiser is checked against; the name part
        // is the same for every window.
        XClassHint hint{const_cast<char*>("orvantaclient"), const_cast<char*>(windowClass)};
        XSetClassHint(m_x, w, &hint);
        XStoreName(m_x, w, title.c_str());
        // The title is stored both as WM_NAME and as UTF-8 _NET_WM_NAME, so either way of reading
        // it finds the same text.
        XChangeProperty(m_x, w, AtomOf("_NET_WM_NAME"), AtomOf("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XMapWindow(m_x, w);
        XSync(m_x, False);
        // Waits up to 5 s for the window manager to list the window as managed. The window is
        // returned either way, and a later activation check then fails instead.
        for (int i = 0; i < 500; ++i) {
            auto managed = WindowList("_NET_CLIENT_LIST");
            if (std::find(managed.begin(), managed.end(), w) != managed.end())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return w;
    }

    Window ActiveWindow()
    {
        auto active = WindowList("_NET_ACTIVE_WINDOW");
        // _NET_ACTIVE_WINDOW holds one window; when it is unset, None is returned.
        return active.empty() ? None : active[0];
    }

    // Runs TopRaiser and waits until `expected` is the active window (15 s at most, which only a fault
    // uses up).
    Window Raise(const std::vector<std::string>& title, Window expected)
    {
        std::vector<std::string> arguments{TOPRAISER_PROGRAM};
        arguments.insert(arguments.end(), title.begin(), title.end());
        EXPECT_EQ(ExitCode(Spawn(arguments)), 0);
        return WaitUntilActive(expected);
    }

    Window WaitUntilActive(Window expected)
    {
        // 1500 × 10 ms gives the 15 s mentioned above. The final read is returned, so after a
        // timeout the caller's expectation shows which window was active instead.
        for (int i = 0; i < 1500 && ActiveWindow() != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ActiveWindow();
    }

    // Asks the window manager to activate `window`, as a pager would.
    void Activate(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = AtomOf("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        // Source indication 2 is EWMH's value for a pager; the timestamp is CurrentTime.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // EWMH requests go to the root window with both substructure masks, so the window manager
        // receives them.
        XSendEvent(m_x, DefaultRootWindow(m_x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(m_x);
    }

    // Runs TopRaiser, then activates `marker` itself: the window manager takes requests in order, so
    // once the marker is active whatever TopRaiser asked for has been done. The windows that got the
    // focus meanwhile (of `windows`), in order, the marker last.
    std::vector<Window> ActivationsOfRaise(const std::vector<std::string>& title, const std::vector<Window>& windows,
                                           Window marker)
    {
        for (Window window : windows)
            XSelectInput(m_x, window, FocusChangeMask);
        // XSync with discard set drops every event already queued, so only focus changes after
        // this point are counted.
        XSync(m_x, True); // what happened before does not count
        std::vector<std::string> arguments{TOPRAISER_PROGRAM};
        arguments.insert(arguments.end(), title.begin(), title.end());
        EXPECT_EQ(ExitCode(Spawn(arguments)), 0);
        Activate(marker);
        WaitUntilActive(marker);
        XSync(m_x, False);
        std::vector<Window> focused;
        while (XPending(m_x) > 0) {
            XEvent event;
            XNextEvent(m_x, &event);
            // Focus changes caused by the pointer are ignored, and repeated FocusIn events for one
            // window are collapsed, so first, first, marker is reported as first, marker.
            if (event.type == FocusIn && event.xfocus.detail != NotifyPointer &&
                (focused.empty() || focused.back() != event.xfocus.window))
                focused.push_back(event.xfocus.window);
        }
        // The event selection is undone so later calls see no stale focus events.
        for (Window window : windows)
            XSelectInput(m_x, window, NoEventMask);
        return focused;
    }

    static DesktopEnvironment* s_desktop;
    Display* m_x = nullptr;
};

DesktopEnvironment* TopRaiserTest::s_desktop = nullptr;

TEST_F(TopRaiserTest, ActivatesTheClientWindowWithThatTitle)
{
    Window first = CreateWindow("Orvanta Rdp", "Orvanta Client #1");
    Window second = CreateWindow("Orvanta Rdp", "Orvanta Client #2");
    Window third = CreateWindow("Other Program", "Orvanta Client #3");

    // The marker only closes an ActivationsOfRaise run; its class and title match no request.
    Window marker = CreateWindow("Marker", "marker");

    // Raising #2 and then #1 shows that the full title decides, not the first client window found.
    EXPECT_EQ(Raise({"Orvanta", "Client", "#2"}, second), second);
    EXPECT_EQ(Raise({"Orvanta", "Client", "#1"}, first), first);
    // Seen in order against a marker activated after TopRaiser ended: first the window it raised...
    Activate(second);
    ASSERT_EQ(WaitUntilActive(second), second);
    const std::vector<Window> all = {first, second, third, marker};
    // With second active, raising #1 must give focus to first and to nothing else before the
    // marker.
    EXPECT_EQ(ActivationsOfRaise({"Orvanta", "Client", "#1"}, all, marker), (std::vector<Window>{first, marker}));
    // ...and a wrong title, a quoted title and a window of another class change nothing.
    for (std::vector<std::string> title : {std::vector<std::string>{"Orvanta", "Client", "#9"},
                                           std::vector<std::string>{"\"Orvanta", "Client", "#2\""},
                                           std::vector<std::string>{"Orvanta", "Client", "#3"}}) {
        Activate(first);
        ASSERT_EQ(WaitUntilActive(first), first);
        EXPECT_EQ(ActivationsOfRaise(title, all, marker), std::vector<Window>{marker}) << title.back();
    }
}

TEST(TopRaiserWithoutDisplayTest, EndsWithZero)
{
    // DISPLAY is saved and removed so TopRaiser reaches no X server. It must still exit with 0,
    // with a title or without one. The variable is put back only if it was set.
    std::string display = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(ExitCode(Spawn({TOPRAISER_PROGRAM, "Orvanta", "Client", "#1"})), 0);
    EXPECT_EQ(ExitCode(Spawn({TOPRAISER_PROGRAM})), 0);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
