/*
 * Tests the single sign-on picker dialog. It must list the given names in their order, decoded
 * from the process's ANSI character set, and preselect the last one. Its login button must
 * minimise the dialog before accepting it, and the dialog then reports the chosen name. Each
 * PickerCase sets the character set, the raw names and the texts expected on screen.
 */
#include "sso/SsoDlg.h"
#include "common/TextCodec.h"
#include "fixtures/QtTestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct PickerCase
{
    const char* name;
    const char* charset;
    std::vector<std::string> names; // in the character set
    std::vector<std::u16string> shown;
};

void PrintTo(const PickerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SsoDlgTest : public testing::TestWithParam<PickerCase>
{
protected:
    void SetUp() override { EnsureQtApplication<QApplication>(); }
    // The character set is process-wide, so it is reset after each case; otherwise a GBK case
    // would leak into the next one.
    void TearDown() override { TextCodec::SetAnsiCharset(""); }
};

TEST_P(SsoDlgTest, ListsTheNamesInOrderWithTheLastChosenAndIsMinimisedBeforeItAccepts)
{
    TextCodec::SetAnsiCharset(GetParam().charset);
    SsoDlg picker(GetParam().names);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Orvanta沙盒单点登录"));
    auto* list = picker.findChild<QComboBox*>(QStringLiteral("names"));
    ASSERT_NE(list, nullptr);
    std::vector<std::u16string> shown;
    for (int i = 0; i < list->count(); ++i)
        shown.push_back(list->itemText(i).toStdU16String());
    EXPECT_EQ(shown, GetParam().shown);
    // The last entry is preselected. With no entries, both sides are -1.
    EXPECT_EQ(list->currentIndex(), list->count() - 1);

    bool minimisedWhenAccepted = false;
    // The flag is read inside the accepted signal, so it records whether the window was already
    // minimised at the moment of accepting.
    QObject::connect(&picker, &QDialog::accepted, [&] { minimisedWhenAccepted = picker.isMinimized(); });
    picker.show();
    auto* login = picker.findChild<QPushButton*>(QStringLiteral("login"));
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->text(), QStringLiteral("执 行 登 录"));
    login->click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_TRUE(minimisedWhenAccepted);
    EXPECT_EQ(picker.ChosenName(), shown.empty() ? u"" : shown.back());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SsoDlgTest,
    testing::Values(PickerCase{"no entries", "UTF-8", {}, {}},
                    PickerCase{"unsorted, in the given order",
                               "UTF-8",
                               {"zeta", "alpha", "mid"},
                               {u"zeta", u"alpha", u"mid"}},
                    PickerCase{"names in GBK", "GBK", {"\xd5\xc5\xc8\xfd", "OA"}, {u"张三", u"OA"}}));

} // namespace
