// The record text report, header info and path-only lines over entries
// built by hand: exact-size attribute copies, so a read past a copy lands
// outside its allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "report/header_info.h"
#include "report/record_text_report.h"
#include "util/le_bytes.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// A resident attribute copy of exactly its length: 0x18 + value bytes,
// rounded up to 8, at least 32.
byte_array resident_raw(uint32 type, const byte_array& value) {
  // Adding 7 before the mask rounds up: a 3-byte value gives 24 + 3 + 7 = 34, cut to 32, and a
  // 16-byte one gives 47, cut to 40. An empty value would give 24, so the floor lifts it to 32.
  byte_array raw(std::max<size_t>(32, (0x18 + value.size() + 7) & ~size_t(7)), 0);
  put_le32(&raw[0], type);
  put_le32(&raw[4], uint32(raw.size()));
  // The value length is stored without the padding, so the reported size of a 3-byte value is 3
  // although its copy holds 8 bytes after the header.
  put_le32(&raw[0x10], uint32(value.size()));
  put_le16(&raw[0x14], 0x18);
  std::copy(value.begin(), value.end(), raw.begin() + 0x18);
  return raw;
}

// A non-resident attribute copy of exactly length bytes (0x40 without a
// compressed size, 0x48 with one); sizes written where the copy has room.
byte_array nonresident_raw(uint32 length, ulong64 allocated, ulong64 size, ulong64 initialized, uint32 flags = 0,
                           ulong64 compressed = 0) {
  // The fixed offsets below are written without a length check, so length must reach past 0x22;
  // the shortest copy used here is 0x38.
  byte_array raw(length, 0);
  put_le32(&raw[0], 0x80);
  put_le32(&raw[4], length);
  raw[8] = 1;
  put_le16(&raw[0x0C], flags);
  // Set even when the copy is too short for the compressed size itself, so a reader must go by the
  // length and not by this byte alone.
  if (compressed) raw[0x22] = 4;
  const ulong64 values[] = {allocated, size, initialized, compressed};
  // Value i fills 0x28 + 8i up to 0x30 + 8i. A 0x38-byte copy takes allocated and size and stops,
  // since initialized would end at 0x40; a 0x40-byte copy takes three, a 0x48-byte one all four.
  for (uint32 i = 0; i < 4; ++i)
    if (0x28 + 8 * (i + 1) <= length) put_le64(&raw[0x28 + 8 * i], values[i]);
  return raw;
}

// The named flag is derived from name, so the two cannot disagree. Runs, digests and value text
// keep their defaults until a test fills them in.
data_attr_rec attribute(const std::string& label, const byte_array& raw, bool is_data, const std::wstring& name = L"") {
  data_attr_rec rec;
  rec.label = label;
  rec.raw = raw;
  rec.is_data = is_data;
  rec.name = name;
  rec.is_named = !name.empty();
  return rec;
}

// The run covers lcn to lcn + count - 1, so run(0x200, 2, false) is reported as 0x200 -> 0x201.
// The tests give sparse runs an lcn of 0.
cluster_run run(ulong64 lcn, uint32 count, bool sparse) {
  cluster_run r;
  r.set_with_count(lcn, 0, sparse, count);
  return r;
}

// The defaults leave cluster runs out and put digests in; a test that sets runs sees them only by
// passing false for omit_runs.
std::string header_info(const mft_entry_info& e, bool omit_runs = true, bool digests = true) {
  std::ostringstream out;
  write_header_info(e, out, "; ", omit_runs, digests);
  return out.str();
}

// A fresh context for each call, with nothing set but the number format, so no state carries over
// between two reports of one entry.
std::string report(const mft_entry_info& e, bool hex = true) {
  mft_entries_ctx ctx;
  ctx.m_hex_numbers = hex;
  std::ostringstream out;
  dump_file_record_text(e, out, ctx);
  return out.str();
}

// parent_ref is a full file reference: the record number in the low 48 bits, the sequence number
// in the top 16. It must equal the key used in m_parent_names for the path to be found. owner is
// the number of the record that holds the name.
filename_info name_under(ulong64 parent_ref, const std::wstring& name, ulong64 owner, bool dos = false) {
  filename_info fn;
  put_le64(fn.m_file_name, parent_ref);
  fn.m_wname = name;
  fn.m_owner = owner;
  fn.m_is_dos = dos ? 1 : 0;
  return fn;
}

TEST(HeaderInfo, FiveGroupsJoinedBySeparator) {
  mft_entry_info e;
  byte_array guid(16);
  for (uint32 i = 0; i < 16; ++i) guid[i] = byte(i);
  // The size in this group comes from the raw copy (16 bytes, 0x0010), the text from value_text,
  // which is set by hand and not derived from the bytes here.
  data_attr_rec obj = attribute("obj id", resident_raw(0x40, guid), false);
  obj.value_text = "03020100-0504-0706-0809-0a0b0c0d0e0f";
  e.m_streams[make_stream_key(0x40, 2)] = obj;
  // Allocated differs from the other two sizes, so printing it by mistake would show as 0x3000
  // instead of 0x2710.
  data_attr_rec data = attribute("unnamed data", nonresident_raw(0x40, 0x3000, 0x2710, 0x2710), true);
  data.runs = {run(0x875, 3, false)};
  for (uint32 i = 0; i < 16; ++i) data.digests.md5[i] = byte(0xA0 + i);
  e.m_streams[make_stream_key(0x80, 3)] = data;
  // The three numbers have different lengths to pin the padding: the first two are padded to six
  // digits (0x4455 gives 0x004455), the security id to four (0x105 gives 0x0105).
  put_le64(e.m_header + 0x08, 0x102030);
  si_attr_rec si;
  put_le64(si.m_raw + 0x40, 0x4455);
  put_le32(si.m_raw + 0x34, 0x105);
  e.m_std_infos[0] = si;
  EXPECT_EQ(header_info(e),
            "[obj id : sz: 0x0010 : 03020100-0504-0706-0809-0a0b0c0d0e0f]; "
            "[unnamed data : sz: 0x2710 : md5_hash: a0a1a2a3a4a5a6a7a8a9aaabacadaeaf]; "
            "[logfile_seqnum: 0x102030]; [usnjrnl_indx: 0x004455]; [security_id: 0x0105]");
  // Runs only when asked for; the last item's " : " gives way to "]".
  e.m_streams[make_stream_key(0x80, 3)].runs = {run(0x50, 8, false), run(0, 16, true)};
  // With digests off the runs come last in the group, which puts the closing bracket directly
  // after the sparse mark.
  EXPECT_NE(header_info(e, false, false)
                .find("[unnamed data : sz: 0x2710 : start cluster/count: 0x000050/8 : "
                      "0x000000/16 [sparse]]; "),
            std::string::npos)
      << header_info(e, false, false);
}

// Each stream's group holds the digests of that stream's own read (never
// the entry's last read), only the slots filled.
TEST(HeaderInfo, DigestsOfEachStreamInItsOwnGroupOnlyFilledSlots) {
  mft_entry_info e;
  e.m_streams[make_stream_key(0x80, 1)] = attribute("unnamed data", resident_raw(0x80, byte_array(4, 1)), true);
  e.m_streams[make_stream_key(0x80, 2)] = attribute("ads", resident_raw(0x80, byte_array(3, 1)), true, L"s");
  // The entry's own digest is filled with bytes that belong to neither stream; the exact
  // comparison below fails if it leaks into a group.
  for (uint32 i = 0; i < 16; ++i) e.m_md5[i] = byte(0xB0 + i);
  stream_digest& data = e.m_streams[make_stream_key(0x80, 1)].digests;
  // One nonzero byte makes a slot count as filled. It is the last of 32, so a test of the first
  // byte alone would miss it; the 31 zero bytes before it print as 62 zeros.
  data.sha256[31] = 0xEE;
  EXPECT_EQ(header_info(e),
            "[unnamed data : sz: 0x0004 : sha256_hash " + std::string(62, '0') + "ee]; [s : ads : sz: 0x0003]");
  data.sha1[0] = 0x12;
  e.m_streams[make_stream_key(0x80, 2)].digests.md5[15] = 0x5A;
  // Both streams now have filled slots, so their absence here comes from the digests argument
  // alone.
  EXPECT_EQ(header_info(e, true, false), "[unnamed data : sz: 0x0004]; [s : ads : sz: 0x0003]");
  // SHA-1 precedes SHA-256 whatever order they were filled in. Only the MD5 label carries a colon.
  EXPECT_NE(header_info(e).find("sha1_hash 12" + std::string(38, '0') + " : sha256_hash"), std::string::npos);
  EXPECT_NE(header_info(e).find("[s : ads : sz: 0x0003 : md5_hash: " + std::string(30, '0') + "5a]"), std::string::npos)
      << header_info(e);
}

TEST(HeaderInfo, NothingToShowGivesEmptyText) {
  mft_entry_info e;
  EXPECT_EQ(header_info(e), "");
  // Three kinds of nothing: a value of length 0, a stream with no raw bytes at all, and standard
  // information whose fields are zero. None may leave an empty group or a stray separator.
  e.m_streams[make_stream_key(0x80, 1)] = attribute("unnamed data", resident_raw(0x80, byte_array()), true);
  e.m_streams[make_stream_key(0x80, 2)] = attribute("ads", byte_array(), true, L"x");
  e.m_std_infos[0] = si_attr_rec();
  EXPECT_EQ(header_info(e), "");
}

// A 0x40-byte non-resident copy ends before the compressed size, a 0x38-byte
// one before the initialized size: those fields are left out.
TEST(HeaderInfo, SizesReadOnlyInsideTheCopy) {
  mft_entry_info e;
  // The size shown is the initialized size when the copy holds it, else the file size. Here the
  // copy ends at 0x38, so 0x800 is shown; the 0x40-byte copy below shows 0x900, although its file
  // size is still 0x800.
  e.m_streams[make_stream_key(0x80, 1)] = attribute("unnamed data", nonresident_raw(0x38, 0x1000, 0x800, 0), true);
  EXPECT_EQ(header_info(e), "[unnamed data : sz: 0x0800]");
  e.m_streams[make_stream_key(0x80, 1)] = attribute("unnamed data", nonresident_raw(0x40, 0x1000, 0x800, 0x900), true);
  EXPECT_EQ(header_info(e), "[unnamed data : sz: 0x0900]");
}

TEST(RecordReport, HeaderLines) {
  mft_entry_info e;
  e.m_entry = 92;
  e.m_sequence = 3;
  put_le16(e.m_header + 0x12, 15);
  // The directory bit without the in-use bit 0x0001, which gives both the "directory" and the
  // "deleted" line.
  put_le16(e.m_header + 0x16, 0x0002);
  // The shift binds tighter than the OR: record 91, sequence 2. The report prints the record
  // number only, so the 2 must not show up in the hex form.
  put_le64(e.m_header + 0x20, 91 | 2ull << 48);
  EXPECT_EQ(report(e),
            "File Record: \n"
            "  MFT entry: 0x0000005c [92]\n"
            "  Seq Num:   0x0003 [3]\n"
            "  Type:      directory\n"
            "  deleted\n"
            "  references mft entry: 0x00000000005b [91]\n"
            "  Ref Count: 15\n\n");
}

TEST(RecordReport, NonResidentSizesRunsAndTotals) {
  mft_entry_info e;
  put_le16(e.m_header + 0x16, 0x0001);
  data_attr_rec rec =
      attribute("unnamed data", nonresident_raw(0x48, 0xA00000, 0xA00000, 0xA00000, 0x8001, 0x2000), true);
  // A run of one cluster prints a single number, a longer one first and last: 0 + 2047 - 1 = 2046,
  // or 0x7fe. The totals add up by kind: 1 + 2 = 3 real, 2047 (0x7ff) sparse.
  rec.runs = {run(0x100, 1, false), run(0, 2047, true), run(0x200, 2, false)};
  e.m_streams[make_stream_key(0x80, 1)] = rec;
  const std::string hex = report(e);
  EXPECT_NE(hex.find("Data Attrib: (unnamed), data compressed, sparse clusters\n"
                     "  allocated:  0x000000a00000\n"
                     "  file size:  0x000000a00000\n"
                     "  valid data: 0x000000a00000\n"
                     "  compressed size: 0x000000002000\n"
                     "  cluster runs\n"
                     "    0x00000100\n"
                     "    0x00000000 -> 0x000007fe [sparse]\n"
                     "    0x00000200 -> 0x00000201\n\n"
                     "  Total clusters [real]:   0x00000003\n"
                     "  Total clusters [sparse]: 0x000007ff\n\n"),
            std::string::npos)
      << hex;
  // Decimal output drops the zero padding as well as the prefix.
  const std::string dec = report(e, false);
  EXPECT_NE(dec.find("  allocated:  10485760\n  file size:  10485760\n  valid data: 10485760\n"
                     "  compressed size: 8192\n  cluster runs\n    256\n    0 -> 2046 [sparse]\n    512 -> 513\n\n"
                     "  Total clusters [real]:   3\n  Total clusters [sparse]: 2047\n\n"),
            std::string::npos)
      << dec;
  // The same attribute cut before its compressed size: that line goes.
  e.m_streams[make_stream_key(0x80, 1)].raw = nonresident_raw(0x40, 0x1000, 0x1000, 0x1000, 0x0001, 0x2000);
  EXPECT_EQ(report(e).find("compressed size"), std::string::npos);
  e.m_streams[make_stream_key(0x80, 1)].raw = nonresident_raw(0x38, 0x1000, 0x1000, 0x1000);
  const std::string cut = report(e);
  // The valid data line goes too, so the runs follow the file size directly.
  EXPECT_NE(cut.find("  file size:  0x000000001000\n  cluster runs\n"), std::string::npos) << cut;
}

TEST(RecordReport, ResidentValues) {
  mft_entry_info e;
  put_le16(e.m_header + 0x16, 0x0001);
  e.m_streams[make_stream_key(0x80, 1)] = attribute("unnamed data", resident_raw(0x80, {'h', 'i'}), true);
  // A stream that is not data is headed by its label alone, without "Data Attrib".
  e.m_streams[make_stream_key(0x90, 2)] = attribute("indx root", resident_raw(0x90, byte_array()), false);
  // A value length past the copy: the size as recorded, the bytes that are there.
  byte_array longer = resident_raw(0x80, {'a', 'b', 'c'});
  // The copy is 32 bytes with the value at 0x18, so 8 bytes can be shown: the three letters and
  // five padding zeros. A second dump row at 0010 would mean reading past the copy.
  put_le32(&longer[0x10], 0x1000);
  e.m_streams[make_stream_key(0x80, 3)] = attribute("ads", longer, true, L"big");
  // Shorter than its own length field, or than a resident header: no output.
  byte_array short_copy = resident_raw(0x80, byte_array(40, 'z'));
  // The copy is 0x18 + 40 = 64 bytes but now claims 72.
  put_le32(&short_copy[4], uint32(short_copy.size() + 8));
  e.m_streams[make_stream_key(0x80, 4)] = attribute("ads", short_copy, true, L"cut");
  byte_array tiny(0x10, 0);
  // The length field agrees with the copy here, so it is the 0x18-byte minimum for a resident
  // header that rules it out.
  put_le32(&tiny[4], 0x10);
  e.m_streams[make_stream_key(0x80, 5)] = attribute("ads", tiny, true, L"tiny");
  // An empty resident value: a header of 0x18 bytes and nothing else.
  byte_array empty(0x18, 0);
  put_le32(&empty[0], 0x80);
  // Exactly the minimum: the value offset equals the end of the copy, which is valid as long as
  // the value length is 0.
  put_le32(&empty[4], 0x18);
  put_le16(&empty[0x14], 0x18);
  e.m_streams[make_stream_key(0x80, 6)] = attribute("ads", empty, true, L"empty");
  const std::string text = report(e);
  EXPECT_NE(text.find("Data Attrib: (unnamed)\n  resident data used: 0x0002\n0000 0000:  68 69"), std::string::npos)
      << text;
  EXPECT_NE(text.find("indx root\n  resident data used: 0x0000\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Data Attrib: empty\n  resident data used: 0x0000\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Data Attrib: big\n  resident data used: 0x1000\n0000 0000:  61 62 63 00 00 00 00 00   "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("0000 0010:"), std::string::npos) << text;
  EXPECT_EQ(text.find("cut"), std::string::npos);
  EXPECT_EQ(text.find("tiny"), std::string::npos);
}

TEST(RecordReport, FileNamesByParent) {
  mft_entry_info e;
  e.m_entry = 40;
  put_le16(e.m_header + 0x16, 0x0001);
  const ulong64 parent = 39 | 4ull << 48;
  e.m_file_names["a"] = name_under(parent, L"Long.txt", 40);
  e.m_file_names["b"] = name_under(parent, L"LONG~1.TXT", 40, true);
  // A DOS name whose parent has no entry in m_parent_names is left out; LONG~1.TXT, whose parent
  // is known, is still listed.
  e.m_file_names["c"] = name_under(77 | 1ull << 48, L"DOSONLY.TXT", 40, true);  // no record for 77
  e.m_parent_names[parent] = name_path_rec(parent, L"[root]\\dir\\", L"Long.txt");
  const std::string text = report(e);
  EXPECT_NE(text.find("Filename Attrib: Long.txt\n  parnt mft: 0x00000027 [39] = [root]\\dir\\\n"
                      "  parnt seq# 0x0004 [4]\n  modified:   \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Filename Attrib: LONG~1.TXT\n"), std::string::npos);
  EXPECT_EQ(text.find("DOSONLY"), std::string::npos);
}

size_t split_count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character on, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// With a null stream the lines are plain paths; otherwise each path ends in a colon and the stream
// name.
std::string path_lines(const mft_entry_info& e, const std::wstring* stream = nullptr) {
  mft_entries_ctx ctx;
  std::ostringstream out;
  write_path_only(e, out, ctx, stream);
  return out.str();
}

TEST(PathOnly, OneLinePerNameWithMarkedBreaks) {
  mft_entry_info e;
  e.m_entry = 40;
  put_le16(e.m_header + 0x16, 0x0001);
  const ulong64 parent = 39 | 1ull << 48, other = 41 | 1ull << 48, bad = 42 | 1ull << 48;
  // The map keys fix the order of the lines expected below.
  e.m_file_names["1"] = name_under(parent, L"long name.txt", 40);
  e.m_file_names["2"] = name_under(parent, L"LONGNA~1.TXT", 40, true);
  // A lone line feed and a CR LF pair get different marks, the pair a single one, so a name can
  // never split its line in two.
  e.m_file_names["3"] = name_under(other, L"line\nbreak\r\n.txt", 40);
  // A parent path marked corrupted gives no line, and neither does the next name, whose parent has
  // no entry at all.
  e.m_file_names["4"] = name_under(bad, L"lost.txt", 40);
  e.m_file_names["5"] = name_under(77, L"noparent.txt", 40);
  const ulong64 unrooted = 43 | 1ull << 48;
  e.m_file_names["6"] = name_under(unrooted, L"deeper.txt", 40);
  // Only a leading [root] is dropped: this path keeps its own, and the next one, [root]\a\[root]\,
  // becomes \a\[root]\.
  e.m_parent_names[unrooted] = name_path_rec(unrooted, L"orphan\\[root]\\", L"");
  e.m_parent_names[parent] = name_path_rec(parent, L"[root]\\a\\[root]\\", L"");
  e.m_parent_names[other] = name_path_rec(other, L"[root]\\", L"");
  e.m_parent_names[bad] = name_path_rec(bad, L"[root]\\<path corrupted>\\", L"");
  EXPECT_EQ(path_lines(e),
            "\\a\\[root]\\long name.txt\n\\a\\[root]\\LONGNA~1.TXT\n\\line[LF]break[CRLF].txt\n"
            "orphan\\[root]\\deeper.txt\n");
  const std::wstring zone = L"Zone.Identifier";
  // Six names, less the two without a usable parent path, leave four lines.
  EXPECT_EQ(split_count(path_lines(e, &zone), ":Zone.Identifier\n"), 4u);
  // A name held by a record that cannot be read is dropped.
  e.m_file_names["0"] = name_under(parent, L"elsewhere.txt", 99);
  EXPECT_EQ(path_lines(e).find("elsewhere"), std::string::npos);
  // Directories and extension records give no line.
  put_le16(e.m_header + 0x16, 0x0003);
  EXPECT_EQ(path_lines(e), "");
  // Back to a plain file in use, so the empty result below is owed to the extension flag alone.
  put_le16(e.m_header + 0x16, 0x0001);
  e.m_is_extension = true;
  EXPECT_EQ(path_lines(e), "");
}

TEST(PrintHexBytesSpaced, TwoDigitsAndABlank) {
  const byte bytes[] = {0x00, 0x0f, 0xab};
  std::ostringstream out;
  // The returned stream is still in hex, so 255 comes out as ff; the blank before it is the one
  // written after the last byte.
  print_hex_bytes_spaced(out, bytes, 3) << 255;
  EXPECT_EQ(out.str(), "00 0f ab ff");
  std::ostringstream none;
  // With a count of 0 the null pointer is not read and nothing is written, yet the stream is still
  // switched to hex: 10 prints as a, without padding.
  print_hex_bytes_spaced(none, nullptr, 0) << 10;
  EXPECT_EQ(none.str(), "a");
}

}  // namespace
