// File entries on crafted records: name collection and choice, the name-map
// key, time status of a name, reparse targets inside their value, and the
// tree order.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ntfs/attr_file_name.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/file_entry.h"
#include "tests/ntfs/crafted_records.h"

using namespace crafted;

namespace {

// Overwrites the first eight bytes with the parent reference and gives all four times, at offsets
// 8, 16, 24 and 32, one nonzero value. A test that wants a null or future time then has to change
// just the field it is about.
std::vector<byte> named_file_name(const char* name, uint32 name_space, ulong64 parent) {
  std::vector<byte> v = file_name_bytes(name, 10, name_space);
  put_le64(&v[0], parent);
  for (uint32 t = 8; t <= 32; t += 8) put_le64(&v[t], 132670080000000000ull);
  return v;
}

// A record (entry 0x1f) with a DOS name followed by a Win32 name under
// parent 5 and a POSIX name under parent 9.
std::vector<byte> three_name_record() {
  std::vector<byte> r = file_record();
  put32(r, MFT_REC_SELF, 0x1f);
  // The parent packs entry 5 in the low 48 bits and sequence 3 in the top 16, so tests can tell
  // operations that keep the whole reference from those that strip the sequence.
  add_attribute(r, resident(ATTR_FILE_NAME, named_file_name("LONGNA~1.TXT", 2, 5 | 3ull << 48)));
  add_attribute(r, resident(ATTR_FILE_NAME, named_file_name("long name.txt", 1, 5 | 3ull << 48)));
  add_attribute(r, resident(ATTR_FILE_NAME, named_file_name("posix", 0, 9)));
  return r;
}

// Keys come out in the map's own iteration order, so comparing against a vector checks the order
// as well as the content.
std::vector<std::string> keys(const dir_entry_map& m) {
  std::vector<std::string> out;
  for (const auto& kv : m) out.push_back(kv.first);
  return out;
}

// A reparse value: tag, then the four name fields, then the path units.
std::vector<byte> reparse_value(uint32 tag, const std::u16string& sub, const std::u16string& print, uint32 flags) {
  const bool symlink = tag == REPARSE_TAG_SYMLINK;
  // The path units start after the fixed part: 20 bytes for a symlink, whose four extra bytes at
  // 16 hold the flags, and 16 for the other tags.
  const uint32 base = symlink ? 20 : 16;
  std::vector<byte> v(base + 2 * (sub.size() + print.size()), 0);
  put32(v, 0, tag);
  // The length field leaves out the 8-byte header, and the name offsets below count bytes from the
  // start of the path units. For a mount point with an 8-unit substitute and a 4-unit print name
  // the value is 16 + 24 = 40 bytes, the length 32, the print offset 16 and the print length 8.
  put16(v, 4, uint32(v.size() - 8));
  put16(v, 8, 0);
  put16(v, 10, uint32(2 * sub.size()));
  put16(v, 12, uint32(2 * sub.size()));
  put16(v, 14, uint32(2 * print.size()));
  if (symlink) put32(v, 16, flags);
  size_t o = base;
  // The index expression advances o but writes at its former value. No terminators are written, so
  // the print name begins right behind the substitute name.
  for (char16_t c : sub + print) put16(v, (o += 2) - 2, c);
  return v;
}

}  // namespace

TEST(FileEntryNames, LongNamesOnlyUnlessAllAndParentFilter) {
  const heap_copy rec(three_name_record());
  dir_entry_map m;
  ASSERT_TRUE(collect_record_file_names(m, rec.data(), false, name_folder(), true, rec.size()));
  EXPECT_EQ((std::vector<std::string>{"00000005_long name.txt_0000001f", "00000009_posix_0000001f"}), keys(m));
  ASSERT_TRUE(collect_record_file_names(m, rec.data(), true, name_folder(), true, rec.size()));
  EXPECT_EQ(3u, m.size());
  EXPECT_EQ(1, m.at("00000005_LONGNA~1.TXT_0000001f").m_is_dos);
  // The same map is passed again while it still holds three entries; one key afterwards shows that
  // each call replaces the earlier result. The filter is given as bare entry 9.
  ASSERT_TRUE(collect_record_file_names(m, rec.data(), false, name_folder::of_reference(9), true, rec.size()));
  EXPECT_EQ((std::vector<std::string>{"00000009_posix_0000001f"}), keys(m));
  // Names exist here but none lies under parent 7, which counts as finding nothing.
  EXPECT_FALSE(collect_record_file_names(m, rec.data(), false, name_folder::of_reference(7), true, rec.size()));

  const heap_copy none(file_record());
  EXPECT_FALSE(collect_record_file_names(m, none.data(), true, name_folder(), true, none.size()));
}

// The first-name operations over the long names: the first key's name, the
// 48-bit parents of all; the forms with a count set it to 0.
TEST(FileEntryNames, FirstAndAllLongNamesWithAndWithoutCount) {
  const heap_copy rec(three_name_record());
  std::wstring wide;
  std::string narrow;
  // Starts with a parent the record does not have, so a call that added to the set instead of
  // replacing it would fail the comparison below.
  std::set<ulong64> parents = {77};
  std::set<std::wstring> names;
  uint32 count = 99;
  ASSERT_TRUE(first_long_name(rec.data(), rec.size(), wide, parents));
  EXPECT_EQ(wide, L"long name.txt");
  EXPECT_EQ(parents, (std::set<ulong64>{5, 9}));
  // Cleared so that the next check cannot pass on the name left by the previous call.
  wide.clear();
  ASSERT_TRUE(first_long_name(rec.data(), rec.size(), wide, parents, count));
  EXPECT_EQ(wide, L"long name.txt");
  EXPECT_EQ(count, 0u);
  count = 99;
  ASSERT_TRUE(first_long_name_utf8(rec.data(), rec.size(), narrow, parents, count));
  EXPECT_EQ(narrow, "long name.txt");
  EXPECT_EQ(count, 0u);
  count = 99;
  ASSERT_TRUE(long_names(rec.data(), rec.size(), names, parents, count));
  EXPECT_EQ(names, (std::set<std::wstring>{L"long name.txt", L"posix"}));
  EXPECT_EQ(count, 0u);
  // A record without names: false, and the count still 0.
  const heap_copy none(file_record());
  count = 99;
  EXPECT_FALSE(first_long_name(none.data(), none.size(), wide, parents, count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(parents.empty());
}

TEST(FileEntryNames, PickRecordNamePrefersLongOverDosInAnyOrder) {
  const heap_copy rec(three_name_record());
  std::string name;
  std::set<ulong64> parents;
  const byte* chosen = nullptr;
  ASSERT_TRUE(pick_record_name(rec.data(), name, parents, chosen, rec.size()));
  EXPECT_EQ("posix", name);  // the last long name
  // Unlike the first-name operations, the parents here keep their sequence bits. The DOS and Win32
  // names share one reference, so three names give two members.
  EXPECT_EQ((std::set<ulong64>{5 | 3ull << 48, 9}), parents);
  ASSERT_NE(nullptr, chosen);

  // Here the DOS name comes last; taking simply the last name would yield ALONGO~1.TXT.
  std::vector<byte> r = file_record();
  add_attribute(r, resident(ATTR_FILE_NAME, named_file_name("a long one.txt", 1, 5)));
  add_attribute(r, resident(ATTR_FILE_NAME, named_file_name("ALONGO~1.TXT", 2, 5)));
  const heap_copy dos_last(r);
  ASSERT_TRUE(pick_record_name(dos_last.data(), name, parents, chosen, dos_last.size()));
  EXPECT_EQ("a long one.txt", name);
}

TEST(FileEntryNames, NameRunningPastItsValueIsRefused) {
  std::vector<byte> fn = named_file_name("abc", 1, 5);
  fn[FN_NAME_LENGTH] = 200;  // 400 bytes of name in a 72-byte value
  const heap_copy rec(tail_record(resident(ATTR_FILE_NAME, fn)));
  dir_entry_map m;
  EXPECT_FALSE(collect_record_file_names(m, rec.data(), true, name_folder(), true, rec.size()));
  std::string name;
  std::set<ulong64> parents;
  const byte* chosen = nullptr;
  EXPECT_FALSE(pick_record_name(rec.data(), name, parents, chosen, rec.size()));
}

TEST(FileEntryNames, KeysRoundTripWithWideParentsAndUnderscores) {
  EXPECT_EQ("00000005_boot.ini_0000001f", make_extract_name(0x1f, L"boot.ini", 5));
  // Numbers past 32 bits keep every digit; the sequence is left out.
  EXPECT_EQ("123456789ab_x_100000000", make_extract_name(0x100000000ull | 3ull << 48, L"x", 0x123456789abull));
  // The name is stored as UTF-8, so U+00E9 becomes the two bytes C3 A9. Both numbers fill exactly
  // eight digits, and sequence 9 is dropped from the parent.
  EXPECT_EQ("ffffffff_\xC3\xA9_fedcba98", make_extract_name(0xfedcba98, L"\u00E9", 0xffffffff | 9ull << 48));
  // The buffer starts out longer than the new key, so leftover characters or appending would show.
  std::string kept = "an earlier, longer key held in the buffer";
  assign_extract_name(kept, 7, L"n", 5);
  EXPECT_EQ(kept, "00000005_n_00000007");
  EXPECT_EQ("123456789ab_a_b_00000010", make_extract_name_narrow(0x10, "a_b", 0x123456789abull | 7ull << 48));
  struct {
    const char* key;
    ulong64 parent, owner;
  } cases[] = {
      {"00000005_boot.ini_0000001f", 5, 0x1f},
      {"123456789ab_a_b_00000010", 0x123456789abull, 0x10},
      {"0000005a_x_1000000000000", 0x5a, 0x1000000000000ull},
      {"0000005_x_00001", 0, 0},      // 15 characters
      {"00000005x000000001f", 0, 0},  // no separator
      {"0000000g_x_0000001f", 0, 0},  // not hexadecimal
  };
  for (const auto& c : cases) {
    // Both outputs start at 99, so the malformed keys pass only if the parser writes zeros itself.
    // In the key with a_b, the underscore inside the name must not be taken for the one before the
    // owner.
    ulong64 parent = 99, owner = 99;
    parse_name_key(parent, owner, c.key);
    EXPECT_EQ(c.parent, parent) << c.key;
    EXPECT_EQ(c.owner, owner) << c.key;
  }
}

TEST(FileEntryNames, TimeStatusAndNamespaces) {
  std::vector<byte> fn = named_file_name("a", 1, 5);
  const std::vector<byte> attr = resident(ATTR_FILE_NAME, fn);
  dir_entry e;
  e.fill(byte_span(fn.data(), fn.size()), byte_span(attr.data(), attr.size()), 40);
  filename_info info;
  // A limit of 0 turns the future check off: the times here are far above zero and still give no
  // warning.
  filename_info::fill(e, info, 0);
  EXPECT_EQ(0, info.m_time_warning);
  EXPECT_EQ(40u, info.m_owner);

  put_le64(&e.m_file_name[FN_ACCESS_TIME], 0);
  filename_info::fill(e, info, 0);
  EXPECT_EQ("fn:time null", info.m_status);
  // The access time has to be nonzero again before the future case, or the null status could still
  // be the one reported. The modify time is then a single tick above the limit passed in.
  put_le64(&e.m_file_name[FN_ACCESS_TIME], 1);
  put_le64(&e.m_file_name[FN_MODIFY_TIME], 132670080000000001ull);
  filename_info::fill(e, info, 132670080000000000ull);
  EXPECT_EQ("fn:time future", info.m_status);

  // Only the given byte decides: 7 and 0 count as long, while 2 and 4 do not.
  e.m_file_name[FN_NAMESPACE] = 7;
  EXPECT_TRUE(is_long_name(e.m_file_name));
  e.m_file_name[FN_NAMESPACE] = 5;
  filename_info::fill(e, info, 0);
  // Had the fixed part been copied, this byte would be 5, the low byte of the parent reference.
  EXPECT_EQ(0, info.m_file_name[0]);  // fixed part not copied
  EXPECT_EQ(L"a", info.m_wname);
  EXPECT_FALSE(is_long_name(2));
  EXPECT_FALSE(is_long_name(4));
  EXPECT_TRUE(is_long_name(0));
}

TEST(FileEntryReparse, TargetsFromBothLayoutsAndRefusalsInsideTheValue) {
  memory_volume volume;
  struct {
    std::vector<byte> value;
    bool reparse;
    const char* target;
  } cases[] = {
      {reparse_value(REPARSE_TAG_SYMLINK, u"..\\a.txt", u"..\\a.txt", 1), true, "..\\a.txt"},
      {reparse_value(REPARSE_TAG_MOUNT_POINT, u"\\??\\C:\\x", u"C:\\x", 0), true, "C:\\x"},
      {reparse_value(REPARSE_TAG_MOUNT_POINT, u"", u"C:\\x", 0), false, ""},
  };
  for (auto& c : cases) {
    const heap_copy rec(tail_record(resident(ATTR_REPARSE_POINT, c.value)));
    file_entry_info info;
    // A refusal may show either as a failed fill or as a cleared reparse flag; the third case,
    // with an empty substitute name, is refused although its print name is usable.
    EXPECT_EQ(c.reparse, fill_file_entry_from_record(volume, rec.data(), rec.size(), 3, info, name_folder()) &&
                             info.m_is_reparse != 0);
    EXPECT_EQ(c.target, info.m_link_target);
  }
  // A print name said to lie past the value's end, and a substitute name of
  // zero units only up to the end: no reparse point, nothing read past it.
  std::vector<byte> far = reparse_value(REPARSE_TAG_MOUNT_POINT, u"\\??\\C:\\x", u"C:\\x", 0);
  // Puts the print name 32752 bytes into the path units of a 40-byte value.
  put16(far, 12, 0x7ff0);
  std::vector<byte> zeros = reparse_value(REPARSE_TAG_MOUNT_POINT, u"\\??\\C:\\x", u"C:\\x", 0);
  // The name lengths before offset 16 stay as they were, so the substitute name still claims 16
  // bytes, all of them zero.
  std::fill(zeros.begin() + 16, zeros.end(), 0);
  for (const auto& v : {far, zeros}) {
    std::vector<byte> attr = resident(ATTR_REPARSE_POINT, v);
    // Cuts whatever follows the value, which starts 24 bytes into the attribute. The attribute's
    // own length at offset 4 must then be rewritten to match.
    attr.resize(24 + v.size());  // the value ends the attribute and the record
    put32(attr, 4, uint32(attr.size()));
    const heap_copy rec(tail_record(attr));
    file_entry_info info;
    EXPECT_FALSE(read_reparse_target(rec.data(), rec.size(), info));
    EXPECT_EQ(0, info.m_is_reparse);
  }
}

TEST(FileEntryOrder, MetaFilesThenFoldersThenFilesUnnamedLast) {
  auto item = [](ulong64 entry, const wchar_t* name, bool dir) {
    file_entry_info e;
    e.m_entry = entry;
    e.m_first_name = name;
    e.m_is_dir = dir;
    return e;
  };
  std::vector<file_entry_info> items = {item(40, L"a.txt", false), item(3, L"$Volume", false),
                                        item(41, L"Windows", true), item(0, L"$MFT", false), item(42, L"alpha", true)};
  std::vector<const file_entry_info*> order;
  // Sorting moves pointers only, so items[0] and items[4] below are still a.txt and alpha.
  for (const auto& i : items) order.push_back(&i);
  // The function answers whether its first argument comes after its second, so the arguments are
  // swapped to get the less-than that std::sort expects.
  std::sort(order.begin(), order.end(),
            [](const file_entry_info* a, const file_entry_info* b) { return listing_entry_after(b, a); });
  std::vector<std::wstring> names;
  for (const auto* p : order) names.push_back(p->m_first_name);
  // alpha before Windows shows that case is ignored; by plain code units the capital W would come
  // first.
  EXPECT_EQ((std::vector<std::wstring>{L"$MFT", L"$Volume", L"alpha", L"Windows", L"a.txt"}), names);

  const file_entry_info blank = item(7, L"", false), blank2 = item(8, L"", true);
  const file_entry_info same = item(50, L"ALPHA", true);
  // Two unnamed entries tie even though one is a folder and their numbers differ.
  EXPECT_FALSE(listing_entry_after(&blank, &blank2));
  EXPECT_FALSE(listing_entry_after(&blank, &blank));
  EXPECT_FALSE(listing_entry_after(nullptr, nullptr));
  EXPECT_TRUE(listing_entry_after(&blank, &items[0]));
  EXPECT_FALSE(listing_entry_after(&items[0], &blank));
  EXPECT_TRUE(listing_entry_after(&same, &items[4]));  // equal keys: by entry number
  EXPECT_FALSE(listing_entry_after(&items[4], &same));
  for (const auto& i : items) EXPECT_FALSE(listing_entry_after(&i, &i));

  // Many unnamed items among named ones: std::sort needs a strict weak order.
  std::vector<file_entry_info> many;
  // Two of every three entries are unnamed, giving 200 blanks among 100 named ones, which
  // alternate between $a and b. Every fifth entry is a folder, so the kinds mix.
  for (ulong64 n = 0; n < 300; ++n) many.push_back(item(n, n % 3 ? L"" : (n % 2 ? L"b" : L"$a"), n % 5 == 0));
  std::vector<const file_entry_info*> ptrs;
  for (const auto& i : many) ptrs.push_back(&i);
  // A null pointer has to fit into the same order, since the sort may compare it with any other
  // element.
  ptrs.push_back(nullptr);
  std::sort(ptrs.begin(), ptrs.end(),
            [](const file_entry_info* a, const file_entry_info* b) { return listing_entry_after(b, a); });
  // In a sorted sequence no element may come after its right neighbour; ties are allowed.
  for (size_t i = 1; i < ptrs.size(); ++i) EXPECT_FALSE(listing_entry_after(ptrs[i - 1], ptrs[i])) << i;
  EXPECT_TRUE(ptrs.back() == nullptr || ptrs.back()->m_first_name.empty());
}

TEST(FileEntryDump, SectorThroughTheHexWriter) {
  std::vector<byte> sector(600, 0x41);
  std::ostringstream out;
  dump_sector(byte_span(sector.data(), sector.size()), out);
  const std::string text = out.str();
  // Of the 600 bytes given only 512 are written, 16 to a line, which makes 32 lines; a further
  // line would begin at offset 0x200.
  EXPECT_EQ(32u, size_t(std::count(text.begin(), text.end(), '\n')));
  EXPECT_EQ(std::string::npos, text.find("0200"));  // nothing past the sector
  std::ostringstream none;
  dump_sector(byte_span(), none);
  EXPECT_TRUE(none.str().empty());
}
