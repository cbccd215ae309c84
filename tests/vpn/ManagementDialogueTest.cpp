/*
 * Feeds ManagementDialogue scripted engine output and records its three effects, bytes sent,
 * states notified and pauses requested, through the callbacks given at construction. Receive
 * gathers raw bytes into lines. The first colon is answered with the management password. A hold
 * then starts state on, hold off and hold release, and each later command waits for a reply to the
 * one before it. State lines and credential quoting are checked against tables.
 */
#include "vpn/ManagementDialogue.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A dialogue whose effects are recorded.
class ManagementDialogueTest : public testing::Test
{
protected:
    // The pause callback records its length and resumes at once, so every step behind a pause runs
    // within the same Feed call.
    ManagementDialogueTest()
        : m_dialogue({[this](const std::string& bytes) { sent.push_back(bytes); },
                      [this](int state) { states.push_back(state); },
                      [this](int milliseconds, std::function<void()> resume) {
                          pauses.push_back(milliseconds);
                          resume();
                      }})
    {
        // Arguments in order: management password, remote text, user, password. The blank in the
        // password checks its quoting.
        m_dialogue.Begin("Pw1!Pw2!Pw3!Pw4", "vpn.example 1194", "ann", "se cret");
    }

    void Feed(const std::string& bytes) { m_dialogue.Receive(bytes.data(), bytes.size()); }

    ManagementDialogue m_dialogue;
    std::vector<std::string> sent;
    std::vector<int> states;
    std::vector<int> pauses;
};

TEST_F(ManagementDialogueTest, AHealthyEngineIsLedToConnected)
{
    Feed("ENTER PASSWORD:");
    EXPECT_EQ(sent, (std::vector<std::string>{"Pw1!Pw2!Pw3!Pw4\n"}));
    EXPECT_FALSE(m_dialogue.PasswordPending());
    Feed("SUCCESS: password is correct\r\n>INFO:OpenVPN Management Interface\r\n>HOLD:Waiting for hold release:0\r\n");
    EXPECT_EQ(sent.back(), "state on\n");
    Feed("SUCCESS: real-time state notification set to ON\r\n");
    EXPECT_EQ(sent.back(), "hold off\n");
    Feed("SUCCESS: hold flag set to OFF\r\n");
    EXPECT_EQ(sent.back(), "hold release\n");
    // The remote request is answered with the remote text given to Begin, not the host the engine
    // named.
    Feed("SUCCESS: hold release succeeded\r\n>REMOTE:vpn.example,1194,udp\r\n");
    EXPECT_EQ(sent.back(), "remote MOD vpn.example 1194\n");
    Feed("SUCCESS: remote command succeeded\r\n>PASSWORD:Need 'Auth' username/password\r\n");
    EXPECT_EQ(sent.back(), "username \"Auth\" \"ann\"\n");
    Feed("SUCCESS: 'Auth' username entered, but not yet verified\r\n");
    EXPECT_EQ(sent.back(), "password \"Auth\" \"se cret\"\n");
    // WAIT notifies 2 and CONNECTED with SUCCESS notifies 1. That makes seven commands in all,
    // since state lines add none.
    Feed(">STATE:1700000000,WAIT,,,,,,\r\n>STATE:1700000001,CONNECTED,SUCCESS,10.8.0.2,198.51.100.1,1194,,\r\n");
    EXPECT_EQ(states, (std::vector<int>{2, 1}));
    EXPECT_EQ(sent.size(), 7u);
}

struct StateCase
{
    const char* line;
    int state; // after starting from 2
    bool notified;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.line;
}

class StateLineTest : public ManagementDialogueTest, public testing::WithParamInterface<StateCase>
{
};

TEST_P(StateLineTest, FollowsTheStateTable)
{
    // Set first, so a line that changes nothing can be told apart from one that does.
    m_dialogue.SetState(2);
    m_dialogue.OnStateLine(GetParam().line);
    EXPECT_EQ(m_dialogue.state(), GetParam().state);
    EXPECT_EQ(!states.empty(), GetParam().notified);
}

// Only CONNECTED with SUCCESS gives 1, and RECONNECTING gives 3. ERROR, lower case and the other
// listed names keep 2 but still notify, while EXITING neither changes the state nor notifies.
INSTANTIATE_TEST_SUITE_P(Cases, StateLineTest,
                         testing::Values(StateCase{"1,CONNECTED,SUCCESS,10.8.0.2,1.2.3.4", 1, true},
                                         StateCase{"1,CONNECTED,ERROR,10.8.0.2,1.2.3.4", 2, true},
                                         StateCase{"1,WAIT,,", 2, true}, StateCase{"1,AUTH,,", 2, true},
                                         StateCase{"1,RECONNECTING,ping-restart,,", 3, true},
                                         StateCase{"1,TCP_CONNECT,,", 2, true},
                                         StateCase{"1,EXITING", 2, false}, StateCase{"1,connected,SUCCESS,", 2, true}));

TEST_F(ManagementDialogueTest, ALineSplitAcrossReadsWaitsForItsLineFeed)
{
    // The colon answers the password prompt, so the state line below is read as an ordinary line.
    Feed("x:");
    Feed(">STATE:1,RECONNECT");
    EXPECT_TRUE(states.empty());
    Feed("ING,x,,\r\n");
    EXPECT_EQ(states, (std::vector<int>{3}));
}

TEST_F(ManagementDialogueTest, ThePasswordIsAnsweredOncePerStartEvenWithTheColonMidText)
{
    Feed("some text: more text");
    // Colons after the first, here inside a log line, send no second password.
    Feed(">LOG:a:b:c\r\n>HOLD:x\r\n");
    EXPECT_EQ(sent, (std::vector<std::string>{"Pw1!Pw2!Pw3!Pw4\n", "state on\n"}));
}

TEST_F(ManagementDialogueTest, CommandsWaitForTheReplyToTheOneInFlight)
{
    Feed(":>HOLD:x\r\n");
    EXPECT_EQ(sent.size(), 2u);
    // Log and info lines are not replies; an ERROR line or an END line is, and each releases the
    // next command.
    Feed(">LOG:noise\r\n>INFO:x\r\n");
    EXPECT_EQ(sent.size(), 2u); // no reply line yet
    Feed("ERROR: an error counts as a reply\r\n");
    EXPECT_EQ(sent.back(), "hold off\n");
    Feed("END\r\n");
    EXPECT_EQ(sent.back(), "hold release\n");
}

TEST_F(ManagementDialogueTest, AnInfoLinePausesTheRestUntilResumed)
{
    // This local sent shadows the fixture's. With no state callback, the pause callback expects
    // 100 ms and keeps resume for the test to call.
    std::vector<std::string> sent;
    std::function<void()> resume;
    ManagementDialogue dialogue({[&](const std::string& bytes) { sent.push_back(bytes); }, nullptr,
                                 [&](int milliseconds, std::function<void()> later) {
                                     EXPECT_EQ(milliseconds, 100);
                                     resume = std::move(later);
                                 }});
    dialogue.Begin("Pw1!Pw2!Pw3!Pw4", "vpn.example 1194", "ann", "pw");
    std::string bytes = ":>INFO:OpenVPN Management Interface\r\n>HOLD:Waiting\r\n";
    dialogue.Receive(bytes.data(), bytes.size());
    EXPECT_EQ(sent.size(), 1u); // the password only: the hold waits
    ASSERT_TRUE(resume);
    resume();
    EXPECT_EQ(sent.back(), "state on\n");
    // A pause of a dialogue that was reset since resumes nothing.
    std::string again = ">INFO:x\r\n>HOLD:Waiting\r\n";
    dialogue.Receive(again.data(), again.size());
    size_t before = sent.size();
    dialogue.Reset();
    // resume now holds the callback of the second pause, which was stored before the Reset.
    resume();
    EXPECT_EQ(sent.size(), before);
}

TEST_F(ManagementDialogueTest, AFullBufferWithoutLineEndIsDiscarded)
{
    Feed(":");
    // Exactly kBufferSize bytes without a line feed fill the buffer. If they were kept, the state
    // line would be joined to them and not read.
    Feed(std::string(ManagementDialogue::kBufferSize, 'x'));
    Feed(">STATE:1,WAIT,,\r\n");
    EXPECT_EQ(states, (std::vector<int>{2}));
}

struct CredentialCase
{
    std::string user;
    std::string password;
    std::string userLine;
    std::string passwordLine;
};

void PrintTo(const CredentialCase& c, std::ostream* os)
{
    *os << c.userLine;
}

class CredentialQuotingTest : public testing::TestWithParam<CredentialCase>
{
};

// The colon answers the password. The password request sends the user, and the SUCCESS reply to it
// sends the password: three lines in all.
TEST_P(CredentialQuotingTest, SendsEachValueQuotedAndEscaped)
{
    std::vector<std::string> sent;
    ManagementDialogue dialogue({[&](const std::string& bytes) { sent.push_back(bytes); }, nullptr, nullptr});
    dialogue.Begin("Pw1!Pw2!Pw3!Pw4", "vpn.example 1194", GetParam().user, GetParam().password);
    std::string script = ":>PASSWORD:Need 'Auth' username/password\r\nSUCCESS: user\r\n";
    dialogue.Receive(script.data(), script.size());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], "username \"Auth\" " + GetParam().userLine + "\n");
    EXPECT_EQ(sent[2], "password \"Auth\" " + GetParam().passwordLine + "\n");
}

// Each value is put in double quotes, with a backslash before each quote and each backslash. Empty
// values give empty quotes, and non-ASCII text passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialQuotingTest,
    testing::Values(CredentialCase{"ann", "pw", "\"ann\"", "\"pw\""},
                    CredentialCase{"", "", "\"\"", "\"\""},
                    CredentialCase{"ann smith", "pa ss\"w\\d", "\"ann smith\"", "\"pa ss\\\"w\\\\d\""},
                    // a value cannot end its quotes and add words of its own
                    CredentialCase{"x\" hold release", "\\\" x", "\"x\\\" hold release\"", "\"\\\\\\\" x\""},
                    CredentialCase{"\u5f20\u4e09", "\u5bc6\u7801", "\"\u5f20\u4e09\"", "\"\u5bc6\u7801\""}));

} // namespace
