/*
 * Smoke test: a FILETIME one second past 1970 must be valid.
 */
#include <gtest/gtest.h>
#include "time/jx_time.h"
TEST(TimeSmoke, Builds) { EXPECT_TRUE(jx::time(ulong64(116444736010000000ULL), jx::tt_filetime).m_valid); }
