/*
 * Reads the paths in reparse data in two ways. parse_reparse_point keeps whatever can be read and
 * flags an incomplete print name, while reparse_point_target gives one path or refuses. Both
 * choose where the names start by the tag, because a symbolic link has a flags field before them.
 */
#include "ntfs/attr_reparse_point.h"

#include <cstdio>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attribute_walk.h"

namespace {

// Leaves out unchanged when the range does not fit; an odd byte count drops its last byte.
bool units_text(byte_span v, ulong64 off, ulong64 bytes, std::wstring& out) {
  std::vector<ushort16> units;
  if (!v.has(off, bytes) || !v.utf16_units(off, bytes / 2, units)) return false;
  assign_wide_from_utf16(out, units);
  return true;
}

}  // namespace

bool parse_reparse_point(byte_span v, reparse_point_value& out) {
  out = reparse_point_value();
  if (v.size() < REPARSE_HEADER) return false;
  out.m_tag = v.u32(REPARSE_TAG);
  out.m_data_length = v.u16(REPARSE_DATA_LENGTH);
  const uint32 sub_length = v.u16(REPARSE_SUBSTITUTE_LENGTH);
  // A value without names is still a success, with its tag and data length filled in and
  // m_has_names false.
  if (v.size() <= REPARSE_PATHS || out.m_data_length == 0 || sub_length == 0) return true;
  out.m_has_names = true;
  const bool symlink = out.m_tag == REPARSE_TAG_SYMLINK;
  if (symlink) out.m_symlink_flags = v.u32(REPARSE_SYMLINK_FLAGS);
  const ulong64 base = symlink ? REPARSE_SYMLINK_PATHS : REPARSE_PATHS;
  const ulong64 sub = base + v.u16(REPARSE_SUBSTITUTE_OFFSET);
  units_text(v, sub, sub_length, out.m_substitute_name);
  // Zero units at the start of the substitute name also shift the print name: two of them move its
  // start by 4 bytes.
  ulong64 zeros = 0;
  while (v.has(sub + 2 * zeros, 2) && v.u16(sub + 2 * zeros) == 0) ++zeros;
  const ulong64 start = base + v.u16(REPARSE_PRINT_OFFSET) + 2 * zeros;
  out.m_print_name_whole = units_text(v, start, v.u16(REPARSE_PRINT_LENGTH), out.m_print_name);
  return true;
}

// Accepts only mount points and symbolic links whose declared data is all present. target is
// written only on success.
bool reparse_point_target(byte_span value, std::wstring& target) {
  const uint32 tag = value.u32(REPARSE_TAG);
  const uint32 data_length = value.u16(REPARSE_DATA_LENGTH);
  if (data_length == 0 || !value.has(0, ulong64(REPARSE_HEADER) + data_length)) return false;
  uint32 base;
  if (tag == REPARSE_TAG_MOUNT_POINT)
    base = REPARSE_PATHS;
  else if (tag == REPARSE_TAG_SYMLINK)
    base = REPARSE_SYMLINK_PATHS;
  else
    return false;
  const uint32 sub_off = value.u16(REPARSE_SUBSTITUTE_OFFSET), sub_len = value.u16(REPARSE_SUBSTITUTE_LENGTH);
  const uint32 print_off = value.u16(REPARSE_PRINT_OFFSET), print_len = value.u16(REPARSE_PRINT_LENGTH);
  if (sub_len == 0 && print_len == 0) return false;
  // Each sum adds two 16-bit values in 32 bits, so it cannot wrap. An end equal to data_length is
  // refused too: offset 20 and length 20 fail for 40.
  if (sub_off + sub_len >= data_length || print_off + print_len >= data_length) return false;
  const byte_span names = value.from(base);
  uint32 skip = 0;
  while (skip + 2 <= sub_len && names.has(sub_off + skip, 2) && names.u16(sub_off + skip) == 0) skip += 2;
  byte_span name;
  // The print name is preferred. Without one the substitute name is used, less its leading zeros:
  // 20 bytes with a skip of 4 leave 16 bytes, or 8 units.
  if (print_len != 0) {
    if (!names.sub(ulong64(print_off) + skip, print_len, name)) return false;
    target = wide_from_units(name, print_len / 2);
  } else {
    if (!names.sub(ulong64(sub_off) + skip, sub_len - skip, name)) return false;
    target = wide_from_units(name, (sub_len - skip) / 2);
  }
  return true;
}

std::string reparse_tag_text(uint32 tag) {
  // The longest result, for a symbolic link, is 30 characters, well within the buffer.
  char text[48];
  const char* kind = tag == REPARSE_TAG_MOUNT_POINT ? " (mount point)"
                     : tag == REPARSE_TAG_SYMLINK   ? " (symbolic link)"
                                                    : "";
  std::snprintf(text, sizeof text, "tag 0x%08x%s", tag, kind);
  return text;
}
