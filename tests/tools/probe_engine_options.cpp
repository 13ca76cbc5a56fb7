// nesk_probe subcommands of the walking engine's option lists:
//   options WORDS...       WORDS (the first is the program name) through the
//                          engine's command-line entry: "result: N", each
//                          line written to standard error as "stderr: ...",
//                          then the context's members that are set and the
//                          leftover list. Exit 0.
//   filter IMG N WORDS...  "-image IMG" and WORDS through the engine's
//                          option parser, the source opened, entry N parsed
//                          (with the head bytes of its data streams when the
//                          options ask for them) and every filter evaluated:
//                          one line per evaluator, "verdict:" (all of them
//                          passed) and the entry's match record.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fileio/text_conversions.h"
#include "probe.h"
#include "tests/support/console_capture.h"
#include "util/hex_text.h"
#include "walk/engine_options.h"
#include "walk/entry_walk.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// Option words are run through the walking engine and the resulting state is printed as text that
// a test can compare. One subcommand stops at the parsed context and prints it. The other goes on
// to open the source, parse one entry, resolve its paths and evaluate the filters on it, in that
// order, since each step uses what the one before left in the context or the entry. The print
// helpers mostly skip empty, zero and false values, so a missing line means that the member is
// unset.
const char* yes_no(bool b) { return b ? "true" : "false"; }

std::string u8(const std::wstring& w) { return wide_to_utf8(w); }

// Splits at line feeds. "a\n\nb" gives three lines, the middle one empty, while a line feed at the
// very end adds no extra line.
void print_err_lines(const std::string& err) {
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    // The last line may lack its line feed; it then runs to the end of the text, and start moves
    // past the end to stop the loop.
    if (end == std::string::npos) end = err.size();
    std::printf("stderr: %s\n", err.substr(start, end - start).c_str());
    start = end + 1;
  }
}

void print_text(const char* key, const std::wstring& value) {
  if (!value.empty()) std::printf("%s: %s\n", key, u8(value).c_str());
}

// Zero prints nothing, so an option explicitly given as 0 looks the same as one never given.
void print_number(const char* key, unsigned long long value) {
  if (value) std::printf("%s: %llu\n", key, value);
}

void print_flag(const char* key, bool value) {
  if (value) std::printf("%s: true\n", key);
}

void print_list(const char* key, const std::vector<std::wstring>& list) {
  for (const std::wstring& item : list) std::printf("%s: %s\n", key, u8(item).c_str());
}

void print_targets(const char* key, const std::map<ulong64, target_item>& map) {
  for (const auto& t : map) {
    std::string names;
    // The comma goes in only once names holds something: two names a and b become "a,b".
    for (const std::wstring& n : t.second.m_names) names += (names.empty() ? "" : ",") + u8(n);
    std::printf("%s: %llu whole=%s stream=%s names=%s\n", key, static_cast<unsigned long long>(t.first),
                yes_no(t.second.m_whole_path), yes_no(t.second.m_inode_stream), names.c_str());
  }
}

// Writes the same line format as the map overload, so the output does not depend on which
// container holds the targets.
void print_targets(const char* key, const inode_targets& targets) {
  for (size_t i = 0; i < targets.size(); ++i) {
    const ulong64 n = targets.number_at(i);
    // Streams are looked up by entry number, but the whole-path mark by position. A null result
    // means that no streams are targeted for this entry: stream=false with an empty names field.
    const target_item* streams = targets.streams(n);
    std::string names;
    if (streams)
      for (const std::wstring& s : streams->m_names) names += (names.empty() ? "" : ",") + u8(s);
    std::printf("%s: %llu whole=%s stream=%s names=%s\n", key, static_cast<unsigned long long>(n),
                yes_no(targets.whole_at(i)), yes_no(streams != nullptr), names.c_str());
  }
}

void print_context(const mft_entries_ctx& c) {
  print_text("mft_file", c.m_mft_file);
  print_text("image_path", c.m_image_path);
  print_text("volume_image_path", c.m_volume_image_path);
  print_text("partition", c.m_partition);
  print_text("mounted_vmdk", c.m_mounted_vmdk);
  // Drive 0 is a real drive number, so -1 marks the unset state and print_number, which drops
  // zeros, cannot be used here.
  if (c.m_drive_number != -1) std::printf("drive_number: %d\n", c.m_drive_number);
  if (c.m_source_kind != WALK_SOURCE_NONE) std::printf("source_kind: 0x%x\n", c.m_source_kind);
  print_number("source_offset", c.m_source_offset);
  print_number("volume_offset", c.m_volume_offset);
  print_number("mft_start", c.m_mft_start);
  print_number("mft_range", c.m_mft_range);
  print_text("out_path", c.m_out_path);
  print_text("separator_text", c.m_separator_text);
  print_flag("out_default", c.m_out_default);
  print_flag("out_path_only", c.m_out_path_only);
  print_flag("out_csv_per_path", c.m_out_csv_per_path);
  print_flag("out_hashfile", c.m_out_hashfile);
  print_flag("csv", c.m_csv);
  print_flag("hash_md5", c.m_hash_md5);
  print_flag("hash_sha1", c.m_hash_sha1);
  print_flag("hash_sha256", c.m_hash_sha256);
  print_flag("read_header", c.m_read_header);
  print_number("header_length", c.m_header_length);
  print_flag("signature_filter", c.m_signature_filter);
  print_number("signature_id", c.m_signature_id);
  print_number("scan_start", c.m_scan_start);
  // 4096 counts as the unset value and is left out. A size of 0 gets past this test but is then
  // dropped by print_number.
  if (c.m_scan_size != 4096) print_number("scan_size", c.m_scan_size);
  // The pattern is raw bytes, so it is written as hex to keep the output on one printable line.
  if (!c.m_pattern.empty()) {
    std::string hex;
    bytes_to_hex(hex, c.m_pattern.data(), c.m_pattern.size(), false);
    std::printf("pattern: %s\n", hex.c_str());
  }
  for (const filter_entry& e : c.m_filter_entries)
    std::printf("filter_entry: %d loaded=%s\n", e.m_id, yes_no(e.m_loaded));
  print_list("filter_ext", c.m_name_targets.extensions().texts());
  print_list("filter_file", c.m_filter_file.texts());
  print_list("filter_dir", c.m_filter_dir);
  print_list("filter_dir_recurse", c.m_filter_dir_recurse);
  print_list("filter_name", c.m_name_targets.names().partial.texts());
  print_list("filter_fullname", c.m_name_targets.names().full.texts());
  print_targets("filter_inode", c.m_filter_inodes);
  print_targets("filter_dir_inode", c.m_filter_dir_inodes);
  // Only the count of wildcards is printed, not their text.
  print_number("filter_wildcards", c.m_filter_wildcards.size());
  print_number("filter_min_size", c.m_filter_min_size);
  print_number("filter_max_size", c.m_filter_max_size);
  print_number("filter_min_ads_size", c.m_filter_min_ads_size);
  print_number("filter_start_time", c.m_filter_start_time);
  print_number("filter_stop_time", c.m_filter_stop_time);
  print_flag("filter_deleted", c.m_filter_deleted);
  print_flag("and_logic", c.m_and_logic);
  print_flag("copy_files", c.m_copy_files);
  print_text("copy_folder", c.m_copy_folder);
  print_flag("find_mft", c.m_find_mft);
  print_flag("find_objid", c.m_find_objid);
  if (!c.m_indx_file.empty()) std::printf("indx_file: %s\n", c.m_indx_file.c_str());
}

int cmd_options(const std::vector<std::string>& args) {
  // args is const and the engine's entry takes a list it can change; what is left in this copy
  // afterwards is printed as the leftover line.
  std::vector<std::string> list = args;
  mft_entries_ctx ctx;
  int result;
  std::string err;
  {
    // The capture lasts as long as this block. Its text has to be taken before the block ends, and
    // the printing waits until after it so that the probe's own lines stay out of the capture.
    nesk_test::console_capture capture;
    result = run_from_command_line(ctx, list, "", "", "");
    err = capture.take_err();
  }
  std::printf("result: %d\n", result);
  print_err_lines(err);
  print_context(ctx);
  std::string leftover;
  for (size_t i = 0; i < list.size(); ++i) leftover += (i ? " " : "") + list[i];
  std::printf("leftover: %s\n", leftover.c_str());
  // The engine's own result is in the "result:" line, so a refused option list still exits with 0
  // here.
  return 0;
}

void print_match(const char* key, const std::pair<bool, std::wstring>& m) {
  if (m.first) std::printf("%s: %s\n", key, u8(m.second).c_str());
}
void print_match(const char* key, const std::pair<bool, std::wstring_view>& m) {
  // The pair built here holds a wstring, an exact match for the overload above, so this does not
  // call itself. The copy is needed because u8 takes a wstring.
  print_match(key, std::make_pair(m.first, std::wstring(m.second)));
}

int cmd_filter(const std::vector<std::string>& args) {
  unsigned long long n = 0;
  if (args.size() < 2 || !parse_number(args[1], n)) {
    std::fprintf(stderr, "usage: nesk_probe filter IMG N [WORDS...]\n");
    return 2;
  }
  // The image is passed as if the user had typed it in front of the other words. Arguments IMG 5 A
  // B become -image IMG A B; the entry number is not an option and stays out.
  std::vector<std::wstring> words = {L"-image", utf8_to_wide(args[0])};
  for (size_t i = 2; i < args.size(); ++i) words.push_back(utf8_to_wide(args[i]));
  mft_entries_ctx ctx;
  std::wstring option_text;
  std::string err;
  int result;
  {
    nesk_test::console_capture capture;
    result = ctx.parse_options(option_text, words);
    err = capture.take_err();
  }
  std::printf("result: %d\n", result);
  print_err_lines(err);
  // The messages are already printed at this point, so a refused option list shows its reason
  // before the exit with 1.
  if (result != 0) return 1;
  if (!ctx.open_source()) {
    std::printf("open: false\n");
    return 1;
  }
  mft_entry_info info;
  if (!info.parse(ctx, n, false)) {
    std::printf("parse: false\n");
    return 1;
  }
  // The paths of its names, as a walk climbs them (folder targets go by them).
  cache_and_resolve_paths(info, ctx, false);
  // This has to come before the evaluators, which can only test head bytes that have been read.
  // The loop takes references so that the bytes end up in info itself and not in a copy.
  if (ctx.m_read_header)
    for (auto& s : info.m_streams)
      if (s.second.is_data) read_stream_head(s.second, ctx.m_ntfs, ctx.m_header_offset, ctx.m_header_length);
  // Every evaluator runs and its result is kept before they are combined. Calling them inside one
  // && chain would stop at the first false, and the later ones would neither get their own line
  // nor fill in their match members.
  const bool names = entry_passes_name_size_filters(info, ctx);
  const bool deleted = info.passes_deleted_filter(ctx);
  const bool time = info.in_time_range(ctx);
  const bool entries = filter_entries_match(info, ctx);
  // Reported on its own line and left out of the verdict.
  const bool anomalies = info.check_time_anomalies();
  std::printf("name_size: %s\n", yes_no(names));
  std::printf("deleted: %s\n", yes_no(deleted));
  std::printf("time: %s\n", yes_no(time));
  std::printf("filter_entries: %s\n", yes_no(entries));
  std::printf("verdict: %s\n", yes_no(names && deleted && time && entries));
  std::printf("no_anomaly: %s\n", yes_no(anomalies));
  if (info.m_time_anomaly) std::printf("anomaly: %s\n", info.m_time_anomaly_text.c_str());
  print_match("match_inode", info.m_match_inode);
  print_flag("match_deleted", info.m_match_deleted);
  print_flag("match_time", info.m_match_time);
  // Both bounds must have matched for the line to appear.
  print_flag("match_size", info.m_match_size_min && info.m_match_size_max);
  print_flag("match_ads_size", info.m_match_ads_size);
  print_match("match_name", info.m_match_name);
  print_match("match_ext", info.m_match_ext);
  print_match("match_dir", info.m_match_dir);
  print_match("match_wildcard", info.m_match_wildcard);
  print_match("match_signature", info.m_match_signature);
  // Printed after the evaluators, so the lists show the targets as they stand then, which may
  // differ from what the options alone gave.
  print_targets("filter_inode", ctx.m_filter_inodes);
  print_targets("filter_dir_inode", ctx.m_filter_dir_inodes);
  // A false verdict is still a successful run; exit code 1 is kept for options, source or entry
  // that could not be processed.
  return 0;
}

// The function pointer and the string literals live as long as the program, so the copy of this
// entry kept in the command list stays valid.
probe_registration reg_options({"options", "WORDS...", cmd_options});
probe_registration reg_filter({"filter", "IMG N [WORDS...]", cmd_filter});

}  // namespace
