#include "ntfs/attr_reparse_point.h"

#include <vector>

#include "fileio/text_conversions.h"

namespace {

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
  if (v.size() <= REPARSE_PATHS || out.m_data_length == 0 || sub_length == 0) return true;
  out.m_has_names = true;
  const bool symlink = out.m_tag == REPARSE_TAG_SYMLINK;
  if (symlink) out.m_symlink_flags = v.u32(REPARSE_SYMLINK_FLAGS);
  const ulong64 base = symlink ? REPARSE_SYMLINK_PATHS : REPARSE_PATHS;
  const ulong64 sub = base + v.u16(REPARSE_SUBSTITUTE_OFFSET);
  units_text(v, sub, sub_length, out.m_substitute_name);
  ulong64 zeros = 0;
  while (v.has(sub + 2 * zeros, 2) && v.u16(sub + 2 * zeros) == 0) ++zeros;
  const ulong64 start = base + v.u16(REPARSE_PRINT_OFFSET) + 2 * zeros;
  out.m_print_name_whole = units_text(v, start, v.u16(REPARSE_PRINT_LENGTH), out.m_print_name);
  return true;
}
