// The names an entry is known under, as the "multinames" notes count them:
// by folder and name, a DOS name adding none, the names a folder target
// keeps out of the rows included, names compared as the walk compares them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/attr_file_name.h"
#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "util/name_case.h"
#include "walk/name_count.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/upcase_tables.h"

namespace {

struct name {
  ulong64 parent;  // reference: entry | sequence << 48
  std::wstring text;
  bool dos = false;
  bool left_out = false;
};

mft_entry_info entry_with(const std::vector<name>& names) {
  mft_entry_info e;
  int k = 0;
  for (const name& n : names) {
    filename_info fn;
    put_le64(fn.m_file_name + FN_PARENT, n.parent);
    fn.m_wname = n.text;
    fn.m_is_dos = n.dos ? 1 : 0;
    (n.left_out ? e.m_names_left_out : e.m_file_names)[std::to_string(k++)] = fn;
  }
  return e;
}

const ulong64 SEQ1 = 1ull << 48, SEQ2 = 2ull << 48;

TEST(NameCount, ByFolderAndName) {
  const struct {
    const char* what;
    std::vector<name> names;
    size_t count;
  } cases[] = {
      {"no name", {}, 0},
      {"one name", {{64 | SEQ1, L"a.txt"}}, 1},
      {"a DOS name beside its long name", {{64 | SEQ1, L"Long Name.txt"}, {64 | SEQ1, L"LONGNA~1.TXT", true}}, 1},
      {"a DOS name alone", {{64 | SEQ1, L"A~1.TXT", true}}, 0},
      {"one name in two folders", {{64 | SEQ1, L"m.txt"}, {65 | SEQ1, L"m.txt"}}, 2},
      {"one name in two folders, the case apart", {{64 | SEQ1, L"m.txt"}, {65 | SEQ1, L"M.TXT"}}, 2},
      {"two names in one folder", {{64 | SEQ1, L"n.txt"}, {64 | SEQ1, L"o.txt"}}, 2},
      {"one name twice in one folder, the case apart", {{64 | SEQ1, L"n.txt"}, {64 | SEQ1, L"N.TXT"}}, 1},
      // An older folder of that entry is another folder (the one rule of
      // which folder a name lies in).
      {"one entry by two sequence numbers: two folders", {{64 | SEQ1, L"n.txt"}, {64 | SEQ2, L"n.txt"}}, 2},
      {"three names in three folders, one kept out of the rows",
       {{64 | SEQ1, L"orig.txt"}, {65 | SEQ1, L"link2.TXT"}, {66 | SEQ1, L"link3.doc", false, true}},
       3},
      {"a name kept out repeating one in the rows", {{64 | SEQ1, L"a.txt"}, {64 | SEQ1, L"A.txt", false, true}}, 1},
  };
  const name_case_fold builtin;
  for (const auto& c : cases) EXPECT_EQ(c.count, entry_name_count(entry_with(c.names), builtin)) << c.what;
}

TEST(NameCount, NamesCompareAsTheWalkComparesThem) {
  // The Kelvin sign and "k" in one folder: one name under the built-in
  // folding, two under a volume table that keeps the sign apart, in every
  // locale.
  const mft_entry_info e = entry_with({{64 | SEQ1, L"k.txt"}, {64 | SEQ1, std::wstring(1, wchar_t(0x212A)) + L".txt"}});
  const std::vector<byte> table = nesk_test::ascii_upcase_table();
  name_case_fold volume;
  ASSERT_TRUE(volume.use_volume_table(byte_span(table)));
  for (const char* locale : nesk_test::k_test_locales) {
    const nesk_test::ctype_locale set(locale);
    ASSERT_NE(set.m_set, nullptr) << locale;
    EXPECT_EQ(1u, entry_name_count(e, name_case_fold())) << locale;
    EXPECT_EQ(2u, entry_name_count(e, volume)) << locale;
  }
}

}  // namespace
