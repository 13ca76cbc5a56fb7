// The walking context's record reads and the entry parser on records held
// in memory: exported $MFT geometry, fix-ups, refused and damaged records,
// attribute lists, and the analysis of single attributes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <map>
#include <sstream>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/security_descriptor.h"
#include "ntfs/volume_holder.h"
#include "tests/support/scoped_locale.h"
#include "tests/walk/entry_records.h"
#include "walk/mft_entry_info.h"

namespace {

using crafted::put16;
using crafted::put32;
using entry_records::memory_context;

// Records of 1024 bytes one after another.
byte_array mft_of(const std::vector<std::vector<byte>>& records) {
  byte_array out;
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TEST(WalkContext, DefaultsAndFilterSummaries) {
  mft_entries_ctx ctx;
  EXPECT_EQ(ctx.m_record_size, 1024u);
  EXPECT_EQ(ctx.m_sector_size, 512u);
  EXPECT_EQ(ctx.m_source_kind, 255u);
  EXPECT_EQ(ctx.m_drive_number, -1);
  EXPECT_TRUE(ctx.m_owns_ntfs && ctx.m_entry_rows_only && ctx.m_indx_valid_only && ctx.m_time_checks);
  EXPECT_EQ(ctx.m_scan_size, 4096u);
  EXPECT_FALSE(ctx.is_source_open());
  byte_array buf;
  bool baad = true;
  EXPECT_FALSE(ctx.read_record(buf, baad, 0));

  // Only the listed selections count as filters.
  ctx.m_filter_file.push_back(L"a");
  ctx.m_filter_dir_recurse.push_back(L"b");
  ctx.m_filter_start_time = 1;
  EXPECT_FALSE(ctx.update_has_filters());
  EXPECT_TRUE(ctx.has_time_range());
  ctx.m_filter_min_ads_size = 1;
  EXPECT_TRUE(ctx.update_has_filters());
  EXPECT_TRUE(ctx.m_has_filters);

  // A reset keeps the geometry.
  ctx.reset_geometry(4096, 4096);
  ctx.m_mft_range = 9;
  ctx.reset();
  EXPECT_EQ(ctx.m_record_size, 4096u);
  EXPECT_EQ(ctx.m_mft_range, 0u);
  EXPECT_TRUE(ctx.m_filter_file.empty());
}

TEST(WalkContext, AttachWithoutSourceLeavesNoSource) {
  memory_volume volume;  // geometry, no source
  mft_entries_ctx ctx(&volume, false);
  EXPECT_EQ(ctx.m_ntfs, nullptr);
  EXPECT_FALSE(ctx.m_source_attached);
  EXPECT_FALSE(ctx.is_source_open());
  ctx.attach_volume(nullptr, true);
  EXPECT_FALSE(ctx.is_source_open());
}

// The record size of an exported $MFT comes from its record 0 (512-byte
// strides); entry n lies at n times that size; an entry past the file fails.
TEST(WalkContext, ExportedRecordSizeFromFirstRecord) {
  for (uint32 size : {1024u, 4096u}) {
    SCOPED_TRACE(size);
    std::vector<byte> r0 = crafted::file_record(size, 72), r1 = crafted::file_record(size, 72);
    put16(r1, 0x10, 77);
    memory_context mc(mft_of({r0, r1}), false);
    byte_array buf;
    bool baad = true;
    ASSERT_TRUE(mc.m_ctx.read_record(buf, baad, 1));
    EXPECT_FALSE(baad);
    EXPECT_EQ(mc.m_ctx.m_record_size, size);
    EXPECT_EQ(buf.size(), size);
    EXPECT_EQ(le16_at(&buf[0x10]), 77u);
    // Every stride of the record got its saved bytes back.
    for (uint32 i = 1; i <= size / 512; ++i) EXPECT_EQ(le16_at(&buf[i * 512 - 2]), 0xA000 + i);
    EXPECT_FALSE(mc.m_ctx.read_record(buf, baad, 2));
  }
}

// What the reads make of records that are not plain FILE records.
TEST(WalkContext, RecordReadsOfDamagedAndOtherRecords) {
  struct read_case {
    const char* what;
    std::vector<byte> record;
    bool ok;
    bool baad;
  };
  std::vector<byte> baad = crafted::file_record();
  std::memcpy(baad.data(), "BAAD", 4);
  std::vector<byte> indx = crafted::file_record();
  std::memcpy(indx.data(), "INDX", 4);
  std::vector<byte> count1 = crafted::file_record();
  put16(count1, 6, 1);
  // An INDX array of 9 entries at 1010 runs past the 1024 bytes held.
  std::vector<byte> indx_past = indx;
  put16(indx_past, 4, 1010);
  put16(indx_past, 6, 9);
  std::vector<byte> other = crafted::file_record();
  std::memcpy(other.data(), "RCRD", 4);
  const std::vector<read_case> cases = {
      // A BAAD slot holds no record, said as BAAD; an update sequence that
      // protects no sector makes none either.
      {"BAAD holds no record", baad, false, true},  {"INDX is fixed up", indx, true, false},
      {"count 1: no record", count1, false, false}, {"INDX array past the bytes", indx_past, false, false},
      {"other signature", other, false, false},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_context mc(mft_of({crafted::file_record(), c.record}));
    byte_array buf;
    bool is_baad = false;
    EXPECT_EQ(mc.m_ctx.read_record(buf, is_baad, 1), c.ok);
    EXPECT_EQ(is_baad, c.baad);
    if (c.baad) {
      EXPECT_NE(mc.log().find("err: fixup_mft type: BAAD"), std::string::npos);
    }
    if (!c.ok) continue;
    ASSERT_EQ(buf.size(), 1024u);
    EXPECT_EQ(le16_at(&buf[510]), 0xA001u);
  }
}

// Record 0 with an update-sequence count of 0 (or of 0xFFFF) teaches no
// record size: the first read fails, later reads use 1024-byte records.
TEST(WalkContext, ExportedRecordZeroWithoutSoundCount) {
  for (uint32 count : {0u, 0xFFFFu}) {
    SCOPED_TRACE(count);
    std::vector<byte> r0 = crafted::file_record();
    put16(r0, 6, count);
    memory_context mc(mft_of({r0, crafted::file_record()}), false);
    byte_array buf;
    bool baad = false;
    EXPECT_FALSE(mc.m_ctx.read_record(buf, baad, 1));
    EXPECT_TRUE(mc.m_ctx.read_record(buf, baad, 1));
    EXPECT_EQ(mc.m_ctx.m_record_size, 1024u);
    EXPECT_EQ(buf.size(), 1024u);
  }
}

// A last record cut short by the end of the file holds no record: the
// strides its update sequence protects are not all there. Its read fails,
// noted as a record the source does not give whole, and the parse gives
// nothing of it.
TEST(WalkContext, ShortLastRecord) {
  std::vector<byte> last = crafted::file_record();
  // A $DATA attribute that runs across the cut.
  crafted::add_attribute(last, entry_records::with_id(crafted::resident(0x80, std::vector<byte>(600, 'x')), 2));
  byte_array mft = mft_of({crafted::file_record(), last});
  mft.resize(1024 + 600);
  memory_context mc(mft);
  byte_array buf;
  bool baad = false;
  EXPECT_FALSE(mc.m_ctx.read_record(buf, baad, 1));
  EXPECT_TRUE(mc.m_ctx.m_record_unread);
  EXPECT_FALSE(baad);
  mft_entry_info e;
  EXPECT_FALSE(e.parse(mc.m_ctx, 1, true));
  EXPECT_TRUE(e.m_record.empty());
  EXPECT_TRUE(e.m_streams.empty());
}

// The parser's stop rules on crafted records.
TEST(EntryParse, CraftedRecords) {
  struct parse_case {
    const char* what;
    std::vector<byte> record;
    bool ok;
    size_t streams;  // streams found
    const char* log;
  };
  const std::vector<byte> data = entry_records::with_id(crafted::resident(0x80, {1, 2, 3}), 2);
  const std::vector<byte> named = entry_records::with_id(crafted::resident(0x80, {4}, 2), 3);
  std::vector<byte> good = crafted::file_record();
  crafted::add_attribute(good, data);
  crafted::add_attribute(good, named);
  std::vector<byte> baad = good;
  std::memcpy(baad.data(), "BAAD", 4);
  std::vector<byte> first0 = good;
  put16(first0, 0x14, 0);
  std::vector<byte> len0 = good;
  put32(len0, 56 + data.size() + 4, 0);  // the second attribute's length
  std::vector<byte> len_past = good;
  put32(len_past, 56 + data.size() + 4, 2000);
  std::vector<byte> len_in_record_past_end = good;
  put32(len_in_record_past_end, 56 + data.size() + 4, 1024 - 56 - uint32(data.size()) + 8);
  std::vector<byte> indx = good;
  std::memcpy(indx.data(), "INDX", 4);
  std::vector<byte> count1 = good;
  put16(count1, 6, 1);
  const std::vector<parse_case> cases = {
      {"sound", good, true, 2, nullptr},
      {"BAAD", baad, false, 0, "err: recd bad 1"},
      {"first attribute at 0", first0, true, 0, nullptr},
      {"attribute length 0", len0, true, 1, nullptr},
      {"attribute longer than a record", len_past, true, 1, nullptr},
      {"attribute past the record's end", len_in_record_past_end, true, 1, nullptr},
      {"INDX buffer", indx, true, 2, nullptr},
      {"update-sequence count 1", count1, false, 0, "err: mftfixup 1"},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_context mc(mft_of({crafted::file_record(), c.record}));
    mft_entry_info e;
    e.m_source_text = L"left over";
    EXPECT_EQ(e.parse(mc.m_ctx, 1, true), c.ok);
    EXPECT_EQ(e.m_streams.size(), c.streams);
    EXPECT_TRUE(e.m_source_text.empty());
    if (c.ok) {
      EXPECT_EQ(e.m_record.size(), 1024u);
      EXPECT_EQ(e.m_entry, 1u);
    } else {
      EXPECT_TRUE(e.m_record.empty());
      EXPECT_EQ(e.m_entry, 0u);
    }
    if (c.log) {
      EXPECT_NE(mc.log().find(c.log), std::string::npos) << mc.log();
    }
  }
}

TEST(EntryParse, UnreadableEntryWritesItsNumber) {
  memory_context mc(mft_of({crafted::file_record()}));
  mft_entry_info e;
  EXPECT_FALSE(e.parse(mc.m_ctx, 0x1f, false));
  EXPECT_NE(mc.log().find("err: mftfixup 1f"), std::string::npos);
}

// The list of record 0 names its own attributes (skipped), record 1's
// "ext.txt" (taken), an id record 1 does not have (nothing) and record 7
// (past the file: skipped).
TEST(EntryParse, ResidentAttributeListIntoExtensionRecord) {
  memory_context mc(entry_records::two_record_mft());
  mft_entry_info e;
  ASSERT_TRUE(e.parse(mc.m_ctx, 0, true));
  EXPECT_TRUE(e.m_has_attr_list);
  EXPECT_FALSE(e.m_attr_list_nonresident);
  // Names of extension records belong to the entry (its base record).
  std::vector<std::string> keys;
  for (const auto& kv : e.m_file_names) keys.push_back(kv.first);
  EXPECT_EQ(keys, std::vector<std::string>({"00000005_base.txt_00000000", "00000005_ext.txt_00000000"}));
  EXPECT_EQ(e.m_parent_names.size(), 1u);
  EXPECT_EQ(e.m_names_lower.count(L"ext.txt"), 1u);
  EXPECT_EQ(pick_file_name(e.m_file_names, 0), L"base.txt");
  EXPECT_EQ(pick_file_name(e.m_file_names, 5), L"base.txt");
  const std::string log = mc.log();
  EXPECT_NE(log.find("has resident attrib list."), std::string::npos);
  EXPECT_NE(log.find("primary entry 0 pointing to ref entry 1"), std::string::npos);
  EXPECT_NE(log.find("primary entry 0 pointing to ref entry 7"), std::string::npos);
  EXPECT_EQ(log.find("ref entry 0\n"), std::string::npos);
}

// Streams of extension records whose ids repeat (each new record's
// attribute is 0) are all kept, each under the next id above the base
// record's, in list order; an attribute the list names twice is kept once;
// a record that does not name the entry as its base, or whose sequence
// number is not the list's while the entry is in use, gives nothing.
TEST(EntryParse, ExtensionAttributesGetIdsThatReachThem) {
  using entry_records::list_entry;
  using entry_records::with_id;
  std::vector<byte> base = crafted::file_record();  // entry 0, sequence 3, in use
  std::vector<byte> list;
  for (const auto& e :
       {list_entry(0x30, 0, 3, 2), list_entry(0x80, 0, 3, 5), list_entry(0x80, 1, 3, 0), list_entry(0x80, 2, 3, 0),
        list_entry(0x80, 1, 3, 0), list_entry(0x80, 3, 3, 0), list_entry(0x80, 4, 9, 0)})
    list.insert(list.end(), e.begin(), e.end());
  crafted::add_attribute(base, with_id(crafted::resident(0x20, list), 1));
  crafted::add_attribute(base, with_id(crafted::resident(0x30, entry_records::file_name_under("f.txt", 5)), 2));
  crafted::add_attribute(base, with_id(crafted::resident(0x80, {'b'}, 2), 5));  // "ab"
  // Records 1 to 4, each with one stream of id 0: "a", "abc", "abcd" in a
  // record of another base, "abcde" (the list's sequence is 9).
  std::vector<std::vector<byte>> mft = {base};
  for (uint32 n = 1; n <= 4; ++n) {
    std::vector<byte> ext = crafted::file_record();
    put_le64(&ext[0x20], (n == 3 ? 7 : 0) | 1ull << 48);
    const uint32 name_units = n == 1 ? 1 : n + 1;
    crafted::add_attribute(ext, with_id(crafted::resident(0x80, {byte('0' + n)}, name_units), 0));
    mft.push_back(ext);
  }
  memory_context mc(mft_of(mft));
  mft_entry_info e;
  ASSERT_TRUE(e.parse(mc.m_ctx, 0, true));
  std::map<std::wstring, ulong64> streams;
  for (const auto& kv : e.m_streams) {
    if (kv.second.is_named) {
      EXPECT_TRUE(streams.emplace(kv.second.name, kv.first).second) << "twice";
    }
  }
  EXPECT_EQ(streams, (std::map<std::wstring, ulong64>{{L"ab", make_stream_key(0x80, 5)},
                                                      {L"a", make_stream_key(0x80, 6)},
                                                      {L"abc", make_stream_key(0x80, 7)}}));
  const std::string log = mc.log();
  EXPECT_NE(log.find("err: record 0: extension record 3 (sequence 3) cannot be used"), std::string::npos) << log;
  EXPECT_NE(log.find("err: record 0: extension record 4 (sequence 9) cannot be used"), std::string::npos) << log;
}

// With an exported $MFT a non-resident list only marks the entry.
TEST(EntryParse, NonResidentListOfExportedMftIsNotFollowed) {
  std::vector<byte> r = crafted::file_record();
  crafted::add_attribute(r, entry_records::with_id(crafted::non_resident(0x20, 672, {0x11, 0x01, 0x40}), 4));
  memory_context mc(mft_of({r}));
  mft_entry_info e;
  ASSERT_TRUE(e.parse(mc.m_ctx, 0, false));
  EXPECT_TRUE(e.m_has_attr_list);
  EXPECT_TRUE(e.m_attr_list_nonresident);
  EXPECT_TRUE(e.m_file_names.empty() && e.m_streams.empty());
  EXPECT_NE(mc.log().find("inode 0x00000000 : attribute type 0x0020 : has non resident attrib list."),
            std::string::npos);
}

TEST(EntryParse, ReadEntryNameInfo) {
  memory_context mc(entry_records::two_record_mft(), false);
  std::wstring name = L"stale";
  std::set<ulong64> parents = {9};
  uint32 flags = 0;
  ushort16 sequence = 0;
  ASSERT_TRUE(read_entry_name_info(name, parents, flags, sequence, 0, mc.m_ctx));
  EXPECT_EQ(name, L"base.txt");
  EXPECT_EQ(parents, std::set<ulong64>({5 | 5ull << 48}));
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(sequence, 3u);
  EXPECT_FALSE(read_entry_name_info(name, parents, flags, sequence, 9, mc.m_ctx));
  EXPECT_TRUE(name.empty() && parents.empty());
}

TEST(EntryParse, PickFileName) {
  auto fn = [](const char* name, uint32 ns, ulong64 owner) {
    filename_info f;
    f.m_wname = utf8_to_wide(name);
    f.m_file_name[65] = byte(ns);
    f.m_is_dos = ns == 2;
    f.m_owner = owner;
    return f;
  };
  std::map<std::string, filename_info> one_dos = {{"a", fn("DOS~1", 2, 4)}};
  EXPECT_EQ(pick_file_name(one_dos, 4), L"DOS~1");
  std::map<std::string, filename_info> two_dos = {{"a", fn("A~1", 2, 4)}, {"b", fn("B~1", 2, 4)}};
  EXPECT_EQ(pick_file_name(two_dos, 4), L"");
  EXPECT_EQ(pick_file_name(two_dos, ANY_ENTRY), L"");
  std::map<std::string, filename_info> mixed = {
      {"a", fn("A~1", 2, 4)}, {"b", fn("long b", 1, 9)}, {"c", fn("long c", 0, 4)}};
  EXPECT_EQ(pick_file_name(mixed, ANY_ENTRY), L"long b");
  EXPECT_EQ(pick_file_name(mixed, 4), L"long c");
  EXPECT_EQ(pick_file_name(mixed, 12), L"long b");
  EXPECT_EQ(pick_file_name({}, 4), L"");
}

// ---- single attributes -------------------------------------------------------

struct one_attribute {
  mft_entries_ctx m_ctx;
  mft_entry_info m_info;
  // Parses attr inside an exact-size record; returns parse_attribute's verdict.
  bool parse(const std::vector<byte>& attr, bool keep = true) {
    crafted::heap_copy rec(crafted::tail_record(attr));
    bool list = false;
    return parse_attribute(m_info, m_ctx, 7, rec.data(), rec.size(), rec.data() + 56, list, keep);
  }
};

// The header copy holds a whole header's bytes, or a short record's bytes
// and zeros after them, whatever the last record left there.
TEST(EntryInfo, HeaderCopyOfWholeAndShortRecords) {
  mft_entry_info info;
  std::vector<byte> whole(ENTRY_HEADER_COPY + 6);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = byte(i + 1);
  info.set_header(3, byte_span(whole.data(), whole.size()));
  for (size_t i = 0; i < ENTRY_HEADER_COPY; ++i) EXPECT_EQ(info.m_header[i], byte(i + 1)) << i;
  const std::vector<byte> short_record(20, 0xEE);
  info.set_header(4, byte_span(short_record.data(), short_record.size()));
  for (size_t i = 0; i < ENTRY_HEADER_COPY; ++i) EXPECT_EQ(info.m_header[i], i < 20 ? 0xEE : 0) << i;
  EXPECT_EQ(info.m_entry, 4u);
}

TEST(AttributeAnalysis, VolumeVersionTexts) {
  const struct {
    uint32 major, minor;
    const char* text;
  } cases[] = {
      {1, 2, "ver: 1:2 (WinNT)"},      {3, 0, "ver: 3:0 (Win2k)"},      {3, 1, "ver: 3:1 (WinXP)"},
      {3, 2, "ver: 3:2 (Windows)"},    {3, 9, "ver: 3:9 (Windows)"},    {2, 0, "ver: 2:0(Unk version)"},
      {4, 0, "ver: 4:0(Unk version)"}, {1, 1, "ver: 1:1(Unk version)"},
  };
  for (const auto& c : cases) {
    one_attribute a;
    std::vector<byte> v(12, 0);
    v[8] = byte(c.major);
    v[9] = byte(c.minor);
    ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0x70, v), 6)));
    ASSERT_EQ(a.m_info.m_volume_infos.size(), 1u);
    EXPECT_EQ(a.m_info.m_volume_infos.begin()->second.m_version, c.text);
    EXPECT_EQ(a.m_info.m_streams.at(make_stream_key(0x70, 6)).value_text, c.text);
  }
}

// A resident security descriptor's text; one context parses records whose
// descriptors have the same length but another owner, and the same again.
TEST(AttributeAnalysis, SecurityDescriptorTextFollowsEachDescriptor) {
  // Self-relative, owner S-1-5-RID at 20, group S-1-5-32-544 at 32.
  const auto descriptor = [](uint32 owner_rid) {
    std::vector<byte> d(44, 0);
    d[0] = 1;
    put16(d, 2, 0x8000);
    put32(d, 4, 20);
    put32(d, 8, 32);
    const byte sid_head[] = {1, 1, 0, 0, 0, 0, 0, 5};
    std::memcpy(&d[20], sid_head, 8);
    put32(d, 28, owner_rid);
    std::memcpy(&d[32], sid_head, 8);
    put32(d, 40, 544);
    return d;
  };
  const auto text_of = [](const std::vector<byte>& d) {
    std::ostringstream text;
    dump_security_descriptor(text, d.data(), uint32(d.size()), "  ");
    return text.str();
  };
  one_attribute a;
  for (uint32 rid : {18u, 19u, 19u, 18u}) {
    const std::vector<byte> d = descriptor(rid);
    a.m_info.reset();
    ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0x50, d), 3), false));
    const std::string text = a.m_info.m_streams.at(make_stream_key(0x50, 3)).sd_text;
    EXPECT_EQ(text, text_of(d)) << rid;
    EXPECT_NE(text.find("S-1-5-" + std::to_string(rid)), std::string::npos) << text;
  }
}

// $STANDARD_INFORMATION and $FILE_NAME time status: "null" wins over
// "future"; without a reference time no $FILE_NAME is "future".
TEST(AttributeAnalysis, TimeStatus) {
  const ulong64 now = 132670080000000000ull, next_year = now + 365ull * 864000000000ull;
  const struct {
    const char* what;
    ulong64 modify;
    ulong64 future_time;
    const char* status;
  } cases[] = {
      {"plain", now, 0, ""},
      {"modify 0", 0, 0, "null"},
      {"next year, no reference", next_year, 0, ""},
      {"next year, reference now", next_year, now + 36000000000ull, "future"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    one_attribute a;
    a.m_ctx.m_future_time = c.future_time;
    std::vector<byte> fn = entry_records::file_name_under("t.txt", 5);
    put_le64(&fn[16], c.modify);
    ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0x30, fn), 3)));
    ASSERT_EQ(a.m_info.m_file_names.size(), 1u);
    EXPECT_EQ(a.m_info.m_file_names.begin()->second.m_status, c.status);
    std::vector<byte> si(72, 0);
    for (uint32 t = 0; t < 32; t += 8) put_le64(&si[t], now);
    put_le64(&si[8], c.modify);
    ASSERT_TRUE(a.parse(crafted::resident(0x10, si)));
    EXPECT_EQ(a.m_info.m_std_infos.at(0).m_status, c.modify == 0 ? "null" : "");
  }
}

// A $FILE_NAME value under folder 5 whose name is the given UTF-16 units.
std::vector<byte> file_name_of_units(const std::u16string& units) {
  std::vector<byte> value = entry_records::file_name_under(std::string(units.size(), 'x').c_str(), 5);
  for (size_t i = 0; i < units.size(); ++i) put16(value, 66 + 2 * i, units[i]);
  return value;
}

using nesk_test::ctype_locale;

// The lower-case key of a long name: ASCII letters, an 'I', Latin-1, Greek,
// Cyrillic and a letter beyond the BMP (a surrogate pair on disk) lowered in
// a locale that knows them; digits, signs, an emoji and an unpaired
// surrogate kept as they are.
TEST(AttributeAnalysis, LowerCaseNameKeys) {
  const ctype_locale utf8("C.UTF-8");
  ASSERT_NE(utf8.m_set, nullptr) << "the C.UTF-8 locale is missing: wide case mapping would lower ASCII only";
  const struct {
    std::u16string name;
    std::wstring key;
  } cases[] = {
      {u"MiXeD_Az@[`{.TXT", L"mixed_az@[`{.txt"},
      {u"INDEX.I", L"index.i"},
      {u"already lower", L"already lower"},
      {u"Z", L"z"},
      {u"CAF\u00C9.Txt", L"caf\u00E9.txt"},
      {u"\u00C9T\u00C9 \u00DE\u00D8", L"\u00E9t\u00E9 \u00FE\u00F8"},
      {u"\u0391\u0392\u0393.\u03A3\u03A3", L"\u03B1\u03B2\u03B3.\u03C3\u03C3"},
      {u"\u0424\u0410\u0419\u041B_\u0401", L"\u0444\u0430\u0439\u043B_\u0451"},
      {u"\U00010400X.BIN", L"\U00010428x.bin"},
      {u"SMILE_\U0001F600.TXT", L"smile_\U0001F600.txt"},
      {u"LONE\xD800.TXT", std::wstring(L"lone") + wchar_t(0xD800) + L".txt"},
      {u"LOW\xDC00Z", std::wstring(L"low") + wchar_t(0xDC00) + L"z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.key));
    one_attribute a;
    ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0x30, file_name_of_units(c.name)), 3)));
    ASSERT_EQ(a.m_info.m_file_names.size(), 1u);
    ASSERT_EQ(a.m_info.m_names_lower.size(), 1u);
    EXPECT_EQ(a.m_info.m_names_lower.begin()->first, c.key);
    EXPECT_EQ(a.m_info.m_names_lower.begin()->second, a.m_info.m_file_names.begin()->first);
  }
}

TEST(AttributeAnalysis, FileNamesKeysAndDosNames) {
  one_attribute a;
  const auto first = entry_records::with_id(crafted::resident(0x30, entry_records::file_name_under("Name", 5)), 3);
  auto again = first;
  put16(again, 14, 9);
  const auto dos = entry_records::with_id(crafted::resident(0x30, entry_records::file_name_under("NAME~1", 5, 2)), 4);
  ASSERT_TRUE(a.parse(first));
  ASSERT_TRUE(a.parse(again));
  ASSERT_TRUE(a.parse(dos));
  ASSERT_EQ(a.m_info.m_file_names.size(), 2u);
  EXPECT_EQ(a.m_info.m_file_names.at("00000005_Name_00000007").m_instance, 3u);  // the first one kept
  EXPECT_EQ(a.m_info.m_file_names.at("00000005_NAME~1_00000007").m_is_dos, 1);
  EXPECT_EQ(a.m_info.m_parent_names.size(), 1u);
  EXPECT_EQ(a.m_info.m_names_lower.size(), 1u);
  EXPECT_EQ(a.m_info.m_names_lower.at(L"name"), "00000005_Name_00000007");
}

// A $FILE_NAME whose name length runs past its value (held in a buffer of
// exactly its size) gives no name rather than the bytes after it.
TEST(AttributeAnalysis, FileNameLongerThanItsValue) {
  std::vector<byte> value = entry_records::file_name_under("abc", 5);
  const std::vector<byte> attribute = crafted::resident(0x30, value);
  const byte_span header(attribute.data(), attribute.size());
  filename_info fn;
  ASSERT_TRUE(filename_rec_from_raw(fn, byte_span(value.data(), value.size()), header, 0, 7));
  EXPECT_EQ(fn.m_wname, L"abc");
  value[FN_NAME_LENGTH] = 4;  // one unit more than the value holds
  ASSERT_TRUE(filename_rec_from_raw(fn, byte_span(value.data(), value.size()), header, 0, 7));
  EXPECT_EQ(fn.m_wname, L"");
}

// Stream names are decoded from UTF-16 (a non-ASCII name stays one
// character per code point); an attribute of unknown kind goes under the
// type 0xFFFFFFFF; keep values copies resident values.
TEST(AttributeAnalysis, StreamRecords) {
  one_attribute a;
  std::vector<byte> ads = crafted::resident(0x80, {'x', 'y'}, 2);
  put16(ads, 24, 0x00FC);  // "üb"
  ads = entry_records::with_id(ads, 5);
  ASSERT_TRUE(a.parse(ads));
  ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0x00, {1}), 8)));
  const data_attr_rec& s = a.m_info.m_streams.at(make_stream_key(0x80, 5));
  EXPECT_EQ(s.name, std::wstring(L"\u00FCb"));
  EXPECT_EQ(s.label, "ads");
  EXPECT_TRUE(s.is_named && s.is_data);
  EXPECT_EQ(s.value, byte_array({'x', 'y'}));
  EXPECT_EQ(a.m_info.m_streams.at(make_stream_key(0xFFFFFFFF, 8)).label, "unk");

  one_attribute unkept;
  ASSERT_TRUE(unkept.parse(ads, false));
  EXPECT_TRUE(unkept.m_info.m_streams.at(make_stream_key(0x80, 5)).value.empty());
  unkept.m_ctx.m_skip_unkept_attrs = true;
  ASSERT_TRUE(unkept.parse(entry_records::with_id(crafted::resident(0x00, {1}), 8), false));
  EXPECT_EQ(unkept.m_info.m_streams.count(make_stream_key(0xFFFFFFFF, 8)), 0u);
}

// Pieces of one unnamed $DATA attribute under different ids become one
// stream with the runs of both in VCN order.
TEST(AttributeAnalysis, UnnamedDataPiecesMerge) {
  one_attribute a;
  auto piece = [](ulong64 first_vcn, std::vector<byte> pairs, uint32 id) {
    std::vector<byte> attr = crafted::non_resident(0x80, 8 * 4096, pairs);
    put_le64(&attr[16], first_vcn);
    return entry_records::with_id(attr, id);
  };
  ASSERT_TRUE(a.parse(piece(4, {0x11, 0x04, 0x50}, 6), false));  // VCN 4-7 at 0x50
  ASSERT_TRUE(a.parse(piece(0, {0x11, 0x04, 0x20}, 2), false));  // VCN 0-3 at 0x20
  ASSERT_EQ(a.m_info.m_streams.size(), 1u);
  const data_attr_rec& s = a.m_info.m_streams.begin()->second;
  EXPECT_EQ(s.label, "unnamed data");
  ASSERT_EQ(s.runs.size(), 2u);
  EXPECT_EQ(s.runs[0].m_vcn, 0u);
  EXPECT_EQ(s.runs[0].m_lcn, 0x20u);
  EXPECT_EQ(s.runs[1].m_vcn, 4u);
  EXPECT_EQ(s.runs[1].m_lcn, 0x50u);
}

// A reset entry keeps its map nodes for the next one: what the next entry
// parses shows nothing of the names, streams and values before.
TEST(AttributeAnalysis, ResetEntryKeepsNothingOfTheLastOne) {
  one_attribute a;
  std::vector<byte> ads = crafted::resident(0x80, {'x', 'y'}, 2);
  put16(ads, 24, 0x0041);  // "Ab"
  ASSERT_TRUE(a.parse(entry_records::with_id(ads, 5)));
  std::vector<byte> pieces = crafted::non_resident(0x80, 8 * 4096, {0x11, 0x04, 0x20});
  ASSERT_TRUE(a.parse(entry_records::with_id(pieces, 6), false));
  ASSERT_TRUE(
      a.parse(entry_records::with_id(crafted::resident(0x30, entry_records::file_name_under("Long name", 5)), 3)));
  ASSERT_EQ(a.m_info.m_streams.size(), 2u);
  ASSERT_EQ(a.m_info.m_parent_names.size(), 1u);

  a.m_info.reset();
  EXPECT_TRUE(a.m_info.m_streams.empty() && a.m_info.m_file_names.empty() && a.m_info.m_parent_names.empty());
  ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0x80, {'z'}), 5), false));
  ASSERT_TRUE(
      a.parse(entry_records::with_id(crafted::resident(0x30, entry_records::file_name_under("LONGNA~1", 9, 2)), 4)));
  ASSERT_EQ(a.m_info.m_streams.size(), 1u);
  const data_attr_rec& s = a.m_info.m_streams.at(make_stream_key(0x80, 5));
  EXPECT_TRUE(s.name.empty());
  EXPECT_EQ(s.label, "unnamed data");
  EXPECT_FALSE(s.is_named);
  EXPECT_TRUE(s.is_data && s.value.empty() && s.runs.empty());
  ASSERT_EQ(a.m_info.m_file_names.size(), 1u);
  const auto& name = *a.m_info.m_file_names.begin();
  EXPECT_EQ(name.first, "00000009_LONGNA~1_00000007");
  EXPECT_EQ(name.second.m_wname, L"LONGNA~1");
  EXPECT_EQ(name.second.m_instance, 4u);
  EXPECT_EQ(name.second.m_is_dos, 1);
  EXPECT_TRUE(a.m_info.m_parent_names.empty() && a.m_info.m_names_lower.empty());
}

TEST(AttributeAnalysis, ZoneIdentifierOnlyWhenAsked) {
  const std::string text = "[ZoneTransfer]\r\nZoneId=3\r\n";
  std::vector<byte> zone = crafted::resident(0x80, std::vector<byte>(text.begin(), text.end()), 15);
  const char* name = "Zone.Identifier";
  for (uint32 i = 0; i < 15; ++i) put16(zone, 24 + 2 * i, byte(name[i]));
  for (bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    one_attribute a;
    a.m_ctx.m_include_zone_info = wanted;
    ASSERT_TRUE(a.parse(zone, false));
    if (wanted)
      EXPECT_EQ(a.m_info.m_zone_info, (std::map<std::string, std::string>{{"ZoneId", "3"}}));
    else
      EXPECT_TRUE(a.m_info.m_zone_info.empty());
  }
}

std::vector<byte> reparse_value(uint32 tag, const std::u16string& sub, const std::u16string& print, uint32 flags,
                                bool symlink) {
  const uint32 names_at = symlink ? 20 : 16;
  std::vector<byte> v(names_at + 2 * (sub.size() + print.size()) + 4, 0);
  put32(v, 0, tag);
  put16(v, 4, uint32(v.size() - 8));
  put16(v, 8, 0);
  put16(v, 10, uint32(2 * sub.size()));
  put16(v, 12, uint32(2 * sub.size() + 2));
  put16(v, 14, uint32(2 * print.size()));
  if (symlink) put32(v, 16, flags);
  for (size_t i = 0; i < sub.size(); ++i) put16(v, names_at + 2 * i, sub[i]);
  for (size_t i = 0; i < print.size(); ++i) put16(v, names_at + 2 * sub.size() + 2 + 2 * i, print[i]);
  return v;
}

TEST(AttributeAnalysis, ReparseTargetsByTagLayout) {
  const struct {
    const char* what;
    std::vector<byte> value;
    const char* target;  // null: no target, the tag named instead
  } cases[] = {
      {"mount point", reparse_value(0xA0000003, u"\\??\\C:\\x", u"C:\\x", 0, false), "C:\\x"},
      {"absolute link", reparse_value(0xA000000C, u"\\??\\C:\\W", u"C:\\W", 0, true), "C:\\W"},
      {"relative link", reparse_value(0xA000000C, u"..\\a.txt", u"..\\a.txt", 1, true), "..\\a.txt"},
      {"no print name", reparse_value(0xA0000003, u"\\??\\D:", u"", 0, false), "\\??\\D:"},
      {"other tag", reparse_value(0x80000017, u"abc", u"abc", 0, false), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    one_attribute a;
    ASSERT_TRUE(a.parse(entry_records::with_id(crafted::resident(0xC0, c.value), 3)));
    if (!c.target) {
      EXPECT_TRUE(a.m_info.m_reparse_targets.empty());
      EXPECT_EQ(a.m_info.m_streams.at(make_stream_key(0xC0, 3)).value_text, "tag 0x80000017");
      continue;
    }
    ASSERT_EQ(a.m_info.m_reparse_targets.size(), 1u);
    EXPECT_EQ(wide_to_utf8(a.m_info.m_reparse_targets.begin()->second), c.target);
    EXPECT_EQ(a.m_info.m_streams.at(make_stream_key(0xC0, 3)).value_text, c.target);
  }
}

// Names whose offsets or lengths reach past the value give no target: the
// reparse point is kept with its tag named. The value is an exact-size part
// of the record, the record an exact-size heap block.
TEST(AttributeAnalysis, ReparseNamesOutsideTheValue) {
  std::vector<byte> base = reparse_value(0xA0000003, u"\\??\\C:\\x", u"C:\\x", 0, false);
  const struct {
    const char* what;
    uint32 field, value;
  } cases[] = {
      {"print past value", 12, 200},       {"print length past value", 14, 300},
      {"substitute past value", 8, 250},   {"data length 0", 4, 0},
      {"data length past value", 4, 4000}, {"print name inside the data length, past the value", 0, 0},
  };
  // A print name inside the data length, which reaches 6 bytes past the
  // value (the names start 16 bytes in).
  const uint32 data_length = uint32(base.size() - 8), print_length = le16_at(&base[14]);
  const uint32 late_print = data_length - 2 - print_length;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<byte> v = base;
    if (c.field == 0)
      put16(v, 12, late_print);
    else
      put16(v, c.field, c.value);
    one_attribute a;
    std::vector<byte> attr = crafted::resident(0xC0, v);
    attr.resize(24 + v.size());  // no padding after the value
    put32(attr, 4, uint32(attr.size()));
    ASSERT_TRUE(a.parse(attr));
    EXPECT_TRUE(a.m_info.m_reparse_targets.empty());
    ASSERT_EQ(a.m_info.m_streams.size(), 1u);
    EXPECT_EQ(a.m_info.m_streams.begin()->second.value_text, "tag 0xa0000003 (mount point)");
  }
  // Non-resident data read from nowhere (no volume): kept, without a text.
  one_attribute a;
  ASSERT_TRUE(a.parse(crafted::non_resident(0xC0, 9008, {0x11, 0x03, 0x10, 0x00})));
  EXPECT_TRUE(a.m_info.m_reparse_targets.empty());
  ASSERT_EQ(a.m_info.m_streams.size(), 1u);
  EXPECT_EQ(a.m_info.m_streams.begin()->second.label, "reparse point");
  EXPECT_EQ(a.m_info.m_streams.begin()->second.value_text, "");
  EXPECT_EQ(a.m_info.m_streams.begin()->second.runs.size(), 1u);
}

TEST(AttributeAnalysis, OutsideTheRecordFails) {
  one_attribute a;
  std::vector<byte> attr = crafted::resident(0x80, {1, 2, 3});
  crafted::heap_copy rec(crafted::tail_record(attr));
  bool list = true;
  // Longer than what is left of the record.
  std::vector<byte> longer = crafted::tail_record(attr);
  put32(longer, 56 + 4, uint32(attr.size() + 8));
  crafted::heap_copy bad(longer);
  EXPECT_FALSE(parse_attribute(a.m_info, a.m_ctx, 7, bad.data(), bad.size(), bad.data() + 56, list, true));
  EXPECT_FALSE(list);
  EXPECT_FALSE(parse_attribute(a.m_info, a.m_ctx, 7, rec.data(), rec.size(), rec.data() + rec.size(), list, true));
  EXPECT_FALSE(parse_attribute(a.m_info, a.m_ctx, 7, rec.data(), 0, rec.data() + 56, list, true));
  EXPECT_TRUE(a.m_info.m_streams.empty());
}

TEST(AttributeAnalysis, ReadStreamHeadOfResidentValue) {
  data_attr_rec rec;
  EXPECT_FALSE(read_stream_head(rec, nullptr, 0, 16));
  ASSERT_TRUE(data_attr_rec_from_raw(rec, byte_span(crafted::resident(0x80, {1, 2, 3, 4, 5}))));
  EXPECT_FALSE(read_stream_head(rec, nullptr, 0, 0));
  ASSERT_TRUE(read_stream_head(rec, nullptr, 0, 3));
  EXPECT_EQ(rec.head, byte_array({1, 2, 3}));
  data_attr_rec nonres;
  ASSERT_TRUE(data_attr_rec_from_raw(nonres, byte_span(crafted::non_resident(0x80, 4096, {0x11, 0x01, 0x20}))));
  EXPECT_EQ(nonres.runs.size(), 1u);
  EXPECT_FALSE(read_stream_head(nonres, nullptr, 0, 16));  // no volume
  EXPECT_TRUE(nonres.head.empty());
}

// The holder deletes the context it made (a leak or a double delete shows
// under the sanitizers); a context that does not own its volume leaves it.
TEST(VolumeHolder, DeletesItsContextOnce) {
  volume_holder h;
  h.m_volume.reset(new CNtfs());
  EXPECT_EQ(get_walk_context(h), nullptr);  // the volume is not valid
  h.m_context = new mft_entries_ctx(h.m_volume.get(), false);
  h.reset();
  EXPECT_EQ(h.m_context, nullptr);
  EXPECT_EQ(h.m_volume, nullptr);
  h.m_volume.reset(new CNtfs());
  h.m_context = new mft_entries_ctx();
}

}  // namespace
