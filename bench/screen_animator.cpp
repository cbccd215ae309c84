// Keeps a whole X screen changing: fills it with a new colour FPS times a second (the colours run round
// the colour wheel, no two frames in a row alike), so that a remote desktop of it sends full frames.
//   screen_animator DISPLAY FPS
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    Display* display = XOpenDisplay(argv[1]);
    if (display == nullptr)
        return 1;
    int fps = std::max(1, std::atoi(argv[2]));
    Window root = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));
    GC gc = XCreateGC(display, root, 0, nullptr);
    auto period = std::chrono::microseconds(1000000 / fps);
    auto next = std::chrono::steady_clock::now();
    for (unsigned frame = 0;; ++frame) {
        double hue = (frame * 47 % 360) * M_PI / 180.0;
        auto channel = [&](double shift) { return static_cast<unsigned long>(127.5 + 127.5 * std::cos(hue + shift)); };
        unsigned long colour = (channel(0) << 16) | (channel(2.094) << 8) | channel(4.189);
        XSetForeground(display, gc, colour);
        XFillRectangle(display, root, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
        next += period;
        std::this_thread::sleep_until(next);
    }
}
