/*
 * Checks how Windows version numbers, build numbers and names map to display names and numeric
 * codes, and how system details and folder flags become text. The version tests run tables of
 * input and expected output, with rows on both sides of the build limits. The code for a system
 * found by build or by name is the same base value, such as 0x1010 for Win7, and version numbers
 * with flags or a build give values above it. The tests are independent and can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "util/windows_versions.h"

namespace {

TEST(WindowsVersions, NamesAndCodesFromVersionNumbers) {
  struct row {
    uint32 platform, major, minor;
    // The " or ..." suffix needs this flag set, number equal to 1 and second false. WinXP is an
    // exception in its name alone: it shows no suffix, yet its code still moves from 0x101 to
    // 0x102.
    bool first;
    int number;
    bool second;
    // The build changes the code but not the name: Win7 with its suffix gives 0x1012 for build 0,
    // 0x1016 for 7600 and 0x1018 for 7601. Codes do not rise with the build, though, as Vista 6002
    // has 0x1005 and 6001 has 0x1007 under the same flags, so they must not be compared by size.
    uint32 build;
    const char* name;
    uint32 code;
  } rows[] = {
      {2, 6, 1, true, 1, false, 7601, "Win7 or Win2008/R2", 0x1018},
      {2, 6, 1, true, 0, false, 7601, "Win7", 0x1017},
      {2, 6, 1, false, 1, false, 7601, "Win7", 0x1014},
      {2, 6, 1, true, 1, true, 7601, "Win7", 0x1017},  // second flag suppresses the suffix
      {2, 6, 1, false, 0, false, 0, "Win7", 0x1010},
      {2, 6, 1, true, 1, false, 0, "Win7 or Win2008/R2", 0x1012},
      {2, 6, 1, true, 1, false, 7600, "Win7 or Win2008/R2", 0x1016},
      {2, 6, 1, false, 0, false, 7600, "Win7", 0x1013},
      {2, 6, 0, true, 1, false, 6001, "Vista or Win2008", 0x1008},
      {2, 6, 0, true, 0, false, 6001, "Vista", 0x1007},
      {2, 6, 0, false, 0, false, 6001, "Vista", 0x1004},
      {2, 6, 0, true, 0, false, 6002, "Vista", 0x1005},
      {2, 6, 0, true, 1, false, 0, "Vista or Win2008", 0x1002},
      {2, 4, 9, true, 1, false, 0, "NT4", 0x10},
      {2, 5, 0, true, 1, false, 0, "Win2k", 0x11},
      {2, 5, 1, true, 1, false, 0, "WinXP", 0x102},  // no suffix written, code with suffix
      {2, 5, 1, true, 0, false, 0, "WinXP", 0x101},
      {2, 5, 2, true, 1, false, 0, "Win03 or WinXP64", 0x106},
      {2, 6, 2, true, 1, false, 0, "Win8 or Win2012/R1", 0x1022},
      {2, 6, 3, true, 0, false, 0, "Win8.1", 0x1029},
      {2, 6, 3, true, 1, false, 0, "Win8.1 or Win2012/R2", 0x102A},
      {2, 10, 0, false, 0, false, 19045, "Win10", 0x1030},
      {2, 10, 0, true, 1, false, 0, "Win10 or Win2016", 0x1032},
      {2, 10, 1, true, 1, false, 0, "Post Win10", 22000},
      {2, 6, 4, true, 1, false, 0, "<unk>", 1},
      {2, 5, 3, false, 0, false, 0, "<unk>", 1},
      {2, 3, 51, false, 0, false, 0, "<unk>", 1},
      {1, 6, 1, true, 1, false, 7601, "Win9x", 2},
      {0, 10, 0, false, 0, false, 0, "Win9x", 2},
  };
  for (const row& r : rows) {
    // Each row must overwrite the stale name, also where the version is unknown. A platform other
    // than 2 yields "Win9x" and code 2 whatever the version numbers say.
    std::string name = "stale";
    EXPECT_EQ(windows_version_name(name, r.platform, r.major, r.minor, r.first, r.number, r.second, r.build), r.code)
        << r.name << " " << r.major << "." << r.minor;
    EXPECT_EQ(name, r.name);
  }
  std::string name;
  // The short form takes neither number nor build: 5.2 with the flag set gives 0x105, one above
  // the base 0x104 of Win03, and no suffix.
  EXPECT_EQ(windows_version_name_default(name, 2, 5, 2, true), 0x105u);
  EXPECT_EQ(name, "Win03");
}

// Each upper limit belongs to the older system: 3790 is still Win03 and 3791 is Vista. Code and
// name come from separate functions whose limits differ: builds 21999 and 22000 share the name
// "post Win10" but have codes 1 and 22000. That name has a small p here and a capital one in the
// version table.
TEST(WindowsVersions, BuildNumbers) {
  struct row {
    ushort16 build;
    uint32 code;
    const char* name;
  } rows[] = {{1000, 1, "post Win10"},      {2599, 1, "post Win10"},     {2600, 0x100, "WinXP"},
              {2601, 0x104, "Win03"},       {3790, 0x104, "Win03"},      {3791, 0x1000, "Vista"},
              {6002, 0x1000, "Vista"},      {6003, 0x1010, "Win7"},      {7601, 0x1010, "Win7"},
              {7602, 0x1020, "Win8"},       {9600, 0x1020, "Win8"},      {9601, 0x1030, "Win10"},
              {10240, 0x1030, "Win10"},     {19044, 0x1030, "Win10"},    {19045, 1, "Win10"},
              {19046, 1, "post Win10"},     {21999, 1, "post Win10"},    {22000, 22000, "post Win10"},
              {22621, 22000, "post Win10"}, {65535, 22000, "post Win10"}};
  for (const row& r : rows) {
    EXPECT_EQ(windows_build_class(r.build), r.code) << r.build;
    EXPECT_EQ(windows_name_from_build(r.build), r.name) << r.build;
  }
}

TEST(WindowsVersions, CodeFromName) {
  struct row {
    const char* text;
    uint32 code;
    const char* lowered;
  } rows[] = {{"WIN8.1-X64", 0x1028, "win8.1-x64"},
              {"Windows 8.1 Pro", 1, "windows 8.1 pro"},
              {"win10 and win7", 0x1030, "win10 and win7"},
              {"Win8", 0x1020, "win8"},
              {"Vista SP2", 0x1000, "vista sp2"},
              {"Win03", 0x104, "win03"},
              {"WinXP", 0x100, "winxp"},
              {"WIN2K", 0x11, "win2k"},
              {"NT4", 0x10, "nt4"},
              {"", 1, ""}};
  for (const row& r : rows) {
    // The function lowers its argument in place, so it gets a copy of the row's text.
    std::string text = r.text;
    // "win8.1" also contains "win8", so the longer name has to win for 0x1028 to come out and not
    // 0x1020. The name must appear unbroken: "Windows 8.1 Pro" contains no known one and gives 1,
    // as does empty text.
    EXPECT_EQ(windows_version_code_from_name(text), r.code) << r.text;
    EXPECT_EQ(text, r.lowered);
  }
}

TEST(WindowsVersions, OsInfoLines) {
  os_info info;
  info.m_os_name = "Linux";
  info.m_version = "6.1";
  info.m_build = "42";
  std::ostringstream out;
  EXPECT_EQ(&print_os_info(info, out), &out);
  // An empty node name drops its whole line, and a fresh os_info reports 32 bit.
  EXPECT_EQ(out.str(), "os       : Linux\nversion  : 6.1\nbuild    : 42\nmachine  : 32 bit\n");
  info.m_node_name = "host";
  info.m_is_64bit = true;
  // Without emptying the stream, the second listing would follow the first in the same string.
  out.str("");
  print_os_info(info, out);
  EXPECT_EQ(out.str(), "os       : Linux\nnodename : host\nversion  : 6.1\nbuild    : 42\nmachine  : 64 bit\n");
}

TEST(WindowsVersions, PreferenceFolders) {
  EXPECT_EQ(mac_preferences_path(0x21), "Library/Calendars/");
  EXPECT_EQ(mac_preferences_path(0), "");
  // Each of the low six bits adds one folder, but not in bit order: 0x21 shows that Calendars
  // belongs to the highest of them, 0x20, yet it comes fourth here.
  EXPECT_EQ(mac_preferences_path(0x3F), "Library/Preferences/SyncedPreferences/Calendars/Safari/SystemConfiguration/");
  EXPECT_EQ(folder_flags_from_number_text("3"), "Library/Preferences/");
  EXPECT_EQ(folder_flags_from_number_text("0x100000001"), "Library/");  // low 32 bits
  // Text that is no number gives the same empty path as a flag value of 0.
  EXPECT_EQ(folder_flags_from_number_text("nope"), "");
}

}  // namespace
