// The walker tab's record without a display: option flags, search targets
// and the category sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "script/brimlock_tab.h"

namespace {

struct shown_row {
  std::string name_text;
  std::string key;
};

// Keys come out in the map's own iteration order, so comparing the result with a vector checks
// content, count and order at once.
std::vector<std::string> keys(const target_map& map) {
  std::vector<std::string> out;
  for (const auto& e : map) out.push_back(wide_to_utf8(e.first));
  return out;
}

// The row showing key in map, -1 when none.
int row_of(const brimlock_tab& tab, const target_map& map, const std::wstring& key) {
  // The map is compared by address as well as the key, because the same text may stand in two maps
  // at once, as "dup" does in the removal test. A key alone could name the wrong row.
  for (size_t r = 0; r < tab.m_rows.size(); ++r)
    if (tab.m_rows[r].m_map == &map && tab.m_rows[r].m_key == key) return int(r);
  return -1;
}

// One tab goes through all the steps, so each expectation builds on the flags left by the step
// before. From nothing, 160 brings the copy flag with it, and 161 and 162 then add raw and sparse.
// 159 off drops all four. 162 on from nothing gives copy and sparse but not bin, and 162 off again
// leaves copy standing.
TEST(BrimlockOptions, CopyBoxesStayTogether) {
  // One call of set_option and the four flags expected right after it.
  struct step {
    uint32 id;
    bool checked;
    byte copy, bin, raw, sparse;
  };
  const step steps[] = {
      {160, true, 1, 1, 0, 0},  {161, true, 1, 1, 1, 0}, {162, true, 1, 1, 1, 1},
      {159, false, 0, 0, 0, 0}, {162, true, 1, 0, 0, 1}, {162, false, 1, 0, 0, 0},
      {159, true, 1, 0, 0, 0},  {161, true, 1, 0, 1, 0}, {159, false, 0, 0, 0, 0},
  };
  brimlock_tab tab;
  // The order of the table matters: a step moved or left out changes what the later rows must
  // expect.
  for (const step& s : steps) {
    tab.set_option(s.id, s.checked);
    SCOPED_TRACE(std::to_string(s.id) + (s.checked ? " on" : " off"));
    EXPECT_EQ(tab.m_copy_files, s.copy);
    EXPECT_EQ(tab.m_append_bin, s.bin);
    EXPECT_EQ(tab.m_raw, s.raw);
    EXPECT_EQ(tab.m_copy_sparse, s.sparse);
  }
  tab.set_option(156, true);
  tab.set_option(157, true);
  tab.set_option(158, true);
  EXPECT_TRUE(tab.m_cluster_runs && tab.m_md5 && tab.m_record_offset);
  // The MD5 flag is the one that must outlive this call, while the cluster runs and the record
  // offset go off.
  tab.disable_result_options();
  EXPECT_FALSE(tab.m_cluster_runs || tab.m_record_offset || tab.m_copy_files);
  EXPECT_TRUE(tab.m_md5);
}

TEST(BrimlockTargets, DefaultsOfTheRecord) {
  brimlock_tab tab;
  EXPECT_STREQ(tab.m_start_time.text(), "00/00/0000 00:00:00");
  EXPECT_STREQ(tab.m_stop_time.text(), "01/01/2100 00:00:00");
  EXPECT_STREQ(tab.m_results_folder.text(), "./NESK_Results/");
  EXPECT_FALSE(tab.m_name_ext_search || tab.m_sig_search);
}

// Each typed text must land in the one map its option selects, with the key, the shown texts and
// the record number derived from it. Extensions lose every dot, so "a.b.c" becomes "abc". Record
// numbers keep the typed text as key but are shown in decimal, so "0x1F" is shown as inode(31),
// and a stream name after the colon is shown in lower case.
TEST(BrimlockTargets, TypedTargets) {
  struct typed {
    const char* text;
    uint32 option;
    const char* key;
    // A pointer to member lets the table name a map before any tab exists; each case applies it to
    // its own fresh tab.
    target_map brimlock_tab::*map;
    const char *path, *name, *match;
    // All bits set marks a target that has no record number, as with extensions, names, paths and
    // folders.
    ulong64 inode;
  };
  const typed cases[] = {
      {".log", 0, "log", &brimlock_tab::m_ext_targets, "*", "*.log", "Any file with extension", ~0ull},
      {"a.b.c", 0, "abc", &brimlock_tab::m_ext_targets, "*", "*.abc", "Any file with extension", ~0ull},
      {"temp", 1, "temp", &brimlock_tab::m_partial_targets, "*", "*temp*", "Partial filename", ~0ull},
      {"Windows\\notepad.exe", 2, "Windows\\notepad.exe", &brimlock_tab::m_path_targets, ".\\Windows", "notepad.exe",
       "Specific path/filename", ~0ull},
      {"0x1F", 5, "0x1F", &brimlock_tab::m_dir_inode_targets, "path related to inode", "inode(31)",
       "Any file in directory (0x1F)", 31},
      {"1234:$DATA", 3, "1234:$DATA", &brimlock_tab::m_inode_targets, "path related to inode", "inode(1234:$data)",
       "Specific file (1234:$DATA)", 1234},
      {"77:\\x", 3, "77:\\x", &brimlock_tab::m_inode_targets, "path related to inode", "inode(77)",
       "Specific file (77:\\x)", 77},
      {"5:$I30", 5, "5:$I30", &brimlock_tab::m_dir_inode_targets, "path related to inode", "inode(5:$i30)", "5:$I30",
       5},
      {"0x1F:note", 5, "0x1F:note", &brimlock_tab::m_dir_inode_targets, "path related to inode", "inode(31:note)",
       "0x1F:note", 31},
      {"/Users", 4, "/Users", &brimlock_tab::m_dir_targets, "/Users", "", "Any file in directory", ~0ull},
  };
  for (const typed& c : cases) {
    SCOPED_TRACE(c.text);
    brimlock_tab tab;
    ASSERT_TRUE(tab.add_typed_target(c.text, c.option));
    const target_map& map = tab.*(c.map);
    // An assertion, not an expectation, since the next line takes the first entry of the map and
    // must not do so on an empty one.
    ASSERT_EQ(keys(map), std::vector<std::string>{c.key});
    const target_item& item = map.begin()->second;
    // The option number doubles as the kind. Typed targets also carry the TARGET_FROM_TREE bit,
    // which the ones added by a category lack; that bit is what keeps them when a category is
    // switched off.
    EXPECT_EQ(item.m_kind, c.option | TARGET_FROM_TREE);
    EXPECT_EQ(item.m_path_text, c.path);
    EXPECT_EQ(item.m_name_text, c.name);
    EXPECT_EQ(item.m_match_text, c.match);
    EXPECT_EQ(item.m_inode, c.inode);
    ASSERT_EQ(tab.m_rows.size(), 1u);
  }
  // A backslash right after the colon is not read as a plain stream name: the target is flagged as
  // a whole path, and its name set holds the full typed text, number included.
  brimlock_tab tab;
  EXPECT_TRUE(tab.add_typed_target("1234:\\x", 3));
  const target_item& whole = tab.m_inode_targets.begin()->second;
  EXPECT_TRUE(whole.m_whole_path);
  EXPECT_EQ(whole.m_names, std::set<std::wstring>{L"1234:\\x"});
}

// A typed row the walker would not take is refused, with why, and no row
// is added: the walker's own check of words says what it refuses.
TEST(BrimlockTargets, TypedRowsTheWalkerRefuses) {
  // A text with its option, and how the message must begin. Some entries stop before the walker's
  // own reason, so those pin the option name but not the wording after it.
  struct refused_case {
    const char* text;
    uint32 option;
    const char* said;  // the start of the message
  } cases[] = {
      {"junk", 3, "the search target [junk] is refused by brimlock32:\n-filter_inode \"junk\": not a record number"},
      {"", 3, "the search target [] is refused by brimlock32:\n-filter_inode \"\": no record number"},
      {"0x1000000000000", 3, "the search target [0x1000000000000] is refused by brimlock32:\n-filter_inode"},
      {"1,2", 3, "the search target [1,2] is refused by brimlock32:\n-filter_inode"},
      {"x", 5, "the search target [x] is refused by brimlock32:\n-filter_dir_inode \"x\": not a record number"},
      {"", 0, "the search target [] is refused by brimlock32:\n-filter_ext \"\": no item"},
      {".", 0,
       "the search target [.] is refused by brimlock32:\n-filter_ext \".\": [.] is no extension: an extension loses "
       "its dots, and nothing is left"},
      {"..", 0,
       "the search target [..] is refused by brimlock32:\n-filter_ext \"..\": [..] is no extension: an extension "
       "loses its dots, and nothing is left"},
      {"", 1, "the search target [] is refused by brimlock32:\n-filter_name \"\": no item"},
      {"", 2, "the search target [] is refused by brimlock32:\n-filter_file \"\": no item"},
      {"", 4, "the search target [] is refused by brimlock32:\n-filter_dir \"\": no folder"},
      {"\\a\\*deep", 4, "the search target [\\a\\*deep] is refused by brimlock32:\n-filter_dir"},
      {"-csv", 1,
       "the search target [-csv] is refused by brimlock32:\n-filter_name: no value (-csv after it is an option)"},
      {"a\" b", 1, "the search target [a\" b] holds a double quote before a blank, which a walker script cannot carry"},
      {"a\"\tb", 1, "the search target [a\"\tb] holds a double quote before a tab, which a walker script cannot carry"},
      {" lead", 2, "the search target [ lead] holds a blank at its start, which a walker script cannot carry"},
      {"\tlead", 2, "the search target [\tlead] holds a tab at its start, which a walker script cannot carry"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.option));
    // A fresh tab for each case, so that the checks for empty rows and maps below speak of this
    // refusal alone.
    brimlock_tab tab;
    std::string said;
    EXPECT_FALSE(tab.add_typed_target(c.text, c.option, &said));
    // Only the first strlen(c.said) characters are compared; the whole message is printed if they
    // differ.
    EXPECT_EQ(said.compare(0, strlen(c.said), c.said), 0) << said;
    EXPECT_TRUE(tab.m_rows.empty());
    // These are the six maps that options 0 to 5 lead to, so a refused text must not have slipped
    // into a neighbouring map either.
    for (const target_map* m : {&tab.m_inode_targets, &tab.m_dir_inode_targets, &tab.m_ext_targets,
                                &tab.m_partial_targets, &tab.m_dir_targets, &tab.m_path_targets})
      EXPECT_TRUE(m->empty());
  }
  // A duplicate names the row there, as the table shows it.
  const struct {
    // Two texts typed one after the other, which may differ in spelling yet mean the same target.
    // ".txt." and "..txt" both reduce to "txt", and " 64" matches "64" because the blank does not
    // count for a record number, although option 2 refuses a leading blank. The message quotes the
    // shown form, so "0x40" is reported as inode(64).
    const char* first;
    uint32 first_option;
    const char* again;
    uint32 option;
    const char* said;
  } duplicates[] = {
      {"log", 0, ".log", 0, "Duplicate entry: '*.log' exists"},
      {".txt.", 0, "..txt", 0, "Duplicate entry: '*.txt' exists"},
      {"temp", 1, "temp", 1, "Duplicate entry: '*temp*' exists"},
      {"Windows\\notepad.exe", 2, "Windows\\notepad.exe", 2, "Duplicate entry: '.\\Windows\\notepad.exe' exists"},
      {"ab", 2, "ab", 2, "Duplicate entry: 'ab' exists"},
      {"64", 3, " 64", 3, "Duplicate entry: 'inode(64)' exists"},
      {"64:$J", 3, "64:$J", 3, "Duplicate entry: 'inode(64:$j)' exists"},
      {"0x40", 5, "0x40", 5, "Duplicate entry: 'inode(64)' exists"},
      {"5:$I30", 5, "5:$I30", 5, "Duplicate entry: 'inode(5:$i30)' exists"},
      {"/Users", 4, "/Users", 4, "Duplicate entry: '/Users' exists"},
  };
  for (const auto& d : duplicates) {
    SCOPED_TRACE(std::string(d.first) + " then " + d.again);
    brimlock_tab tab;
    std::string said;
    // The same string is passed to both calls, so the exact comparison below also shows that the
    // second call's message replaces whatever was there.
    ASSERT_TRUE(tab.add_typed_target(d.first, d.first_option, &said)) << said;
    EXPECT_FALSE(tab.add_typed_target(d.again, d.option, &said));
    EXPECT_EQ(said, d.said);
    EXPECT_EQ(tab.m_rows.size(), 1u);
  }
}

// A key is unique within its map only. ".log" is stored as "log", so the second extension
// collides, while "log" as a partial name goes to another map and is accepted.
TEST(BrimlockTargets, DuplicateKeysAreRefused) {
  brimlock_tab tab;
  ASSERT_TRUE(tab.add_typed_target(".log", 0));
  EXPECT_FALSE(tab.add_typed_target("log", 0));
  EXPECT_EQ(tab.m_ext_targets.size(), 1u);
  // Same text, other map: both stay.
  EXPECT_TRUE(tab.add_typed_target("log", 1));
  EXPECT_EQ(tab.m_rows.size(), 2u);
}

// Targets are added out of order on purpose. The rows must come out by map, here record numbers,
// extensions, partial names, then signatures, and by key within a map, so "aa" precedes "zz".
// Tests that address rows by number rely on this order.
TEST(BrimlockTargets, RowsFollowMapOrderThenKeys) {
  brimlock_tab tab;
  tab.set_signature_category(147, true);
  tab.add_typed_target("zz", 0);
  tab.add_typed_target("aa", 0);
  tab.add_typed_target("5", 3);
  tab.add_typed_target("name", 1);
  std::vector<std::string> shown;
  for (const target_row& r : tab.m_rows) shown.push_back(wide_to_utf8(r.m_key));
  EXPECT_EQ(shown, (std::vector<std::string>{"5", "aa", "zz", "name", "mz_sig"}));
}

TEST(BrimlockTargets, RemovalTakesTheEntryTheRowShowed) {
  brimlock_tab tab;
  tab.add_typed_target("dup", 1);  // partial name
  tab.add_typed_target("dup", 2);  // path
  // The row is looked up instead of assumed, since both targets have the same key and only the map
  // tells them apart.
  const int row = row_of(tab, tab.m_path_targets, L"dup");
  ASSERT_GE(row, 0);
  ASSERT_TRUE(tab.remove_rows(row, row));
  EXPECT_EQ(tab.m_path_targets.size(), 0u);
  EXPECT_EQ(tab.m_partial_targets.size(), 1u);
  // A range read from the rows as they were before the removal.
  tab.add_typed_target("a", 0);
  tab.add_typed_target("b", 0);
  tab.add_typed_target("c", 0);
  // The rows are now a, b, c and the partial "dup". Removing 0 to 1 must take a and b. If the rows
  // were read afresh after a had gone, position 1 would be c, and b would be left instead.
  ASSERT_TRUE(tab.remove_rows(0, 1));
  EXPECT_EQ(keys(tab.m_ext_targets), std::vector<std::string>{"c"});
  // Only two rows are left, so a range wholly past the end removes nothing and returns false.
  EXPECT_FALSE(tab.remove_rows(7, 9));
}

TEST(BrimlockTargets, RemovalsThatEmptyTheMapsClearTheGroupFlags) {
  brimlock_tab tab;
  tab.set_signature_category(149, true);
  tab.add_typed_target("7", 3);
  ASSERT_TRUE(tab.m_sig_search);
  // Six rows: the record number 7 at row 0, since record numbers come first, and the five
  // signatures that 149 switches on at rows 1 to 5.
  ASSERT_EQ(tab.m_rows.size(), 6u);
  // Takes four of the five signatures. The flag stays set while one remains, and the next call
  // removes that last one, which has moved up to row 1.
  tab.remove_rows(1, 4);
  EXPECT_TRUE(tab.m_sig_search);
  tab.remove_rows(1, 1);
  EXPECT_FALSE(tab.m_sig_search);
  tab.set_file_category(142, true);
  ASSERT_TRUE(tab.m_name_ext_search);
  // Row 0 is still the record number 7, ahead of all the name rows that category 142 has just
  // added.
  tab.remove_rows(0, 0);  // the inode: name maps untouched
  EXPECT_TRUE(tab.m_name_ext_search);
  tab.remove_rows(0, int(tab.m_rows.size()) - 1);
  EXPECT_FALSE(tab.m_name_ext_search);
}

// Plays the edit dialog: it answers with a fixed text and option, or cancels, and notes what it
// was offered. On a cancel it returns false and leaves both outputs alone. The tests hand it over
// through std::ref so that the notes end up in the local object and not in a copy.
struct scripted_ask {
  scripted_ask(bool a, const std::string& t, uint32 o) : accept(a), text(t), option(o) {}
  bool accept;
  std::string text;
  uint32 option;
  std::string prefill_seen;
  // No option has the value -1, so it marks a question that was never asked.
  int option_seen = -1;
  int calls = 0;
  bool operator()(const std::string& prefill, FX::FXint option_in, std::string& out, uint32& kind) {
    ++calls;
    prefill_seen = prefill;
    option_seen = option_in;
    if (!accept) return false;
    out = text;
    kind = option;
    return true;
  }
};

// Each block uses its own tab and covers one result of edit_row. Whatever the outcome short of a
// successful edit, the old target must still be there under its old key. The string dup receives
// the message both for a duplicate and for a refusal.
TEST(BrimlockTargets, EditingRows) {
  std::string dup;
  {  // a signature row is not editable
    brimlock_tab tab;
    tab.set_signature_category(143, true);
    scripted_ask ask{true, "x", 0};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::unchanged);
    // The question must not even be asked, since a signature has no typed form to offer.
    EXPECT_EQ(ask.calls, 0);
    EXPECT_EQ(keys(tab.m_sig_targets), std::vector<std::string>{"lnk_sig"});
    EXPECT_EQ(tab.m_sig_targets.begin()->second.m_kind, uint32(TARGET_SIGNATURE));
  }
  {  // a cancelled edit puts the row back as it was
    brimlock_tab tab;
    tab.add_typed_target("42:$J", 3);
    scripted_ask ask{false, "", 0};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::unchanged);
    // Only the number is offered for editing, without the stream, although the key is "42:$J". A
    // cancel must therefore restore the taken target itself and not rebuild it from the offered
    // text, or the stream would be lost.
    EXPECT_EQ(ask.prefill_seen, "42");
    EXPECT_EQ(ask.option_seen, 3);
    ASSERT_EQ(keys(tab.m_inode_targets), std::vector<std::string>{"42:$J"});
    EXPECT_EQ(tab.m_inode_targets.begin()->second.m_name_text, "inode(42:$j)");
  }
  {  // the same entry number keeps the taken target under the new key
    brimlock_tab tab;
    tab.add_typed_target("42:$J", 3);
    // 0x2a is 42, the same record under the same option, so the target keeps its stream and only
    // its key changes to the new spelling.
    scripted_ask ask{true, "0x2a", 3};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::edited);
    ASSERT_EQ(keys(tab.m_inode_targets), std::vector<std::string>{"0x2a"});
    EXPECT_EQ(tab.m_inode_targets.begin()->second.m_name_text, "inode(42:$j)");
  }
  {  // the same entry number as another kind is a target of that kind
    brimlock_tab tab;
    tab.add_typed_target("42:$J", 3);
    // The number is unchanged but the option is now 5, so the target is built anew from the typed
    // text, and the stream $J is gone from the shown name.
    scripted_ask ask{true, "42", 5};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::edited);
    EXPECT_TRUE(tab.m_inode_targets.empty());
    ASSERT_EQ(keys(tab.m_dir_inode_targets), std::vector<std::string>{"42"});
    EXPECT_EQ(tab.m_dir_inode_targets.begin()->second.m_kind, uint32(TARGET_DIRECTORY_INODE | TARGET_FROM_TREE));
    EXPECT_EQ(tab.m_dir_inode_targets.begin()->second.m_name_text, "inode(42)");
  }
  {  // an edited extension loses its dots as a typed one does; a taken key
     // gives the old one back
    brimlock_tab tab;
    tab.add_typed_target("log", 0);
    tab.add_typed_target("txt", 0);
    // Row 0 is "log", the first key in order. ".t.x" becomes "tx", which sorts before "txt", so
    // row 0 is the edited entry again for the next call.
    scripted_ask ask{true, ".t.x", 0};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::edited);
    EXPECT_EQ(ask.prefill_seen, "log");
    EXPECT_EQ(keys(tab.m_ext_targets), (std::vector<std::string>{"tx", "txt"}));
    scripted_ask taken{true, "txt", 0};
    EXPECT_EQ(tab.edit_row(0, std::ref(taken), dup), target_edit::duplicate);
    EXPECT_EQ(dup, "Duplicate entry: '*.txt' exists");
    EXPECT_EQ(keys(tab.m_ext_targets), (std::vector<std::string>{"tx", "txt"}));
    EXPECT_EQ(tab.m_rows.size(), 2u);
  }
  {  // an edit into a row the walker would refuse gives the old one back
    brimlock_tab tab;
    tab.add_typed_target("42:$J", 3);
    scripted_ask ask{true, "forty-two", 3};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::refused);
    // The first 55 characters are the message up to and including the colon; the walker's reason
    // follows them.
    EXPECT_EQ(dup.compare(0, 55, "the search target [forty-two] is refused by brimlock32:"), 0) << dup;
    ASSERT_EQ(keys(tab.m_inode_targets), std::vector<std::string>{"42:$J"});
    EXPECT_EQ(tab.m_rows.size(), 1u);
  }
  {  // an edit may move the target to another map
    brimlock_tab tab;
    tab.add_typed_target("Users", 4);
    scripted_ask ask{true, "Users", 1};
    EXPECT_EQ(tab.edit_row(0, std::ref(ask), dup), target_edit::edited);
    EXPECT_TRUE(tab.m_dir_targets.empty());
    EXPECT_EQ(keys(tab.m_partial_targets), std::vector<std::string>{"Users"});
    scripted_ask none{true, "x", 0};
    // The tab has a single row, so row 5 does not exist and the question must not be asked.
    EXPECT_EQ(tab.edit_row(5, std::ref(none), dup), target_edit::nothing);
    EXPECT_EQ(none.calls, 0);
  }
}

// A pick in the tree is keyed by its bare path, while the depth is a suffix on m_name only. That
// is why picking /bigdir a second time replaces the depth instead of adding a second target. Here
// 166 leaves the path bare, 167 appends \*1 and 169 appends \*?.
TEST(BrimlockTargets, TreePicksAndClosing) {
  EXPECT_EQ(tree_target_path({L".", L"Windows", L"notepad.exe"}), L"/Windows/notepad.exe");
  // The leading "." is the root and is dropped from a path. With nothing after it, or no names at
  // all, the result is a lone backslash.
  EXPECT_EQ(tree_target_path({L"."}), L"\\");
  EXPECT_EQ(tree_target_path({}), L"\\");
  EXPECT_EQ(tree_target_path({L".", L"bigdir"}), L"/bigdir");

  brimlock_tab tab;
  tab.add_tree_target(L"/bigdir", true, 168);
  tab.add_tree_target(L"/bigdir", true, 169);
  tab.add_tree_target(L"/logs", true, 166);
  tab.add_tree_target(L"/logs/a", true, 167);
  // Names from disk are kept as they are, unless no script line can carry
  // them.
  const std::wstring odd = L"/q\"u|o,te" + std::wstring(255, L'n');
  EXPECT_TRUE(tab.add_tree_target(odd, false, 165));
  std::string said;
  EXPECT_FALSE(tab.add_tree_target(L"/line\nbreak", false, 165, &said));
  EXPECT_EQ(said, "the search target [/line\nbreak] holds a line break, which a walker script cannot carry");
  // The message shows the path with its depth suffix, so the check covers the text as it would be
  // written and not just the picked path.
  EXPECT_FALSE(tab.add_tree_target(L"/odd\" one", true, 169, &said));
  EXPECT_EQ(said,
            "the search target [/odd\" one\\*?] holds a double quote before a blank, which a walker script "
            "cannot carry");
  EXPECT_EQ(tab.m_path_targets.count(L"/line\nbreak") + tab.m_dir_targets.count(L"/odd\" one"), 0u);
  // A tab or a run of blanks is carried as it is.
  EXPECT_TRUE(tab.add_tree_target(L"/tab\tand  two", false, 165, &said)) << said;
  EXPECT_EQ(tab.m_path_targets.count(L"/tab\tand  two"), 1u);
  tab.refresh_table();
  // Picked again with another depth: the row takes the new one.
  EXPECT_EQ(tab.m_dir_targets.at(L"/bigdir").m_name, L"/bigdir\\*?");
  EXPECT_EQ(tab.m_dir_targets.at(L"/bigdir").m_kind, uint32(TARGET_DIRECTORY | TARGET_FROM_TREE));
  EXPECT_EQ(tab.m_dir_targets.at(L"/logs").m_name, L"/logs");
  EXPECT_EQ(tab.m_dir_targets.at(L"/logs/a").m_name, L"/logs/a\\*1");
  EXPECT_EQ(tab.m_path_targets.at(odd).m_name, odd);
  EXPECT_EQ(tab.m_path_targets.at(odd).m_kind, uint32(TARGET_PATH | TARGET_FROM_TREE));

  tab.add_typed_target("5", 3);
  tab.add_typed_target("6", 5);
  tab.add_typed_target("x", 0);
  // Eight rows: three folders, two paths, two record numbers and one extension. Clearing the
  // filters takes two of them, and the folders and the extension must stay.
  const size_t before = tab.m_rows.size();
  tab.clear_filters();
  EXPECT_TRUE(tab.m_inode_targets.empty());
  EXPECT_EQ(tab.m_rows.size(), before - 2);
  EXPECT_EQ(tab.m_dir_targets.size(), 3u);
  EXPECT_EQ(tab.m_ext_targets.size(), 1u);
}

// The checked ids in ascending order. 140 is skipped because it is no category, and 142 is the box
// that switches all the others.
std::vector<uint32> checked_names(const brimlock_tab& tab) {
  std::vector<uint32> out;
  for (uint32 id = 131; id <= 142; ++id)
    if (id != 140 && tab.file_category_checked(id)) out.push_back(id);
  return out;
}

TEST(BrimlockCategories, NameCategories) {
  brimlock_tab tab;
  tab.add_typed_target("pf", 0);
  tab.set_file_category(131, true);
  // The category must not overwrite an entry that is already there: had it lost the
  // TARGET_FROM_TREE bit, switching the category off would take the typed target with it.
  EXPECT_EQ(tab.m_ext_targets.at(L"pf").m_kind, uint32(TARGET_EXTENSION | TARGET_FROM_TREE));
  tab.set_file_category(131, false);
  EXPECT_EQ(tab.m_ext_targets.count(L"pf"), 1u) << "a typed target outlives its category";
  // Emptied directly, because the typed "pf" would otherwise survive every category and spoil the
  // check for an empty extension map at the end.
  tab.m_ext_targets.clear();

  tab.set_file_category(135, true);
  // These two are the user's own targets. They are the only ones that should remain once 142 is
  // switched off.
  tab.add_typed_target("docx", 1);
  tab.add_tree_target(L"/Users", true, 165);
  tab.set_file_category(142, true);
  EXPECT_TRUE(tab.m_name_ext_search);
  EXPECT_EQ(checked_names(tab), (std::vector<uint32>{131, 132, 133, 134, 135, 136, 137, 138, 139, 141, 142}));
  // Only targets an option of the walker carries: no ":indx" stream.
  EXPECT_EQ(tab.m_dir_targets.count(L":indx"), 0u);
  EXPECT_EQ(tab.m_path_targets.at(L"$usnjrnl:$j").m_name, L"$extend\\$usnjrnl:$j");
  EXPECT_EQ(tab.m_path_targets.at(L"$usnjrnl:$j").m_names, std::set<std::wstring>{L"$j"});
  EXPECT_EQ(tab.m_dir_targets.at(L"$Recycle.Bin").m_name, L"\\$Recycle.Bin\\*?");
  EXPECT_EQ(tab.m_dir_targets.at(L"RECYCLER").m_name, L"\\RECYCLER\\*?");
  EXPECT_EQ(tab.m_partial_targets.count(L"docx"), 1u);
  EXPECT_EQ(tab.m_dir_targets.count(L"/Users"), 1u);
  EXPECT_EQ(tab.m_fullname_targets.size(), 15u);

  // Switching one category off takes its names and clears the flag for the whole group, so 142 is
  // unchecked too while the other categories stay checked.
  tab.set_file_category(136, false);
  EXPECT_FALSE(tab.m_name_ext_search);
  EXPECT_EQ(tab.m_ext_targets.count(L"eml") + tab.m_ext_targets.count(L"pst"), 0u);
  EXPECT_EQ(checked_names(tab), (std::vector<uint32>{131, 132, 133, 134, 135, 137, 138, 139, 141}));

  tab.set_file_category(142, true);
  tab.set_file_category(142, false);
  EXPECT_EQ(checked_names(tab), std::vector<uint32>{});
  EXPECT_EQ(tab.m_partial_targets.size(), 1u);
  EXPECT_EQ(tab.m_dir_targets.size(), 1u);
  EXPECT_TRUE(tab.m_ext_targets.empty() && tab.m_fullname_targets.empty() && tab.m_path_targets.empty());
}

// Check marks are worked out from what the maps hold, so removing rows by hand can uncheck a
// category. For 139 a single name left is enough to keep it checked.
TEST(BrimlockCategories, CheckMarksFollowTheMaps) {
  brimlock_tab tab;
  tab.set_file_category(139, true);
  // Rows removed until one name of the category is left.
  while (tab.m_rows.size() > 1) tab.remove_rows(0, 0);
  EXPECT_TRUE(tab.file_category_checked(139));
  tab.remove_rows(0, 0);
  EXPECT_FALSE(tab.file_category_checked(139));

  tab.set_file_category(141, true);
  // Both arguments are worked out before the call, so this is a range of exactly one row. The mark
  // of 141 depends on $Recycle.Bin: it outlasts the loss of RECYCLER but goes with $Recycle.Bin.
  tab.remove_rows(row_of(tab, tab.m_dir_targets, L"RECYCLER"), row_of(tab, tab.m_dir_targets, L"RECYCLER"));
  EXPECT_TRUE(tab.file_category_checked(141));
  tab.set_file_category(141, true);
  tab.remove_rows(row_of(tab, tab.m_dir_targets, L"$Recycle.Bin"), row_of(tab, tab.m_dir_targets, L"$Recycle.Bin"));
  EXPECT_FALSE(tab.file_category_checked(141));

  // No category 140 (the ":indx" stream, which no walker option carries).
  const size_t rows = tab.m_rows.size();
  tab.set_file_category(140, true);
  EXPECT_FALSE(tab.file_category_checked(140));
  EXPECT_EQ(tab.m_rows.size(), rows);
  // 130 and 143 lie just outside the range of file categories, 131 to 142; 143 is already a
  // signature category.
  EXPECT_FALSE(tab.file_category_checked(130));
  EXPECT_FALSE(tab.file_category_checked(143));
}

TEST(BrimlockCategories, SignatureCategories) {
  brimlock_tab tab;
  // A partial name spelled like a signature key. It sits in another map, so switching signatures
  // on and off must leave it alone.
  tab.add_typed_target("mz_sig", 1);
  tab.set_signature_category(148, true);
  EXPECT_FALSE(tab.signature_category_checked(148));
  EXPECT_TRUE(tab.m_sig_targets.empty());
  tab.set_signature_category(146, true);
  EXPECT_EQ(tab.m_sig_targets.at(L"sqlite_sig").m_name_text, "All SQLite3 Files");
  tab.set_signature_category(149, true);
  EXPECT_EQ(keys(tab.m_sig_targets),
            (std::vector<std::string>{"evt_sig", "hive_sig", "lnk_sig", "mz_sig", "sqlite_sig"}));
  // 149 switches on all five signatures and counts as checked itself, so every id but 148, which
  // is no category, is expected to be checked.
  for (uint32 id = 143; id <= 149; ++id) EXPECT_EQ(tab.signature_category_checked(id), id != 148) << id;
  // One signature off is enough to clear the flag, though the others stay. Switching 149 off
  // afterwards must still remove those, even with the flag already down.
  tab.set_signature_category(144, false);
  EXPECT_FALSE(tab.m_sig_search);
  EXPECT_FALSE(tab.signature_category_checked(144));
  EXPECT_TRUE(tab.signature_category_checked(143));
  tab.set_signature_category(149, false);
  EXPECT_TRUE(tab.m_sig_targets.empty());
  EXPECT_EQ(tab.m_partial_targets.size(), 1u);
  // A typed target under a signature's key is not a category's to remove.
  tab.m_sig_targets.emplace(L"lnk_sig", target_item(L"lnk", int32(TARGET_SIGNATURE | TARGET_FROM_TREE)));
  tab.set_signature_category(143, false);
  EXPECT_EQ(tab.m_sig_targets.size(), 1u);
}

}  // namespace
