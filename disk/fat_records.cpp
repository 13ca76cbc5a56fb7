// FAT directory entries and long-name slots: copies, names, DOS dates and
// the plausibility tests of entries found in raw data.
#include <cstring>

#include "disk/fat_records.h"
#include "fileio/text_conversions.h"
#include "time/jx_time.h"
#include "util/utf16_text.h"

// Decodes FAT directory entries and long-name slots held as raw bytes, and judges whether bytes
// found in raw data look like such an entry. A caller fills an entry first, then asks for its name
// or times or runs one of the tests. The tests rest on the same decoding: dos_to_filetime gives 0
// for a date it cannot convert, and they take that 0 as a reason to refuse the entry. No state is
// kept between calls.
fat_dir_entry::fat_dir_entry() { std::memset(m_bytes, 0, sizeof m_bytes); }

// Input that is null or shorter than a whole entry leaves the entry zeroed, never partly filled.
void fat_dir_entry_copy(fat_dir_entry& entry, const byte* bytes, uint32 available) {
  std::memset(entry.m_bytes, 0, sizeof entry.m_bytes);
  if (bytes && available >= FAT_DIR_ENTRY_SIZE) std::memcpy(entry.m_bytes, bytes, FAT_DIR_ENTRY_SIZE);
}

fat_lfn_slot::fat_lfn_slot() { std::memset(m_bytes, 0, sizeof m_bytes); }
fat_lfn_slot::fat_lfn_slot(const fat_dir_entry& e) { std::memcpy(m_bytes, e.m_bytes, sizeof m_bytes); }

// Adds to out without clearing it, so a long name can be built over several calls. Slots lie on
// disk with the last part of the name first; a caller reading in disk order therefore sets
// prepend.
void fat_lfn_entry_text(std::string& out, const fat_lfn_slot& slot, bool prepend) {
  static const struct { uint32 offset, count; } k_parts[] = {{LFN_CHARS1, 5}, {LFN_CHARS2, 6}, {LFN_CHARS3, 2}};
  const byte_span s = slot.span();
  std::vector<ushort16> units;
  bool whole = true;
  for (const auto& part : k_parts) {
    if (!whole) break;
    for (uint32 i = 0; i < part.count; ++i) {
      const uint32 unit = s.u16(part.offset + 2 * i);
      // 0 ends the name and 0xFFFF pads the rest of the slot, so either one also stops the later
      // parts from being read.
      if (unit == 0 || unit == 0xFFFF) {
        whole = false;
        break;
      }
      units.push_back(ushort16(unit));
    }
  }
  // A surrogate pair within the slot becomes one character.
  std::wstring text;
  // The length is passed in bytes, two per unit: a full slot of 13 units gives 26.
  if (!units.empty()) utf16_to_wide(units.data(), text, int(2 * units.size()));
  const std::string utf8 = wide_to_utf8(text);
  if (prepend)
    out.insert(0, utf8);
  else
    out += utf8;
}

// 0x43 gives "seqnum: 3, last_entry". A sequence number of 0 gives an empty text even when the
// 0x40 flag is set.
std::string seqnum_flags_text(uint32 ordinal) {
  const uint32 seq = ordinal & 0x1F;
  if (seq == 0) return std::string();
  std::string text = "seqnum: " + std::to_string(seq);
  if (ordinal & 0x40) text += ", last_entry";
  return text;
}

byte fat_lfn_checksum(const byte name[11]) {
  uint32 sum = 0;
  // Rotates the 8-bit sum right by one, then adds the next byte modulo 256: after 'A' the sum is
  // 0x41, which rotates to 0xA0, and adding 'B' (0x42) gives 0xE2.
  for (int i = 0; i < 11; ++i) sum = (((sum & 1) << 7) + (sum >> 1) + name[i]) & 0xFF;
  return byte(sum);
}

ulong64 dos_to_filetime(uint32 date, uint32 time, uint32 count_10ms) {
  const ushort16 words[2] = {ushort16(date), ushort16(time)};
  const jx::time t(words, 0);
  if (!t.m_valid) return 0;
  // FILETIME counts 100 ns units, so 10 ms is 100000 of them. The count supplies what the
  // two-second steps of a DOS time lose: 199 adds 1.99 seconds.
  return t.m_filetime + ulong64(count_10ms) * 100000;
}

std::string fat_date_time_text(std::string& date_out, std::string& time_out, uint32 date, uint32 time) {
  const ushort16 words[2] = {ushort16(date), ushort16(time)};
  const jx::time t(words, 0);
  if (!t.m_valid) return std::string();
  std::string d, h;
  // The outputs are assigned only after this succeeds, so a failure leaves the caller's strings as
  // they were.
  if (!t.format_by_pattern(d, h, "yyyy-mm-dd", "hh:mm:ss")) return std::string();
  date_out = d;
  time_out = h;
  return d + " " + h;
}

namespace {

// Printable 8.3 text of bytes [from, to): blanks dropped, 0x20-0x7E kept,
// anything else '?'; lower-cased on request.
std::string name_part(const fat_dir_entry& e, uint32 from, uint32 to, bool lower) {
  std::string s;
  for (uint32 i = from; i < to; ++i) {
    byte c = e.m_bytes[i];
    if (c == ' ') continue;
    char ch = (c >= 0x20 && c <= 0x7E) ? char(c) : '?';
    if (lower && ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    s.push_back(ch);
  }
  return s;
}

bool name_char_ok(byte c) { return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E); }

// The 8.3 name bytes (from byte 1 for a deleted entry) are not all absent
// and hold only printable bytes, TAB, LF and CR.
bool name_printable(const fat_dir_entry& e) {
  // The first byte of a deleted entry holds the deletion mark instead of a character, so it is
  // left out of the test.
  const uint32 from = e.deleted() ? 1 : 0;
  if (from >= FDE_ATTR) return false;
  for (uint32 i = from; i < FDE_ATTR; ++i)
    if (!name_char_ok(e.m_bytes[i])) return false;
  return true;
}

bool label_printable(const fat_dir_entry& e) {
  for (uint32 i = 0; i < FDE_ATTR; ++i)
    if (e.m_bytes[i] < 0x20 || e.m_bytes[i] > 0x7E) return false;
  return true;
}

bool in_window(ulong64 t, ulong64 earliest, ulong64 latest) { return t >= earliest && t <= latest; }

// Write and creation times are valid and lie in the window.
bool times_ok(const fat_dir_entry& e, ulong64 earliest, ulong64 latest) {
  const ulong64 w = dos_to_filetime(e.wdate(), e.wtime(), 0);
  const ulong64 c = dos_to_filetime(e.cdate(), e.ctime(), e.ctime_10ms());
  // The tests against 0 are needed beside the window: with earliest at 0, an invalid date would
  // otherwise count as inside it.
  return w != 0 && c != 0 && in_window(w, earliest, latest) && in_window(c, earliest, latest);
}

bool times_valid(const fat_dir_entry& e) {
  return dos_to_filetime(e.wdate(), e.wtime(), 0) != 0 && dos_to_filetime(e.cdate(), e.ctime(), e.ctime_10ms()) != 0;
}

// Directories and empty files have size 0 and fail here, so the callers skip this test when
// allow_no_cluster is set.
bool has_cluster_and_size(const fat_dir_entry& e) { return e.cluster_low() != 0 && e.size() != 0; }

}  // namespace

// The two case flags act separately, 0x08 on the base name and 0x10 on the extension: "README
// TXT" with both set gives "readme.txt". A deleted entry shows "_" for its lost first character,
// and a blank extension adds no dot.
std::string fat_short_name_text(const fat_dir_entry& e) {
  std::string name;
  name.reserve(13);
  uint32 from = 0;
  if (e.deleted()) {
    name = "_";
    from = 1;
  }
  name += name_part(e, from, FDE_EXT, (e.case_flags() & 0x08) != 0);
  const std::string ext = name_part(e, FDE_EXT, FDE_ATTR, (e.case_flags() & 0x10) != 0);
  if (!ext.empty()) name += "." + ext;
  return name;
}

bool check_fat_dir_entry(const fat_dir_entry& e, bool allow_no_cluster, ulong64 earliest, ulong64 latest,
                         uint32 cluster_bound) {
  if (e.is_lfn_slot() || (e.attributes() & FAT_ATTR_VOLUME_LABEL)) return false;
  if (e.ctime_10ms() > 199) return false;
  if (!allow_no_cluster && !has_cluster_and_size(e)) return false;
  // A bound of 0 turns this test off; a cluster equal to the bound still passes.
  if (cluster_bound != 0 && e.first_cluster() > cluster_bound) return false;
  return times_ok(e, earliest, latest) && name_printable(e);
}

bool check_fat16_dir_entry(const fat_dir_entry& e, bool allow_no_cluster, ulong64 earliest, ulong64 latest,
                           uint32 cluster_bound) {
  if (e.is_lfn_slot()) return false;
  // A label is accepted on its 11 characters alone, without looking at times, cluster or size;
  // check_fat_dir_entry refuses labels outright.
  if (e.attributes() & FAT_ATTR_VOLUME_LABEL) return label_printable(e);
  if (e.ctime_10ms() > 199) return false;
  if (!allow_no_cluster && !has_cluster_and_size(e)) return false;
  // Compares the low cluster word only, and a bound of 0 is not special here: it lets through
  // cluster 0 alone.
  if (e.cluster_low() > cluster_bound) return false;
  return times_ok(e, earliest, latest) && name_printable(e);
}

namespace {
// The tests shared by fat_entry_plausible and fat_entry_or_slot_plausible
// once the name was found printable.
bool entry_plausible_rest(const fat_dir_entry& e, bool allow_no_cluster) {
  // A volume label owns no data, so cluster and size must be 0, the reverse of what a file needs,
  // and only its write time is checked.
  if (e.attributes() & FAT_ATTR_VOLUME_LABEL)
    return dos_to_filetime(e.wdate(), e.wtime(), 0) != 0 && e.cluster_low() == 0 && e.size() == 0;
  if (!times_valid(e) || e.ctime_10ms() > 199) return false;
  return allow_no_cluster || has_cluster_and_size(e);
}
}  // namespace

bool fat_entry_plausible(const fat_dir_entry& e, bool allow_no_cluster) {
  if (!name_printable(e)) return false;
  // Keeps to the six low attribute bits and refuses an entry with none of them set.
  if (e.attributes() < 1 || e.attributes() > 63) return false;
  if (e.wdate() == 0 || e.wdate() == 0xFFFF) return false;
  return entry_plausible_rest(e, allow_no_cluster);
}

bool fat_entry_or_slot_plausible(const fat_dir_entry& e, bool allow_no_cluster) {
  if (e.is_lfn_slot()) return fat_lfn_slot_check(e, fat_lfn_checksum(e.m_bytes));
  if (!name_printable(e)) return false;
  // The attribute range is not tested on this path, so an attribute byte of 0 can pass, unlike in
  // fat_entry_plausible.
  return entry_plausible_rest(e, allow_no_cluster);
}

bool fat_lfn_slot_check(const fat_dir_entry& e, byte checksum) {
  const uint32 stored = e.m_bytes[LFN_CHECKSUM];
  if (e.cluster_low() == 0 || stored == 0) return false;
  // A checksum of 0 means the caller has none to compare, and the stored value is then not
  // matched.
  return checksum == 0 || stored == checksum;
}
