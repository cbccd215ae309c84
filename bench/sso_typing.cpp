// Time from the single-sign-on picker's OK to the last key arriving in a window of another program, for a
// 40-character entry with two Tabs (three ticks), on a virtual display with a window manager. The anchor
// is the same three 50 ms ticks of a timer that types nothing, measured in the same run: what typing adds
// is the difference. Medians of seven runs. Prints "name: value" lines.
#include "fixtures/Base64.h"
#include "fixtures/DesktopEnvironment.h"
#include "platform/WindowRaiser.h"
#include "sso/SsoDlg.h"
#include "sso/SsoTyper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <mutex>

#include "fixtures/X11Windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kEntry = "dora.lindqvist.ops\tN0rth-Star#2026!\tHQ-01"; // 40 characters, two Tabs

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The recorder's lines so far, and the time of the last one.
std::pair<size_t, long long> Recorded(const fs::path& log)
{
    std::ifstream in(log);
    size_t lines = 0;
    long long last = 0;
    for (std::string line; std::getline(in, line); ++lines)
        last = std::stoll(line.substr(0, line.find(' ')));
    return {lines, last};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Three 50 ms ticks of a timer that does nothing else.
double AnchorMs()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    timer.start(50);
    loop.exec();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    DesktopEnvironment desktop;
    if (!desktop.ready()) {
        std::printf("display: no\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    fs::path log = fs::temp_directory_path() / ("orv-bench-keys-" + std::to_string(getpid()) + ".log");
    pid_t recorder =
        Spawn({"env", "QT_QPA_PLATFORM=xcb", ORVANTA_KEY_RECORDER, log.string(), "Key recorder"});
    X11Windows windows(desktop.display());
    Window window = 0;
    for (int i = 0; i < 500 && (window == 0 || platform::ActiveWindow() != window); ++i) {
        window = windows.Find("Key recorder");
        if (window != 0 && i % 25 == 24) platform::ActivateWindow(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window == 0 || platform::ActiveWindow() != window) {
        std::printf("recorder_focused: no\n");
        return 1;
    }

    std::mutex lock;
    SsoTyper typer(lock, platform::KeyTyper::Create());
    std::vector<double> ours, anchors;
    for (int run = 0; run < 7; ++run) {
        size_t before = Recorded(log).first;
        SsoDlg picker({"OA"});
        QObject::connect(&picker, &QDialog::accepted, [&] { typer.TypeText(Base64(kEntry)); });
        picker.show();
        long long start = NowMs();
        picker.findChild<QPushButton*>(QStringLiteral("login"))->click();
        QEventLoop loop;
        QObject::connect(&typer, &SsoTyper::Finished, &loop, &QEventLoop::quit);
        loop.exec();
        // The last key is in the recorder's log once it has handled it.
        std::pair<size_t, long long> recorded;
        for (int i = 0; i < 500 && (recorded = Recorded(log)).first < before + kEntry.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (recorded.first < before + kEntry.size()) {
            std::printf("keys_arrived: no\n");
            return 1;
        }
        ours.push_back(static_cast<double>(recorded.second - start));
        anchors.push_back(AnchorMs());
    }
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
    fs::remove(log);

    const double typed = Median(ours), anchor = Median(anchors);
    std::printf("ok_to_last_key_ms: %.1f\n", typed);
    std::printf("three_ticks_anchor_ms: %.1f\n", anchor);
    std::printf("typing_overhead_ms: %.1f\n", typed - anchor);
    std::printf("ok_to_last_key_vs_anchor_ratio: %.2f\n", typed / anchor);
    std::printf("goal_overhead_under_20ms_met: %s\n", typed - anchor < 20 ? "yes" : "no");
    return 0;
}
