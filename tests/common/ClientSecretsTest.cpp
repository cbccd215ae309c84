/*
 * Tests that ClientSecrets encodes fields as a name and a value, each followed by a NUL byte, that
 * decoding gives back the same fields, and that decoding refuses text that is not made of whole
 * pairs. It then tests platform::TakeInheritedContent, which reads content from the descriptor
 * whose number an environment variable holds. The fixture puts a pipe holding the content at
 * descriptor 3 and sets the variable. After a take, the descriptor is closed and the variable
 * removed, and TearDown unsets the variable in case a test stopped early.
 */
#include "common/ClientSecrets.h"
#include "platform/Descriptor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>

namespace {

using namespace std::string_literals;

TEST(ClientSecretsTest, FieldsComeBackAsTheyWentWhateverTheyHold)
{
    // The password holds a blank, a quote, a backslash, multibyte UTF-8 and a newline, and the
    // token is empty, so the round trip must carry all of these bytes unchanged.
    ClientSecrets::Fields fields{{"password", "p w\"\\\xe5\xaf\x86\n"}, {"token", ""}};
    EXPECT_EQ(ClientSecrets::Decode(ClientSecrets::Encode(fields)), fields);
    EXPECT_EQ(ClientSecrets::Encode({{"password", "pw"}}), "password\0pw\0"s);
}

TEST(ClientSecretsTest, TextThatIsNotWholePairsIsRefused)
{
    // Refused in turn: a missing final NUL, a value without its NUL, a name without a value, an
    // empty name, a name given twice, and an odd number of parts.
    for (const std::string& text : {"password"s, "password\0pw"s, "password\0"s, "\0pw\0"s,
                                    "password\0a\0password\0b\0"s, "a\0b\0c\0"s})
        EXPECT_FALSE(ClientSecrets::Decode(text)) << testing::PrintToString(text);
    // Empty text decodes to no fields; it is not refused.
    EXPECT_EQ(ClientSecrets::Decode(""), ClientSecrets::Fields{});
}

// What a started program finds on the descriptor its variable names.
class InheritedContentTest : public testing::Test
{
protected:
    void TearDown() override { unsetenv(kVariable); }

    // The content in a pipe as descriptor `at`, named by the variable.
    void Hand(const std::string& content, int at = 3)
    {
        platform::Descriptor pipe = platform::PipeHolding(content);
        ASSERT_TRUE(pipe.valid());
        // dup2 gives the pipe's read end the number `at` as a second descriptor, which stays open
        // on its own.
        ASSERT_EQ(dup2(pipe.get(), at), at);
        setenv(kVariable, std::to_string(at).c_str(), 1);
    }

    static constexpr const char* kVariable = "ORVANTA_TEST_SECRETS_FD";
};

TEST_F(InheritedContentTest, IsReadOnceAndTheDescriptorAndVariableGo)
{
    Hand("password\0pw\0"s);
    EXPECT_EQ(platform::TakeInheritedContent(kVariable, 100), "password\0pw\0"s);
    EXPECT_EQ(std::getenv(kVariable), nullptr);
    // F_GETFD fails with -1 only when descriptor 3 is no longer open.
    EXPECT_EQ(fcntl(3, F_GETFD), -1);
    EXPECT_EQ(platform::TakeInheritedContent(kVariable, 100), std::nullopt);
}

TEST_F(InheritedContentTest, MoreThanTheLimitOrNoDescriptorGivesNothing)
{
    // 101 bytes against a limit of 100 are refused, and the descriptor is still closed.
    Hand(std::string(101, 'x'));
    EXPECT_EQ(platform::TakeInheritedContent(kVariable, 100), std::nullopt);
    EXPECT_EQ(fcntl(3, F_GETFD), -1);
    // Empty, non-numeric, partly numeric, negative, the standard descriptors 0 to 2, too large for
    // a descriptor and not open (1000): none gives content, and each still removes the variable.
    for (const char* named : {"", "x", "3x", "-1", "0", "1", "2", "99999999999", "1000"}) {
        setenv(kVariable, named, 1);
        EXPECT_EQ(platform::TakeInheritedContent(kVariable, 100), std::nullopt) << named;
        EXPECT_EQ(std::getenv(kVariable), nullptr);
    }
}

} // namespace
