// The value of a $REPARSE_POINT attribute: the tag and data length, and for
// the name-carrying layouts (mount points, symbolic links) the substitute and
// print names; the link target of the two tags that carry one; the text that
// names a tag.
#pragma once

#include <string>

#include "util/byte_span.h"
#include "util/jx_types.h"

enum : uint32 {
  REPARSE_TAG = 0,
  REPARSE_DATA_LENGTH = 4,  // u16
  REPARSE_HEADER = 8,
  REPARSE_SUBSTITUTE_OFFSET = 8,  // u16 fields of the name layouts
  REPARSE_SUBSTITUTE_LENGTH = 10,
  REPARSE_PRINT_OFFSET = 12,
  REPARSE_PRINT_LENGTH = 14,
  REPARSE_PATHS = 16,          // name offsets count from here
  REPARSE_SYMLINK_FLAGS = 16,  // symbolic links: u32 flags first
  REPARSE_SYMLINK_PATHS = 20,
  REPARSE_TAG_SYMLINK = 0xA000000Cu,
  REPARSE_TAG_MOUNT_POINT = 0xA0000003u,
  // The most data a reparse point holds (its whole value, header included).
  REPARSE_DATA_MAX = 16384,
};

struct reparse_point_value {
  uint32 m_tag = 0;
  uint32 m_data_length = 0;
  // The name fields (m_has_names: a value longer than 16 bytes with a
  // non-zero data length and substitute-name length).
  bool m_has_names = false;
  uint32 m_symlink_flags = 0;
  std::wstring m_substitute_name;  // empty when it runs past the value
  // The print name as the link target is read: the zero units found at the
  // start of the substitute name move its start on by as many units.
  std::wstring m_print_name;
  bool m_print_name_whole = false;
};

// False when the value holds fewer than the 8 header bytes.
bool parse_reparse_point(byte_span value, reparse_point_value& out);

// The link target of a reparse value, for the two tags that carry one:
// mount points keep their names from byte 16, symbolic links after their
// flags at 20. The print name, else the substitute name; zero units at the
// start of the substitute name are stepped over and the print name moves
// on by as much. False for any other tag, and when the data length is 0,
// both names are empty or a name does not lie inside the value.
bool reparse_point_target(byte_span value, std::wstring& target);

// "tag 0x" and the tag in 8 lower-case hex digits; the two tags with a
// target add " (mount point)" or " (symbolic link)".
std::string reparse_tag_text(uint32 tag);
