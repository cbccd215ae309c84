#include "fixtures/DesktopEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
// After GoogleTest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "fixtures/ProgramOnDisplay.h"

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The real program on a virtual desktop, looked at from the screen's pixels.
TEST(MainWindowLookTest, TheWindowStandsAtTheRightEdgeWithItsCaption)
{
    DesktopEnvironment desktop;
    ASSERT_TRUE(desktop.ready());
    fs::path host = MakeProgramHost("orv-look", ORVANTA_REMOTE_PROGRAM, ORVANTA_EXTERN_LIBRARY);
    // The window manager first, as on a desktop.
    Display* x = OpenDisplayWithWindowManager();
    ASSERT_NE(x, nullptr) << "no display with a window manager";
    pid_t program = Spawn({(host / "OrvantaRemote").string()});
    const int width = DisplayWidth(x, 0), height = DisplayHeight(x, 0);
    auto pixel = [&](int px, int py) {
        XImage* image = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
        unsigned long value = image != nullptr ? XGetPixel(image, 0, 0) : 0;
        if (image != nullptr) XDestroyImage(image);
        return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
    };
    const Rgb caption{42, 86, 153};
    const int left = width - 300;
    // The caption text, (nearly) white on the caption colour around the centre.
    auto captionText = [&] {
        int white = 0;
        for (int px = left + 110; px < left + 190; ++px)
            for (int py = 4; py < 22; ++py) {
                Rgb p = pixel(px, py);
                white += p.r > 200 && p.g > 200 && p.b > 200;
            }
        return white;
    };
    // Painted once the caption, its text and the borders are there (15 s at most, only a fault waits that
    // long); only then is what must not be there looked at.
    auto painted = [&] {
        return pixel(left + 70, 20) == caption && pixel(left + 1, height / 4) == caption &&
               pixel(left + 150, height / 2 - 2) == caption && captionText() > 20;
    };
    for (int i = 0; i < 750 && !painted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!painted()) // keep a picture of what the screen showed instead
        [[maybe_unused]]
        int rc = std::system("xwd -root -silent | convert xwd:- /tmp/orv-look-failure.png");

    EXPECT_EQ(pixel(left + 70, 20), caption);              // caption strip, right of the buttons
    EXPECT_EQ(pixel(left + 1, height / 4), caption);       // left border
    EXPECT_EQ(pixel(left + 150, height / 2 - 2), caption); // bottom border
    EXPECT_FALSE(pixel(left + 150, 100) == caption);       // the browser's place
    EXPECT_FALSE(pixel(left - 5, 20) == caption);          // nothing left of the window
    EXPECT_GT(captionText(), 20);

    XCloseDisplay(x);
    kill(program, SIGTERM);
    EXPECT_EQ(ExitCode(program), 0);
    EXPECT_TRUE(fs::exists(host / "config.xml"));
    fs::remove_all(host);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace
