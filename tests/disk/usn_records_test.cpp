/*
 * Checks the validators and the decoder of USN journal records against records built independently
 * by a Python script. The script prints one line per record, which is parsed into a map by label;
 * the main test then looks up each label, runs the validator for its version and decodes the same
 * bytes, expecting both to agree. Values printed by the script serve as the expected fields. A
 * second test covers the short record header, the number format and clearing an entry by hand. The
 * first test needs python3 to run.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "disk/usn_records.h"
#include "fileio/text_conversions.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

// Records built from the published layouts with python's struct module, one
// a line: case name, version, bytes available, the record in hex, the name
// as python decodes it (UTF-8, in hex; at most 255 characters), the update
// sequence number, the reason, the first 8 bytes of the file reference.
const char* k_records_py = R"PY(
import struct
FT = 132669504000000000
def ref(entry, seq):
    return (entry & 0xFFFFFFFFFFFF) | (seq << 48)
def v2(name, length=None, minor=0, nameoff=60, fref=ref(70, 3), pref=ref(5, 5), usn=0x1234, ts=FT, attrs=0x20,
       namelen=None):
    raw = name.encode("utf-16-le")
    nl = len(raw) if namelen is None else namelen
    body = struct.pack("<IHHQQQqIIIIHH", 0, 2, minor, fref, pref, usn, ts, 0x100, 0, 0x10B, attrs, nl, nameoff) + raw
    body += b"\0" * (-len(body) % 8)
    n = len(body) if length is None else length
    body = body + b"\0" * max(0, n - len(body))
    return struct.pack("<I", n) + body[4:], name
def v3(name, fref=ref(71, 2), pref=ref(5, 5)):
    raw = name.encode("utf-16-le")
    body = struct.pack("<IHH16s16sQqIIIIHH", 0, 3, 0, struct.pack("<QQ", fref, 0), struct.pack("<QQ", pref, 0),
                       0x5678, FT, 0x80000100, 0, 0x10B, 0x20, len(raw), 76) + raw
    body += b"\0" * (-len(body) % 8)
    return struct.pack("<I", len(body)) + body[4:], name
def v4(length=80, fref=ref(72, 1), usn=0x9abc):
    body = struct.pack("<IHH16s16sQIIIHH", length, 4, 0, struct.pack("<QQ", fref, 0), struct.pack("<QQ", ref(5, 5), 0),
                       usn, 0x2, 0, 0, 1, 16) + struct.pack("<qq", 0, 4096)
    return body[:length] + b"\0" * max(0, length - len(body)), ""
cases = [
    ("v2_ok", 2, v2("report.txt")),
    ("v2_length_4097", 2, v2("x", length=4097)),
    ("v2_minor_1", 2, v2("x", minor=1)),
    ("v2_name_offset_62", 2, v2("x", nameoff=62)),
    ("v2_seq_0", 2, v2("x", fref=ref(70, 0))),
    ("v2_entry_ffffffff", 2, v2("x", fref=ref(0xFFFFFFFF, 1))),
    ("v2_parent_seq_f001", 2, v2("x", pref=ref(5, 0xF001))),
    ("v2_time_0", 2, v2("x", ts=0)),
    ("v2_usn_0", 2, v2("x", usn=0)),
    ("v2_attributes_500001", 2, v2("x", attrs=0x500001)),
    ("v2_name_past_record", 2, v2("x", namelen=0xFFD0)),
    ("v2_201_chars", 2, v2("N" * 201)),
    ("v2_200_chars", 2, v2("M" * 200)),
    ("v2_300_chars", 2, v2("L" * 300)),
    ("v3_ntfs", 3, v3("\u00dcn\u00efc\u00f6d\u00e9_\U0001F600.txt")),
    ("v3_entry_limit", 3, v3("y", fref=ref(0x100000000, 1))),
    ("v4_ok", 4, v4()),
    ("v4_usn_0", 4, v4(usn=0)),
    ("v4_length_63", 4, v4(length=63)),
]
for label, version, (rec, name) in cases:
    avail = len(rec)
    n = struct.unpack_from("<I", rec, 0)[0]
    usn = struct.unpack_from("<Q", rec, 24 if version == 2 else 40)[0]
    reason = struct.unpack_from("<I", rec, {2: 40, 3: 56, 4: 48}[version])[0]
    fref = struct.unpack_from("<Q", rec, 8)[0]
    print(label, version, avail, rec.hex(), name[:255].encode("utf-8").hex() or "-", usn, reason, fref)
# The valid version 2 record cut one byte short of its length.
rec, name = v2("report.txt")
print("v2_one_byte_short", 2, len(rec) - 1, rec.hex(), name.encode("utf-8").hex(), 0x1234, 0x100, ref(70, 3))
)PY";

// One parsed output line. The numbers are those the script read back from the packed record, so
// they do not depend on the code under test.
struct py_record {
  uint32 version = 0;
  // Can be smaller than the size of bytes: the record cut short has a length of 80 but only 79
  // available.
  ulong64 available = 0;
  std::vector<byte> bytes;
  std::string name;
  ulong64 usn = 0, reason = 0, file_ref = 0;
};

std::vector<byte> from_hex(const std::string& hex) {
  std::vector<byte> out;
  // The script prints a dash for an empty name, because an empty column would vanish when the line
  // is split on blanks and shift the numbers after it.
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(byte(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::map<std::string, py_record> python_records() {
  std::string out;
  // ASSERT cannot be used in a function that returns a value. If Python fails, the map comes back
  // short or empty and the size check in the caller stops the test.
  EXPECT_EQ(nesk_test::run_capture({"python3", "-c", k_records_py}, out), 0);
  std::map<std::string, py_record> records;
  for (const std::string& line : nesk_test::split_lines(out)) {
    std::istringstream cols(line);
    std::string label, hex, name_hex;
    py_record r;
    // A line that lacks a column or has a malformed number is skipped here, and the missing label
    // is caught by the caller's count.
    if (!(cols >> label >> r.version >> r.available >> hex >> name_hex >> r.usn >> r.reason >> r.file_ref)) continue;
    r.bytes = from_hex(hex);
    const std::vector<byte> name = from_hex(name_hex);
    r.name.assign(name.begin(), name.end());
    records[label] = r;
  }
  return records;
}

// The limit is exclusive for the entry number in a file reference. Versions other than 2 and 3 go
// to the version 4 check, so callers should pass only 2, 3 or 4.
bool record_valid(uint32 version, const byte* p, ulong64 available, ulong64 limit) {
  if (version == 2) return usn_record_v2_valid(p, available, limit);
  if (version == 3) return usn_record_v3_valid(p, available, limit);
  return usn_record_v4_valid(p, available, limit);
}

}  // namespace

TEST(UsnRecords, PythonBuiltRecords) {
  const std::map<std::string, py_record> records = python_records();
  const struct {
    const char* label;
    bool valid;
    // Names are cut at 255, so the one of 300 keeps 255, and the script cuts its expected text
    // alike. The version 3 name counts 13 because its emoji, a surrogate pair in the record,
    // becomes a single wide character.
    size_t name_chars;  // characters of the name kept
  } cases[] = {
      {"v2_ok", true, 10},
      {"v2_length_4097", false, 0},
      {"v2_minor_1", false, 0},
      {"v2_name_offset_62", false, 0},
      {"v2_seq_0", false, 0},
      {"v2_entry_ffffffff", false, 0},
      {"v2_parent_seq_f001", false, 0},
      {"v2_time_0", false, 0},
      {"v2_usn_0", false, 0},
      {"v2_attributes_500001", false, 0},
      {"v2_name_past_record", false, 0},
      {"v2_201_chars", true, 201},
      {"v2_200_chars", true, 200},
      {"v2_300_chars", true, 255},
      {"v3_ntfs", true, 13},
      {"v3_entry_limit", false, 0},
      {"v4_ok", true, 0},
      {"v4_usn_0", false, 0},
      {"v4_length_63", false, 0},
      {"v2_one_byte_short", false, 0},
  };
  // Equal sizes together with the lookup of each label below mean that the table and the script
  // cover the same cases; a record added to one must be added to the other.
  ASSERT_EQ(records.size(), sizeof cases / sizeof cases[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(records.count(c.label), 1u);
    const py_record& r = records.at(c.label);
    // Exact-size copies: a read past the bytes available is an overrun.
    std::vector<byte> bytes(r.bytes.begin(), r.bytes.begin() + std::min<size_t>(r.available, r.bytes.size()));
    // With this limit entry 0xFFFFFFFF is refused for being equal to it, and 0x100000000 for being
    // above it.
    EXPECT_EQ(record_valid(r.version, bytes.data(), bytes.size(), 0xFFFFFFFFull), c.valid);
    // The tag 77 is the caller's own value and is not in the record, so finding 0 after a refusal
    // shows that the entry was left blank as a whole.
    const usnjrnl_entry e(bytes.data(), bytes.size(), 77, r.version);
    EXPECT_EQ(e.m_valid, c.valid ? 1 : 0);
    if (!c.valid) {
      EXPECT_EQ(e.m_tag, 0u);
      EXPECT_EQ(e.m_usn, 0u);
      EXPECT_TRUE(e.m_name.empty());
      continue;
    }
    EXPECT_EQ(e.m_tag, 77u);
    EXPECT_EQ(e.m_usn, r.usn);
    EXPECT_EQ(e.m_reason, r.reason);
    // For version 3 and 4 the reference takes 16 bytes in the record, and only its first 8 are
    // compared.
    EXPECT_EQ(e.m_file_reference, r.file_ref);
    EXPECT_EQ(e.m_name.size(), c.name_chars);
    EXPECT_EQ(wide_to_utf8(e.m_name), r.name);
    // The version 4 layout packed by the script has no time or security id, so the entry reports
    // both as 0.
    if (r.version == 4) {
      EXPECT_EQ(e.m_timestamp, 0u);
      EXPECT_EQ(e.m_security_id, 0u);
    } else {
      EXPECT_EQ(e.m_timestamp, 132669504000000000ull);  // as written by the builder
      EXPECT_EQ(e.m_security_id, 0x10Bu);
    }
  }
  // A limit of 71 refuses entry 71 and passes entry 70.
  const py_record& ok = records.at("v2_ok");
  EXPECT_TRUE(usn_record_v2_valid(ok.bytes.data(), ok.bytes.size(), 71));
  EXPECT_FALSE(usn_record_v2_valid(ok.bytes.data(), ok.bytes.size(), 70));
  // A version 3 record is not a version 2 one.
  const py_record& v3 = records.at("v3_ntfs");
  EXPECT_FALSE(usn_record_v2_valid(v3.bytes.data(), v3.bytes.size(), 0xFFFFFFFFull));
}

TEST(UsnRecords, HeaderAndNumberFormat) {
  std::vector<byte> h(8, 0);
  // The header check gets just 8 bytes although the length says 64: it judges the header fields
  // without needing the whole record to be present.
  put_le32(h.data(), 64);
  put_le16(h.data() + 4, 4);
  EXPECT_TRUE(usn_record_header_valid(h.data(), 8));
  EXPECT_TRUE(usn_record_header_valid(h.data()));
  EXPECT_FALSE(usn_record_header_valid(h.data(), 7));
  EXPECT_FALSE(usn_record_header_valid(nullptr, 8));
  put_le16(h.data() + 4, 5);
  EXPECT_FALSE(usn_record_header_valid(h.data(), 8));
  // Back to an accepted version, so that the calls below start from a valid header.
  put_le16(h.data() + 4, 4);

  std::ostringstream out;
  // The call returns the stream, which lets the number be chained on. The fill character it sets
  // stays on the stream afterwards; with 4 in place of 62 the fill remains a blank.
  usn_record_number_format(out, h.data(), 8, 62, 255, false, 0) << 255;
  EXPECT_EQ(out.str(), "255");
  EXPECT_EQ(out.fill(), '0');
  std::ostringstream plain;
  usn_record_number_format(plain, h.data(), 8, 4, 255, false, 0);
  EXPECT_EQ(plain.fill(), ' ');
  // The same bytes that pass as a header fail as an entry, since only 8 of the 64 bytes promised
  // are available.
  usnjrnl_entry cleared(h.data(), 8, 5, 4);
  EXPECT_EQ(cleared.m_valid, 0);
  // Set by hand because the refused entry is already zero, and clear() would otherwise have
  // nothing to show.
  cleared.m_usn = 9;
  cleared.clear();
  EXPECT_EQ(cleared.m_usn, 0u);
}
