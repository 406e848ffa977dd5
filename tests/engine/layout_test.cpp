// Level layout, strip plan and buffer sizes of the engine.
#include <gtest/gtest.h>

#include "engine/denoise.h"

namespace corvane {
namespace {

TEST(HighBit, IndexOfHighestSetBit) {
    EXPECT_EQ(HighBit(0), -1);
    EXPECT_EQ(HighBit(1), 0);
    EXPECT_EQ(HighBit(8), 3);
    EXPECT_EQ(HighBit(576), 9);
    EXPECT_EQ(HighBit(0x80000000u), 31);
}

}  // namespace
}  // namespace corvane
