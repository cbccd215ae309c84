#include "sso/SsoTyper.h"
#include "fixtures/Base64.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/RecordingKeyTyper.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// The typer's ticks against a recording key sender: what each tick sends, and that a text queued while
// another is typed waits for it.
class SsoTyperTest : public testing::Test
{
protected:
    void SetUp() override { EnsureQtApplication<QCoreApplication>(); }

    std::mutex m_lock;
    std::shared_ptr<std::u32string> m_sent = std::make_shared<std::u32string>();
    SsoTyper m_typer{m_lock, std::make_unique<RecordingKeyTyper>(m_sent)};
};

TEST_F(SsoTyperTest, EachTickSendsUpToAndIncludingTheNextControlKey)
{
    m_typer.TypeText(Base64("ann\tword\r"));
    EXPECT_FALSE(m_typer.TypePendingText());
    EXPECT_EQ(*m_sent, U"ann<9>");
    EXPECT_TRUE(m_typer.TypePendingText());
    EXPECT_EQ(*m_sent, U"ann<9>word<13>");
    EXPECT_TRUE(m_typer.TypePendingText());
    EXPECT_EQ(*m_sent, U"ann<9>word<13>");
}

TEST_F(SsoTyperTest, ATextQueuedWhileAnotherIsTypedFollowsItAndTheTicksThenStop)
{
    QSignalSpy finished(&m_typer, &SsoTyper::Finished);
    m_typer.TypeText(Base64("one\ttwo"));
    ASSERT_FALSE(m_typer.TypePendingText());
    m_typer.TypeText(Base64("three\r"));
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(*m_sent, U"one<9>twothree<13>");
    EXPECT_FALSE(m_typer.Typing());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(SsoTyperTest, AnEmptyOrUndecodableValueTypesNothing)
{
    m_typer.TypeText("");
    EXPECT_FALSE(m_typer.Typing());
    m_typer.TypeText("*not base64*");
    EXPECT_TRUE(m_typer.TypePendingText());
    EXPECT_EQ(*m_sent, U"");
}

} // namespace
