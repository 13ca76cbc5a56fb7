#include "report/walker_run.h"

#include <sys/stat.h>

#include <cstring>

#include "fileio/text_conversions.h"
#include "fileio/whole_file.h"
#include "ntfs/mft_record.h"
#include "report/indx_report.h"
#include "util/byte_span.h"
#include "util/text_case.h"
#include "walk/entry_walk.h"

namespace {

// Largest file of INDX blocks read whole.
const uint32 INDX_FILE_MAXIMUM = 1u << 30;

std::vector<ulong64> keys_of(const std::map<ulong64, target_item>& map) {
  std::vector<ulong64> keys;
  for (const auto& kv : map) keys.push_back(kv.first);
  return keys;
}

// The entry's record is a FILE record (of a folder when folder is set), or
// one below the $MFT's data size (held entries) that the source cannot give
// whole (its bytes missing or cut short by the source's end): the walk
// tries that one and counts it unread. Past the data size an entry whose
// bytes the source does not give whole names nothing.
bool names_a_record(mft_entries_ctx& ctx, ulong64 entry, bool folder, ulong64 held) {
  byte_array record;
  bool baad = false;
  ctx.read_record(record, baad, entry);
  if (ctx.m_record_unread) return entry < held;
  if (!ctx.read_raw_record(record, entry)) return false;
  const byte_span r(record);
  uint32 flags = 0;
  if (r.size() < 4 || std::memcmp(record.data(), "FILE", 4) != 0 || !r.read_u16(MFT_REC_FLAGS, flags)) return false;
  return !folder || (flags & MFT_REC_FLAG_DIRECTORY);
}

}  // namespace

bool resolve_walk_targets(mft_entries_ctx& ctx, walk_targets& targets) {
  targets = walk_targets();
  // Before the opening adds the entries of the folder and file items.
  const std::vector<ulong64> inodes = keys_of(ctx.m_filter_inodes);
  const std::vector<ulong64> folder_inodes = keys_of(ctx.m_filter_dir_inodes);
  targets.m_given = ctx.m_filter_dir.size() + ctx.m_filter_dir_recurse.size() + ctx.m_filter_file.size() +
                    inodes.size() + folder_inodes.size();
  if (!ctx.open_source()) return false;
  for (const std::wstring& line : ctx.m_unresolved_targets) targets.m_unresolved.push_back(wide_to_utf8(line));
  const ulong64 held = inodes.empty() && folder_inodes.empty() ? 0 : count_held_entries(ctx);
  for (ulong64 n : inodes)
    if (!names_a_record(ctx, n, false, held))
      targets.m_unresolved.push_back("-filter_inode " + std::to_string(n) + ": no such record");
  for (ulong64 n : folder_inodes)
    if (!names_a_record(ctx, n, true, held))
      targets.m_unresolved.push_back("-filter_dir_inode " + std::to_string(n) + ": no such folder record");
  return true;
}

bool selects_beyond_targets(const mft_entries_ctx& ctx) {
  return !ctx.m_filter_ext.empty() || !ctx.m_filter_names.empty() || !ctx.m_filter_wildcards.empty() ||
         ctx.m_filter_max_size || ctx.m_filter_min_size || ctx.m_filter_min_ads_size || ctx.has_filter_entries();
}

std::vector<std::string> options_without_effect(const std::vector<std::string>& words) {
  static const char* const NO_EFFECT[] = {"-find_objid", "-jp", "-lnk"};
  std::vector<std::string> found;
  for (const std::string& word : words) {
    std::wstring lower = utf8_to_wide(word);
    to_lower_w(lower);
    for (const char* option : NO_EFFECT) {
      if (lower != utf8_to_wide(option)) continue;
      bool seen = false;
      for (const std::string& f : found) seen = seen || f == option;
      if (!seen) found.push_back(option);
    }
  }
  return found;
}

bool read_indx_file(const mft_entries_ctx& ctx, byte_array& data, std::string& why) {
  // The size first: a larger file is not read at all.
  struct stat st;
  if (::stat(ctx.m_indx_file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ulong64(st.st_size) > INDX_FILE_MAXIMUM) {
    why = "the INDX file " + ctx.m_indx_file + " is larger than 1 GiB";
    return false;
  }
  if (!read_file_bytes(data, ctx.m_indx_file, INDX_FILE_MAXIMUM)) {
    why = "cannot read the INDX file " + ctx.m_indx_file;
    return false;
  }
  return true;
}

bool write_indx_file_report(std::ostream& out, mft_entries_ctx& ctx, const byte_array& data, std::string& why) {
  // Valid and slack entries alike; no volume tells how many records exist;
  // the rows name their source INDX, not the $MFT.
  ctx.m_source_type.clear();
  ctx.m_indx_valid_only = false;
  ctx.m_indx_slack_only = false;
  ctx.m_record_count = ~0ull;
  if (!parse_indx_blocks(out, 0, ctx, data.data(), uint32(data.size()), true)) {
    why = "no index entries in the INDX file " + ctx.m_indx_file;
    return false;
  }
  return true;
}
