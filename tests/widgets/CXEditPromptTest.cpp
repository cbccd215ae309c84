/*
 * Tests a line edit that shows a prompt while it is empty. Each test starts with the prompt
 * already showing, then types, clicks or sets text, and checks whether the edit still prompts,
 * what text() and WindowText() return, and the text colour. While prompting, text() returns the
 * prompt but WindowText() is empty, so the real value is read through WindowText().
 */
#include "widgets/CXEditPrompt.h"
#include "fixtures/QtTestApplication.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CXEditPromptTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureQtApplication<QApplication>(); }

    // Every test starts with this prompt set, so the edit begins in the prompting state.
    void SetUp() override { m_edit.SetPromptText(QStringLiteral("< 请输入访问地址 >")); }

    CXEditPrompt m_edit;
};

TEST_F(CXEditPromptTest, ThePromptReadsAsEmptyAndIsGrey)
{
    EXPECT_TRUE(m_edit.IsPrompting());
    EXPECT_EQ(m_edit.text(), QStringLiteral("< 请输入访问地址 >"));
    EXPECT_TRUE(m_edit.WindowText().isEmpty());
    EXPECT_EQ(m_edit.palette().color(QPalette::Text), CXEditPrompt::PromptColour());
}

TEST_F(CXEditPromptTest, TheFirstKeyPressReplacesThePrompt)
{
    QTest::keyClick(&m_edit, Qt::Key_A);
    EXPECT_FALSE(m_edit.IsPrompting());
    EXPECT_EQ(m_edit.WindowText(), QStringLiteral("a"));
    EXPECT_NE(m_edit.palette().color(QPalette::Text), CXEditPrompt::PromptColour());
}

TEST_F(CXEditPromptTest, AClickEndsThePromptToo)
{
    QTest::mouseClick(&m_edit, Qt::LeftButton);
    EXPECT_FALSE(m_edit.IsPrompting());
    EXPECT_TRUE(m_edit.text().isEmpty());
}

struct SetTextCase
{
    const char* text;
    bool prompting;
    const char* windowText;
};

// Makes gtest name a failing case by its input text rather than by the struct's raw bytes.
void PrintTo(const SetTextCase& c, std::ostream* os)
{
    *os << c.text;
}

class CXEditPromptSetTextTest : public CXEditPromptTest, public testing::WithParamInterface<SetTextCase>
{
};

TEST_P(CXEditPromptSetTextTest, KeepsOrEndsPrompting)
{
    m_edit.SetWindowText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(m_edit.IsPrompting(), GetParam().prompting);
    EXPECT_EQ(m_edit.WindowText(), QString::fromUtf8(GetParam().windowText));
}

// Empty text, or text equal to the prompt, keeps the edit prompting with an empty WindowText();
// any other text ends prompting and is returned as it was set.
INSTANTIATE_TEST_SUITE_P(Cases, CXEditPromptSetTextTest,
                         testing::Values(SetTextCase{"", true, ""},
                                         SetTextCase{"< 请输入访问地址 >", true, ""},
                                         SetTextCase{"portal.example", false, "portal.example"}));

TEST_F(CXEditPromptTest, AnEmptyPromptEndsPrompting)
{
    // With no prompt text there is nothing to show, so the edit stops prompting.
    m_edit.SetPromptText(QString());
    EXPECT_FALSE(m_edit.IsPrompting());
}

} // namespace
