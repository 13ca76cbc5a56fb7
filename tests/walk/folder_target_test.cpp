// Whether a climb from a parent reference lies under a folder target: by
// the path the walk prints (levels counted by the names it shows, names
// compared ignoring case, a broken climb under nothing) or, for a folder
// whose own path breaks, by its entry among the folders passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/name_case.h"
#include "walk/folder_target.h"

namespace {

// Names and entries run from the nearest folder up to the root: {mid, attic} with {74, 73} stands
// for attic\mid. A broken climb has reached false, and its last name may be a marker without an
// entry, so the two lists can differ in length.
parent_climb climb_of(std::vector<std::wstring> names, std::vector<ulong64> entries, bool reached) {
  parent_climb c;
  c.m_names = std::move(names);
  c.m_entries = std::move(entries);
  c.m_reached = reached;
  return c;
}

// Pieces run from the root down, the reverse of a climb, and are given in lower case; no pieces
// means the root. depth is how many levels below the folder still count: with attic and 2,
// attic\mid\low holds and attic\mid\low\bottom does not.
folder_target by_path(std::vector<std::string> pieces, uint32 depth) {
  folder_target t;
  t.m_pieces = std::move(pieces);
  t.m_depth = depth;
  return t;
}

// Matches by where the entry stands in the climb: 73 in {74, 73} is one level up, so it holds at
// depth 1 and not at 0. The climb need not reach the root.
folder_target by_entry(ulong64 entry, uint32 depth) {
  folder_target t;
  t.m_by_entry = true;
  t.m_entry = entry;
  t.m_depth = depth;
  return t;
}

TEST(FolderTarget, ClimbsAgainstTargets) {
  struct row {
    const char* what;
    folder_target target;
    parent_climb climb;
    bool holds;
  } rows[] = {
      {"root, its own entries", by_path({}, 0), climb_of({}, {}, true), true},
      {"root, a folder below", by_path({}, 0), climb_of({L"a"}, {70}, true), false},
      {"root, one level", by_path({}, 1), climb_of({L"a"}, {70}, true), true},
      {"root, a broken climb", by_path({}, 99), climb_of({L"a", L"<path corrupted>"}, {70}, false), false},
      {"folder itself", by_path({"attic"}, 0), climb_of({L"attic"}, {73}, true), true},
      {"its subfolder at depth 0", by_path({"attic"}, 0), climb_of({L"mid", L"attic"}, {74, 73}, true), false},
      {"depth 2, two levels", by_path({"attic"}, 2), climb_of({L"low", L"mid", L"attic"}, {75, 74, 73}, true), true},
      {"depth 2, three levels", by_path({"attic"}, 2),
       climb_of({L"bottom", L"low", L"mid", L"attic"}, {76, 75, 74, 73}, true), false},
      {"names ignore case", by_path({"attic", "mid"}, 0), climb_of({L"MID", L"Attic"}, {74, 73}, true), true},
      {"same name elsewhere", by_path({"attic"}, 9), climb_of({L"attic", L"old"}, {90, 91}, true), false},
      {"the root's name and empty names do not count", by_path({"attic"}, 0),
       climb_of({L"", L"attic", L"."}, {80, 73, 5}, true), true},
      {"a climb broken above the folder", by_path({"attic"}, 9),
       climb_of({L"mid", L"attic", L"<path corrupted>"}, {74, 73}, false), false},
      {"by entry, the folder itself", by_entry(73, 0), climb_of({L"attic"}, {73}, false), true},
      {"by entry, one level down at depth 0", by_entry(73, 0), climb_of({L"mid", L"attic"}, {74, 73}, false), false},
      {"by entry, one level down at depth 1", by_entry(73, 1), climb_of({L"mid", L"attic"}, {74, 73}, false), true},
      {"by entry, not passed", by_entry(73, 9), climb_of({L"mid"}, {74}, true), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(folder_target_holds(r.target, r.climb, name_case_fold()), r.holds);
  }
  // An empty list holds nothing, not even the root's own entries.
  EXPECT_FALSE(any_folder_target_holds({}, climb_of({}, {}, true), name_case_fold()));
  // One match is enough: entry 1 was not passed, but the root target holds.
  EXPECT_TRUE(any_folder_target_holds({by_entry(1, 0), by_path({}, 0)}, climb_of({}, {}, true), name_case_fold()));
}

// Both separators split the path, and the drive, dot steps and empty pieces drop out, so
// C:\attic\.\low gives attic and low.
TEST(FolderTarget, TypedPathPieces) {
  struct row {
    std::wstring path;
    std::vector<std::string> pieces;
  } rows[] = {
      {L"\\Attic\\Mid", {"attic", "mid"}},
      {L"attic/mid/", {"attic", "mid"}},
      {L"C:\\attic\\.\\low", {"attic", "low"}},
      {L"\\", {}},
      {L"", {}},
  };
  for (const row& r : rows) {
    // Filled beforehand to show that the call replaces old contents, which matters most for the
    // two paths that yield no pieces.
    std::vector<std::string> pieces = {"left over"};
    folded_path_pieces(r.path, pieces, name_case_fold());
    // The paths above are plain ASCII, so narrowing them one character at a time loses nothing in
    // the message.
    EXPECT_EQ(pieces, r.pieces) << std::string(r.path.begin(), r.path.end());
  }
}

}  // namespace
