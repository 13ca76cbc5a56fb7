// A volume's $UpCase table folds names only when it is sound: its ASCII
// maps to the capitals, and no unit maps to '*', '?', '\' or '/', which
// patterns and paths read as marks of their own. Each table is a hand-made
// one of exactly 65536 units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/upcase_table.h"
#include "util/le_bytes.h"
#include "util/name_case.h"
#include "tests/support/upcase_tables.h"

namespace {

// ASCII letters to their capitals, every other unit to itself; then unit
// mapped to to.
std::vector<byte> table_mapping(uint32 unit, uint32 to) { return nesk_test::ascii_upcase_table({{unit, to}}); }

TEST(UpcaseTable, AUnitMappedToOrFromAMarkIsUnsound) {
  const std::string ascii = "a unit below 0x80 does not map to its ASCII capital";
  const struct {
    uint32 unit, to;
    std::string why;
  } cases[] = {
      {0x17F, '*', "unit 0x017f maps to '*'"},
      {0xE9, '?', "unit 0x00e9 maps to '?'"},
      {0xFF3C, '\\', "unit 0xff3c maps to '\\'"},
      {0x2215, '/', "unit 0x2215 maps to '/'"},
      {0xFFFF, '*', "unit 0xffff maps to '*'"},
      {'q', '?', ascii},
      {'*', 0x17F, ascii},
      {'?', 'Q', ascii},
      {'\\', '/', ascii},
      {'/', 0x2215, ascii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + " " + std::to_string(c.unit));
    const std::vector<byte> table = table_mapping(c.unit, c.to);
    name_case_fold fold;
    std::string why;
    EXPECT_FALSE(fold_by_upcase_table(byte_span(table), fold, why));
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(fold.from_volume());
    EXPECT_EQ(uint32(fold.fold(wchar_t(0x17F))), uint32('s'));
  }
}

// A sound table is taken; a fold that holds one keeps it when a later one is
// refused.
TEST(UpcaseTable, ASoundTableIsTaken) {
  name_case_fold fold;
  std::string why;
  ASSERT_TRUE(fold_by_upcase_table(byte_span(table_mapping(0xE9, 0xC9)), fold, why));
  EXPECT_EQ(why, "");
  EXPECT_TRUE(fold.from_volume());
  EXPECT_EQ(uint32(fold.fold(wchar_t(0x17F))), 0x17Fu);
  EXPECT_EQ(uint32(fold.fold(wchar_t(0xE9))), 0xC9u);
  EXPECT_FALSE(fold_by_upcase_table(byte_span(table_mapping(0x17F, '/')), fold, why));
  EXPECT_EQ(why, "unit 0x017f maps to '/'");
  EXPECT_TRUE(fold.from_volume());
  EXPECT_EQ(uint32(fold.fold(wchar_t(0x17F))), 0x17Fu);
}

}  // namespace
