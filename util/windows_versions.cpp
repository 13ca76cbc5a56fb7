/*
 * Translates between Windows version numbers, build numbers, names and internal codes, prints a
 * system description, and turns flag bits into a folder path. The fullest lookup picks a table row
 * by major, minor and sometimes build, then lets the edition arguments choose one of the row's
 * codes; the default form calls it with fixed arguments. The build-only lookups use ranges of
 * their own and do not consult those rows. The functions share no changing state, so they can be
 * called in any order.
 */
#include "util/windows_versions.h"

#include "util/number_text.h"
#include "util/text_case.h"

namespace {

// One row of the version table: the name, the suffix written for a server
// edition (may be empty), and the codes for first flag clear / set / set
// with the suffix.
struct version_row {
  const char* name;
  const char* suffix;
  uint32 codes[3];
};

}  // namespace

uint32 windows_version_name(std::string& name, uint32 platform_id, uint32 major, uint32 minor, bool first_flag,
                            int number, bool second_flag, uint32 build) {
  // This name stays in place when no branch below matches, along with WINVER_UNKNOWN.
  name = "<unk>";
  if (platform_id != 2) {
    name = "Win9x";
    return WINVER_9X;
  }
  version_row row{nullptr, "", {0, 0, 0}};
  if (major == 4) {
    row = {"NT4", "", {0x10, 0x10, 0x10}};
  } else if (major == 5 && minor == 0) {
    row = {"Win2k", "", {0x11, 0x11, 0x11}};
  } else if (major == 5 && minor == 1) {
    row = {"WinXP", "", {0x100, 0x101, 0x102}};
  } else if (major == 5 && minor == 2) {
    row = {"Win03", " or WinXP64", {0x104, 0x105, 0x106}};
  } else if (major == 6 && minor == 0) {
    if (build == 0)
      row = {"Vista", " or Win2008", {0x1000, 0x1001, 0x1002}};
    else if (build == 6001)
      row = {"Vista", " or Win2008", {0x1004, 0x1007, 0x1008}};
    else
      row = {"Vista", " or Win2008", {0x1003, 0x1005, 0x1006}};
  } else if (major == 6 && minor == 1) {
    // Build 0, build 7601 and other builds have separate code sets. For 7601, first_flag clear
    // gives 0x1014 and set gives 0x1017; set with second_flag clear and number 1 gives 0x1018 and
    // the name "Win7 or Win2008/R2".
    if (build == 0)
      row = {"Win7", " or Win2008/R2", {0x1010, 0x1011, 0x1012}};
    else if (build == 7601)
      row = {"Win7", " or Win2008/R2", {0x1014, 0x1017, 0x1018}};
    else
      row = {"Win7", " or Win2008/R2", {0x1013, 0x1015, 0x1016}};
  } else if (major == 6 && minor == 2) {
    row = {"Win8", " or Win2012/R1", {0x1020, 0x1021, 0x1022}};
  } else if (major == 6 && minor == 3) {
    row = {"Win8.1", " or Win2012/R2", {0x1028, 0x1029, 0x102A}};
  } else if (major == 10 && minor == 0) {
    row = {"Win10", " or Win2016", {0x1030, 0x1031, 0x1032}};
  } else if (major == 10) {
    // Reached for major 10 with a minor other than 0, since the branch before took 0. A major
    // above 10 falls to the unknown case.
    name = "Post Win10";
    return WINVER_POST_10;
  } else {
    return WINVER_UNKNOWN;
  }
  name = row.name;
  if (!first_flag) return row.codes[0];
  // The suffix and the third code go together; rows with an empty suffix repeat one code, so for
  // them the flags change nothing.
  if (!second_flag && number == 1) {
    name += row.suffix;
    return row.codes[2];
  }
  return row.codes[1];
}

uint32 windows_version_name_default(std::string& name, uint32 platform_id, uint32 major, uint32 minor,
                                    bool first_flag) {
  // Number 0 with second_flag true rules out the suffix, and build 0 selects the row for an
  // unstated build: version 6.1 gives 0x1010 or 0x1011 by first_flag.
  return windows_version_name(name, platform_id, major, minor, first_flag, 0, true, 0);
}

std::string windows_name_from_build(ushort16 build) {
  // The ranges adjoin without overlap, so their bounds must move in pairs: 3790 is the last
  // "Win03" and 3791 the first "Vista".
  if (build == 2600) return "WinXP";
  if (build >= 2601 && build <= 3790) return "Win03";
  if (build >= 3791 && build <= 6002) return "Vista";
  if (build >= 6003 && build <= 7601) return "Win7";
  if (build >= 7602 && build <= 9600) return "Win8";
  if (build >= 9601 && build <= 19045) return "Win10";
  return "post Win10";
}

uint32 windows_build_class(ushort16 build) {
  if (build == 2600) return WINVER_XP;
  if (build >= 2601 && build <= 3790) return WINVER_2003;
  if (build >= 3791 && build <= 6002) return WINVER_VISTA;
  if (build >= 6003 && build <= 7601) return WINVER_7;
  if (build >= 7602 && build <= 9600) return WINVER_8;
  if (build >= 9601 && build <= 19044) return WINVER_10;
  if (build >= 22000) return WINVER_POST_10;
  return WINVER_UNKNOWN;
}

uint32 windows_version_code_from_name(std::string& text) {
  static const struct {
    const char* name;
    uint32 code;
  } k_names[] = {{"win10", WINVER_10}, {"win8.1", WINVER_8_1},  {"win8", WINVER_8},
                 {"win7", WINVER_7},   {"vista", WINVER_VISTA}, {"win03", WINVER_2003},
                 {"winxp", WINVER_XP}, {"win2k", WINVER_2K},    {"nt4", WINVER_NT4}};
  // The table's names are lower-case, so the text has to be folded before the search. This is done
  // on the caller's own string.
  to_lower(text);
  // The first row found anywhere in the text wins, so the table order matters: "win8.1" must
  // precede "win8", which it contains. "Win03 or WinXP64" gives WINVER_2003 because "win03" is
  // tried before "winxp".
  for (const auto& n : k_names)
    if (text.find(n.name) != std::string::npos) return n.code;
  return WINVER_UNKNOWN;
}

std::ostream& print_os_info(const os_info& info, std::ostream& out) {
  out << "os       : " << info.m_os_name << '\n';
  if (!info.m_node_name.empty()) out << "nodename : " << info.m_node_name << '\n';
  out << "version  : " << info.m_version << '\n';
  out << "build    : " << info.m_build << '\n';
  out << "machine  : " << (info.m_is_64bit ? "64 bit" : "32 bit") << '\n';
  return out;
}

std::string mac_preferences_path(uint32 flags) {
  static const struct {
    uint32 bit;
    const char* folder;
  } k_folders[] = {{0x1, "Library"},    {0x2, "Preferences"}, {0x4, "SyncedPreferences"},
                   {0x20, "Calendars"}, {0x8, "Safari"},      {0x10, "SystemConfiguration"}};
  std::string path;
  // Folders follow the table's order, not the bits' order: 0x28 gives "Calendars/Safari/". Each
  // ends in a slash, unlisted bits are ignored, and flags of 0 give an empty path.
  for (const auto& f : k_folders)
    if (flags & f.bit) {
      path += f.folder;
      path += '/';
    }
  return path;
}

std::string folder_flags_from_number_text(const std::string& text) {
  ulong64 value = 0;
  if (!parse_uint64_str(text, value)) return std::string();
  // Only the low 32 bits are kept, which covers the bits in the folder table; the text "3" gives
  // "Library/Preferences/".
  return mac_preferences_path(uint32(value));
}
