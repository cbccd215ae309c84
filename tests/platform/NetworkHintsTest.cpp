// The system's signs that the network is back, from NetworkManager and logind stand-ins on a private
// system bus.
#include "fixtures/NetworkManagerStandIn.h"
#include "platform/NetworkHints.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class NetworkHintsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.ready()) << m_bus.Log();
        ASSERT_TRUE(m_bus.AddLogind()) << m_bus.Log();
        m_bus.SetEnvironment();
        m_hints = platform::NetworkHints::Watch([this] { ++m_signs; });
    }

    // Runs the stand-in command and gives the watcher time to see what it caused.
    int SignsAfter(const std::vector<std::string>& command)
    {
        int before = m_signs;
        EXPECT_TRUE(m_bus.Control(command).has_value()) << m_bus.Log();
        for (int i = 0; i < 40 && m_signs == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a second sign would come by now
        return m_signs - before;
    }

    NetworkManagerStandIn m_bus;
    std::atomic<int> m_signs{0};
    std::unique_ptr<platform::NetworkHints> m_hints;
};

TEST_F(NetworkHintsTest, TheNetworkComingBackAndAWakeUpAreSignsAndNothingElseIs)
{
    struct Step
    {
        std::vector<std::string> command;
        int signs;
    };
    const Step steps[] = {
        {{"global-state", "70"}, 0},       // connected, as it already was
        {{"global-state", "20"}, 0},       // disconnected
        {{"global-state", "70"}, 1},       // connected again
        {{"connectivity", "1"}, 0},        // the connectivity check fails
        {{"connectivity", "4"}, 1},        // and passes again
        {{"prepare-for-sleep", "1"}, 0},   // going to sleep
        {{"prepare-for-sleep", "0"}, 1},   // woken up
    };
    for (const Step& step : steps)
        EXPECT_EQ(SignsAfter(step.command), step.signs) << step.command[0] << " " << step.command[1];
}

} // namespace
