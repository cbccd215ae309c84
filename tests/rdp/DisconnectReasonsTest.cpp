/*
 * Checks that DisconnectReason::IsFinal accepts each code in the first list and rejects each in
 * the second (zero, negatives and near neighbours), streaming the code with any failure.
 */
#include "rdp/DisconnectReasons.h"

#include <gtest/gtest.h>

namespace {

TEST(DisconnectReasonsTest, OnlyTheFixedSetIsFinal)
{
    const int final[] = {1, 2, 3, 0x308, 0x804, 0x807, 0xA07, 0xB07, 0xC07, 0xD07, 0xE07, 0xF07, 0x1207};
    for (int reason : final)
        EXPECT_TRUE(DisconnectReason::IsFinal(reason)) << reason;
    const int retry[] = {0, -1, -2055, 4, 260, 264, 516, 0x904, 0x808, 0x906, 0x1007, 0x1107, 0x1307};
    for (int reason : retry)
        EXPECT_FALSE(DisconnectReason::IsFinal(reason)) << reason;
}

} // namespace
