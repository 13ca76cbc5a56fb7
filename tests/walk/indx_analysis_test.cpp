// The labelling of slack entries against valid ones on hand-filled entry
// maps, the dump file names and the per-file record of one entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/index_entries.h"
#include "util/le_bytes.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace {

// FILETIME counts 100 ns ticks, so T0 + 1 in the rows below is the smallest difference a time can
// have, and it must already count as a change.
const ulong64 T0 = 132670080000000000ull;  // 2021-06-01 08:00:00 UTC
// An NTFS file reference holds the entry number in its low 48 bits and the sequence number in the
// high 16: this folder is entry 121, sequence 1.
const ulong64 DIR = 121 | (1ull << 48);
const ulong64 RECORDS = 6000;

// The rows fill this struct by position, so the order of the fields matters: reference, name, then
// modified, accessed, changed and created, then size and parent. Inserting or swapping a field
// would silently shift the values of every row. Fields left out keep the defaults, which describe
// an unremarkable entry in DIR.
struct entry_fields {
  ulong64 ref;
  std::string name;
  ulong64 modified = T0, accessed = T0, changed = T0, created = T0;
  ulong64 used = 0;
  ulong64 parent = DIR;
};

// Writes the values little-endian into the raw header and key buffers, so the code under test
// reads them back through its own accessors. The size is 82 fixed bytes plus two for each byte of
// the name, 102 for "report.txt"; that matches a UTF-16 name only while the names are ASCII.
indx_entry make(const entry_fields& s, bool valid) {
  indx_entry e;
  put_le64(e.m_header, s.ref);
  put_le64(e.m_key + FN_PARENT, s.parent);
  put_le64(e.m_key + FN_CREATE_TIME, s.created);
  put_le64(e.m_key + FN_MODIFY_TIME, s.modified);
  put_le64(e.m_key + FN_MFT_CHANGE_TIME, s.changed);
  put_le64(e.m_key + FN_ACCESS_TIME, s.accessed);
  put_le64(e.m_key + FN_DATA_SIZE, s.used);
  put_le32(e.m_key + FN_FLAGS, 0x20);
  e.m_name = s.name;
  e.m_valid = valid;
  e.m_size = uint32(82 + 2 * s.name.size());
  return e;
}

void add_valid(indx_valid_map& valid, const entry_fields& s) {
  const indx_entry e = make(s, true);
  valid.emplace(indx_valid_key(e), e);
}
// Keyed by the parent's entry number without its sequence, so a child of DIR is filed under 121.
void add_slack(indx_slack_map& slack, const entry_fields& s) {
  slack.emplace(s.parent & 0xFFFFFFFFFFFFull, make(s, false));
}

// The pointers lead into the given map, so they are good only while that map lives and keeps its
// entries.
std::vector<const indx_entry*> slack_of(const indx_time_map& times) {
  std::vector<const indx_entry*> out;
  for (const auto& kv : times)
    if (!kv.second.m_valid) out.push_back(&kv.second);
  return out;
}

const entry_fields VALID_A{200 | (1ull << 48), "report.txt", T0, T0, T0, T0, 10};

TEST(IndxCompare, CommentOfOneSlackEntryAgainstOneValidEntry) {
  struct row {
    const char* what;
    entry_fields slack;
    // The letters are modified, accessed, changed and created, with a dot for a time that matches.
    // Row two differs in modified and changed, which gives [m.c.], and its size of 11 against 10
    // adds [size]. A differing time makes the label start with "modified"; with equal times a
    // difference in size or name case stays inside "exists [...]".
    const char* comment;
  } rows[] = {
      {"exact copy", VALID_A, "exists [dup slack entry]"},
      {"m, c and size", {VALID_A.ref, "report.txt", T0 + 1, T0, T0 + 2, T0, 11}, "modified [m.c.] [size]"},
      {"every time", {VALID_A.ref, "report.txt", T0 + 1, T0 + 1, T0 + 1, T0 + 1, 10}, "modified [macb]"},
      {"size only", {VALID_A.ref, "report.txt", T0, T0, T0, T0, 99}, "exists [modified [size]]"},
      {"case of the name", {VALID_A.ref, "REPORT.txt", T0, T0, T0, T0, 10}, "exists [modified [name]]"},
      {"no valid entry of the name", {300 | (1ull << 48), "gone.txt"}, "deleted"},
      {"same name, other folder",
       {VALID_A.ref, "report.txt", T0, T0, T0, T0, 10, 99 | (1ull << 48)},
       "exists [deleted]"},
  };
  for (const row& r : rows) {
    // New maps for each row, because the comparison adds to times and unique and would otherwise
    // carry entries over.
    indx_valid_map valid;
    indx_slack_map slack;
    add_valid(valid, VALID_A);
    add_slack(slack, r.slack);
    indx_time_map times;
    indx_unique_map unique;
    ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS)) << r.what;
    // Even an exact copy is listed beside the valid entry, not merged with it.
    EXPECT_EQ(times.size(), 2u) << r.what;
    const auto s = slack_of(times);
    // A fatal check, since s[0] below must not be read from an empty vector.
    ASSERT_EQ(s.size(), 1u) << r.what;
    EXPECT_EQ(s[0]->m_comment, r.comment) << r.what;
    EXPECT_EQ(s[0]->m_source_type, 0xA0u) << r.what;
  }
}

// Valid names that differ by case only, each its own entry (modify times
// apart): a slack entry is compared with the twin of exactly its name, else
// with the twin of its entry number, else with the lowest entry number.
TEST(IndxCompare, SlackEntryAgainstCaseTwins) {
  // The modify times are 10 ticks apart so that a comparison with the wrong twin shows. In the
  // second row the slack entry has number 200 but the name and time of twin 202: measured against
  // 200 it would read "modified", against 202 it is a duplicate. The differing reference does not
  // count against that.
  const entry_fields twins[] = {
      {200 | (1ull << 48), "Case.txt", T0, T0, T0, T0, 10},
      {201 | (1ull << 48), "CASE.TXT", T0 + 10, T0, T0, T0, 10},
      {202 | (1ull << 48), "case.txt", T0 + 20, T0, T0, T0, 10},
  };
  struct row {
    const char* what;
    entry_fields slack;
    const char* comment;
  } rows[] = {
      {"its own twin's copy", twins[1], "exists [dup slack entry]"},
      {"the name decides before the entry number",
       {200 | (1ull << 48), "case.txt", T0 + 20, T0, T0, T0, 10},
       "exists [dup slack entry]"},
      {"no twin of the name: the one of its entry number",
       {201 | (1ull << 48), "Case.TXT", T0 + 10, T0, T0, T0, 10},
       "exists [modified [name]]"},
      {"neither: the lowest entry number",
       {300 | (1ull << 48), "cAse.txt", T0 + 30, T0, T0, T0, 10},
       "modified [m...] [name]"},
      {"another name", {300 | (1ull << 48), "gone.txt"}, "deleted"},
  };
  for (const row& r : rows) {
    indx_valid_map valid;
    indx_slack_map slack;
    for (const entry_fields& t : twins) add_valid(valid, t);
    // Fails if the key of the valid map folds case, as the twins would then collapse before the
    // comparison runs.
    ASSERT_EQ(valid.size(), 3u);
    add_slack(slack, r.slack);
    indx_time_map times;
    indx_unique_map unique;
    ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS)) << r.what;
    EXPECT_EQ(times.size(), 4u) << r.what;
    const auto s = slack_of(times);
    ASSERT_EQ(s.size(), 1u) << r.what;
    EXPECT_EQ(s[0]->m_comment, r.comment) << r.what;
  }
}

TEST(IndxCompare, EmptyMapsAreRefused) {
  indx_valid_map valid;
  indx_slack_map slack;
  indx_time_map times;
  indx_unique_map unique;
  EXPECT_FALSE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS));
  EXPECT_TRUE(times.empty());
}

// Root first, then the allocation into the same maps: the allocation's
// comparison does not see the root's valid entries, the unique map does.
TEST(IndxCompare, RootEntryAgainstAllocationSlack) {
  indx_time_map times;
  indx_unique_map unique;
  {
    // These maps end with the block, while times and unique outlive it and collect both passes.
    indx_valid_map valid;
    indx_slack_map slack;
    add_valid(valid, VALID_A);
    ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0x90, RECORDS));
  }
  indx_valid_map valid;
  indx_slack_map slack;
  add_valid(valid, {201 | (1ull << 48), "other.txt"});
  add_slack(slack, VALID_A);
  ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS));
  ASSERT_EQ(times.size(), 3u);
  const auto s = slack_of(times);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]->m_comment, "exists [deleted]");
  // The slack copy of report.txt has the same duplicate key as the root's valid entry, so the
  // second pass adds only other.txt. The kept entry is still the root's, as its source type 0x90
  // shows.
  EXPECT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique.at(indx_duplicate_key(make(VALID_A, true))).m_source_type, 0x90u);
}

// A directory whose record is not in use: its valid entries lost their
// valid flag, so a slack copy is not "exists".
TEST(IndxCompare, FolderNotInUseHasNoExists) {
  indx_valid_map valid;
  indx_slack_map slack;
  add_valid(valid, VALID_A);
  // Cleared after insertion, so the entry stays in the valid map under its key and only the flag
  // changes. Both listed entries then count as slack, which is why the loop below checks all of
  // them.
  for (auto& kv : valid) kv.second.m_valid = 0;
  add_slack(slack, VALID_A);
  indx_time_map times;
  indx_unique_map unique;
  ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS));
  ASSERT_EQ(times.size(), 2u);
  for (const auto& kv : times) EXPECT_EQ(kv.second.m_comment.find("exists"), std::string::npos);
}

// A reference above the record count is listed as entry 0 only if its sequence is 0 too: 6001
// becomes 0, while 6001 with sequence 1 stays 6001. No valid entry is needed for the comparison to
// succeed.
TEST(IndxCompare, EntryNumbersAndEmptyNames) {
  struct row {
    ulong64 ref;
    ulong64 entry;  // as listed
  } rows[] = {
      {RECORDS + 1, 0},                           // above the count, sequence 0
      {RECORDS, RECORDS},                         // equal to the count: kept
      {(RECORDS + 1) | 1ull << 48, RECORDS + 1},  // with a sequence: kept
  };
  for (const row& r : rows) {
    indx_valid_map valid;
    indx_slack_map slack;
    add_slack(slack, {r.ref, "lost.txt"});
    add_slack(slack, {r.ref, ""});
    indx_time_map times;
    indx_unique_map unique;
    ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS));
    ASSERT_EQ(times.size(), 1u) << "the empty name is dropped";
    EXPECT_EQ(times.begin()->second.entry(), r.entry) << r.ref;
    EXPECT_EQ(times.begin()->second.m_name, "lost.txt");
  }
}

TEST(IndxCompare, UnreadableModifyTimeIsMarked) {
  indx_valid_map valid;
  indx_slack_map slack;
  add_slack(slack, {500 | 1ull << 48, "odd.txt", ~0ull});
  indx_time_map times;
  indx_unique_map unique;
  ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS));
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times.begin()->second.m_mark, 1);
}

// Two slack copies of one name and times: the first one kept in the unique
// map takes a usable reference from the second.
TEST(IndxCompare, KeptSlackEntryTakesOverReference) {
  // Without a valid entry, a first reference of 0 is replaced by 700, but a nonzero 600 stays.
  // With a valid entry in folder 121, a first copy whose parent is 18 gives way to the second,
  // whose parent is 121; if both parents match, the first stays.
  struct row {
    bool with_valid;  // a valid entry fixes the folder number
    ulong64 first_ref, first_parent;
    ulong64 second_ref, second_parent;
    ulong64 kept_ref;
  } rows[] = {
      {false, 0, DIR, 700 | 2ull << 48, DIR, 700 | 2ull << 48},
      {false, 600 | 1ull << 48, DIR, 700 | 2ull << 48, DIR, 600 | 1ull << 48},
      {true, 600 | 1ull << 48, 18, 700 | 2ull << 48, DIR, 700 | 2ull << 48},
      {true, 600 | 1ull << 48, DIR, 700 | 2ull << 48, DIR, 600 | 1ull << 48},
  };
  for (const row& r : rows) {
    indx_valid_map valid;
    indx_slack_map slack;
    if (r.with_valid) add_valid(valid, {800 | 1ull << 48, "present.txt"});
    entry_fields first{r.first_ref, "twice.txt"}, second{r.second_ref, "twice.txt"};
    first.parent = r.first_parent;
    second.parent = r.second_parent;
    // The slack map orders by parent: keep the first one first.
    slack.emplace(0, make(first, false));
    slack.emplace(1, make(second, false));
    indx_time_map times;
    indx_unique_map unique;
    ASSERT_TRUE(compare_indx_entry(times, unique, valid, slack, 0xA0, RECORDS));
    // The duplicate key is built from name and times, not from reference or parent, so both copies
    // share it and either would find the kept entry.
    const indx_entry& kept = unique.at(indx_duplicate_key(make(first, false)));
    EXPECT_EQ(kept.reference(), r.kept_ref) << r.first_ref << " " << r.first_parent;
    // Only the unique map merges the copies; the time listing keeps both.
    EXPECT_EQ(slack_of(times).size(), 2u);
  }
}

TEST(IndxDuplicateKey, NameAndTimesInLowerCase) {
  const indx_entry e = make({1, "Mixed.TXT", 5, 6, 7, 8}, false);
  EXPECT_EQ(indx_duplicate_key(e), "mixed.txt_0000000005_0000000006_0000000007_0000000008");
}

TEST(IndxDumpName, CharactersLengthAndRefusals) {
  // Colon, backslash and comma become dots; slash, space and control characters become
  // underscores. The suffix takes 14 of the 255 bytes, leaving 241 for the path. In the last row a
  // cut at 241 would fall inside the two-byte character, so the name stops at 240. The literal
  // with \x1b is split because the following c would be read as another hex digit.
  struct row {
    std::string path;
    bool ok;
    std::string name;
  } rows[] = {
      {"C:\\dir one\\a,b", true, "C..dir_one.a.b.indx.root.bin"},
      {"../../etc/cron.d/x", true, ".._.._etc_cron.d_x.indx.root.bin"},
      {"a\nb\x1b"
       "c\x7f",
       true, "a_b_c_.indx.root.bin"},
      {"", true, ".indx.root.bin"},
      {".", false, ""},
      {"..", false, ""},
      {std::string(300, 'n'), true, std::string(255 - 14, 'n') + ".indx.root.bin"},
      // A cut never splits a character: 'é' is two bytes.
      {std::string(240, 'n') + "\xc3\xa9" + "tail", true, std::string(240, 'n') + ".indx.root.bin"},
  };
  for (const row& r : rows) {
    std::string out;
    EXPECT_EQ(indx_dump_name(out, r.path, ".indx.root.bin"), r.ok) << r.path;
    EXPECT_EQ(out, r.name) << r.path;
    EXPECT_LE(out.size(), INDX_DUMP_NAME_MAX);
    EXPECT_EQ(out.find('/'), std::string::npos);
  }
}

TEST(IndxLabel, PerFileRecordOfValidAndSlackEntries) {
  struct row {
    bool valid;
    uint32 source;
    std::string comment;
    // Rows differing only in validity or source show the parts: slack adds 0x40, and source 0x90
    // gives 0x20 where 0xA0 gives 0x10.
    ulong64 kind;
    std::string description;
  } rows[] = {
      {true, 0xA0, "", 0x1D, ""},
      {true, 0x90, "", 0x2D, ""},
      {false, 0xA0, "deleted", 0x5D, "slack, deleted"},
      {false, 0x90, "", 0x6D, "slack"},
      {true, 0x90, "note", 0x2D, ", note"},
  };
  // One context serves all rows, so labelling must overwrite what the previous entry left: "slack"
  // in the fourth row follows "slack, deleted".
  mft_entries_ctx ctx;
  for (const row& r : rows) {
    // Four different times, so that a swap of two fields would fail. The used size is 0 and the
    // allocated size 4096, which shows that m_size comes from the latter.
    indx_entry e = make({123 | 4ull << 48, "f.txt", 11, 12, 13, 14, 0}, r.valid);
    put_le64(e.m_key + FN_ALLOCATED_SIZE, 4096);
    e.m_source_type = r.source;
    e.m_comment = r.comment;
    // Larger than 32 bits, to show the split: the low half, 2, goes to m_position[0] and the high
    // half, 1, to m_position[1].
    e.m_position = 0x100000002ull;
    label_slack_entry(ctx, e, "C:\\top");
    const file_info& f = ctx.m_file_info;
    EXPECT_EQ(f.m_path, "C:\\top/f.txt");
    EXPECT_EQ(f.m_info_flags, r.kind);
    EXPECT_EQ(f.m_comment, r.description);
    EXPECT_EQ(f.m_index_number, 123u);
    EXPECT_EQ(f.m_sequence_number, 4);
    EXPECT_EQ(f.m_size, 4096u);
    EXPECT_EQ(f.m_modified_time, 11u);
    EXPECT_EQ(f.m_accessed_time, 12u);
    EXPECT_EQ(f.m_changed_time, 13u);
    EXPECT_EQ(f.m_created_time, 14u);
    EXPECT_EQ(f.m_position[0], 2u);
    EXPECT_EQ(f.m_position[1], 1u);
  }
}

}  // namespace
