// Signature tests, filter entries with their plug-ins, and target items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "fileio/text_conversions.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/test_support.h"
#include "tests/support/upcase_tables.h"
#include "util/le_bytes.h"
#include "walk/filter_entry.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"
#include "walk/target_item.h"

namespace {

// An exact-size heap copy of the bytes, so an overrun is seen by ASan.
std::unique_ptr<byte[]> exact(const std::vector<byte>& bytes) {
  // Sized to the vector's length and not its capacity, so the heap block ends right after the last
  // byte. The caller owns the block and must pass the length separately, since the pointer does
  // not carry it.
  std::unique_ptr<byte[]> p(new byte[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), p.get());
  return p;
}

// Builds a zeroed buffer that starts with the MZ mark. The PE part is written only where it fits,
// so a row may give a PE offset outside the buffer and still get a well-formed input. size must be
// at least 2, because the first two bytes are written unchecked.
std::vector<byte> mz_header(size_t size, uint32 lfanew, uint32 optional_magic) {
  std::vector<byte> b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The offset field takes bytes 60 to 63, so a 63-byte header goes without it.
  if (size >= 64) put_le32(&b[60], lfanew);
  // The sum is made in 64 bits. For lfanew 0xFFFFFFF8, adding 28 in 32 bits would wrap to 20, pass
  // the size test and write far outside the buffer.
  if (lfanew >= 64 && ulong64(lfanew) + 28 <= size) {
    b[lfanew] = 'P';
    b[lfanew + 1] = 'E';
    // The optional header follows the 4 signature bytes and the 20-byte file header, hence 24. Its
    // magic is 0x10B for PE32 and 0x20B for PE32+.
    put_le16(&b[lfanew + 24], optional_magic);
  }
  return b;
}

// start must not be longer than size, or the copy would run past the end of b.
std::vector<byte> with_start(size_t size, const std::vector<byte>& start) {
  std::vector<byte> b(size, 0);
  std::copy(start.begin(), start.end(), b.begin());
  return b;
}

// Rows come in pairs around a limit: the same bytes pass at 16 and fail at 15, pass at 64 and fail
// at 63. For PE the limit is 248 bytes from lfanew: with lfanew 64 a buffer of 312 passes and one
// of 311 fails. The two lfanew values near 2^32 check that the bounds test does not wrap round.
TEST(Signatures, Table) {
  // Exactly 16 bytes long, so the "lnk 15" row can be made by dropping the last one.
  const std::vector<byte> lnk = {0x4C, 0, 0, 0, 1, 0x14, 2, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0};
  struct row {
    const char* what;
    std::vector<byte> bytes;
    // Goes to filter_entry as its id and so picks the signature to test; the same PE32+ header
    // passes for 33 and for 34.
    int32 id;
    bool expected;
  } rows[] = {
      {"regf 16", with_start(16, {'r', 'e', 'g', 'f'}), 35, true},
      {"regf 15", with_start(15, {'r', 'e', 'g', 'f'}), 35, false},
      {"evt record 16", with_start(16, {0x30, 0, 0, 0, 'L', 'f', 'L', 'e'}), 36, true},
      {"evt file 16", with_start(16, {'E', 'l', 'f', 'F', 'i', 'l', 'e'}), 36, true},
      {"evt 15", with_start(15, {'E', 'l', 'f', 'F', 'i', 'l', 'e'}), 36, false},
      {"lnk 16", lnk, 38, true},
      {"lnk 15", std::vector<byte>(lnk.begin(), lnk.begin() + 15), 38, false},
      {"sqlite 16", with_start(16, {'S', 'Q', 'L', 'i', 't', 'e'}), 37, true},
      {"sqlite 15", with_start(15, {'S', 'Q', 'L', 'i', 't', 'e'}), 37, false},
      {"mz 64", mz_header(64, 0, 0), 30, true},
      {"mz 63", mz_header(63, 0, 0), 30, false},
      {"pe32", mz_header(64 + 248, 64, 0x10B), 32, true},
      {"pe32 as pe64", mz_header(64 + 248, 64, 0x10B), 33, false},
      {"pe64", mz_header(64 + 248, 64, 0x20B), 33, true},
      {"pe any", mz_header(64 + 248, 64, 0x20B), 34, true},
      {"pe one byte short", mz_header(64 + 247, 64, 0x10B), 34, false},
      {"pe lfanew near 2^32", mz_header(64 + 248, 0xFFFFFFF8u, 0x10B), 34, false},
      {"pe lfanew 2^32-1", mz_header(64 + 248, 0xFFFFFFFFu, 0x10B), 32, false},
      {"mz16 needs relocations", mz_header(64, 0, 0), 31, false},
      {"pattern never from the option words alone", mz_header(64, 0, 0), 39, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto p = exact(r.bytes);
    filter_entry e(match_signature, r.id);
    // The result is compared with zero first, so the test does not depend on which nonzero value
    // means a match.
    EXPECT_EQ(r.expected, match_signature(&e, p.get(), int32(r.bytes.size())) != 0);
  }
  filter_entry e(match_signature, 34);
  // The length claims 100 bytes while the pointer is null: the answer has to be 0, without a read.
  EXPECT_EQ(0, match_signature(&e, nullptr, 100));
}

// A header counts as 16-bit when it has relocations and its table offset is nonzero and below
// 0x40. With 3 relocations, 0x3E passes while 0x40 and 0 fail; with none, 0x3E fails too.
TEST(Signatures, SixteenBitMz) {
  struct row {
    uint32 relocations, table;
    bool is_16bit;
  } rows[] = {{3, 0x40, false}, {3, 0x3E, true}, {0, 0x3E, false}, {3, 0, false}};
  for (const row& r : rows) {
    std::vector<byte> b = mz_header(64, 0, 0);
    // In the MZ header, offset 6 holds the relocation count and offset 24 the offset of the
    // relocation table.
    put_le16(&b[6], r.relocations);
    put_le16(&b[24], r.table);
    const auto p = exact(b);
    // Starts as the opposite of the expected value, so the check below fails if sig_is_mz leaves
    // it unset.
    bool is_16bit = !r.is_16bit;
    // The plain MZ test accepts every row; the 16-bit answer comes back through the first
    // argument. sig_is_mz16 must agree with that answer.
    EXPECT_TRUE(sig_is_mz(is_16bit, p.get(), 64));
    EXPECT_EQ(r.is_16bit, is_16bit);
    EXPECT_EQ(r.is_16bit, sig_is_mz16(p.get(), 64));
  }
}

// In the first buffer the pattern ends on the last byte, so the search must reach the last
// possible start, offset 2. In the second only the pattern's first byte is there, at the end, and
// comparing the next one would read outside the block.
TEST(Signatures, PatternEntryFindsItsBytes) {
  filter_entry e(match_signature, FILTER_ID_PATTERN);
  e.m_pattern = {0xDE, 0xAD};
  const std::vector<byte> hit = {1, 2, 0xDE, 0xAD}, tail = {1, 2, 3, 0xDE};
  // The temporary block lives until the whole expression is evaluated, so the raw pointer stays
  // valid during the call.
  EXPECT_TRUE(match_signature(&e, exact(hit).get(), 4));
  EXPECT_FALSE(match_signature(&e, exact(tail).get(), 4));
}

// ---- filter entries over an entry ---------------------------------------------

mft_entry_info named(const std::wstring& name) {
  // The name becomes the map key as it is, so callers pass it in lower case already.
  mft_entry_info info;
  info.m_names_lower[name] = "";
  return info;
}

TEST(FilterEntries, Logic) {
  mft_entries_ctx ctx;
  mft_entry_info info = named(L"report.txt");
  EXPECT_TRUE(filter_entries_match(info, ctx));  // no entries, OR
  ctx.m_and_logic = true;
  EXPECT_TRUE(filter_entries_match(info, ctx));  // no entries, AND

  filter_entry miss(match_partial_name, FILTER_ID_PARTIAL_NAME), hit(match_extension, FILTER_ID_EXTENSION);
  // The partial-name entry takes its text from m_match_text, the extension entry from
  // m_match_label. Against report.txt, zzz misses and txt hits.
  miss.m_match_text = L"zzz";
  hit.m_match_label = L"txt";
  ctx.m_filter_entries = {hit, miss, filter_entry(match_signature, FILTER_ID_SIG_MZ)};
  // load() runs on the vector's own copies, not on hit and miss. Each later assignment replaces
  // the entries, so they are loaded again each time.
  for (filter_entry& e : ctx.m_filter_entries) e.load();
  // OR: the extension hit answers before any content entry.
  ctx.m_and_logic = false;
  EXPECT_TRUE(filter_entries_match(info, ctx));
  // AND: the miss ends the first stage; a content entry after it is never
  // seen (false), one before it is, and takes no entry without a data
  // stream to check (false), on a volume or not.
  ctx.m_and_logic = true;
  EXPECT_FALSE(filter_entries_match(info, ctx));
  ctx.m_filter_entries = {filter_entry(match_signature, FILTER_ID_SIG_MZ), hit, miss};
  for (filter_entry& e : ctx.m_filter_entries) e.load();
  // Set to true beforehand, so the check below shows that the call itself clears it.
  bool unchecked = true;
  EXPECT_FALSE(filter_entries_match(info, ctx, &unchecked));
  EXPECT_FALSE(unchecked);
  // No content entry this time: under AND the miss alone decides, even though the entry after it
  // would match.
  ctx.m_filter_entries = {miss, hit};
  for (filter_entry& e : ctx.m_filter_entries) e.load();
  EXPECT_FALSE(filter_entries_match(info, ctx));
}

TEST(FilterEntries, NamesAndExtensions) {
  mft_entries_ctx ctx;
  mft_entry_info info;
  filename_info a, b;
  a.m_wname = L"a.doc";
  b.m_wname = L"a.txt";
  info.m_file_names["1"] = a;
  info.m_file_names["2"] = b;
  ctx.m_name_targets.set_extensions({L"txt"});
  // The targets are set first, then compiled, then matched. Each later change to them is followed
  // by another compile before the next check.
  ctx.compile_name_targets();
  EXPECT_TRUE(entry_passes_name_size_filters(info, ctx));  // any name counts, as for names and wildcards
  // The filter also records which extension matched: a.doc fails, b.txt passes, and txt is left in
  // the mark.
  EXPECT_EQ(info.m_match_ext.second, L"txt");
  ctx.m_name_targets.set_extensions({L"pdf"});
  ctx.compile_name_targets();
  // Clears the mark of the first match, so the pdf check does not start with txt in it.
  info.m_match_ext = {};
  EXPECT_FALSE(entry_passes_name_size_filters(info, ctx));

  mft_entry_info report;
  filename_info r;
  r.m_wname = L"Report";
  report.m_file_names["1"] = r;
  struct row {
    target_item target;
    bool expected;
  } rows[] = {{target_item(L"report", false, false, TARGET_FULL_NAME), true},
              {target_item(L"port", true, true, TARGET_PARTIAL_NAME), true},
              {target_item(L"port", false, false, TARGET_FULL_NAME), false}};
  // The item's kind decides which list its name joins. Against Report, port is found as a part of
  // the name but not as a full name, and report matches in full despite its capital.
  for (const row& t : rows) {
    mft_entries_ctx c;
    target_names names;
    (t.target.m_kind == TARGET_PARTIAL_NAME ? names.partial : names.full).push_back(t.target.m_name);
    c.m_name_targets.set_names(std::move(names));
    c.compile_name_targets();
    // The entry is shared by the rows, so the mark of the row before has to go.
    report.m_match_name = {};
    EXPECT_EQ(t.expected, entry_passes_name_size_filters(report, c)) << wide_to_utf8(t.target.m_name);
  }
}

// The engine keys a target as it keys an entry's names, by the volume's
// fold alone: with a $UpCase that keeps the Kelvin sign apart from k, a full
// name, a part of names and an extension of it take its own name and not
// k's, and the mark names the target as given, in every locale.
TEST(FilterEntries, OneNameKeyInEveryLocale) {
  const std::vector<byte> table = nesk_test::ascii_upcase_table();
  // U+212A has the plain letter k as its Unicode lower case, so a fold that follows the C
  // library's locale could merge the two names.
  const std::wstring kelvin(1, wchar_t(0x212A));
  mft_entry_info with_kelvin, with_k;
  filename_info a, b;
  a.m_wname = kelvin + L".txt";
  b.m_wname = L"k.txt";
  with_kelvin.m_file_names["1"] = a;
  with_k.m_file_names["1"] = b;
  const struct {
    int kind;  // 0 full name, 1 part of names, 2 extension
    std::wstring target;
    bool kelvin_taken, k_taken;
  } cases[] = {
      {0, kelvin + L".TXT", true, false},
      {0, L"K.txt", false, true},
      {1, kelvin, true, false},
      {1, L"k.", false, true},
      {2, L"TXT", true, true},
  };
  for (const char* locale : nesk_test::k_test_locales) {
    // Declared inside the loop body, so it stays in scope for all the cases run under this locale.
    // A locale that cannot be set stops the test instead of passing unnoticed.
    const nesk_test::ctype_locale set(locale);
    ASSERT_NE(set.m_set, nullptr) << locale;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(c.kind) + " " + wide_to_utf8(c.target));
      mft_entries_ctx ctx;
      // The volume's table is in place before the targets are compiled further down, so that
      // targets and entry names are folded by the same table.
      ASSERT_TRUE(ctx.m_name_fold.use_volume_table(byte_span(table)));
      target_names names;
      if (c.kind == 0) names.full.push_back(c.target);
      if (c.kind == 1) names.partial.push_back(c.target);
      ctx.m_name_targets.set_names(std::move(names));
      if (c.kind == 2) ctx.m_name_targets.set_extensions({c.target});
      ctx.compile_name_targets();
      // Both entries are reused by every case and locale, so their marks are emptied before each
      // check.
      with_kelvin.m_match_name = with_k.m_match_name = {};
      with_kelvin.m_match_ext = with_k.m_match_ext = {};
      EXPECT_EQ(entry_passes_name_size_filters(with_kelvin, ctx), c.kelvin_taken);
      EXPECT_EQ(entry_passes_name_size_filters(with_k, ctx), c.k_taken);
    }
  }
}

// ---- plug-ins ------------------------------------------------------------------------

TEST(FilterPlugin, LoadedOnlyFromASafeAbsolutePath) {
  const std::string plugin = NESK_FILTER_PLUGIN;
  const std::vector<byte> yes = {'Y'}, no = {'N'};
  {
    // The good load comes first: it shows that this path, symbol and id work together, so each
    // refusal further down comes from the one thing its row changes.
    filter_entry e(plugin, "filter_first_byte", 1);
    ASSERT_TRUE(e.load());
    EXPECT_NE(nullptr, e.m_library_handle);
    EXPECT_TRUE(e.invoke(exact(yes).get(), 1));
    EXPECT_FALSE(e.invoke(exact(no).get(), 1));  // 0x100: only the low byte counts
    e.unload();
    EXPECT_EQ(nullptr, e.m_library_handle);
    // After unload the entry refuses even the byte it took before, instead of calling into a
    // closed library.
    EXPECT_FALSE(e.invoke(exact(yes).get(), 1));
  }
  const std::string dir = nesk_test::make_temp_dir("plugin");
  const std::string writable = dir + "/open.so";
  // A copy of the working plug-in, so a refusal cannot come from its contents. The next line makes
  // it writable by everyone.
  std::filesystem::copy_file(plugin, writable);
  ::chmod(writable.c_str(), 0666);
  // Names the same file from the current directory, so only the form of the path differs.
  const std::string relative = std::filesystem::relative(plugin).string();
  struct row {
    std::string path, symbol;
    int32 id;
  } rows[] = {{relative, "filter_first_byte", 1},
              {writable, "filter_first_byte", 1},
              {plugin, "no_such_symbol", 1},
              {plugin, "filter_first_byte", 201},
              {dir + "/missing.so", "filter_first_byte", 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.path + " " + r.symbol);
    filter_entry e(r.path, r.symbol, r.id);
    // A failed load must leave the entry unusable: invoke answers false even for Y, which the
    // loaded plug-in accepts.
    EXPECT_FALSE(e.load());
    EXPECT_FALSE(e.invoke(exact(yes).get(), 1));
  }
  // The loop uses EXPECT and not ASSERT, so a failing row does not return early and skip this
  // removal.
  std::filesystem::remove_all(dir);
}

// ---- target items ---------------------------------------------------------------------

TEST(TargetItems, Describe) {
  struct row {
    target_item item;
    bool ok;
    std::string path, name, type;
  } rows[] = {
      {target_item(L"txt", TARGET_EXTENSION), true, "*", "*.txt", "Any file with extension"},
      {target_item(L"port", TARGET_PARTIAL_NAME), true, "*", "*port*", "Partial filename"},
      {target_item(L"C:\\dir\\file.txt", TARGET_PATH), true, "C:\\dir", "file.txt", "Specific path/filename"},
      {target_item(L"dir\\file.txt", TARGET_PATH), true, ".\\dir", "file.txt", "Specific path/filename"},
      {target_item(1234, L"1234:ads", TARGET_INODE), true, "path related to inode", "inode(1234:ads)",
       "Specific file (1234:ads)"},
      {target_item(7, L"", TARGET_DIRECTORY_INODE), true, "path related to inode", "inode(7)", "Any file in directory"},
      {target_item(5, L"5:$I30", TARGET_DIRECTORY_INODE), true, "path related to inode", "inode(5:$i30)", "5:$I30"},
      {target_item(5, L"C:\\dir", TARGET_DIRECTORY_INODE), true, "path related to inode", "inode(5)",
       "Any file in directory (C:\\dir)"},
      {target_item(L"mz", TARGET_SIGNATURE), true, "*", "All executable/library files",
       "Any file with this signature [exe/lib]"},
      {target_item(L"pdf", TARGET_SIGNATURE), false, "*", "", "Any file with this signature"},
      {target_item(L"a.txt", TARGET_FULL_NAME | TARGET_FROM_TREE), true, "*", "a.txt", "Specific filename"},
  };
  for (row& r : rows) {
    SCOPED_TRACE(r.name);
    // describe() fills the three texts, so it has to run before they are read. For the unknown
    // signature pdf it returns false with an empty name, yet the path and type texts are still
    // set.
    EXPECT_EQ(r.ok, r.item.describe());
    EXPECT_EQ(r.path, r.item.m_path_text);
    EXPECT_EQ(r.name, r.item.m_name_text);
    EXPECT_EQ(r.type, r.item.m_match_text);
  }
  // The label is a path and does not begin with the inode number, so the item stands for a whole
  // path, even with a stream name at its end.
  const target_item whole(5, L"C:\\dir\\file.txt:ads", TARGET_INODE);
  EXPECT_TRUE(whole.m_whole_path);
  EXPECT_FALSE(whole.m_inode_stream);
  // Here the label begins with the item's own number, so the rest is a stream name. It is kept in
  // lower case: ADS becomes ads.
  const target_item stream(1234, L"1234:ADS", TARGET_INODE);
  EXPECT_FALSE(stream.m_whole_path);
  EXPECT_TRUE(stream.m_inode_stream);
  EXPECT_EQ(std::set<std::wstring>{L"ads"}, stream.m_names);

  std::map<std::wstring, target_item> items = {{L"a", target_item(L"a", TARGET_EXTENSION | TARGET_FROM_TREE)},
                                               {L"b", target_item(L"b", TARGET_EXTENSION)}};
  // With true, the items carrying TARGET_FROM_TREE go: a is removed, and b, of the same kind but
  // without the flag, stays.
  erase_target_items_by_flag(items, true);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(1u, items.count(L"b"));
}

}  // namespace
