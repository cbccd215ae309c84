#include "common/SecretText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// The bytes a string's buffer holds up to its capacity; the buffer still belongs to the string.
std::string BufferOf(const std::string& text, size_t length)
{
    return std::string(text.data(), length);
}

TEST(SecretTextTest, WipingOverwritesTheWholeBufferNotOnlyTheText)
{
    for (std::string text : {std::string("short"), std::string(100, 'p')}) {
        text.resize(text.size() / 2); // a shorter text leaves the end of the longer one behind
        size_t capacity = text.capacity();
        WipeSecret(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(BufferOf(text, capacity), std::string(capacity, '\0'));
    }
}

TEST(SecretTextTest, ASecretMovesWholeAndLeavesNothingBehind)
{
    for (const char* password : {"pw", "a password longer than a string keeps inside itself"}) {
        std::string given = password;
        size_t givenCapacity = given.capacity();
        Secret first(std::move(given));
        EXPECT_EQ(first.text(), password);
        EXPECT_EQ(BufferOf(given, givenCapacity), std::string(givenCapacity, '\0')) << "the given text stayed";

        size_t firstCapacity = first.text().capacity();
        Secret second(std::move(first));
        EXPECT_EQ(second.text(), password);
        EXPECT_TRUE(first.empty());
        EXPECT_EQ(BufferOf(first.text(), firstCapacity), std::string(firstCapacity, '\0'));

        Secret third;
        third = std::move(second);
        EXPECT_EQ(third.text(), password);
        EXPECT_TRUE(second.empty());
    }
}

} // namespace
