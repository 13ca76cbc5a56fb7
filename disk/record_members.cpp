/*
 * Decodes and checks little-endian on-disk index and attribute-list entries, and fills or formats
 * small record values. The decoders take the number of available bytes and test it before reading
 * any field, so a short or null entry is refused rather than overrun.
 */
#include "disk/record_members.h"

#include <cstdio>
#include <ctime>

#include "util/le_bytes.h"

void sec_index_entry::clear() { *this = sec_index_entry(); }

void sec_index_entry_from_indx(sec_index_entry& rec, const byte* entry) {
  // This form trusts the caller to supply 40 readable bytes; a null entry passes 0 and just leaves
  // rec cleared.
  sec_index_entry_from_indx(rec, entry, entry ? 40 : 0);
}

bool sec_index_entry_from_indx(sec_index_entry& rec, const byte* entry, uint32 available) {
  rec.clear();
  // The last field read is 4 bytes at offset 36, hence the minimum of 40. rec is already cleared,
  // so a refusal leaves no old values.
  if (!entry || available < 40) return false;
  rec.m_key_security_id = le32_at(entry + 16);
  rec.m_hash = le32_at(entry + 20);
  rec.m_security_id = le32_at(entry + 24);
  rec.m_sds_offset = le64_at(entry + 28);
  rec.m_sds_size = le32_at(entry + 36);
  return true;
}

bool attr_list_entry_valid(const byte* entry, uint32 available) {
  if (!entry || available < 32) return false;
  uint32 type = le32_at(entry);
  uint32 length = le16_at(entry + 4);
  if (type % 16 != 0 || type > 0x100) return false;
  // The entry's own length may not run past the buffer: 40 with 32 bytes available is refused.
  if (length < 32 || length > available) return false;
  return uint32(entry[6]) + entry[7] <= length;
}

void path_node_init(carved_path_node& node, const std::string& text, uint32 number_low, uint32 number_high, byte built,
                    byte complete) {
  node.m_text = text;
  // Widened before the shift, which would be undefined on 32 bits. High 1 and low 5 give
  // 0x100000005.
  node.m_number = ulong64(number_low) | (ulong64(number_high) << 32);
  node.m_built = built;
  node.m_complete = complete;
}

bool load_mount_points(std::list<mount_point_entry>& list) {
  list.clear();
  return !list.empty();
}

bool load_volume_name_map(std::map<std::wstring, std::wstring>& map) {
  map.clear();
  return !map.empty();
}

bool load_mount_table_map(std::map<std::wstring, std::wstring>& map) {
  map.clear();
  return !map.empty();
}

std::string unix_time_text(uint32 seconds) {
  // The time library holds instants from 1900 to 3000 except the first
  // second of 1970; 32-bit Unix seconds always lie in that window.
  if (seconds == 0) return " ";
  time_t t = time_t(seconds);
  struct tm tm_utc;
  // Converts to UTC whatever the local zone: 86400 gives "1970-01-02 00:00:00.000".
  if (!gmtime_r(&t, &tm_utc)) return " ";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.000", tm_utc.tm_year + 1900, tm_utc.tm_mon + 1,
                tm_utc.tm_mday, tm_utc.tm_hour, tm_utc.tm_min, tm_utc.tm_sec);
  return buf;
}
