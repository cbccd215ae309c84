#include "ControlTestSupport.h"
#include "control/HttpListener.h"
#include "fixtures/RawClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const std::string kInitReply = "HTTP/1.1 200 OK\r\nServer: Mongoose/6.7\r\nAccess-Control-Allow-Origin:*\r\n"
                               "Access-Control-Allow-Methods:GET,POST\r\nContent-Type:text/plain\r\n"
                               "Content-Length: 4\r\n\r\nOK_1";

// Raises this process's open-files limit to at least `needed`; false when the machine does not allow it.
bool AllowOpenFiles(rlim_t needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        return false;
    limit.rlim_cur = needed;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class ConnectionLimitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Held connections, the server's side of the ones it keeps, and room to spare.
        ASSERT_TRUE(AllowOpenFiles(kIdle + kSlow + HttpListener::kMaxSessions + 500))
            << "the open-files limit of this machine is too low for the test";
        m_server.StartServer();
        ASSERT_EQ(m_server.ListeningPort(), 21010) << "is another client running on 21010?";
    }

    // A well-behaved client on a connection of its own.
    void ExpectInitAnswered(const char* when)
    {
        RawClient client(21010);
        ASSERT_TRUE(client.connected()) << when;
        ASSERT_TRUE(client.Send("GET /init HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) << when;
        EXPECT_EQ(client.Receive(kInitReply.size()), kInitReply) << when;
    }

    static constexpr size_t kIdle = 2000;
    static constexpr size_t kSlow = 1500;
    RecordingServer m_server;
};

TEST_F(ConnectionLimitTest, AWellBehavedClientIsAnsweredWhateverOthersHoldOpen)
{
    std::vector<std::unique_ptr<RawClient>> idle, slow;
    for (size_t i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<RawClient>(21010));
        ASSERT_TRUE(idle.back()->connected());
        if (i % 250 == 249)
            ExpectInitAnswered("among idle connections");
    }
    // Slowloris: a request begun and never finished, a header line now and then.
    for (size_t i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawClient>(21010));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->Send("GET /init HTTP/1.1\r\nHost: x\r\n");
        if (i % 250 == 249)
            ExpectInitAnswered("among half-sent requests");
    }
    for (int round = 0; round < 5; ++round) {
        for (auto& client : slow)
            client->Send("X-Wait: " + std::to_string(round) + "\r\n");
        ExpectInitAnswered("while half-sent requests trickle on");
    }
    EXPECT_LE(m_server.ListeningPort(), 21010);
}

// A request must be whole within 30 s of its start, however it trickles: then the connection ends,
// unanswered. (The bounds only say it is neither cut early nor kept on.)
TEST_F(ConnectionLimitTest, ARequestNotWholeWithinItsDeadlineIsCut)
{
    RawClient slow(21010);
    ASSERT_TRUE(slow.connected());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow.Send("GET /init HTTP/1.1\r\nHost: x\r\n"));
    std::string answer;
    bool closed = false;
    for (int round = 0; round < 30 && !closed; ++round) {
        answer += slow.Receive(SIZE_MAX, 2000);
        closed = slow.ClosedByPeer(0);
        if (!closed)
            slow.Send("X-Wait: " + std::to_string(round) + "\r\n");
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(closed) << "the half-sent request was kept for " << seconds << " s";
    EXPECT_GE(seconds, 29.0);
    EXPECT_EQ(answer, "");
    ExpectInitAnswered("after the cut");
}

} // namespace
