/*
 * Checks that printf-style formatting returns the whole text, from empty to over a thousand
 * characters.
 */
#include "util/formatted_text.h"

#include <gtest/gtest.h>

#include <string>

// Short texts, and texts longer than the formatter's first buffer, whole.
TEST(FormattedText, ShortAndLongTextsAreWhole) {
  EXPECT_EQ(formatted_text("cluster num            0x%012llx", 0x1234ull), "cluster num            0x000000001234");
  EXPECT_EQ(formatted_text("%s", ""), "");
  const std::string long_text(1000, 'x');
  EXPECT_EQ(formatted_text("[%s] %d", long_text.c_str(), 7), "[" + long_text + "] 7");
  // With its terminator this text takes 160 bytes; the "!" added below makes it 161.
  const std::string edge(159, 'y');
  EXPECT_EQ(formatted_text("%s", edge.c_str()), edge);
  EXPECT_EQ(formatted_text("%s!", edge.c_str()), edge + "!");
}
