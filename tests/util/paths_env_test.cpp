/*
 * Checks text helpers for paths, most of which work on the string alone and need no such file to
 * exist. They split paths, clean slashes and prefixes, reduce service and device paths to their
 * useful part, and expand %NAME% references. Several helpers have a narrow and a wide form, and
 * the tests also record where the two differ. The expansion test changes the environment of the
 * test process, and its later steps rely on variables set in earlier ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "util/paths_env.h"

TEST(SplitParentPath, Cases) {
  struct row {
    const char* path;
    const char* parent;
    const char* name;
  };
  // The last backslash is preferred to a later slash, so "a\b/c" splits into "a" and "b/c". A
  // separator at the very start does not split: "/x" keeps its slash and gets the parent ".". A
  // final ".." belongs to the parent, with "." as the name.
  const row rows[] = {
      {"C:\\dir\\file.txt", "C:\\dir", "file.txt"},
      {"a\\b\\..", "a\\b\\..", "."},
      {"a/b/..", "a/b//..", "."},
      {"\\file", ".", "\\file"},
      {"/x", ".", "/x"},
      {"file", ".", "file"},
      {"..", "..", "."},
      {".", ".", "."},
      {"dir\\", "dir", ""},
      {"a\\b/c", "a", "b/c"},
  };
  for (const row& r : rows) {
    std::string parent, name;
    EXPECT_TRUE(split_parent_path(r.path, parent, name)) << r.path;
    EXPECT_EQ(parent, r.parent) << r.path;
    EXPECT_EQ(name, r.name) << r.path;
    std::wstring wp, wn;
    std::string s(r.path);
    // The rows are plain ASCII, so widening them byte by byte loses nothing and both forms can
    // share one table.
    EXPECT_TRUE(split_parent_path_w(std::wstring(s.begin(), s.end()), wp, wn));
    EXPECT_EQ(std::string(wp.begin(), wp.end()), r.parent);
    EXPECT_EQ(std::string(wn.begin(), wn.end()), r.name);
  }
  std::string parent = "keep", name = "keep";
  EXPECT_FALSE(split_parent_path("", parent, name));
  // On empty input the narrow form clears the parent, while the wide one below leaves its outputs
  // alone.
  EXPECT_EQ(parent, "");
  std::wstring wp = L"keep", wn = L"keep";
  EXPECT_FALSE(split_parent_path_w(L"", wp, wn));
  EXPECT_EQ(wp, L"keep");
  EXPECT_FALSE(split_parent_path_cstr(nullptr, parent, name));
  // UTF-16 units carry no length, so the closing 0 is needed to mark the end.
  const ushort16 units[] = {'a', '\\', 'b', 0};
  EXPECT_TRUE(split_parent_path_utf16(units, wp, wn));
  EXPECT_EQ(wp, L"a");
  EXPECT_EQ(wn, L"b");
}

TEST(SplitPath, BaseAndExtension) {
  std::string d, b, e;
  EXPECT_TRUE(split_path("a/b.tar.gz", d, b, e));
  EXPECT_EQ(d, "a");
  EXPECT_EQ(b, "b.tar");
  EXPECT_EQ(e, "gz");
  EXPECT_TRUE(split_path("a/.profile", d, b, e));
  // The last dot splits the name, even when it is the first character: the base is empty.
  EXPECT_EQ(b, "");
  EXPECT_EQ(e, "profile");
  EXPECT_TRUE(split_path("a/noext", d, b, e));
  EXPECT_EQ(b, "noext");
  // The narrow form clears the extension left from the call before, unlike the wide form below.
  EXPECT_EQ(e, "");
  std::wstring wd, wb, we = L"old";
  EXPECT_TRUE(split_path_w(L"x\\name", wd, wb, we));
  EXPECT_EQ(wb, L"name");
  EXPECT_EQ(we, L"old");  // a name without '.' leaves the extension alone
  EXPECT_EQ(extension_separator(), '.');
}

TEST(StripTrailingSlashes, Cases) {
  std::string a = "a\\/";
  EXPECT_TRUE(strip_trailing_slashes(a));
  EXPECT_EQ(a, "a");
  std::string b = "//";
  // False means that nothing is left once the slashes are gone.
  EXPECT_FALSE(strip_trailing_slashes(b));
  EXPECT_EQ(b, "");
  std::wstring w = L"x/";
  EXPECT_TRUE(strip_trailing_slashes_w(w));
  EXPECT_EQ(w, L"x");
}

TEST(NormalisePathSlashes, Cases) {
  struct row {
    const char* in;
    const char* out;
  };
  // Backslashes become slashes, "." parts go and ".." takes the part before it away: in
  // "C:\a\.\b\..\c" the "b" disappears. A leading ".." has nothing before it and stays.
  const row rows[] = {
      {"C:\\a\\.\\b\\..\\c", "C:/a/c"},
      {"a/b/../..", "a/.."},
      {"../x", "../x"},
      {"/a/./b", "/a/b"},
      {"a//b", "a//b"},  // no '.' at all: left as it is
      {"./a/b.txt", "a/b.txt"},
  };
  for (const row& r : rows) {
    std::string p = r.in;
    EXPECT_TRUE(normalise_path_slashes(p, false)) << r.in;
    EXPECT_EQ(p, r.out) << r.in;
  }
  std::string empty;
  EXPECT_FALSE(normalise_path_slashes(empty, false));
}

TEST(LongPathPrefix, Cases) {
  std::string p = "\\\\?\\C:\\x";
  // With the second argument true the prefix is kept. With false the first three characters go and
  // one backslash remains.
  strip_long_path_prefix(p, true, false);
  EXPECT_EQ(p, "\\\\?\\C:\\x");
  strip_long_path_prefix(p, false, false);
  EXPECT_EQ(p, "\\C:\\x");
  std::string shadow = shadow_copy_device_prefix(false, true) + "1\\x";
  EXPECT_EQ(shadow_copy_device_prefix(false, true).size(), 46u);
  strip_long_path_prefix(shadow, false, true);
  EXPECT_EQ(shadow, "\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\x");
  // At 50 characters this is longer than the 46 of the shadow copy prefix, so its length cannot
  // rule it out; the text has to be compared.
  std::string other = "\\\\?\\Volume{0123456789abcdef0123456789abcdef}\\dir\\x";
  strip_long_path_prefix(other, false, true);  // not a GLOBALROOT path: kept
  EXPECT_EQ(other, "\\\\?\\Volume{0123456789abcdef0123456789abcdef}\\dir\\x");
  std::wstring w = L"\\\\?\\D:\\y";
  strip_long_path_prefix_w(w, false, false);
  EXPECT_EQ(w, L"\\D:\\y");
  EXPECT_EQ(shadow_copy_device_prefix(true, false), "\\device\\harddiskvolumeshadowcopy");
}

TEST(ServiceImagePath, Cases) {
  std::string out;
  // The arguments after the program are cut and the result is lower-cased.
  EXPECT_TRUE(normalise_service_image_path("%SystemRoot%\\System32\\svchost.exe -k netsvcs", out, "C:\\Windows"));
  EXPECT_EQ(out, "c:\\windows\\system32\\svchost.exe");
  EXPECT_TRUE(normalise_service_image_path("System32\\drivers\\x.sys", out, "C:\\Windows"));
  // A relative path is put under the given Windows folder, which keeps its own case while the
  // added part is lower-cased.
  EXPECT_EQ(out, "C:\\Windows\\system32\\drivers\\x.sys");
  EXPECT_TRUE(normalise_service_image_path("\\??\\C:\\Drv\\a.sys /x", out, "C:\\Windows"));
  EXPECT_EQ(out, "c:\\drv\\a.sys");
  EXPECT_FALSE(normalise_service_image_path(nullptr, out, "C:\\Windows"));
}

TEST(DeviceSerial, Cases) {
  std::string raw, serial, sep;
  EXPECT_TRUE(device_serial_from_path(raw, serial, sep, "USB\\VID_1234&PID_5678\\ABCDEF012345"));
  EXPECT_EQ(serial, "ABCDEF012345");
  EXPECT_EQ(sep, "\\");
  // Emptied so that a separator from the call before cannot pass for a result of the next.
  sep.clear();
  EXPECT_TRUE(device_serial_from_path(raw, serial, sep, "##?#USBSTOR#Disk&Ven_X&Prod_Y&Rev_1.0#0123456789&0#{guid}"));
  // The raw part is the field before the last one and keeps "&0"; the serial ends at the "&".
  EXPECT_EQ(raw, "0123456789&0");
  EXPECT_EQ(serial, "0123456789");
  sep.clear();
  EXPECT_TRUE(device_serial_from_path(raw, serial, sep, "a/b/SERIAL9/"));
  EXPECT_EQ(raw, "SERIAL9");
  sep.clear();
  EXPECT_FALSE(device_serial_from_path(raw, serial, sep, "noseparator"));
  EXPECT_FALSE(device_serial_from_path(raw, serial, sep, ""));
}

TEST(ExpandEnvVars, Cases) {
  setenv("NESK_T_HOME", "/root", 1);
  std::string t = "%NESK_T_HOME%/x";
  EXPECT_EQ(expand_env_vars(t, false), "/root/x");
  // The text is expanded in place as well as returned.
  EXPECT_EQ(t, "/root/x");
  const char* home = std::getenv("HOME");
  if (home) {
    std::string h = "%HOME%/x";
    EXPECT_EQ(expand_env_vars(h, false), std::string(home) + "/x");
  }
  unsetenv("NESK_T_UNSET");
  std::string u = "%NESK_T_UNSET%/x";
  // A reference to an unset variable stays in the text as written.
  EXPECT_EQ(expand_env_vars(u, false), "%NESK_T_UNSET%/x");
  // The flag true makes %vss% stand for the shadow copy prefix, and the copy number follows it
  // directly.
  std::string v = "%vss%1";
  EXPECT_EQ(expand_env_vars(v, true), shadow_copy_device_prefix(false, true) + "1");
  // A value naming its own reference must not loop forever.
  setenv("NESK_T_SELF", "%NESK_T_SELF%", 1);
  std::string s = "a%NESK_T_SELF%b";
  EXPECT_EQ(expand_env_vars(s, false), "a%NESK_T_SELF%b");
  // A value holding a further reference is expanded in turn.
  setenv("NESK_T_OUTER", "<%NESK_T_HOME%>", 1);
  std::string n = "%NESK_T_OUTER%";
  // Relies on NESK_T_HOME still being set from the start of this test.
  EXPECT_EQ(expand_env_vars(n, false), "</root>");
  std::string longer(600, 'a');
  longer += "%NESK_T_HOME%";
  // Needed because the call may rewrite its argument. The 613 characters come back with the
  // reference unexpanded.
  std::string copy = longer;
  EXPECT_EQ(expand_env_vars(longer, false), copy);
  std::wstring w = L"%NESK_T_HOME%/y";
  EXPECT_EQ(expand_env_vars_w(w), L"/root/y");
}

TEST(ExePath, PointsAtThisProgram) {
  std::string narrow = exe_path_narrow();
  ASSERT_FALSE(narrow.empty());
  // Depends on the name of the test program, so renaming that target breaks this line.
  EXPECT_NE(narrow.find("test_util"), std::string::npos);
  std::wstring wide = exe_path_w();
  EXPECT_EQ(wide.size(), narrow.size());
}

TEST(ZoneIdentifier, Prints) {
  std::map<std::string, std::string> m = {{"ReferrerUrl", "http://x"}, {"ZoneId", "3"}};
  std::ostringstream out;
  print_zone_identifier(out, m, true);
  // The map supplies its keys in sorted order. The known zone 3 gets a label, while the unknown 9
  // below is printed bare.
  EXPECT_EQ(out.str(), "zone_info={\"ReferrerUrl\":\"http://x\";\"ZoneId\":\"3 [internet]\"}");
  std::ostringstream plain;
  print_zone_identifier(plain, {{"ZoneId", "9"}}, true);
  EXPECT_EQ(plain.str(), "zone_info={\"ZoneId\":\"9\"}");
  std::ostringstream none;
  print_zone_identifier(none, {}, true);
  // An empty map prints nothing, not even the braces.
  EXPECT_EQ(none.str(), "");
}
