#include <gtest/gtest.h>

#include "util/le_bytes.h"
#include "util/name_case.h"
#include "tests/support/upcase_tables.h"

namespace {

// A table as a volume holds it: ASCII capitals, and upper_of for the rest
// of the units that change.
TEST(NameCase, BuiltInSimpleFolding) {
  const struct {
    wchar_t from, to;
  } cases[] = {
      {L'A', L'a'},
      {L'z', L'z'},
      {0xDC, 0xFC},
      {0x178, 0xFF},
      {0x416, 0x436},
      {0x531, 0x561},
      {0x1F88, 0x1F80},
      {0x1E9E, 0xDF},
      {0x3A3, 0x3C3},
      {0x3C2, 0x3C3},
      {0x212A, L'k'},
      {0xFF21, 0xFF41},
      {0x4C1, 0x4C2},
      {0x4C2, 0x4C2},
      // Full foldings only (two characters): left as they are.
      {0xDF, 0xDF},
      {0x130, 0x130},
      {0x149, 0x149},
      // Beyond the plane, and surrogates, as they are.
      {wchar_t(0x10400), wchar_t(0x10400)},
      {wchar_t(0xD800), wchar_t(0xD800)},
      {wchar_t(-1), wchar_t(-1)},
  };
  const name_case_fold fold;
  EXPECT_FALSE(fold.from_volume());
  for (const auto& c : cases) {
    EXPECT_EQ(uint32(simple_case_fold(c.from)), uint32(c.to)) << std::hex << uint32(c.from);
    EXPECT_EQ(uint32(fold.fold(c.from)), uint32(c.to)) << std::hex << uint32(c.from);
  }
  EXPECT_EQ(fold.folded(L"\u00DCN\u00CF_\u0424\u0410\u0419\u041B.TXT"), L"\u00FCn\u00EF_\u0444\u0430\u0439\u043B.txt");
}

TEST(NameCase, VolumeTableDecides) {
  // This volume upper-cases e-acute but leaves u-umlaut alone.
  const std::vector<byte> table = nesk_test::ascii_upcase_table({{0xE9, 0xC9}});
  name_case_fold fold;
  ASSERT_TRUE(fold.use_volume_table(byte_span(table)));
  EXPECT_TRUE(fold.from_volume());
  EXPECT_EQ(fold.folded(L"\u00E9t\u00C9"), L"\u00C9T\u00C9");
  EXPECT_NE(fold.fold(0xFC), fold.fold(0xDC));
  EXPECT_EQ(uint32(fold.fold(wchar_t(0x1F600))), 0x1F600u);
  fold.use_builtin();
  EXPECT_FALSE(fold.from_volume());
  EXPECT_EQ(fold.fold(0xFC), fold.fold(0xDC));
}

// A short, long or damaged table is refused: the folding stays as it was.
TEST(NameCase, UnsoundTablesRefused) {
  const size_t whole = name_case_fold::UPCASE_TABLE_BYTES;
  std::vector<byte> damaged_letter = nesk_test::ascii_upcase_table({}, whole);
  put_le16(&damaged_letter[2 * 'q'], 'q');
  std::vector<byte> damaged_sign = nesk_test::ascii_upcase_table({}, whole);
  put_le16(&damaged_sign[2 * '*'], 'x');
  const std::vector<byte> zeros(whole);
  const std::vector<std::vector<byte>> refused = {
      nesk_test::ascii_upcase_table({}, whole - 2),
      nesk_test::ascii_upcase_table({}, whole - 1),
      nesk_test::ascii_upcase_table({}, whole + 2),
      std::vector<byte>(),
      damaged_letter,
      damaged_sign,
      zeros,
  };
  for (const std::vector<byte>& t : refused) {
    name_case_fold fold;
    EXPECT_FALSE(fold.use_volume_table(byte_span(t.data(), t.size()))) << t.size();
    EXPECT_FALSE(fold.from_volume());
    EXPECT_EQ(uint32(fold.fold(0xDC)), 0xFCu);
  }
  // A table already taken stays when a later one is refused.
  name_case_fold fold;
  ASSERT_TRUE(fold.use_volume_table(byte_span(nesk_test::ascii_upcase_table({{0xFC, 0xDC}}, whole))));
  EXPECT_FALSE(fold.use_volume_table(byte_span(zeros)));
  EXPECT_TRUE(fold.from_volume());
  EXPECT_EQ(uint32(fold.fold(0xFC)), 0xDCu);
}

// One comparison: two names are one when their folded characters are,
// under the folding asked; copies share the table and keep it when the
// original moves on.
TEST(NameCase, SameNameUnderTheFoldingAsked) {
  name_case_fold builtin, volume;
  ASSERT_TRUE(volume.use_volume_table(byte_span(nesk_test::ascii_upcase_table({{0xE9, 0xC9}}))));
  const struct {
    std::wstring a, b;
    bool builtin, volume;
  } cases[] = {
      {L"s.txt", L"S.TXT", true, true},
      {L"\u017F.txt", L"s.txt", true, false},  // the long s
      {L"\u212A", L"k", true, false},          // the Kelvin sign
      {L"\u00E9t\u00E9", L"\u00C9T\u00C9", true, true},
      {L"\u00FC", L"\u00DC", true, false},
      {std::wstring(1, wchar_t(0x1F600)), std::wstring(1, wchar_t(0xF600)), false, false},
      {std::wstring(L"a") + wchar_t(0xD800), std::wstring(L"A") + wchar_t(0xD800), true, true},
      {L"ab", L"abc", false, false},
      {L"", L"", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(builtin.same(c.a, c.b), c.builtin) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(builtin.same(c.b, c.a), c.builtin);
    EXPECT_EQ(volume.same(c.a, c.b), c.volume) << std::string(c.a.begin(), c.a.end());
  }
  name_case_fold copy = volume;
  volume.use_builtin();
  EXPECT_TRUE(copy.from_volume());
  EXPECT_FALSE(copy.same(L"\u212A", L"k"));
  EXPECT_TRUE(volume.same(L"\u212A", L"k"));
}

}  // namespace
