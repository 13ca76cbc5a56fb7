// Text dumps and index printers over hand-made structures: the labelled
// texts, the edge cases of the record-header report, and the refusals of
// blocks, roots and reparse values whose offsets point outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/index_printers.h"
#include "ntfs/record_dumps.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/console_capture.h"
#include "util/le_bytes.h"

namespace {

using crafted::heap_copy;
using crafted::put16;
using crafted::put32;

// Matches are counted without overlap, since each search resumes after the whole previous match:
// "AA" occurs twice in "AAAA". The searched text must not be empty, because the position moves on
// by its size and a step of zero would never reach the end.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// ---- record-header report ----

attrib_info header_info(uint32 flags, ulong64 base = 0) {
  // Packs a record header the way the report reads it: entry number at 0, sequence number at 6,
  // one byte of flags at 8 and the base record's reference at 9. The reference starts at an odd
  // offset, so it is stored through the little-endian helper and not through a typed pointer.
  attrib_info info;
  info.m_type = 0x110;
  put_le32(info.m_value, 0x1234);
  put_le16(info.m_value + 4, 0);
  put_le16(info.m_value + 6, 7);
  info.m_value[8] = byte(flags);
  put_le64(info.m_value + 9, base);
  return info;
}

// The flag byte carries several fields: 0x01 marks a deleted record, 0x02 a directory, 0x80 a base
// reference, and the four bits from bit 3 up hold the link count. A count of 15 prints as -1 while
// 14 still prints as 14, so these two rows pin both sides of that special value. For the first row
// 0x04 | 15 << 3 is 0x7C, as the shift binds tighter than the or.
TEST(RecordReport, HeaderFlagsGiveTypeStateAndLinkCount) {
  struct row {
    uint32 flags;
    const char* want;
  } rows[] = {
      {0x04 | 15 << 3, "  Type:      file\n  Ref Count: -1\n"},
      {0x04 | 14 << 3, "  Type:      file\n  Ref Count: 14\n"},
      {0x06 | 1 << 3, "  Type:      directory\n  Ref Count: 1\n"},
      {0x05 | 2 << 3, "  Type:      file\n  deleted\n  Ref Count: 2\n"},
      {0x84 | 1 << 3, "  Type:      file\n  references mft entry: 0x00000000005a\n  Ref Count: 1\n"},
  };
  for (const row& r : rows) {
    std::ostringstream out;
    // The same base reference goes in with every row, so the rows without 0x80 also prove that a
    // base is not reported unless its flag is set. Its top 16 bits, the sequence number 5, are
    // dropped from the printed entry 0x5a.
    write_file_record_report(header_info(r.flags, 0x000500000000005Aull), out, nullptr);
    EXPECT_EQ(out.str(),
              std::string("File Record: \n  MFT entry: 0x00001234 [4660]\n  Seq Num:   0x0007 [7]\n") + r.want)
        << "flags " << r.flags;
  }
}

TEST(RecordReport, FileNameWithoutVolumeEndsTheParentLine) {
  attrib_info info;
  info.m_type = 0x30;
  info.m_text = "a.txt";
  // The reference holds sequence 3 above entry 0x42, and the report must show the entry alone,
  // 0x42 or 66. The comparison asks for a match at position 0, which fixes the start of the text
  // and leaves the time values that follow open.
  put_le64(info.m_value + AI_FN_PARENT, 0x0003000000000042ull);
  info.m_value[AI_FN_NAMESPACE] = 1;
  std::ostringstream out;
  write_file_record_report(info, out, nullptr);
  EXPECT_EQ(out.str().find("Filename Attrib: a.txt, (indexed)\n  parnt mft: 0x00000042 [66]\n  modified:  "), 0u);
}

TEST(RecordReport, DataPartsResidentAndNonResident) {
  attrib_info resident;
  resident.m_type = 0x80;
  resident.m_name = "s";
  resident.m_flags = 0x4000 | 0x8000;
  // Seventeen bytes are one more than a hex line holds, so the expected text needs a second line
  // with a single byte. The length stored in the value block and the resident bytes are set
  // separately and have to agree.
  put_le32(resident.m_value, 17);
  resident.m_resident_value.assign(17, 0xab);
  std::ostringstream out;
  write_file_record_report(resident, out, nullptr);
  EXPECT_EQ(out.str(),
            "Data Attrib: s, data encrypted, sparse clusters\n  valid size:  0x0011 [17]\n"
            "  ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab \n  ab \n");

  attrib_info nr;
  nr.m_type = 0xA0;
  nr.m_name = "$I30";
  // Both 0x0001 and 0x4000 are set here, yet the expected heading for this index allocation names
  // compression only. The resident $DATA case above does print the 0x4000 text, so the two
  // expectations must be kept apart.
  nr.m_flags = 0x0001 | 0x4000;
  nr.m_non_resident = 1;
  put_le64(nr.m_value + AI_NR_ALLOCATED, 0x3000);
  put_le64(nr.m_value + AI_NR_DATA_SIZE, 0x2710);
  put_le64(nr.m_value + AI_NR_INITIALIZED, 0x2710);
  put_le64(nr.m_value + AI_NR_COMPRESSED, 0x1000);
  nr.m_value[AI_NR_UNIT_EXPONENT] = 4;
  cluster_run run;
  // The report prints the first and last cluster, not a count: a start of 0x875 with 3 clusters
  // ends at 0x875 + 3 - 1 = 0x877. The sparse run of 16 below has no place on disk and is shown as
  // 0 to 0xf with a mark.
  run.set_with_count(0x875, 0, false, 3);
  nr.m_runs.push_back(run);
  run.set_with_count(0, 3, true, 16);
  nr.m_runs.push_back(run);
  // Emptying the stream between cases matters, since the comparisons take the whole text and would
  // otherwise still see the output of the case before.
  out.str("");
  write_file_record_report(nr, out, nullptr);
  EXPECT_EQ(out.str(),
            "Index Allocation Attrib: $I30, data compressed\n"
            "  allocated:  0x000000003000 [12288]\n  file size:  0x000000002710 [10000]\n"
            "  valid data: 0x000000002710 [10000]\n  compressed size: 0x000000001000\n  cluster runs\n"
            "    0000000000000875 : 0000000000000877\n    0000000000000000 : 000000000000000f [sparsed]\n");
}

TEST(RecordReport, SmallValueBlocks) {
  attrib_info vol;
  vol.m_type = 0x70;
  struct row {
    byte major, minor;
    const char* suffix;
  } versions[] = {{1, 2, " (WinNT)"}, {3, 0, " (Win2k)"}, {3, 1, " (WinXP)"}, {2, 1, " (unk version)"}};
  // One attribute object serves all rows and only its two version bytes change. The 2:1 row covers
  // the fallback text for a pair that has no name of its own.
  for (const row& r : versions) {
    vol.m_value[AI_VOLINFO_MAJOR] = r.major;
    vol.m_value[AI_VOLINFO_MINOR] = r.minor;
    std::ostringstream out;
    write_file_record_report(vol, out, nullptr);
    EXPECT_EQ(out.str(), "Volume Info Attrib: major:minor ver = " + std::to_string(r.major) + ":" +
                             std::to_string(r.minor) + r.suffix + "\n");
  }
  attrib_info name;
  name.m_type = 0x60;
  std::ostringstream out;
  write_file_record_report(name, out, nullptr);
  EXPECT_EQ(out.str(), "Volume Name Attrib: none specified\n");
  attrib_info unknown;
  // A type the report has no text for must write nothing at all, not even a heading, so the result
  // is compared with an empty string.
  unknown.m_type = 0xE0;
  out.str("");
  write_file_record_report(unknown, out, nullptr);
  EXPECT_EQ(out.str(), "");
}

// ---- index entries ----

std::vector<byte> sdh_entry(const char* padding) {
  // An $SDH entry has a 16-byte header, an 8-byte key at 16 (hash, then ID) and 20 bytes of data
  // at 24 (hash, ID, 64-bit stream offset, size). The data ends at 24 + 20 = 44, which leaves two
  // 16-bit units up to the entry length of 48 for the padding mark. The caller must pass at least
  // two characters, because both are read by index.
  std::vector<byte> e(48, 0);
  put16(e, 0, 24);
  put16(e, 2, 20);
  put16(e, 8, 48);
  put16(e, 10, 8);
  put32(e, 16, 0xAABBCCDD);
  put32(e, 20, 0x100);
  put32(e, 24, 0xAABBCCDD);
  put32(e, 28, 0x100);
  put_le64(&e[32], 0x40000);
  put32(e, 40, 0x74);
  put16(e, 44, byte(padding[0]));
  put16(e, 46, byte(padding[1]));
  return e;
}

// The mark counts only when both units are 'I': "IJ" fails on the second one, and two zero units
// stand for an entry whose padding was never filled in. The literal with zeros works because the
// builder reads it by index and never measures it as a C string.
TEST(IndexRows, SdhRowEndsInPaddingMark) {
  struct row {
    const char* padding;
    const char* end;
  } rows[] = {{"II", "   yes\n"}, {"IJ", "    no\n"}, {"\0\0", "    no\n"}};
  for (const row& r : rows) {
    heap_copy e(sdh_entry(r.padding));
    std::ostringstream out;
    write_index_entry_row("$SDH", out, byte_span(e.data(), e.size()), false);
    EXPECT_EQ(
        out.str(),
        std::string("0xaabbccdd,    0x00000100,  0xaabbccdd,     0x00000100,   0x0000000000040000, 0x00000074, ") +
            r.end);
  }
}

TEST(IndexRows, RowsOfEachIndexAndRefusals) {
  // The $SII key is the 4-byte ID alone, so the data starts at 20 and the 64-bit stream offset
  // lands at 28, which is not a multiple of 8. Readers of this layout cannot rely on aligned
  // access.
  std::vector<byte> sii(40, 0);
  put16(sii, 0, 20);
  put16(sii, 2, 20);
  put16(sii, 8, 40);
  put32(sii, 16, 0x101);
  put32(sii, 20, 0x12345678);
  put32(sii, 24, 0x101);
  put_le64(&sii[28], 0x80);
  put32(sii, 36, 0x68);
  std::vector<byte> rep(32, 0);
  put16(rep, 0, 28);
  put16(rep, 8, 32);
  put32(rep, 16, 0xA000000C);
  // The file reference inside the $R key is split: its low 32 bits lie at 20 and its sequence
  // number at 26. Decimal 810 comes out as 0x32a in the expected row.
  put32(rep, 20, 810);
  put16(rep, 26, 2);
  std::vector<byte> obj(88, 0);
  put16(obj, 0, 32);
  put16(obj, 2, 56);
  // Rising bytes 00, 11, 22 and so on make the byte order of a GUID visible. The first three
  // fields are little-endian, so 00 11 22 33 prints as 33221100, while the last eight bytes keep
  // their order.
  for (int i = 0; i < 16; ++i) obj[16 + i] = byte(i * 0x11);
  put32(obj, 32, 0x78);
  put16(obj, 38, 1);
  const std::string zero_guid = "00000000-0000-0000-0000-000000000000";
  struct row {
    const char* name;
    std::vector<byte> entry;
    std::string want;
  } rows[] = {
      {"$SII", sii,
       "SD ID (key), SD hash (key), SD ID (data),    $SDS offset,     $SDS size\n\n"
       "0x00000101,  0x12345678,    0x00000101,   0x0000000000000080, 0x00000068, \n"},
      {"$r", rep, "    Tag,     MFT entry,    Seq num\n\n0xa000000c, 0x00000000032a, 0x0002, \n"},
      {"$O", obj,
       "           Object ID,                   MFT entry,   Seq Num,            Birth Vol ID,"
       "                        Birth Obj ID,                        Domain ID\n\n"
       "33221100-5544-7766-8899-aabbccddeeff, 0x000000000078, 0x0001, " +
           zero_guid + ", " + zero_guid + ", " + zero_guid + ", \n"},
      // Unknown names and "$I30" give no row; nor does an entry too short
      // for its layout.
      {"$Q", sii, ""},
      {"$I30", sii, ""},
      {"$O", std::vector<byte>(obj.begin(), obj.begin() + 87), ""},
      {"$SII", std::vector<byte>(sii.begin(), sii.begin() + 39), ""},
      {"$R", std::vector<byte>(rep.begin(), rep.begin() + 31), ""},
  };
  for (const row& r : rows) {
    heap_copy e(r.entry);
    std::ostringstream out;
    // Headings are asked for in every row, including the refused ones, so an empty expected text
    // also shows that no heading is written before the entry has been accepted. The short entries
    // are one byte below 88, 40 and 32, the full lengths of their layouts. The "$r" row shows that
    // the letter case of the index name does not matter.
    write_index_entry_row(r.name, out, byte_span(e.data(), e.size()), true);
    EXPECT_EQ(out.str(), r.want) << r.name << " " << r.entry.size();
  }
}

TEST(IndexRows, I30RowWithAndWithoutKey) {
  // Without a key: the three numbers and ", ", no line end; the MFT entry
  // column holds the low 32 bits only.
  std::vector<byte> bare(16, 0);
  // The reference has sequence 2, a high part of 5 and a low part of 0x10. The 5 is missing from
  // the expected entry column, and the two values of 0x0002 after it are the sequence number and
  // the flags stored at 12.
  put_le64(&bare[0], 0x0002000500000010ull);
  put16(bare, 8, 16);
  put16(bare, 12, 2);
  heap_copy b(bare);
  std::ostringstream out;
  write_i30_row("$I30", out, byte_span(b.data(), b.size()), false);
  EXPECT_EQ(out.str(), "0x000000000010,  0x0002,  0x0002, ");

  // The size is a 16-byte entry header, the 66 fixed bytes of a file name key and two UTF-16 units
  // of name. The key length at 10 covers the last two parts, 70 bytes, and is the limit the name
  // length is checked against further down.
  std::vector<byte> full(16 + 66 + 4, 0);
  put_le64(&full[0], 0x0001000000000044ull);
  put16(full, 8, uint32(full.size()));
  put16(full, 10, 66 + 4);
  // All four times get the same value so that one count of the date text shows that each of them
  // was printed. They start at 8 inside the key, after the parent reference.
  for (uint32 off : {8u, 16u, 24u, 32u}) put_le64(&full[16 + off], 132670080000000000ull);
  full[16 + 64] = 2;
  full[16 + 66] = 'h';
  full[16 + 68] = 'i';
  heap_copy f(full);
  out.str("");
  write_i30_row("$I30", out, byte_span(f.data(), f.size()), true);
  const std::string text = out.str();
  EXPECT_EQ(text.find("   MFT entry,    seq num,"), 0u);
  EXPECT_NE(text.find("\n\n0x000000000044,  0x0001,  0x0000, 2021-06-01 08:00:00"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), ", hi\n");
  EXPECT_EQ(count_of(text, "2021-06-01 08:00:00"), 4u);

  // A name length that runs past the key: the times, no name.
  full[16 + 64] = 40;
  // Forty units need 80 bytes, so the name would end at 66 + 80 = 146 in a key of 70. The row
  // still has to be closed with a line end after the last separator.
  heap_copy g(full);
  out.str("");
  write_i30_row("$I30", out, byte_span(g.data(), g.size()), false);
  EXPECT_EQ(out.str().substr(out.str().size() - 3), ", \n");
}

TEST(IndexFields, FieldBlocksByIndexName) {
  heap_copy sdh(sdh_entry("II"));
  std::ostringstream out;
  print_index_entry_fields("$SDH", out, byte_span(sdh.data(), sdh.size()));
  EXPECT_NE(out.str().find("m_size_index_entry:       0x00000030\n"), std::string::npos);
  EXPECT_NE(out.str().find("SD offset in $SDS:        0x0000000000040000\n"), std::string::npos);
  EXPECT_NE(out.str().find("II_wchar:                 II\n"), std::string::npos);

  // $SII: the hash kept in the data part is shown as the key's.
  std::vector<byte> sii(40, 0);
  put16(sii, 0, 20);
  put16(sii, 2, 20);
  put32(sii, 20, 0xCAFEF00D);
  heap_copy s(sii);
  out.str("");
  // The lower-case name must select the same layout as "$SII". The expected line takes its hash
  // from offset 20, in the data part, because this key has no hash field.
  print_index_entry_fields("$sii", out, byte_span(s.data(), s.size()));
  EXPECT_NE(out.str().find("SD hash (key):            0xcafef00d\n"), std::string::npos);

  out.str("");
  print_index_entry_fields("$I30", out, byte_span(s.data(), s.size()));
  EXPECT_EQ(out.str(), "");

  // No data: the header fields only.
  std::vector<byte> end(16, 0);
  put16(end, 8, 16);
  put16(end, 12, 2);
  heap_copy z(end);
  out.str("");
  print_index_entry_fields("$SII", out, byte_span(z.data(), z.size()));
  // An entry without key and data still prints its header as eight lines. The check for "SD ID"
  // makes sure that no field beyond the 16 bytes is read or shown.
  EXPECT_EQ(count_of(out.str(), "\n"), 8u);
  EXPECT_EQ(out.str().find("SD ID"), std::string::npos);

  // Another name: the entry's bytes as hex lines, entry length of them
  // (cut at the bytes given).
  std::vector<byte> other(24, 0x41);
  put16(other, 0, 16);
  put16(other, 2, 8);
  // The entry claims 64 bytes while 24 are handed over, so the dump has to stop at the smaller of
  // the two. The fill value 0x41 is the letter A, which makes the text column easy to search for.
  put16(other, 8, 64);
  heap_copy o(other);
  out.str("");
  print_index_entry_fields("$Q", out, byte_span(o.data(), o.size()));
  EXPECT_NE(out.str().find("AAAAAAAA"), std::string::npos);
}

// ---- roots ----

std::vector<byte> root_with(const std::vector<uint32>& lengths, uint32 index_length) {
  // Entries start at 32, behind a 16-byte root header and a 16-byte index header. The offset
  // stored at 16 is also 16 because it counts from the index header, and so does the index length:
  // lengths of 24, 104 and 16 need 16 + 144 to be covered in full. No end flag is set on any
  // entry, so the walk depends on lengths alone.
  uint32 total = 32;
  for (uint32 l : lengths) total += l;
  std::vector<byte> r(total, 0);
  put32(r, 16, 16);
  put32(r, 20, index_length);
  uint32 at = 32;
  for (uint32 l : lengths) {
    put16(r, at + 8, l);
    at += l;
  }
  return r;
}

// With an index length of 16 + 144 the walk reaches all three entries; with 16 + 128 it stops
// before the last one, as 24 + 104 is used up. A length of 0 gives no entry labels, though the
// root and index labels are still written.
TEST(IndexRoot, EntryLabelsFollowTheIndexLength) {
  struct row {
    std::vector<uint32> lengths;
    uint32 index_length;
    size_t labels;
  } rows[] = {
      {{24, 104, 16}, 16 + 144, 3}, {{24, 104, 16}, 16 + 128, 2},
      {{24, 0, 16}, 16 + 144, 2},                                    // a length of 0 ends the walk after that entry
      {{24, 104, 16}, 0, 0},        {{24, 104, 16}, 0xFFFFFFFF, 3},  // the value's end bounds the walk
  };
  for (const row& r : rows) {
    heap_copy v(root_with(r.lengths, r.index_length));
    std::ostringstream out;
    print_index_root(out, byte_span(v.data(), v.size()));
    EXPECT_EQ(out.str().find("---- (root) data ----\n---- (dir index) data ----\n"), 0u);
    EXPECT_EQ(count_of(out.str(), "---- (dir entry) data ----"), r.labels) << r.index_length;
  }
}

// The returned number is the position where the last entry starts, not the end of the value: 32 +
// 24 + 104 = 160, while the value has 176 bytes. The last argument silences the text only, so both
// calls must return the same position.
TEST(IndexRoot, RootEntriesPositionAndShortValues) {
  heap_copy v(root_with({24, 104, 16}, 16 + 144));
  std::ostringstream out;
  EXPECT_EQ(print_index_root_entries(out, v.data(), v.size(), false), 32u + 24 + 104);
  EXPECT_EQ(out.str(), "---- (root) data ----\n---- (dir entry) data ----\n");
  out.str("");
  EXPECT_EQ(print_index_root_entries(out, v.data(), v.size(), true), 32u + 24 + 104);
  EXPECT_EQ(out.str(), "");
  // An index length far past the value: the walk stays inside it.
  heap_copy w(root_with({24, 104, 16}, 0x7FFFFFFF));
  EXPECT_EQ(print_index_root_entries(out, w.data(), w.size(), true), 32u + 24 + 104);
  // Short values.
  heap_copy s(std::vector<byte>(47, 0));
  out.str("");
  EXPECT_EQ(print_index_root_entries(out, s.data(), s.size(), false), 0u);
  EXPECT_EQ(out.str(), "");
  // Values too short for an entry give a remainder instead of a position: 30 bytes leave 14 after
  // the first 16, and 47 bytes leave 15 after both headers of 32. With text switched on, the same
  // 47 bytes return 0 and write nothing.
  EXPECT_EQ(print_index_root_entries(out, s.data(), 30, true), 14u);
  EXPECT_EQ(print_index_root_entries(out, s.data(), 47, true), 15u);
}

// ---- INDX blocks ----

// A 4096-byte INDX block whose entries have the given lengths (the last is
// the end entry, flags 2); sector tails hold the sequence number and the
// array holds the true tails 0xE1E1, 0xE2E2, ...
std::vector<byte> indx_block(const std::vector<uint32>& lengths) {
  // The index header sits at 24 and counts its offsets from there, so an entries offset of 40 puts
  // the first entry at 64, behind the nine-item sequence array that ends at 58. Lengths of 96, 104
  // and 16 end at 280 and give an index length of 256. Entries should stay below 510, since the
  // sector tails are written last and would overwrite them.
  std::vector<byte> b(4096, 0);
  std::memcpy(b.data(), "INDX", 4);
  put16(b, 4, 40);
  put16(b, 6, 9);
  put_le64(&b[16], 3);
  put32(b, 24, 40);
  uint32 at = 64;
  for (size_t i = 0; i < lengths.size(); ++i) {
    put_le64(&b[at], 0x100 + i);
    put16(b, at + 8, lengths[i]);
    if (i + 1 == lengths.size()) put16(b, at + 12, 2);
    at += lengths[i];
  }
  put32(b, 28, at - 24);
  put32(b, 32, 4096 - 24);
  put16(b, 40, 0x0005);
  // Each 512-byte stride gets its own true tail, so a fix-up that used the wrong stride or array
  // slot would leave a value that belongs to another sector, or the sequence number 5 itself.
  for (uint32 i = 1; i < 9; ++i) {
    put16(b, 40 + 2 * i, 0xE0E0 + 0x0101 * i);
    put16(b, i * 512 - 2, 0x0005);
  }
  return b;
}

// Three lengths give two entry labels, because the last entry carries the end flag and is not
// listed. The constness is cast away since the dump restores the sector tails inside the buffer it
// is given, which the two reads at the end confirm. A caller that needs the raw block has to copy
// it first.
TEST(IndxDump, DirectoryBlockGivesHeaderAndOneLabelPerEntry) {
  heap_copy b(indx_block({96, 104, 16}));
  std::ostringstream out;
  ASSERT_TRUE(dump_indx_record("$I30", const_cast<byte*>(b.data()), b.size(), 512, out, 0));
  EXPECT_EQ(out.str(),
            "keyword:                  INDX\noffset_sequence_array:    0x0028\nsize_sequence_array:      0x0009\n"
            "log_sequence_number:      0x0000000000000000\nvcn_this_blk:             0x0000000000000003\n"
            "---- (dir index) data ----\n---- (dir entry) data ----\n---- (dir entry) data ----\n");
  // Fix-ups went in with 512-byte strides.
  EXPECT_EQ(le16_at(b.data() + 510), 0xE1E1);
  EXPECT_EQ(le16_at(b.data() + 4094), 0xE8E8);
}

TEST(IndxDump, FixupStrideIs512OnLargeSectors) {
  heap_copy b(indx_block({96, 16}));
  std::ostringstream out;
  // A sector size of 4096 would leave one tail in this block if it set the stride. All eight tails
  // must still be restored, so the size passed in does not decide it.
  ASSERT_TRUE(write_indx_block_rows("$I30", const_cast<byte*>(b.data()), b.size(), 4096, out, false));
  for (uint32 i = 1; i < 9; ++i) EXPECT_EQ(le16_at(b.data() + i * 512 - 2), 0xE0E0 + 0x0101 * i) << i;
}

// Each row changes one field of a block that is otherwise good, so a refusal can be traced to that
// field. Two limits are tight: the array holds nine items for eight strides, and the index may be
// at most 4096 - 24 = 4072 bytes long, measured from its header.
TEST(IndxDump, RefusedBlocksWriteNothing) {
  struct row {
    const char* what;
    std::vector<byte> block;
  };
  std::vector<row> rows;
  std::vector<byte> good = indx_block({96, 16});
  rows.push_back({"4095 bytes", std::vector<byte>(good.begin(), good.end() - 1)});
  std::vector<byte> file = good;
  std::memcpy(file.data(), "FILE", 4);
  rows.push_back({"FILE magic", file});
  std::vector<byte> usa = good;
  put16(usa, 4, 4096 - 4);  // the array runs past the block
  rows.push_back({"array offset", usa});
  std::vector<byte> count = good;
  put16(count, 6, 10);  // one stride more than the block holds
  rows.push_back({"array count", count});
  std::vector<byte> length = good;
  put32(length, 28, 4096 - 24 + 1);
  rows.push_back({"index length", length});
  std::vector<byte> first = good;
  put32(first, 24, 0xFFFFFF00);
  rows.push_back({"entries offset", first});
  for (const row& r : rows) {
    heap_copy b(r.block);
    // Both a directory index and another index are tried, so the checks must come before the code
    // splits by name. The stream is compared after both functions ran, with headings switched on
    // for the second, so neither may write before it refuses.
    for (const char* name : {"$I30", "$SII"}) {
      std::ostringstream out;
      EXPECT_FALSE(dump_indx_record(name, const_cast<byte*>(b.data()), b.size(), 512, out, 0)) << r.what;
      EXPECT_FALSE(write_indx_block_rows(name, const_cast<byte*>(b.data()), b.size(), 512, out, true)) << r.what;
      EXPECT_EQ(out.str(), "") << r.what;
    }
  }
  std::ostringstream out;
  // A null block is refused even though the size given with it is a valid one.
  EXPECT_FALSE(dump_indx_record("$I30", nullptr, 4096, 512, out, 0));
}

TEST(IndxDump, EntryWalkStopsAtTheIndexLength) {
  // Entries of a non-directory index up to the index length only; an entry
  // whose length runs past the block is cut at the index end.
  std::vector<byte> b = indx_block({48, 48, 48, 16});
  // The entries begin 48 bytes apart from 64 on, and each gets a data offset and data length of
  // 24, which together fill its 48 bytes.
  for (uint32 at : {64u, 112u, 160u}) {
    put16(b, at + 0, 24);
    put16(b, at + 2, 24);
  }
  // The sum is 136 bytes counted from the index header at 24, so the index ends at 160, exactly
  // where the third entry begins. That entry is well formed too, so a walk that ignored the length
  // would show up as a third label.
  put32(b, 28, 112 + 48 - 24);  // covers the first two entries
  heap_copy h(b);
  std::ostringstream out;
  ASSERT_TRUE(dump_indx_record("$SDH", const_cast<byte*>(h.data()), h.size(), 0, out, 0));
  EXPECT_EQ(count_of(out.str(), "---- (index entry) data ----"), 2u);
  out.str("");
  ASSERT_TRUE(write_indx_block_rows("$SDH", const_cast<byte*>(h.data()), h.size(), 0, out, true));
  EXPECT_EQ(count_of(out.str(), "SD hash (key), SD ID (key)"), 1u);
  // The padding units are zero in these entries, so each printed row ends in "no". Counting that
  // ending therefore counts the rows.
  EXPECT_EQ(count_of(out.str(), "    no\n"), 2u);
}

// ---- small values ----

TEST(SmallValues, RecordHeaderTailNeedsTheExtendedHeader) {
  // The extra fields at 42 and 44 exist only if the update sequence array starts at 48 or later;
  // with an earlier start those bytes may belong to the array. An offset of 47 pins the limit, and
  // a size of 49 cuts the 16-bit sequence number at 48 in half, so nothing is printed.
  std::vector<byte> h(56, 0);
  put16(h, 42, 0xBEEF);
  put32(h, 44, 0x44);
  put16(h, 48, 0x0005);
  struct row {
    uint32 usa;
    size_t size;
    bool lines;
  } rows[] = {{42, 56, false}, {47, 56, false}, {48, 56, true}, {48, 49, false}};
  for (const row& r : rows) {
    put16(h, 4, r.usa);
    heap_copy c(std::vector<byte>(h.begin(), h.begin() + r.size));
    std::ostringstream out;
    print_record_header_tail(out, byte_span(c.data(), c.size()));
    EXPECT_EQ(out.str(), r.lines ? "pad alignment:       0xbeef\nmft entry:           0x00000044\n"
                                   "update seq#:         0x0005\n"
                                 : "")
        << r.usa << " " << r.size;
  }
}

TEST(SmallValues, PackAttribHeader) {
  attrib_info info;
  info.m_type = 0x80;
  info.m_instance = 0x47;  // only the low six bits are packed
  info.m_flags = 0x8001;
  info.m_file_ref = 0x0002000000000044ull;
  info.m_non_resident = 1;
  // The array starts with a byte already in it, to show that packing appends. The return value is
  // the number of bytes added, 4, and not the new size of 5.
  byte_array out{0x99};
  EXPECT_EQ(pack_attrib_header(info, out, true), 4);
  EXPECT_EQ(out, (byte_array{0x99, 0x08, 0x47, 0x00, 0x60}));
  out.clear();
  // The long form is 4 bytes of type, 2 of instance, 2 of flags, 8 of file reference and 1 for
  // non-resident, 17 in all. Here the instance keeps its full value 0x47.
  EXPECT_EQ(pack_attrib_header(info, out, false), 17);
  EXPECT_EQ(out, (byte_array{0x80, 0, 0, 0, 0x47, 0, 0x01, 0x80, 0x44, 0, 0, 0, 0, 0, 0x02, 0, 1}));
}

// The sequence part is the base plus 16 times the index: 1 + 2 * 16 = 0x21 in the second row. It
// is cut to 16 bits before it is placed on top, so 0xFFF0 + 16 becomes 0 and the carry does not
// spoil the rest of the reference.
TEST(SmallValues, MakeIndexedReference) {
  struct row {
    uint32 low;
    ushort16 high, base, index;
    ulong64 want;
  } rows[] = {
      {0x44, 0, 1, 0, 0x0001000000000044ull},
      {0x44, 0, 1, 2, 0x0021000000000044ull},
      {0xFFFFFFFF, 0xFFFF, 0xFFF0, 1, 0x0000FFFFFFFFFFFFull},  // the sequence wraps to 16 bits
      {5, 1, 0x10, 0x1000, 0x0010000100000005ull},
  };
  for (const row& r : rows) EXPECT_EQ(make_indexed_reference(r.low, r.high, r.base, r.index), r.want);
}

// Adding a pair of keys that is already present reports success but changes nothing, so the values
// 3 and 4 are dropped and 1 remains. Callers cannot tell a duplicate from the return value. In the
// second index the two numbers are joined, with the first in the low 32 bits.
TEST(SmallValues, TwoLevelIndexKeepsTheFirstEntry) {
  two_level_index index;
  EXPECT_TRUE(add_two_level_entry(index, 5, 7, 1, 2));
  EXPECT_TRUE(add_two_level_entry(index, 5, 7, 3, 4));
  EXPECT_TRUE(add_two_level_entry(index, 5, 8, 5, 6));
  ASSERT_EQ(index[5].size(), 2u);
  EXPECT_EQ(index[5][7].m_value1, 1u);
  EXPECT_EQ(index[5][7].m_reference, 7u);
  two_level_indx_index keyed;
  EXPECT_TRUE(add_two_level_indx_entry(keyed, 1, 2, 3, 4));
  EXPECT_EQ(keyed[1].at(2).m_value, 0x0000000400000003ull);
}

std::vector<byte> reparse_value(uint32 tag, uint32 sub_offset, uint32 sub_length, uint32 print_offset,
                                uint32 print_length, const std::u16string& buffer) {
  // A symbolic link value has 4 more bytes of flags before its name buffer, hence 20 instead of
  // 16. Name offsets and lengths are bytes counted from that buffer, not from the start of the
  // value, and the length at 4 leaves out the first 8 bytes.
  const uint32 base = tag == 0xA000000C ? 20 : 16;
  std::vector<byte> v(base + 2 * buffer.size(), 0);
  put32(v, 0, tag);
  put16(v, 4, uint32(v.size() - 8));
  put16(v, 8, sub_offset);
  put16(v, 10, sub_length);
  put16(v, 12, print_offset);
  put16(v, 14, print_length);
  for (size_t i = 0; i < buffer.size(); ++i) put16(v, base + 2 * i, buffer[i]);
  return v;
}

// In the first row the print name starts at byte 6, behind three units, and 4 bytes give "ab". In
// the row with leading zeros the offset counts from the first non-zero unit: that is x, and 2
// bytes further lies y. Its string is built with an explicit length because a plain literal would
// stop at the first zero. The junction reaching past the value asks for bytes 2 to 8 of a 6-byte
// buffer.
TEST(SmallValues, ReparsePrintNameStaysInsideTheValue) {
  struct row {
    const char* what;
    std::vector<byte> value;
    const char* want;
  } rows[] = {
      {"symlink", reparse_value(0xA000000C, 0, 6, 6, 4, u"\\??ab"), "ab\n"},
      {"junction", reparse_value(0xA0000003, 0, 2, 2, 4, u"Xcd"), "cd\n"},
      {"zero units skipped", reparse_value(0xA0000003, 0, 4, 2, 2, std::u16string(u"\0\0xy", 4)), "y\n"},
      {"print name past the value", reparse_value(0xA0000003, 0, 2, 2, 6, u"Xcd"), ""},
      {"zero units to the end", reparse_value(0xA0000003, 0, 4, 4, 2, std::u16string(4, u'\0')), ""},
      {"substitute offset past the value", reparse_value(0xA0000003, 0x7000, 2, 0x7002, 2, u"ab"), ""},
  };
  for (const row& r : rows) {
    heap_copy v(r.value);
    std::ostringstream out;
    print_reparse_print_name(out, byte_span(v.data(), v.size()));
    EXPECT_EQ(out.str(), r.want) << r.what;
  }
}

TEST(SmallValues, ObjectIdAndVersionAndSiTimes) {
  std::vector<byte> id(64, 0);
  for (int i = 0; i < 16; ++i) id[i] = byte(i * 0x11);
  heap_copy v(id);
  std::ostringstream out;
  print_object_id(out, v.data(), 16);
  EXPECT_EQ(out.str(), "obj id: { 33221100-5544-7766-8899-aabbccddeeff }\n");
  out.str("");
  // Each full 16 bytes make one identifier, so 64 bytes print four. A length of 15 prints none, as
  // a partial identifier is not shown.
  print_object_id(out, v.data(), 64);
  EXPECT_EQ(count_of(out.str(), "{ "), 4u);
  out.str("");
  print_object_id(out, v.data(), 15);
  EXPECT_EQ(out.str(), "");

  std::vector<byte> vi(12, 0);
  vi[8] = 3;
  vi[9] = 1;
  heap_copy w(vi);
  out.str("");
  print_volume_version(out, byte_span(w.data(), w.size()));
  EXPECT_EQ(out.str(), "ver = 3:1 (WinXP)\n");

  std::vector<byte> si(36, 0);
  // The time is placed at offset 8, and the output must begin with it, so the creation time at 0
  // is not the first one listed. The attribute flags at 32 need 36 bytes in all, which is why 35
  // bytes print nothing.
  put_le64(&si[8], 132670080000000000ull);
  put32(si, 32, 0x20);
  heap_copy s(si);
  out.str("");
  print_si_mace_times(out, byte_span(s.data(), s.size()));
  EXPECT_EQ(out.str().find("MACE times: 2021-06-01 08:00:00"), 0u);
  EXPECT_NE(out.str().find("\nfile attributes: ARCHIVE\n"), std::string::npos);
  heap_copy t(std::vector<byte>(35, 0));
  out.str("");
  print_si_mace_times(out, byte_span(t.data(), t.size()));
  EXPECT_EQ(out.str(), "");
}

// ---- raw attributes ----

TEST(RawAttribute, NameToTheEndWritesNoLineEnd) {
  // A resident $DATA whose 4-unit name fills the attribute: 24 + 8 bytes.
  std::vector<byte> a(32, 0);
  put32(a, 0, 0x80);
  put32(a, 4, 32);
  a[9] = 4;
  put16(a, 10, 24);
  // The value is given 4 bytes at offset 32, which is already the end of the attribute, so nothing
  // follows the name and the text ends without a line end.
  put32(a, 16, 4);
  put16(a, 20, 32);
  for (int i = 0; i < 4; ++i) a[24 + 2 * i] = byte('w' + i);
  heap_copy h(a);
  std::ostringstream out;
  write_raw_attribute_report(out, byte_span(h.data(), h.size()));
  // The type's label is taken from the output itself, so the test fixes what follows the label
  // without depending on its wording.
  std::string type_name = out.str().substr(0, out.str().find(": "));
  EXPECT_EQ(out.str(), type_name + ": wxyz");
  // Handed the rest of a record: a name that runs past the attribute's own
  // length is not read from the bytes after it.
  std::vector<byte> longer = a;
  longer.resize(48, 'q');
  // Eight units from offset 24 end at 40. That fits the 48 bytes handed over but not the
  // attribute's own length of 32, and the smaller limit has to win.
  longer[9] = 8;
  heap_copy l(longer);
  out.str("");
  write_raw_attribute_report(out, byte_span(l.data(), l.size()));
  EXPECT_EQ(out.str(), type_name + ": ");
}

TEST(RawAttribute, ResidentValuesByType) {
  std::vector<byte> data = crafted::resident(0x80, std::vector<byte>(5, 1));
  heap_copy d(data);
  std::ostringstream out;
  write_raw_attribute_report(out, byte_span(d.data(), d.size()));
  EXPECT_NE(out.str().find(": \n  used [resident data]:  0x0005 (bytes)\n"), std::string::npos);

  // $INDEX_ROOT and $ATTRIBUTE_LIST are left out.
  for (uint32 type : {0x20u, 0x90u}) {
    heap_copy x(crafted::resident(type, std::vector<byte>(5, 1)));
    out.str("");
    write_raw_attribute_report(out, byte_span(x.data(), x.size()));
    EXPECT_EQ(out.str(), "");
  }

  // A resident reparse value whose print name lies past the value: the type
  // line only.
  std::vector<byte> bad = reparse_value(0xA0000003, 0, 2, 2, 0x40, u"Xcd");
  heap_copy r(crafted::resident(0xC0, bad));
  out.str("");
  write_raw_attribute_report(out, byte_span(r.data(), r.size()));
  EXPECT_EQ(out.str().find('\n'), std::string::npos);
  // The same value with a print name inside it.
  heap_copy g(crafted::resident(0xC0, reparse_value(0xA0000003, 0, 2, 2, 4, u"Xcd")));
  out.str("");
  write_raw_attribute_report(out, byte_span(g.data(), g.size()));
  EXPECT_EQ(out.str().substr(out.str().size() - 3), "cd\n");
}

// ---- records ----

TEST(RecordDump, FixupsGoToACopyAndWalkEnds) {
  std::vector<byte> rec = crafted::file_record(1024);
  crafted::add_attribute(rec, crafted::resident(0x10, std::vector<byte>(48, 0)));
  crafted::add_attribute(rec, crafted::non_resident(0x80, 0, {0}));  // data size 0, VCNs 0: no runs
  // The run bytes describe one cluster at 0x20: the header 0x11 announces one length byte and one
  // offset byte, and the zero ends the list. The non-resident attribute before it has no runs, so
  // a start cluster must be printed only once.
  crafted::add_attribute(rec, crafted::non_resident(0x80, 4096, {0x11, 0x01, 0x20, 0x00}));
  const std::vector<byte> before = rec;
  heap_copy h(rec);
  std::ostringstream out;
  dump_file_record(h.data(), h.size(), out, true, 0);
  // The record is compared byte for byte after the dump, since the sector tails have to be
  // restored in a private copy. Callers may go on using their raw record.
  EXPECT_EQ(std::memcmp(h.data(), before.data(), before.size()), 0);
  const std::string text = out.str();
  EXPECT_EQ(count_of(text, "------- attribute num "), 3u);
  EXPECT_NE(text.find("    ------- attribute num 3 ------ \n\n\n"), std::string::npos);
  EXPECT_EQ(count_of(text, "lcn (start):"), 1u);
  EXPECT_NE(text.find("0x20 (32)"), std::string::npos);

  // An attribute of length 0 is written, then the walk ends.
  std::vector<byte> zero = crafted::file_record(1024);
  crafted::add_attribute(zero, crafted::resident(0x10, std::vector<byte>(48, 0)));
  const size_t at = crafted::add_attribute(zero, crafted::resident(0x30, std::vector<byte>(72, 0)));
  // The length is cleared after the attribute was added, at the position the helper returned.
  // Stepping on by 0 would visit the same attribute forever, so the walk has to stop there.
  put32(zero, at + 4, 0);
  heap_copy z(zero);
  out.str("");
  dump_file_record(z.data(), z.size(), out, false, 0);
  EXPECT_EQ(count_of(out.str(), "------- attribute num "), 2u);

  // A record that fails the record check gives nothing.
  std::vector<byte> bad = rec;
  std::memcpy(bad.data(), "BAAD", 4);
  heap_copy b(bad);
  out.str("");
  dump_file_record(b.data(), b.size(), out, true, 0);
  EXPECT_EQ(out.str(), "");
}

TEST(RecordDump, SiTimesStayInsideTheAttribute) {
  std::vector<byte> si(72, 0);
  put_le64(&si[0], 132670080000000000ull);
  std::vector<byte> rec = crafted::tail_record(crafted::resident(0x10, si));
  heap_copy h(rec);
  std::ostringstream out;
  // The return value is the length of the whole attribute, 24 bytes of header plus 72 of value,
  // and not the number of bytes printed.
  EXPECT_EQ(dump_si_times(h.data(), h.size(), out), 96u);
  EXPECT_EQ(out.str().find("create: 21-06-01 08:00:00"), 0u) << out.str();
  EXPECT_EQ(count_of(out.str(), "\n"), 3u);
  // A value cut by the record's end: no times.
  std::vector<byte> cut(rec.begin(), rec.begin() + 56 + 24 + 20);
  // The attribute still claims 96 bytes, but only 20 bytes of its value are left before the record
  // ends. The claim must be checked against the record before a time is read.
  put32(cut, 56 + 4, 96);
  heap_copy c(cut);
  out.str("");
  dump_si_times(c.data(), c.size(), out);
  EXPECT_EQ(out.str(), "");
}

// ---- boot sectors ----

std::vector<byte> ntfs_boot() {
  // Fills in the fields of an NTFS boot sector: 512 bytes per sector, 8 sectors per cluster, the
  // total at 40, the two MFT positions at 48 and 56, and the serial number at 72. The byte at 64
  // is signed: 0xF6 is -10, and a negative value means a power of two in bytes, not a count of
  // clusters.
  std::vector<byte> b(512, 0);
  std::memcpy(&b[3], "NTFS    ", 8);
  put16(b, 11, 512);
  b[13] = 8;
  put_le64(&b[40], 0x1FFFF);
  put_le64(&b[48], 4);
  put_le64(&b[56], 0x1000);
  b[64] = 0xF6;  // 2^10 bytes
  b[68] = 1;
  put_le64(&b[72], 0x34F5EE1202469FF7ull);
  put16(b, 510, 0xAA55);
  return b;
}

TEST(BootDump, NtfsFieldsAndRefusals) {
  heap_copy b(ntfs_boot());
  std::ostringstream out;
  ASSERT_TRUE(dump_boot_sector(out, b.data(), b.size(), 0x100000));
  const std::string text = out.str();
  EXPECT_NE(text.find("total sectors:              0x000000000001ffff\n"), std::string::npos);
  EXPECT_NE(text.find("num clusters for mft:       0xf6 [1024]\n"), std::string::npos);
  EXPECT_NE(text.find("volume serial number:       0x34f5ee1202469ff7\n"), std::string::npos);
  EXPECT_EQ(text.find("100000"), std::string::npos);  // the base offset shows nowhere
  // The dump leaves its formatting behind: decimal, left-adjusted and filled with spaces. A new
  // stream has no adjustment flag set, so text written to it later with a width will be padded on
  // the right.
  EXPECT_TRUE(out.flags() & std::ios::dec);
  EXPECT_TRUE(out.flags() & std::ios::left);
  EXPECT_EQ(out.fill(), ' ');

  std::vector<byte> fat = ntfs_boot();
  std::memcpy(&fat[3], "MSDOS5.0", 8);
  std::vector<byte> short_boot = ntfs_boot();
  // The fields used end at 84, so 83 bytes is the longest refused length here; 35 bytes stop even
  // before the sector total at 40. The array form below takes a full 512-byte sector.
  short_boot.resize(83);
  struct row {
    const char* what;
    std::vector<byte> bytes;
  } rows[] = {{"FAT", fat},
              {"83 bytes", short_boot},
              {"35 bytes", std::vector<byte>(short_boot.begin(), short_boot.begin() + 35)}};
  for (const row& r : rows) {
    heap_copy c(r.bytes);
    std::ostringstream o;
    EXPECT_FALSE(dump_boot_sector(o, c.data(), c.size(), 0)) << r.what;
    EXPECT_EQ(o.str(), "") << r.what;
  }
  std::ostringstream o;
  EXPECT_FALSE(dump_boot_sector_bytes(o, byte_array(511, 0), 0));
  const std::vector<byte> boot = ntfs_boot();
  EXPECT_TRUE(dump_boot_sector_bytes(o, byte_array(boot.data(), boot.size()), 0));
}

// ---- entry lines ----

file_entry_info entry(ulong64 number, ulong64 parent, const std::wstring& name) {
  // Number 0 makes the printed line start at its first bracket. The test that sets it to 2 expects
  // two spaces in front.
  file_entry_info e;
  e.m_entry = number;
  e.m_parent = parent;
  e.m_name = name;
  e.m_number = 0;
  return e;
}

TEST(EntryLines, FlagsStreamsAndEscapedControls) {
  nesk_test::console_capture capture;
  // Control characters are printed as \x and two hex digits, so a name taken from a volume cannot
  // move the cursor or clear the screen when it is listed. The cases cover an escape, a carriage
  // return, 0x7f and 0x85, and a line feed in a stream name, so stream names need the same
  // treatment.
  file_entry_info e = entry(70, 5, L"a\x1b[2Jb\rc\x7f\x85.txt");
  e.m_is_dir = 1;
  e.m_is_deleted = 1;
  e.m_has_streams = 1;
  e.m_streams = {L"s1", L"z\n"};
  e.m_number = 2;
  print_file_entry_line(e);
  EXPECT_EQ(capture.take_out(), "  [       5] [      70] [A.DX] a\\x1b[2Jb\\x0dc\\x7f\\x85.txt ads=[ s1 z\\x0a ]\n");
}

TEST(EntryLines, SubtreeSkipsEntriesAlreadyOnThePath) {
  nesk_test::console_capture capture;
  // Entries are keyed by their parent, and a multimap keeps equal keys in the order of insertion,
  // so "dir" comes before "h" in the output. The walk goes depth first, which puts everything
  // below 40 between those two lines.
  std::multimap<ulong64, file_entry_info> tree;
  tree.emplace(5, entry(5, 5, L"."));  // the root, stored under its own number
  tree.emplace(5, entry(40, 5, L"dir"));
  tree.emplace(40, entry(41, 40, L"f"));
  tree.emplace(40, entry(42, 40, L"sub"));
  tree.emplace(42, entry(40, 42, L"loop"));  // a corrupt cycle back to 40
  tree.emplace(42, entry(43, 42, L"g"));
  tree.emplace(5, entry(44, 5, L"h"));
  // The path 5, 40, 42 meets 40 again through "loop"; that entry gets no line and is not entered,
  // while its sibling "g" is still printed. The root is skipped by the same rule, being its own
  // child. Without it the recursion would not end.
  print_entry_subtree(tree, 5);
  EXPECT_EQ(capture.take_out(),
            "[       5] [      40] [....] dir\n"
            "[      40] [      41] [....] f\n"
            "[      40] [      42] [....] sub\n"
            "[      42] [      43] [....] g\n"
            "[       5] [      44] [....] h\n");
}

}  // namespace

namespace {

TEST(ClusterRuns, PrefixedLinesPerRun) {
  attrib_info info;
  std::ostringstream out;
  // Without runs the result is 0 and not even the heading is written; otherwise the function
  // returns the number of runs.
  EXPECT_EQ(print_attribute_cluster_runs(info, out, "> "), 0u);
  EXPECT_EQ(out.str(), "");
  cluster_run run;
  run.set_with_count(0x875, 0, false, 3);
  info.m_runs.push_back(run);
  run.set_with_count(0, 3, true, 2);
  info.m_runs.push_back(run);
  EXPECT_EQ(print_attribute_cluster_runs(info, out, "> "), 2u);
  EXPECT_EQ(
      out.str(),
      "> cluster runs:\n>                875 :              877\n>                  0 :                1 [sparsed]\n");
  out.str("");
  // A null prefix is allowed and means none. The 15 characters compared are the heading, its line
  // end and the first space of the padded cluster column.
  EXPECT_EQ(print_attribute_cluster_runs(info, out, nullptr), 2u);
  EXPECT_EQ(out.str().substr(0, 15), "cluster runs:\n ");
}

}  // namespace
