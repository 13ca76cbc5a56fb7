// The one reader of volume paths: separators, the drive, the steps, the
// one rule for ':' and the targets of links in the forms Windows writes.
#include "ntfs/volume_path.h"

#include "ntfs/dir_tree.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

TEST(VolumePath, DriveRootAndSteps) {
  const struct {
    const wchar_t* text;
    const wchar_t* drive;
    bool rooted;
    std::vector<std::wstring> steps;
    const wchar_t* last;
  } cases[] = {
      {L"\\Users\\bob", L"", true, {L"Users", L"bob"}, L"bob"},
      {L"/a\\b//c/", L"", true, {L"a\\b", L"c"}, L"c"},
      {L"C:\\\\x\\", L"C:", true, {L"x"}, L"x"},
      {L"C:", L"C:", true, {}, L""},
      {L"c:/Users", L"c:", true, {L"Users"}, L"Users"},
      // A one-letter name with a stream is a step, not a drive.
      {L"\\a:ads", L"", true, {L"a:ads"}, L"a:ads"},
      {L"a:ads", L"", false, {L"a:ads"}, L"a:ads"},
      {L"C:x", L"", false, {L"C:x"}, L"C:x"},
      {L"1:\\x", L"", false, {L"1:", L"x"}, L"x"},
      {L"dir\\b.txt:ads:$DATA", L"", false, {L"dir", L"b.txt:ads:$DATA"}, L"b.txt:ads:$DATA"},
      {L"\\", L"", true, {}, L""},
      {L"", L"", false, {}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
    const volume_path_text path(c.text);
    EXPECT_EQ(path.drive(), std::wstring_view(c.drive));
    EXPECT_EQ(path.rooted(), c.rooted);
    EXPECT_EQ(path.steps(), c.steps);
    EXPECT_EQ(path.last_step(), std::wstring_view(c.last));
  }
}

TEST(VolumePath, OneRuleForTheColonOfAStep) {
  const struct {
    const wchar_t* step;
    const wchar_t* name;
    bool has_stream;
    const wchar_t* stream;
    bool has_type;
    const wchar_t* type;
    bool data;
  } cases[] = {
      {L"b.txt", L"b.txt", false, L"", false, L"", true},
      {L"a:ads", L"a", true, L"ads", false, L"", true},
      {L"b.txt:ads:$DATA", L"b.txt", true, L"ads", true, L"$DATA", true},
      {L"b.txt:ads:$data", L"b.txt", true, L"ads", true, L"$data", true},
      {L"b.txt::$DATA", L"b.txt", true, L"", true, L"$DATA", true},
      {L"b.txt:ads:", L"b.txt", true, L"ads", true, L"", false},
      {L"b.txt:ads:$DATA2", L"b.txt", true, L"ads", true, L"$DATA2", false},
      {L"a:b.txt", L"a", true, L"b.txt", false, L"", true},
      {L"$Extend:$I30:$INDEX_ALLOCATION", L"$Extend", true, L"$I30", true, L"$INDEX_ALLOCATION", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step, c.step + std::wcslen(c.step)));
    const step_parts parts = split_step(c.step);
    EXPECT_EQ(parts.m_name, std::wstring_view(c.name));
    EXPECT_EQ(parts.m_has_stream, c.has_stream);
    EXPECT_EQ(parts.m_stream, std::wstring_view(c.stream));
    EXPECT_EQ(parts.m_has_type, c.has_type);
    EXPECT_EQ(parts.m_type, std::wstring_view(c.type));
    EXPECT_EQ(names_data_stream(parts), c.data);
  }
}

TEST(VolumePath, LinkTargetsInWindowsForms) {
  const struct {
    const wchar_t* target;
    bool relative;  // the link's flag
    const wchar_t* drive;
    std::vector<std::wstring> steps;
    bool elsewhere;
    bool from_folder;  // read from the link's folder
  } cases[] = {
      {L"\\??\\C:\\d", false, L"C:", {L"d"}, false, false},
      {L"C:\\d\\e", false, L"C:", {L"d", L"e"}, false, false},
      {L"\\\\?\\D:\\x", false, L"D:", {L"x"}, false, false},
      {L"\\d", false, L"", {L"d"}, false, false},
      {L"..\\d", true, L"", {L"..", L"d"}, false, true},
      {L"d", true, L"", {L"d"}, false, true},
      // A relative link that starts at a root ("mklink /D x \d") starts at
      // the root of the path's drive.
      {L"\\d", true, L"", {L"d"}, false, false},
      {L"\\??\\C:\\", false, L"C:", {}, false, false},
      {L"\\??\\Volume{4e45534b-0000-4000-8000-0000000000c0}\\d", false, L"", {}, true, false},
      {L"\\??\\UNC\\server\\share\\d", false, L"", {}, true, false},
      {L"\\\\server\\share", false, L"", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target, c.target + std::wcslen(c.target)));
    link_place place;
    ASSERT_TRUE(read_link_target(c.target, c.relative, place));
    EXPECT_EQ(place.m_drive, c.drive);
    EXPECT_EQ(place.m_steps, c.steps);
    EXPECT_EQ(place.m_elsewhere, c.elsewhere);
    EXPECT_EQ(place.m_relative, c.from_folder);
  }
  link_place none;
  EXPECT_FALSE(read_link_target(std::wstring(), false, none));
}

// "." and ".." read by one rule, in a typed path and a link's target
// alike: "." stays, ".." takes the step before it away, and one with no
// step before it climbs above the root (false).
TEST(VolumePath, DotStepsReadByOneRule) {
  const struct {
    const wchar_t* path;
    bool dotted;
    bool read;
    std::vector<std::wstring> steps;
  } cases[] = {
      {L"\\e\\..\\d\\f.txt", true, true, {L"d", L"f.txt"}},
      {L"\\.\\d\\.\\f.txt", true, true, {L"d", L"f.txt"}},
      {L"\\x\\y\\..\\..\\d", true, true, {L"d"}},
      {L"\\d\\..", true, true, {}},
      {L"\\.", true, true, {}},
      {L"\\..\\d", true, false, {}},
      {L"\\x\\..\\..\\d", true, false, {}},
      // Names that merely hold dots are names.
      {L"\\...\\.d\\d..", false, true, {L"...", L".d", L"d.."}},
      {L"\\d\\f.txt", false, true, {L"d", L"f.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)));
    const volume_path_text path(c.path);
    EXPECT_EQ(path.has_dot_steps(), c.dotted);
    std::vector<std::wstring> steps = path.steps();
    ASSERT_EQ(read_dot_steps(steps), c.read);
    if (c.read) {
      EXPECT_EQ(steps, c.steps);
    }
  }
}

// The one rule for which folder a name lies in: the entry, and the
// sequence number as the folder's record has it (one above the name's when
// the folder was deleted with it), or none given.
TEST(VolumePath, WhichFolderANameLiesIn) {
  const ulong64 SEQ = 1ull << 48;
  const struct {
    ulong64 parent;
    ushort16 sequence;
    bool in_use;
    bool lies_in;
  } cases[] = {
      {27 | 3 * SEQ, 3, true, true},   // the folder's own sequence
      {27, 3, true, true},             // a reference without one
      {27 | 2 * SEQ, 3, true, false},  // an older folder of that entry
      {27 | 2 * SEQ, 3, false, true},  // deleted with its folder
      {27 | 4 * SEQ, 3, true, false},  // a later one
      {27 | 3 * SEQ, 0, true, true},   // the folder's sequence not known
      {28 | 3 * SEQ, 3, true, false},  // another entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.parent >> 48) + " against " + std::to_string(c.sequence));
    EXPECT_EQ(parent_names_folder(c.parent, 27, c.sequence, c.in_use), c.lies_in);
  }
}

}  // namespace
