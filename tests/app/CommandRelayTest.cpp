#include "app/CommandRelay.h"
#include "fixtures/CommandText.h"

#include <QCoreApplication>
#include <QTimer>
#include "fixtures/QtTestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The command a query of the portal makes.
PortalCommand Command(CommandCode code, const std::string& query)
{
    return *CommandFromQuery(code, query);
}

class RecordingHandler : public CommandHandler
{
public:
    void HandleCommand(PortalCommand command, std::function<void()> done) override
    {
        onMainThread = std::this_thread::get_id() == mainThread;
        handled.push_back(CommandText(command));
        if (finishLater)
            pending = std::move(done);
        else
            done();
    }

    std::thread::id mainThread = std::this_thread::get_id();
    bool onMainThread = false;
    bool finishLater = false;
    std::function<void()> pending;
    std::vector<std::pair<int, std::string>> handled;
};

// The relay needs a Qt event loop on this (the main) thread.
class CommandRelayTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EnsureQtApplication<QCoreApplication>();
    }

    // Runs the event loop until `done` or a few seconds have passed.
    void RunLoopUntil(const std::atomic<bool>& done)
    {
        for (int i = 0; i < 500 && !done; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(CommandRelayTest, RunsTheCommandOnTheMainThreadAndWaitsForIt)
{
    CommandRelay relay;
    RecordingHandler handler;
    relay.SetHandler(&handler);
    std::atomic<bool> returned{false};
    size_t handledWhenReturned = 0;
    std::thread delivery([&] {
        relay.ReceiveCommand(Command(CommandCode::OpenUrl, "url=\u4E2D"));
        handledWhenReturned = handler.handled.size();
        returned = true;
    });
    RunLoopUntil(returned);
    delivery.join();
    ASSERT_EQ(handler.handled.size(), 1u);
    EXPECT_EQ(handler.handled[0], std::make_pair(5, std::string("url=\u4E2D")));
    EXPECT_TRUE(handler.onMainThread);
    EXPECT_EQ(handledWhenReturned, 1u); // the delivery thread returned only after the handler ran
}

TEST_F(CommandRelayTest, ACommandThatFinishesLaterHoldsTheDeliveryButNotTheMainThread)
{
    CommandRelay relay;
    RecordingHandler handler;
    handler.finishLater = true;
    relay.SetHandler(&handler);
    std::atomic<bool> returned{false};
    std::thread delivery([&] {
        relay.ReceiveCommand(FileReadyCommand(CommandCode::UpdateFileReady, "/x"));
        returned = true;
    });
    // The command has begun; the main thread serves other work while it waits.
    std::atomic<bool> begun{false};
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { begun = !handler.handled.empty(); });
    poll.start(5);
    RunLoopUntil(begun);
    ASSERT_TRUE(begun);
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    std::atomic<bool> servedFlag{false};
    QTimer::singleShot(1, [&] { servedFlag = served; });
    RunLoopUntil(servedFlag);
    EXPECT_TRUE(served);
    EXPECT_FALSE(returned); // the delivery still waits for the command's end
    handler.pending();
    RunLoopUntil(returned);
    delivery.join();
    EXPECT_TRUE(returned);
}

TEST_F(CommandRelayTest, WithoutMainWindowTheCommandIsDropped)
{
    CommandRelay relay;
    std::atomic<bool> returned{false};
    std::thread delivery([&] {
        relay.ReceiveCommand(Command(CommandCode::OpenUrl, "url=first"));
        returned = true;
    });
    RunLoopUntil(returned);
    EXPECT_TRUE(returned);
    delivery.join();

    // A main window that comes later gets the next command, not the dropped one.
    RecordingHandler handler;
    relay.SetHandler(&handler);
    std::atomic<bool> second{false};
    std::thread next([&] {
        relay.ReceiveCommand(Command(CommandCode::OpenUrl, "url=second"));
        second = true;
    });
    RunLoopUntil(second);
    next.join();
    EXPECT_EQ(handler.handled, (std::vector<std::pair<int, std::string>>{{5, "url=second"}}));
}

TEST_F(CommandRelayTest, CloseReleasesADeliveryThatTheMainThreadWillNeverServe)
{
    RecordingHandler handler;
    std::atomic<bool> returned{false};
    {
        CommandRelay relay;
        relay.SetHandler(&handler);
        std::thread delivery([&] {
            relay.ReceiveCommand(Command(CommandCode::Loginout, ""));
            returned = true;
        });
        // The main thread runs no event loop here: it is shutting down.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(returned);
        relay.Close();
        delivery.join();
        relay.ReceiveCommand(FileReadyCommand(CommandCode::PrintFileReady, "/after/close")); // returns at once
    }
    // The relay is gone; the queued call must not run any more.
    QCoreApplication::processEvents();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(handler.handled.empty());
}

} // namespace
