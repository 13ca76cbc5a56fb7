/*
 * Checks that the string header compiles and ulong64 has eight bytes.
 */
#include <gtest/gtest.h>
#include "util/jx_string.h"
TEST(Smoke, Builds) { EXPECT_EQ(sizeof(ulong64), 8u); }
