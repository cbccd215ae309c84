/*
 * Runs the single sign-on path end to end on a real X11 desktop. A key-recording helper program
 * opens a form window, the main dialog and the local control server are wired through a
 * CommandRelay, and a raw HTTP client posts an entry the way the portal would. The test then
 * focuses the form and clicks the main window's caption button with xdotool. It cancels the picker
 * once with Escape, opens it again and confirms with Return, and waits until the recorder's log
 * holds the entry's text. Each wait goes through RunUntil so Qt keeps handling events meanwhile.
 */
#include "app/CommandRelay.h"
#include "app/MainButton.h"
#include "app/OrvantaDlg.h"
#include "app/OrvantaHandler.h"
#include "common/HostFolder.h"
#include "control/KepHttp.h"
#include "fixtures/DesktopEnvironment.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/RawClient.h"
#include "platform/WindowRaiser.h"
#include "sso/SsoDlg.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

#include "fixtures/X11Windows.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Polls the condition about every 10 ms while processing Qt events, and returns false once the
// deadline passes. Without processEvents, the widgets and the server could not move on while the
// test waits.
template <typename Condition> bool RunUntil(Condition condition, int seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string RecordedText(const fs::path& log)
{
    std::ifstream in(log);
    std::string text, line;
    while (std::getline(in, line)) {
        // Each log line ends, after its last blank, with hex pairs; these are turned back into
        // bytes and joined across lines. A line with no blank gives npos from rfind, and npos + 1
        // wraps to 0, so the whole line is read as hex.
        std::string hex = line.substr(line.rfind(' ') + 1);
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return text;
}

// The whole road of single sign-on on a desktop: the portal hands over the entries through the control
// server; the user, in another program's window, clicks the main window's caption button "单点登录",
// answers the picker with Enter, and the entry's text arrives in that program's window.
TEST(SsoRoadTest, AnEntryFromThePortalIsTypedIntoTheProgramTheUserWasIn)
{
    DesktopEnvironment desktop;
    ASSERT_TRUE(desktop.ready());
    // Qt reads the platform name when the application is created, so it is set before
    // EnsureQtApplication.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    fs::path config = fs::temp_directory_path() / ("orv-sso-road-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EnsureQtApplication<QApplication>();
    X11Windows windows(desktop.display());
    ASSERT_TRUE(windows.ready());

    fs::path log = config / "keys.log";
    fs::create_directories(config);
    pid_t recorder = Spawn({ORVANTA_KEY_RECORDER, log.string(), "Log-on form"});
    ASSERT_GT(recorder, 0);
    Window form = 0;
    ASSERT_TRUE(RunUntil([&] { return (form = windows.Find("Log-on form")) != 0; }))
        << "the form never appeared";

    OrvantaHandler handler;
    OrvantaDlg window(handler);
    CommandRelay relay;
    KepHttp server;
    // The relay forwards the server's commands to the window's command handler, and the server
    // reads window state from the same object. Both links are undone at the end before the server
    // stops.
    relay.SetHandler(&window.Commands());
    server.SetCommandReceiver(&relay);
    server.AttachWindowState(&window.Commands());
    server.StartServer();
    ASSERT_GE(server.ListeningPort(), 21010);
    window.show();
    ASSERT_TRUE(RunUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));

    // The portal's entry: "+" arrives as a blank when the portal does not escape it.
    RawClient client(server.ListeningPort());
    client.Send("GET /SSOInfo?OA%20mail=ZG9yYT4+PwlOMHJ0aCtTdGFyDQ== HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_NE(client.Receive(SIZE_MAX, 2000).find("OK"), std::string::npos);
    // The test waits for the entry under its name with %20 read as a blank, since the entry may be
    // stored after the reply.
    ASSERT_TRUE(RunUntil([&] { return window.Commands().SsoEntries().count("OA mail") == 1; }));

    // The user is in the form, the main window above it.
    ASSERT_TRUE(RunUntil([&] {
        // Activation can take several tries under a window manager, so it is repeated on each poll
        // until the form is active.
        if (platform::ActiveWindow() != form) platform::ActivateWindow(form);
        return platform::ActiveWindow() == form;
    })) << "the form never got the focus";
    window.raise();

    MainButton* sso = nullptr;
    for (MainButton* button : window.findChildren<MainButton*>())
        if (button->toolTip() == QStringLiteral("单点登录")) sso = button;
    ASSERT_NE(sso, nullptr);
    // The caption button is pressed where the window is now, wherever the window manager put it.
    QPoint centre = sso->mapToGlobal(sso->rect().center());
    // The position is read again until two polls agree and the widget at that point is the button,
    // so the click lands only after the window manager has stopped moving the window.
    ASSERT_TRUE(RunUntil([&] {
        QPoint now = sso->mapToGlobal(sso->rect().center());
        bool settled = now == centre && QApplication::widgetAt(now) == sso;
        centre = now;
        return settled;
    })) << "the caption button is not where the window says it is";
    const std::string click =
        "xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click 1";
    SsoDlg* picker = nullptr;
    auto pickerUp = [&] {
        picker = nullptr;
        for (SsoDlg* shown : window.findChildren<SsoDlg*>())
            if (shown->isVisible()) picker = shown;
        // The picker counts only when it is visible and holds the focus, so that keys sent by
        // xdotool reach it.
        return picker != nullptr && picker->isActiveWindow();
    };
    // Cancelled first: the picker goes and nothing is typed; then answered with Enter.
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(RunUntil(pickerUp)) << "the picker never came up with the focus";
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    QPointer<SsoDlg> cancelled(picker);
    ASSERT_TRUE(RunUntil([&] { return cancelled.isNull() || !cancelled->isVisible(); }))
        << "Escape left the picker";
    ASSERT_TRUE(RunUntil([&] {
        if (platform::ActiveWindow() != form) platform::ActivateWindow(form);
        return platform::ActiveWindow() == form;
    }));
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(RunUntil(pickerUp)) << "the picker never came up with the focus again";
    ASSERT_EQ(std::system("xdotool key Return"), 0);

    // The expected text, tab and carriage return included, is compared with all the bytes the
    // recorder logged. On failure, the message shows what was typed.
    EXPECT_TRUE(RunUntil([&] { return RecordedText(log) == "dora>>?\tN0rth+Star\r"; }))
        << "typed: " << RecordedText(log);

    server.DetachWindowState();
    relay.SetHandler(nullptr);
    relay.Close();
    server.Stop();
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
    fs::remove_all(config);
    fs::remove(ModuleDirectory() + "/config.xml");
}

} // namespace
