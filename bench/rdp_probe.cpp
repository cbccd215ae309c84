// Measures a remote desktop client from outside, on the X display it shows on, so that two clients are
// measured the same way.
//
//   rdp_probe first-frame DISPLAY X Y RRGGBB -- COMMAND...
//     starts COMMAND and prints "first_frame_ms: N" once the screen at X,Y shows the colour (the remote
//     desktop painted in it), then ends COMMAND. "first_frame_ms: timeout" after 30 s.
//   rdp_probe frames DISPLAY X Y SECONDS PID
//     watches the screen at X,Y for SECONDS and prints how often its colour changed (frames shown), the
//     CPU time PID used meanwhile, and PID's resident memory at the end.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The colour of the screen at x,y (an 8 x 8 square must be of one colour, within a little).
bool ColourAt(Display* display, int x, int y, unsigned long& rgb)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 8, 8, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    unsigned long first = XGetPixel(image, 0, 0) & 0xFFFFFF;
    bool uniform = true;
    for (int i = 1; i < 64 && uniform; ++i) {
        unsigned long pixel = XGetPixel(image, i % 8, i / 8) & 0xFFFFFF;
        for (int shift : {0, 8, 16})
            uniform = uniform && std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((first >> shift) & 0xFF)) <= 8;
    }
    XDestroyImage(image);
    rgb = first;
    return uniform;
}

bool Near(unsigned long a, unsigned long b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

long CpuTicks(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user + system;
}

long ResidentKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

int FirstFrame(Display* display, int x, int y, unsigned long wanted, char** command)
{
    auto start = Clock::now();
    pid_t child = -1;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
        std::printf("first_frame_ms: failed to start\n");
        return 1;
    }
    bool seen = false;
    unsigned long rgb = 0;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (ColourAt(display, x, y, rgb) && Near(rgb, wanted)) {
            seen = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (seen)
        std::printf("first_frame_ms: %.1f\n", ms);
    else
        std::printf("first_frame_ms: timeout\n");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return seen ? 0 : 1;
}

int Frames(Display* display, int x, int y, int seconds, int pid)
{
    long ticksBefore = CpuTicks(pid);
    auto start = Clock::now();
    unsigned long last = 0, rgb = 0;
    bool have = false;
    long changes = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        if (ColourAt(display, x, y, rgb) && (!have || !Near(rgb, last))) {
            changes += have ? 1 : 0;
            last = rgb;
            have = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    long ticks = CpuTicks(pid) - ticksBefore;
    double cpuMs = 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("frames: %ld\nfps: %.1f\ncpu_ms: %.0f\ncpu_ms_per_frame: %.2f\nrss_kb: %ld\n", changes,
                changes / elapsed, cpuMs, changes > 0 ? cpuMs / changes : 0.0, ResidentKb(pid));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: rdp_probe first-frame DISPLAY X Y RRGGBB -- COMMAND... | frames DISPLAY X Y SECONDS PID\n");
        return 2;
    }
    std::string mode = argv[1];
    Display* display = XOpenDisplay(argv[2]);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open display %s\n", argv[2]);
        return 2;
    }
    int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    if (mode == "first-frame" && argc > 7 && std::string(argv[6]) == "--")
        return FirstFrame(display, x, y, std::strtoul(argv[5], nullptr, 16), argv + 7);
    if (mode == "frames" && argc > 6)
        return Frames(display, x, y, std::atoi(argv[5]), std::atoi(argv[6]));
    return 2;
}
