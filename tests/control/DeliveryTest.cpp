/*
 * Tests the command queue of KepHttp. Each dispatched request that queues a command is handed to
 * the attached CommandReceiver on a separate delivery thread, one at a time and in dispatch order.
 * At most 1000 commands wait while no delivery runs, and a command taken off the queue while no
 * receiver is attached is lost. Both receivers record what reaches them under a mutex and let the
 * test block on a condition variable until a count is reached or a timeout passes, returning
 * whatever has arrived by then.
 */
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Records when each command's handling starts and ends; each handling takes a little while.
class SlowReceiver : public CommandReceiver
{
public:
    // The sleep between the two records makes overlap visible: if two handlings ran at once, a
    // second "begin" would be recorded before the first "end".
    void ReceiveCommand(PortalCommand command) override
    {
        auto [code, text] = CommandText(command);
        Record("begin " + std::to_string(code) + " " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Record("end " + std::to_string(code));
    }

    // Returns once count events are recorded or after 10 s, whichever comes first. Callers compare
    // the whole vector, so a timeout shows as a shorter list rather than a hang.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_events.size() >= count; });
        return m_events;
    }

private:
    void Record(const std::string& event)
    {
        std::scoped_lock guard(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The expected list pins codes 5, 6 and 14 for /openurl, /loginout and /SSOInfo. The empty
// argument of /loginout shows up as "begin 6 " with a trailing blank.
TEST(DeliveryTest, CommandsArriveInOrderOneAfterTheOther)
{
    KepHttp server;
    SlowReceiver receiver;
    server.SetCommandReceiver(&receiver);
    server.StartServer();
    std::string reply;
    server.DispatchRequest("/openurl", "url=first", reply);
    server.DispatchRequest("/loginout", "", reply);
    // The argument reaches the receiver still percent-encoded, as the expected "a=%E4" shows.
    server.DispatchRequest("/SSOInfo", "a=%E4", reply);
    EXPECT_EQ(receiver.WaitFor(6), (std::vector<std::string>{"begin 5 url=first", "end 5", "begin 6 ", "end 6",
                                                             "begin 14 a=%E4", "end 14"}));
    server.Stop();
}

// Collects the arguments of delivered commands.
class CollectingReceiver : public CommandReceiver
{
public:
    void ReceiveCommand(PortalCommand command) override
    {
        std::scoped_lock guard(m_mutex);
        m_arguments.push_back(CommandText(command).second);
        m_changed.notify_all();
    }

    std::vector<std::string> WaitFor(size_t count, int milliseconds = 10000)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return m_arguments.size() >= count; });
        return m_arguments;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_arguments;
};

TEST(DeliveryTest, The1001stPendingCommandIsDropped)
{
    KepHttp server; // not started yet: nothing takes commands off the queue
    std::string reply;
    // All 1001 dispatches still answer 200 and leave the reply "OK", so the overflow is silent to
    // the caller. Only PendingCommands shows the cap of 1000.
    for (int i = 0; i < 1001; ++i) {
        reply = "OK";
        EXPECT_EQ(server.DispatchRequest("/openapp", "ip=h" + std::to_string(i), reply), 200);
        EXPECT_EQ(reply, "OK");
    }
    EXPECT_EQ(server.PendingCommands(), 1000u);

    CollectingReceiver receiver;
    server.SetCommandReceiver(&receiver);
    server.StartServer();
    // Waiting for one more command than can exist lets the 3 s timeout pass, which proves no
    // 1001st arrives. Front and back show the oldest 1000 (h0 to h999) are kept and the newest is
    // dropped.
    auto delivered = receiver.WaitFor(1001, 3000);
    ASSERT_EQ(delivered.size(), 1000u);
    EXPECT_EQ(delivered.front(), "ip=h0");
    EXPECT_EQ(delivered.back(), "ip=h999");
    server.Stop();
}

TEST(DeliveryTest, WithoutReceiverCommandsAreDropped)
{
    KepHttp server;
    server.StartServer();
    std::string reply;
    server.DispatchRequest("/openurl", "url=first", reply);
    // Taken off the queue with nobody to give it to: a receiver that comes later never gets it.
    for (int i = 0; i < 1500 && server.PendingCommands() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above allows up to 1500 × 10 ms = 15 s for the delivery thread to take the first
    // command off the queue.
    ASSERT_EQ(server.PendingCommands(), 0u);
    CollectingReceiver receiver;
    server.SetCommandReceiver(&receiver);
    server.DispatchRequest("/openurl", "url=second", reply);
    EXPECT_EQ(receiver.WaitFor(1), std::vector<std::string>{"url=second"});
    // Detaching and then dispatching /loginout leaves a command with nobody to receive it.
    server.SetCommandReceiver(nullptr);
    server.DispatchRequest("/loginout", "", reply);
    server.Stop(); // returns although nobody took the command
    // A zero timeout reads the list at once: the /loginout command never reached the detached
    // receiver.
    EXPECT_EQ(receiver.WaitFor(2, 0), std::vector<std::string>{"url=second"});
}

} // namespace
