// Windows version names and codes from version numbers, build numbers and
// free text; the operating-system description record and its printer; the
// relative folder path of Mac OS X preference stores from flag bits. Text
// only: nothing here asks the host anything.
#pragma once

#include <ostream>
#include <string>

#include "util/jx_types.h"

// Version codes shared by windows_version_name and windows_build_class.
enum : uint32 {
  WINVER_UNKNOWN = 1,
  WINVER_9X = 2,
  WINVER_NT4 = 0x10,
  WINVER_2K = 0x11,
  WINVER_XP = 0x100,
  WINVER_2003 = 0x104,
  WINVER_VISTA = 0x1000,
  WINVER_7 = 0x1010,
  WINVER_8 = 0x1020,
  WINVER_8_1 = 0x1028,
  WINVER_10 = 0x1030,
  WINVER_POST_10 = 22000
};

// An operating-system description, filled by its caller.
struct os_info {
  byte m_unused = 0;
  bool m_is_64bit = false;
  std::string m_os_name;
  std::string m_version;
  std::string m_build;
  std::string m_node_name;  // may be empty
};

// The name ("Win7", "Win03 or WinXP64", ...) of platform id, major.minor;
// the suffix is written when first_flag is set, second_flag is clear and
// number is 1. Returns the version code; name stays "<unk>" for unknown
// versions.
uint32 windows_version_name(std::string& name, uint32 platform_id, uint32 major, uint32 minor, bool first_flag,
                            int number, bool second_flag, uint32 build);
// windows_version_name with number 0, second_flag set and build 0.
uint32 windows_version_name_default(std::string& name, uint32 platform_id, uint32 major, uint32 minor, bool first_flag);
std::string windows_name_from_build(ushort16 build);
uint32 windows_build_class(ushort16 build);
// Lower-cases text in place; the code of the first known name it holds.
uint32 windows_version_code_from_name(std::string& text);
std::ostream& print_os_info(const os_info& info, std::ostream& out);
// "Library/", "Preferences/", ... for the bits 0x1, 0x2, 0x4, 0x20, 0x8, 0x10.
std::string mac_preferences_path(uint32 flags);
// mac_preferences_path of a number text's low 32 bits; empty when it does
// not parse.
std::string folder_flags_from_number_text(const std::string& text);
