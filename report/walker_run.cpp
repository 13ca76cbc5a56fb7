#include "report/walker_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "fileio/input_kind.h"
#include "fileio/whole_input.h"
#include "ntfs/mft_record.h"
#include "report/indx_report.h"
#include "report/walker_words.h"
#include "walk/walker_word_table.h"
#include "util/byte_span.h"
#include "util/text_case.h"
#include "walk/engine_options.h"
#include "walk/entry_walk.h"

namespace {

// Largest file of INDX blocks read whole.
const uint32 INDX_FILE_MAXIMUM = 1u << 30;

std::vector<ulong64> keys_of(const std::map<ulong64, target_item>& map) {
  std::vector<ulong64> keys;
  for (const auto& kv : map) keys.push_back(kv.first);
  return keys;
}

// Entries closer than this after the one read are read with it in one
// chunk.
const ulong64 NEAR_ENTRIES = 64;

// The entry's record is a FILE record (of a folder when folder is set), or
// one below the $MFT's data size (held entries) that the source cannot give
// whole (its bytes missing or cut short by the source's end): the walk
// tries that one and counts it unread (unread is set). Past the data size
// an entry whose bytes the source does not give whole names nothing. next:
// the entry asked after it (0 for none).
bool names_a_record(mft_entries_ctx& ctx, ulong64 entry, ulong64 next, bool folder, ulong64 held, bool& unread) {
  uint32 flags = 0;
  const bool file = ctx.file_record_flags(entry, next > entry && next - entry <= NEAR_ENTRIES, flags);
  unread = ctx.m_record_unread;
  if (unread) return entry < held;
  return file && (!folder || (flags & MFT_REC_FLAG_DIRECTORY));
}

// The line of a record number that names no record: a slot the volume says
// holds one and that holds none is said as the walk says it (counted once,
// said here), anything else as otherwise says.
std::string no_record_line(mft_entries_ctx& ctx, ulong64 n, const std::string& otherwise) {
  if (!ctx.empty_slot_of_record(n)) return otherwise;
  ctx.m_shortfall.add_empty_slot(n, true);
  return empty_slot_text(n);
}

// An inode target's streams that the record holds, each one it lacks named
// in a line of targets; false when it names only streams and none is held.
bool streams_resolve(mft_entries_ctx& ctx, ulong64 entry, bool whole, const target_item* target,
                     walk_targets& targets) {
  if (!target) return true;
  bool any = false;
  for (const std::wstring& name : target->m_names) {
    if (entry_has_stream(ctx, entry, name))
      any = true;
    else
      targets.m_unresolved.push_back("-filter_inode " + std::to_string(entry) + ":" + wide_to_utf8(name) +
                                     ": no such stream");
  }
  return any || whole;
}

}  // namespace

bool resolve_walk_targets(mft_entries_ctx& ctx, walk_targets& targets) {
  targets = walk_targets();
  // The numbers the list gives, not those the opening adds for the file
  // items.
  const inode_targets& inodes = ctx.m_filter_inodes;
  size_t given = 0;
  for (size_t i = 0; i < inodes.size(); ++i) given += inodes.given_at(i);
  const std::vector<ulong64> folder_inodes = keys_of(ctx.m_filter_dir_inodes);
  targets.m_given = ctx.m_filter_dir.size() + ctx.m_filter_dir_recurse.size() + ctx.m_filter_file.size() + given +
                    folder_inodes.size();
  if (!ctx.open_source()) return false;
  for (const std::wstring& line : ctx.m_unresolved_targets) targets.m_unresolved.push_back(wide_to_utf8(line));
  targets.m_failed = targets.m_unresolved.size();
  const ulong64 held = given == 0 && folder_inodes.empty() ? 0 : count_held_entries(ctx);
  bool unread = false;
  // In the numbers' order, each record read once; those close together in
  // one chunk.
  size_t after = 0;
  for (size_t i = 0; i < inodes.size(); ++i) {
    if (!inodes.given_at(i)) continue;
    const ulong64 n = inodes.number_at(i);
    for (after = std::max(after, i + 1); after < inodes.size() && !inodes.given_at(after);) ++after;
    if (!names_a_record(ctx, n, after < inodes.size() ? inodes.number_at(after) : 0, false, held, unread)) {
      targets.m_unresolved.push_back(no_record_line(ctx, n, "-filter_inode " + std::to_string(n) + ": no such record"));
      ++targets.m_failed;
    } else if (!unread && !streams_resolve(ctx, n, inodes.whole_at(i), inodes.streams(n), targets)) {
      ++targets.m_failed;
    }
  }
  for (size_t i = 0; i < folder_inodes.size(); ++i) {
    const ulong64 n = folder_inodes[i];
    if (!names_a_record(ctx, n, i + 1 < folder_inodes.size() ? folder_inodes[i + 1] : 0, true, held, unread)) {
      targets.m_unresolved.push_back(
          no_record_line(ctx, n, "-filter_dir_inode " + std::to_string(n) + ": no such folder record"));
      ++targets.m_failed;
    }
  }
  return true;
}

namespace {

// The table option whose rows the walk writes, as the writers choose it:
// a timeline kind first, then what the record writer turns "-csv" and the
// default table into; "" for the default table.
std::string written_table(const mft_entries_ctx& ctx) {
  if (ctx.m_bodyfile) return "-bodyfile";
  if (ctx.m_csvl2t) return "-csvl2t";
  if (ctx.m_out_hashfile && !ctx.m_csv) return "-hashfile";
  if (ctx.m_out_path_only) return "-filepath_only";
  if (ctx.m_out_csv_per_path) return "-csvperpath";
  if (ctx.m_csv) return "-csv";
  return ctx.m_out_default ? "-default_output" : "";
}

}  // namespace

std::vector<std::string> table_notes(const std::vector<std::string>& words, const mft_entries_ctx& ctx) {
  static const char* const TABLES[] = {"-bodyfile", "-csv",           "-csvl2t",        "-csvperpath",
                                       "-hashfile", "-filepath_only", "-default_output"};
  std::vector<std::string> asked;
  for (const std::string& w : words)
    for (const char* table : TABLES)
      if (word_is(w, table) && std::find(asked.begin(), asked.end(), table) == asked.end()) asked.push_back(table);
  if (ctx.m_find_mft || asked.empty()) return {};
  const std::string written = written_table(ctx);
  const auto at = std::find(asked.begin(), asked.end(), written);
  if (at == asked.end()) {
    if (ctx.m_copy_files && written == "-csvperpath")
      return {"-action_copy_files writes the per-path CSV (-csvperpath), whose rows name each copy, in place of " +
              joined_or(asked)};
    return {};
  }
  if (asked.size() < 2) return {};
  asked.erase(at);
  return {"one table a run: " + written + " is written, not " + joined_or(asked) + " (" + written +
          " takes precedence)"};
}

bool selects_beyond_targets(const mft_entries_ctx& ctx) {
  return ctx.m_name_targets.has_extensions() || ctx.m_name_targets.has_names() || !ctx.m_filter_wildcards.empty() ||
         ctx.m_filter_max_size || ctx.m_filter_min_size || ctx.m_filter_min_ads_size || ctx.has_filter_entries();
}

std::vector<std::string> options_without_effect(const std::vector<std::string>& words) {
  static const char* const NO_EFFECT[] = {"-find_objid", "-jp", "-lnk"};
  std::vector<std::string> found;
  for (const std::string& word : words) {
    for (const char* option : NO_EFFECT) {
      if (!word_is(word, option)) continue;
      bool seen = false;
      for (const std::string& f : found) seen = seen || f == option;
      if (!seen) found.push_back(option);
    }
  }
  return found;
}

bool read_indx_file(const mft_entries_ctx& ctx, byte_array& data, std::string& why) {
  // Read whole and in order as the input rule says what the file the run
  // holds is (see input_files), never asked of the name again: a file or a
  // device larger than the limit is not read at all, a stream no further
  // than the limit, a folder not at all.
  whole_input_fault fault;
  int error = 0;
  if (read_whole_input(ctx.m_indx_file, INDX_FILE_MAXIMUM, data, fault, error, ctx.m_running)) return true;
  if (fault == whole_input_fault::folder)
    why = input_refusal("-indxfile", ctx.m_indx_file, FOLDER_REFUSAL);
  else if (fault == whole_input_fault::larger)
    why = input_refusal("-indxfile", ctx.m_indx_file, "larger than 1 GiB");
  else
    why = input_refusal("-indxfile", ctx.m_indx_file, error ? std::strerror(error) : "it cannot be read");
  return false;
}

bool write_indx_file_report(std::ostream& out, mft_entries_ctx& ctx, byte_array& data, std::string& why) {
  // Valid and slack entries alike; no volume tells how many records exist;
  // the rows name their source INDX, not the $MFT. The blocks are fixed up
  // where they were read: no second copy of them is made.
  ctx.m_source_type.clear();
  ctx.m_indx_valid_only = false;
  ctx.m_indx_slack_only = false;
  ctx.m_record_count = ~0ull;
  if (!parse_indx_blocks(out, 0, ctx, data, true)) {
    // A stop says itself (the entries written are counted).
    why = ctx.stop_asked() ? std::string() : "no index entries in the INDX file " + ctx.m_indx_file;
    return false;
  }
  return true;
}
