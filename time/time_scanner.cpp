// Timestamp candidates in raw bytes.
#include "time/time_scanner.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "time/jx_time_format.h"
#include "time/ntp_stamp.h"
#include "util/byte_integers.h"
#include "util/le_bytes.h"

namespace {

// Encodings each pass of scan_buffer hands to scan_value.
const uint32 k_mask_32 = 0xC0028;  // unix, dos, safari, hfs+
// scan_buffer runs its 32-bit pass when the caller's mask has one of these bits, and k_mask_32
// then limits what scan_value tries. The two sets are equal: 0x8 + 0x20 + 0x40000 + 0x80000 =
// 0xC0028.
const uint32 k_wants_32 = 0x8 | 0x20 | 0x40000 | 0x80000;
const uint32 k_mask_64 = 0xC8047;  // filetime, browsers, ntp, c#, safari, hfs+
// Holds one bit more than k_mask_64: 0x100 starts the 64-bit pass but is not handed on to
// scan_value.
const uint32 k_wants_64 = 0x1 | 0x2 | 0x4 | 0x40 | 0x100 | 0x8000 | 0x40000 | 0x80000;
const uint32 k_guess_mask = 0xC004F;

ulong64 be64_at(const byte* p) { return (ulong64(be32_at(p)) << 32) | be32_at(p + 4); }

// Both ends are inclusive and all three values are compared as signed, so a value with its top bit
// set counts as negative.
bool in_window(ulong64 ft, ulong64 min, ulong64 max) { return long64(ft) >= long64(min) && long64(ft) <= long64(max); }

// Adds a hit for a valid time inside the window.
bool add_if_inside(time_hit_map& hits, const jx::time& t, ulong64 min, ulong64 max, const byte* image, uint32 count,
                   ulong64 offset, jx::type_time type, bool little_endian) {
  if (!t.m_valid || !in_window(t.m_filetime, min, max)) return false;
  hits.emplace(offset, time_hit(image, count, t.m_filetime, offset, type, little_endian));
  return true;
}

bool has(jx::type_time mask, uint32 bits) { return (uint32(mask) & bits) != 0; }

// Number of positions at which a value of width bytes fits; 0 when none
// (also for a negative length).
long64 positions(int length, int width) { return length >= width ? long64(length) - width + 1 : 0; }

bool scan_guid(time_hit_map& hits, const byte* p, ulong64 min, ulong64 max, ulong64 offset) {
  ulong64 ft = 0;
  ushort16 clock_seq;
  byte_array node;
  uint32 first, second;
  // The second layout is tried only when the first reader fails, and a hit from either is recorded
  // as tt_guid. The sequence, node and word outputs are needed just for the calls.
  if (!guid_v1_time(ft, clock_seq, node, p) && !record16_time(ft, first, second, p)) return false;
  const jx::time t(ft, jx::tt_filetime);
  return add_if_inside(hits, t, min, max, p, 16, offset, jx::tt_guid, true);
}

bool scan_systemtime(time_hit_map& hits, byte_array& scratch, const byte* p, ulong64 min, ulong64 max, ulong64 offset) {
  bool found = false;
  // The caller's array is refilled for each reading, so a scan over many positions can reuse its
  // storage.
  scratch.assign(p, p + 16);
  jx::time t;
  t.set_from_bytes(scratch, 0, jx::tt_systemtime);
  found |= add_if_inside(hits, t, min, max, p, 8, offset, jx::tt_systemtime, true);
  // The second reading takes all 16 bytes back to front, which reverses the order of the eight
  // 16-bit fields as well as the bytes in each. Both readings may add a hit at the same offset,
  // yet the result is a single true.
  scratch.assign(std::reverse_iterator<const byte*>(p + 16), std::reverse_iterator<const byte*>(p));
  t.set_from_bytes(scratch, 0, jx::tt_systemtime);
  found |= add_if_inside(hits, t, min, max, p, 8, offset, jx::tt_systemtime, true);
  return found;
}

bool scan_snowflake(time_hit_map& hits, const byte* p, ulong64 min, ulong64 max, ulong64 offset) {
  ulong64 ft;
  if (!snowflake_to_filetime(le64_at(p), ft)) return false;
  const jx::time t(ft, jx::tt_filetime);
  return add_if_inside(hits, t, min, max, p, 8, offset, jx::tt_snowflake, true);
}

bool scan_ole_double(time_hit_map& hits, const byte* p, ulong64 min, ulong64 max, ulong64 offset) {
  const ulong64 bits = le64_at(p);
  double v;
  // Copies the bit pattern rather than converting the number. Arbitrary bytes can form any double,
  // NaN included, so the validity and window tests in add_if_inside do the filtering.
  std::memcpy(&v, &bits, sizeof v);
  const jx::time t(v, jx::tt_ole);
  return add_if_inside(hits, t, min, max, p, 8, offset, jx::tt_ole, true);
}

void print_hits(std::ostream& out, const time_hit_map& hits) {
  for (const auto& h : hits) print_time_hit(h.second, out);
}

// The hits of an eight-byte value, printed under a heading when there are
// any.
int scan_varint_value(std::ostream& out, ulong64 value, const char* heading, ulong64 min, ulong64 max, ulong64 base,
                      jx::type_time mask) {
  byte bytes[8];
  put_le64(bytes, value);
  // The output is held back because the heading must come first and is wanted only when something
  // was found. Offsets in these lines are base plus a position in the eight decoded bytes, not in
  // the source buffer.
  std::ostringstream captured;
  const int n = scan_buffer(captured, bytes, 8, min, max, base, mask);
  if (n > 0) out << heading << "\n" << captured.str();
  return n;
}

}  // namespace

time_hit::time_hit(const byte* image, uint32 count, ulong64 filetime, ulong64 offset, jx::type_time type,
                   bool little_endian)
    : m_filetime(filetime), m_offset(offset), m_type(type), m_little_endian(little_endian), m_byte_count(count) {
  // Without an image m_bytes stays empty, although m_byte_count still holds the given count.
  if (!image) return;
  // Callers pass the image least significant byte first. Reversing it for a big-endian hit
  // restores the order in the buffer: bytes 5F 00 00 01 were read as 0x5F000001, imaged as 01 00
  // 00 5F, and are stored as 5F 00 00 01 again.
  if (little_endian)
    m_bytes.assign(image, image + count);
  else
    m_bytes.assign(std::reverse_iterator<const byte*>(image + count), std::reverse_iterator<const byte*>(image));
}

const char* time_type_label(jx::type_time type) {
  switch (type) {
    case jx::tt_filetime:
      return "filetime";
    case jx::tt_chrome:
      return "chrome";
    case jx::tt_firefox:
      return "firefox3";
    case jx::tt_unix:
      return "unix time";
    case jx::tt_unix_ms:
      return "unix millisec time";
    case jx::tt_dos:
      return "dos time";
    case jx::tt_ntp:
      return "ntp";
    case jx::tt_guid:
      return "guid";
    case jx::tt_ole:
      return "ole";
    case jx::tt_systemtime:
    case jx::tt_systemtime_local:
      return "system time";
    case jx::tt_vhd:
      return "VHD time";
    case jx::tt_qpc:
      return "QPC time";
    case jx::tt_csharp:
      return "c# time";
    case jx::tt_snowflake:
      return "snowflake time";
    case jx::tt_safari:
      return "safari time";
    case jx::tt_hfsplus:
      return "hfs+ time";
    default:
      // Types without a label give an empty text, which print_time_hit pads to its column width.
      return "";
  }
}

bool find_filetimes_in_buffer(std::vector<ulong64>& offsets, const byte* buffer, uint32 length, ulong64 base,
                              ulong64 min, ulong64 max, uint32 step) {
  // Cleared before the checks, so rejected input also leaves an empty list.
  offsets.clear();
  if (!buffer || length < 8 || step == 0 || step % 8 != 0) return false;
  // Only whole eight-byte words counted from the start of the buffer are tested; up to seven
  // trailing bytes are ignored.
  const uint32 words = length / 8;
  const uint32 skip = step / 8;
  for (uint32 i = 0; i < words;) {
    const ulong64 v = le64_at(buffer + ulong64(i) * 8);
    // This window test is unsigned, unlike in_window.
    if (v < min || v > max) {
      ++i;
      continue;
    }
    offsets.push_back(base + ulong64(i) * 8);
    if (skip >= words - i) break;
    // The step applies only after a hit, while a miss moves on by one word. With step 24, a hit at
    // word 2 makes word 5 the next one tested.
    i += skip;
  }
  return !offsets.empty();
}

// Tries v in each encoding the mask allows and adds one hit per encoding that gives a valid time
// in the window, so one offset can hold several. The result only tells whether there was at least
// one. little_endian does not change how v is read; it records which byte order the caller used.
bool scan_value(time_hit_map& hits, ulong64 v, ulong64 min, ulong64 max, ulong64 offset, bool little_endian,
                bool clear_first, jx::type_time mask) {
  if (clear_first) hits.clear();
  byte image[8];
  put_le64(image, v);
  bool found = false;
  auto try_type = [&](jx::type_time type, uint32 count) {
    if (!has(mask, type)) return;
    const jx::time t(v, type);
    found |= add_if_inside(hits, t, min, max, image, count, offset, type, little_endian);
  };
  // The value decides the branch, not the width the caller read: an eight-byte read whose upper
  // half is 0 is tried with the four-byte encodings.
  if ((v >> 32) != 0) {
    try_type(jx::tt_filetime, 8);
    try_type(jx::tt_chrome, 8);
    try_type(jx::tt_firefox, 8);
    if (has(mask, jx::tt_ntp)) {
      // The eight bytes as they lie in memory are the stamp.
      profile_stamp stamp;
      std::memcpy(stamp.m_bytes, image, sizeof stamp.m_bytes);
      // ntp_to_filetime accepts every bit pattern, so only the validity and window tests reject
      // chance matches.
      const jx::time t(ntp_to_filetime(stamp), jx::tt_filetime);
      found |= add_if_inside(hits, t, min, max, image, 8, offset, jx::tt_ntp, little_endian);
    }
    try_type(jx::tt_csharp, 8);
    try_type(jx::tt_safari, 8);
    try_type(jx::tt_snowflake, 8);
    try_type(jx::tt_unix, 8);
    try_type(jx::tt_unix_ms, 8);
    return found;
  }
  try_type(jx::tt_unix, 4);
  try_type(jx::tt_unix_ms, 4);
  if (has(mask, jx::tt_dos)) {
    // The upper half goes first: v = 0x5A214000 gives the words 0x5A21 and 0x4000.
    const ushort16 words[2] = {ushort16(v >> 16), ushort16(v)};
    const jx::time t(words, 1);
    found |= add_if_inside(hits, t, min, max, image, 4, offset, jx::tt_dos, little_endian);
  }
  try_type(jx::tt_hfsplus, 4);
  try_type(jx::tt_safari, 4);
  return found;
}

// Runs one pass per value width or layout over every byte position, aligned or not, and gathers
// all hits in one map that is printed once at the end. Each pass stops at the last position where
// its full width still fits, so a short buffer simply skips the wider passes.
int scan_buffer(std::ostream& out, const byte* buffer, int length, ulong64 min, ulong64 max, ulong64 base,
                jx::type_time mask) {
  if (!buffer || length <= 0) return 0;
  time_hit_map hits;
  // Counts successful tries rather than hits: scan_value and scan_systemtime add 1 even when they
  // recorded several hits for one position.
  int count = 0;
  if (has(mask, k_wants_32)) {
    const jx::type_time m = mask & jx::type_time(k_mask_32);
    const long64 n = positions(length, 4);
    for (long64 j = 0; j < n; ++j) count += scan_value(hits, le32_at(buffer + j), min, max, base + j, true, false, m);
    for (long64 j = 0; j < n; ++j) count += scan_value(hits, be32_at(buffer + j), min, max, base + j, false, false, m);
  }
  if (has(mask, k_wants_64)) {
    const jx::type_time m = mask & jx::type_time(k_mask_64);
    const long64 n = positions(length, 8);
    for (long64 j = 0; j < n; ++j) {
      count += scan_value(hits, le64_at(buffer + j), min, max, base + j, true, false, m);
      // Made at every position of this pass, whichever bit of k_wants_64 started it.
      count += scan_ole_double(hits, buffer + j, min, max, base + j);
    }
    for (long64 j = 0; j < n; ++j) count += scan_value(hits, be64_at(buffer + j), min, max, base + j, false, false, m);
  }
  if (has(mask, jx::tt_guid)) {
    const long64 n = positions(length, 16);
    for (long64 j = 0; j < n; ++j) count += scan_guid(hits, buffer + j, min, max, base + j);
  }
  if (has(mask, jx::tt_systemtime | jx::tt_systemtime_local)) {
    byte_array scratch;
    const long64 n = positions(length, 16);
    for (long64 j = 0; j < n; ++j) count += scan_systemtime(hits, scratch, buffer + j, min, max, base + j);
  }
  if (has(mask, jx::tt_snowflake)) {
    const long64 n = positions(length, 8);
    for (long64 j = 0; j < n; ++j) count += scan_snowflake(hits, buffer + j, min, max, base + j);
  }
  if (count != 0) print_hits(out, hits);
  return count;
}

int scan_buffer_varint(std::ostream& out, const byte* buffer, int length, ulong64 min, ulong64 max, ulong64 base,
                       jx::type_time mask) {
  int count = scan_buffer(out, buffer, length, min, max, base, mask);
  if (!buffer || length <= 0) return count;
  ulong64 value;
  // Only a variable-length integer at the very start of the buffer is decoded, once per byte
  // order. The value is then scanned as eight bytes with the same mask, where the 16-byte layouts
  // find no position.
  if (decode_varint_be(value, buffer, size_t(length)))
    count += scan_varint_value(out, value, "Variable int BE", min, max, base, mask);
  if (decode_varint_le(value, buffer, size_t(length)))
    count += scan_varint_value(out, value, "Variable int LE", min, max, base, mask);
  return count;
}

int scan_byte_array(std::ostream& out, const byte_array& bytes, ulong64 min, ulong64 max, ulong64 base,
                    jx::type_time mask) {
  // scan_buffer takes an int length, so larger arrays are refused here, whereas scan_chunk cuts
  // the length to INT_MAX.
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return 0;
  return scan_buffer(out, bytes.data(), int(bytes.size()), min, max, base, mask);
}

int scan_byte_array_varint(std::ostream& out, const byte_array& bytes, ulong64 min, ulong64 max, ulong64 base,
                           jx::type_time mask) {
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return 0;
  return scan_buffer_varint(out, bytes.data(), int(bytes.size()), min, max, base, mask);
}

int scan_chunk(void*, scan_context* context, const byte* buffer, uint32 length, uint32, ulong64 chunk_offset) {
  if (!context || !context->m_out || !buffer || length == 0) return -1;
  const int n = length > uint32(INT_MAX) ? INT_MAX : int(length);
  // Each chunk is scanned by itself, so a value that straddles two chunks is found only if the
  // chunks overlap. Hits add to the context's total; the return value 0 says that the chunk was
  // processed, not that anything was found.
  context->m_total +=
      scan_buffer(*context->m_out, buffer, n, context->m_min, context->m_max, chunk_offset, context->m_mask);
  return 0;
}

bool guess_time_encoding(ulong64& filetime, jx::type_time& type, ulong64 value, int first_year, int last_year) {
  filetime = 0;
  type = jx::tt_none;
  // Values below 2^24 are not tried at all.
  if (value < 0x1000000) return false;
  const jx::time lo(("01/01/" + std::to_string(first_year)).c_str(), 0);
  // The window ends at 1 January of last_year, so the rest of that year lies outside it.
  const jx::time hi(("01/01/" + std::to_string(last_year)).c_str(), 0);
  time_hit_map hits;
  const jx::type_time mask = jx::type_time(k_guess_mask);
  if (scan_value(hits, value, lo.m_filetime, hi.m_filetime, 0, true, true, mask)) {
    // All hits share offset 0, so the first entry is the first one added, and the order of the
    // tries in scan_value decides which encoding wins.
    filetime = hits.begin()->second.m_filetime;
    type = hits.begin()->second.m_type;
    if (filetime != 0) return true;
  }
  // Runs only when the value as given yields no usable time. The swap covers all 64 bits, so a
  // value that fits in 32 bits moves to the upper half, 0x5F000001 becoming 0x0100005F00000000,
  // and meets the eight-byte encodings.
  if (scan_value(hits, __builtin_bswap64(value), lo.m_filetime, hi.m_filetime, 0, false, true, mask)) {
    filetime = hits.begin()->second.m_filetime;
    type = hits.begin()->second.m_type;
    return true;
  }
  return false;
}

bool guess_time_encoding(ulong64& filetime, ulong64 value, int first_year, int last_year) {
  jx::type_time type;
  return guess_time_encoding(filetime, type, value, first_year, last_year);
}

void print_time_hit(const time_hit& hit, std::ostream& out) {
  static const char digits[] = "0123456789abcdef";
  // Building the whole line as text first keeps the stream's number base from affecting it, for
  // instance after a stamp was printed and left the stream hexadecimal.
  std::string line;
  char offset[24];
  // Six digits is a minimum; larger offsets widen the field, and the array has room for all 16
  // digits of a 64-bit value.
  snprintf(offset, sizeof offset, "%06llx", static_cast<unsigned long long>(hit.m_offset));
  line += offset;
  line += hit.m_little_endian ? ", LE, " : ", BE, ";
  std::string label = time_type_label(hit.m_type);
  // Pads short labels only; longer ones such as "unix millisec time" stay whole and push the rest
  // of the line to the right.
  if (label.size() < 10) label.resize(10, ' ');
  line += label;
  line += ", ";
  std::string date, time_text;
  const jx::time t(hit.m_filetime, jx::tt_filetime);
  t.format_with_patterns(date, time_text, "yyyy-mm-dd", "hh:mm:ss.xxxxxxxxx");
  line += date + " " + time_text;
  // DOS times carry local time without a zone, so they are not marked UTC.
  line += hit.m_type == jx::tt_dos ? " LOC, " : " UTC, ";
  for (byte b : hit.m_bytes) {
    line += digits[b >> 4];
    line += digits[b & 0xF];
    line += ' ';
  }
  out << line << "\n";
}
