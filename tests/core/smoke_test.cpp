/*
 * Checks that CutAtNull drops everything from the first NUL on.
 */
#include <gtest/gtest.h>

#include "mParts.h"

// The explicit length 5 carries the NUL and "cd" into the input.
TEST(CutAtNull, StopsAtFirstNul) { EXPECT_EQ(CutAtNull(std::string("ab\0cd", 5)), "ab"); }
