// brimlock32: the command-line MFT walker. Takes the engine's options (from
// the command line and a "-script" file), chooses the walk they ask for and
// writes its rows to "-outfile" or standard output.
//
// Exit status: 0 the run is complete (or the usage text was asked for with
// -h, -help or --help); 1 it failed (refused options, a source that does not
// open, an output that cannot be written); 2 it finished but parts of the
// source could not be read (summary lines on standard error).
// An existing output file is never replaced or emptied: without "-append"
// the run is refused before any source is opened. A FIFO, a socket, a
// terminal or /dev/null is written to as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "fileio/jx_portable_dir.h"
#include "fileio/output_file.h"
#include "fileio/text_conversions.h"
#include "report/entry_walks.h"
#include "report/walker_run.h"
#include "report/walker_usage.h"
#include "report/walker_words.h"
#include "util/engine_options.h"
#include "util/text_case.h"
#include "util/text_lines.h"
#include "util/text_split.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"

namespace {

// Options whose value names a file the walker reads.
const char* const SOURCE_OPTIONS[] = {"-image", "-mftfile", "-vmdk", "-partition", "-script"};

bool same_word(const std::string& a, const char* b) {
  std::wstring wa = utf8_to_wide(a), wb = utf8_to_wide(b);
  return to_lower_w(wa) == to_lower_w(wb);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool exists_as_anything(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A refusal the walker makes before the options are parsed, so before any
// source is opened: the volume shadow copy source, an output file that is
// one of its inputs, or an output file that exists without "-append" (a
// stream such as a FIFO or /dev/stdout is no file to replace).
bool refused_before_parsing(const std::vector<std::string>& words, std::string& message) {
  for (const std::string& w : words)
    if (same_word(w, "-vss")) {
      message = "-vss: volume shadow copies are not supported";
      return true;
    }
  std::string out;
  if (!output_file_option(words, out)) return false;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    for (const char* option : SOURCE_OPTIONS)
      if (same_word(words[i], option) && same_file(out, words[i + 1])) {
        message = "-outfile " + out + " is an input of this run, refused";
        return true;
      }
  bool append = false;
  for (const std::string& w : words) append = append || same_word(w, "-append");
  if (!append && exists_as_anything(out) && !is_output_stream(out)) {
    message = "-outfile " + out + " exists; an existing file is never replaced (-append adds rows after it)";
    return true;
  }
  return false;
}

// "-action_hash" with its words md5, sha1, sha256 (any case, any
// separator) from what the parsers left; false for a word it does not know.
bool take_action_hash(std::vector<std::string>& rest, mft_entries_ctx& ctx, std::string& bad) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (!same_word(rest[i], "-action_hash")) continue;
    if (i + 1 >= rest.size()) {
      bad = rest[i];
      return false;
    }
    std::wstring value = utf8_to_wide(rest[i + 1]);
    to_lower_w(value);
    std::wstring word;
    value += L' ';
    for (wchar_t c : value) {
      if (c == L'|' || c == L',' || c == L';' || c == L' ') {
        if (word == L"md5")
          ctx.m_hash_md5 = true;
        else if (word == L"sha1")
          ctx.m_hash_sha1 = true;
        else if (word == L"sha256")
          ctx.m_hash_sha256 = true;
        else if (!word.empty()) {
          bad = wide_to_utf8(word);
          return false;
        }
        word.clear();
      } else {
        word += c;
      }
    }
    rest.erase(rest.begin() + long(i), rest.begin() + long(i) + 2);
    --i;
  }
  return true;
}

// Words the command-line entry has already acted on but leaves in the list:
// the digest switches and "-hashfile" with its value.
void drop_taken_words(std::vector<std::string>& rest) {
  for (size_t i = 0; i < rest.size();) {
    if (same_word(rest[i], "-hashfile") && i + 1 < rest.size())
      rest.erase(rest.begin() + long(i), rest.begin() + long(i) + 2);
    else if (same_word(rest[i], "-md5") || same_word(rest[i], "-sha1") || same_word(rest[i], "-sha256"))
      rest.erase(rest.begin() + long(i));
    else
      ++i;
  }
}

bool only_inode_list(const mft_entries_ctx& ctx) {
  return !ctx.m_filter_inodes.empty() && !ctx.m_filter_deleted && !ctx.has_filter_entries() && !ctx.has_time_range() &&
         ctx.m_filter_ext.empty() && ctx.m_filter_names.empty() && ctx.m_filter_dir.empty() &&
         ctx.m_filter_dir_inodes.empty() && ctx.m_folder_targets.empty() && ctx.m_filter_wildcards.empty() &&
         !ctx.m_filter_max_size && !ctx.m_filter_min_size && !ctx.m_filter_min_ads_size && !ctx.m_mft_start &&
         !ctx.m_mft_range;
}

bool any_filter(const mft_entries_ctx& ctx) {
  return ctx.has_filters() || ctx.has_filter_entries() || ctx.has_time_range() || ctx.m_filter_deleted ||
         ctx.m_mft_start || ctx.m_mft_range || ctx.m_find_mft;
}

// The walk over every entry hands none to the copy action.
bool walks_every_entry_alone(const mft_entries_ctx& ctx) {
  return !ctx.m_filter_unalloc_clusters && !ctx.m_filter_all_clusters && !ctx.m_filter_deleted_all &&
         !only_inode_list(ctx) && !any_filter(ctx);
}

// Refusals that need the opened source, and its targets resolved: a first
// record past the $MFT's last, a copy action no walk feeds.
bool refused_on_source(const mft_entries_ctx& ctx, std::string& message) {
  if ((ctx.m_mft_start || ctx.m_find_mft) && ctx.m_mft_start >= ctx.m_record_count) {
    message = std::string(ctx.m_find_mft ? "-find_mft " : "-mftstart ") + std::to_string(ctx.m_mft_start) +
              ": past the last record (the $MFT holds " +
              (ctx.m_record_count ? "records 0 to " + std::to_string(ctx.m_record_count - 1) : "no record") + ")";
    return false;
  }
  if (ctx.m_copy_files && walks_every_entry_alone(ctx)) {
    message = "-action_copy_files " + wide_to_utf8(ctx.m_copy_folder) +
              ": copies the entries a filter selects, and no filter is given: nothing would be copied";
    return false;
  }
  return true;
}

enum walker_status { WALK_COMPLETE = 0, WALK_FAILED = 1, WALK_INCOMPLETE = 2 };

int fail(const std::string& message) {
  std::fprintf(stderr, "brimlock32: %s\n", message.c_str());
  return WALK_FAILED;
}

// Where the usage text is, after what was wrong with the words.
int try_help() {
  std::fprintf(stderr, "brimlock32: try 'brimlock32 --help'\n");
  return WALK_FAILED;
}

// A command line the walker cannot make sense of: the message, and where
// the usage text is.
int usage_error(const std::string& message) {
  fail(message);
  return try_help();
}

int print_usage() {
  const std::string& text = walker_usage();
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail(std::string("writing the usage text to standard output failed: ") + std::strerror(errno));
  return WALK_COMPLETE;
}

// Where the rows go: the "-outfile" (made new, appended to with "-append",
// or a stream written to as it is) or standard output.
class walker_output {
 public:
  bool open(const mft_entries_ctx& ctx, std::string& why) {
    if (ctx.m_out_file.empty()) return true;
    m_path = ctx.m_out_file;
    if (!m_file.open_output(m_path, ctx.m_append_output, why)) {
      why = "-outfile " + m_path + " " + why;
      return false;
    }
    m_stream.rdbuf(&m_file);
    return true;
  }
  std::ostream& stream() { return m_path.empty() ? std::cout : m_stream; }
  bool to_file() const { return !m_path.empty(); }
  const std::string& path() const { return m_path; }
  output_file& file() { return m_file; }

 private:
  std::string m_path;
  output_file m_file;
  std::ostream m_stream{nullptr};
};

// The walk the options ask for; false when it could not run.
bool run_walk(std::ostream& out, mft_entries_ctx& ctx) {
  // Deleted records only, in the $MFT and in the free clusters alike.
  if (ctx.m_filter_deleted_all) ctx.m_filter_deleted = ctx.m_and_logic = true;
  if (ctx.m_filter_unalloc_clusters) return walk_unallocated_entries(out, ctx);
  if (ctx.m_filter_all_clusters || ctx.m_filter_deleted_all)
    return (any_filter(ctx) ? walk_inode_range(out, ctx) : walk_all_entries(out, ctx)) &&
           walk_unallocated_entries(out, ctx);
  if (only_inode_list(ctx)) return walk_inode_list(out, ctx);
  if (any_filter(ctx)) return walk_inode_range(out, ctx);
  return walk_all_entries(out, ctx);
}

// The end of a run, and the one place that decides its exit status: a
// failed write or walk fails the run (refusal says why the walk failed;
// what was written stays, and the message says how much), unread parts
// make it incomplete.
int finish_run(walker_output& output, mft_entries_ctx& ctx, bool walked, const std::string& refusal) {
  std::ostream& out = output.stream();
  out.flush();
  bool written = bool(out);
  std::string kept, target = "standard output";
  int error = 0;
  if (output.to_file()) {
    output_file& file = output.file();
    // A new output a failed run never wrote to is not left behind.
    if (!(walked && written) && file.bytes_written() == 0) file.remove_if_unused();
    written = file.close() && written;
    error = file.error();
    target = output.path();
    if (file.bytes_written())
      kept = "; the " + std::to_string(file.bytes_written()) + " bytes written to " + target + " before are kept";
  }
  if (!written)
    return fail("writing the rows to " + target + " failed" + (error ? std::string(": ") + std::strerror(error) : "") +
                kept);
  if (!walked) return fail(refusal + kept);
  if (!ctx.m_shortfall.any()) return WALK_COMPLETE;
  for (const std::string& line : ctx.m_shortfall.summary_lines())
    std::fprintf(stderr, "brimlock32: %s\n", line.c_str());
  return WALK_INCOMPLETE;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no options given (-image FILE and an output format, or -script FILE)");
  // Every word is checked before any is acted on: what is wrong is named
  // (unknown words first), then the usage text follows when it was asked
  // for too.
  std::vector<walker_word> gathered;
  word_findings found;
  std::string message;
  if (gather_walker_words(args, gathered, message)) {
    check_walker_words(gathered, found);
  } else {
    found.faults.push_back(message);
    for (const std::string& word : args) found.help = found.help || is_help_word(word);
  }
  for (const std::string& line : found.unknown) std::fprintf(stderr, "brimlock32: %s\n", line.c_str());
  for (const std::string& line : found.faults) std::fprintf(stderr, "brimlock32: %s\n", line.c_str());
  if (found.refused()) {
    if (!found.help) return try_help();
    print_usage();
    return WALK_FAILED;
  }
  if (found.help) return print_usage();
  for (const std::string& line : found.notes) std::fprintf(stderr, "brimlock32: %s\n", line.c_str());
  const std::vector<std::string> words = word_texts(gathered);
  if (refused_before_parsing(words, message)) return fail(message);

  // The source is checked once every word is known, so that a word no
  // parser takes is named before a source's refusal could hide it.
  mft_entries_ctx ctx;
  std::vector<std::string> list(argv, argv + 1);
  list.insert(list.end(), words.begin(), words.end());
  const int parsed = run_from_command_line(ctx, list, std::string(), std::string(), std::string(), true);
  if (parsed == -3) return usage_error("no input source given");
  if (parsed != 0) return fail("the options were refused");
  // The progress line is rewritten in place on a terminal; standard error
  // sent to a file or a pipe holds only messages, one a line.
  if (!isatty(STDERR_FILENO)) ctx.m_progress = false;
  std::vector<std::string> rest(list.begin() + (list.empty() ? 0 : 1), list.end());
  drop_taken_words(rest);
  std::string bad;
  if (!take_action_hash(rest, ctx, bad)) return fail("-action_hash: unknown digest " + bad);
  if (!rest.empty()) {
    std::string unknown;
    for (const std::string& w : rest) unknown += " " + w;
    return usage_error("unknown option words:" + unknown);
  }
  const int checked = ctx.check_input_source();
  if (checked == -3) return usage_error("no input source given");
  if (checked != 0) return fail("the options were refused");
  const std::vector<std::string> idle = options_without_effect(words);
  if (!idle.empty()) {
    std::string names;
    for (const std::string& o : idle) names += (names.empty() ? "" : ", ") + o;
    std::fprintf(stderr, "brimlock32: %s: no effect in this build\n", names.c_str());
  }

  // A file of INDX blocks is the whole source: its report, no walk.
  const bool indx_only = !ctx.m_indx_file.empty() && ctx.m_mft_file.empty() && ctx.m_partition.empty();
  byte_array indx_blocks;
  walk_targets targets;
  if (indx_only) {
    if (!read_indx_file(ctx, indx_blocks, message)) return fail(message);
  } else {
    if (!resolve_walk_targets(ctx, targets))
      return fail("the walk failed: " +
                  (ctx.m_walk_refusal.empty() ? std::string("the source did not open") : ctx.m_walk_refusal));
    for (const std::string& line : targets.m_unresolved) std::fprintf(stderr, "brimlock32: %s\n", line.c_str());
    if (targets.m_given && targets.m_failed == targets.m_given && !selects_beyond_targets(ctx))
      return fail("no target resolved: nothing to walk");
    if (!refused_on_source(ctx, message)) return fail(message);
  }
  for (const std::string& line : table_notes(words, ctx)) std::fprintf(stderr, "brimlock32: %s\n", line.c_str());

  walker_output output;
  if (!output.open(ctx, message)) return fail(message);
  // Rows appended to a file that holds bytes go after the header it has:
  // a second one among them would read as a row.
  if (output.to_file() && output.file().size_at_open() > 0) ctx.m_header_omitted = true;
  std::string refusal;
  bool walked;
  if (indx_only) {
    walked = write_indx_file_report(output.stream(), ctx, indx_blocks, refusal);
  } else {
    walked = run_walk(output.stream(), ctx);
    if (!walked) refusal = "the walk failed: " + ctx.m_walk_refusal;
  }
  return finish_run(output, ctx, walked, refusal);
}
