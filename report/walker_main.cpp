// brimlock32: the command-line MFT walker. Takes the engine's options (from
// the command line and a "-script" file), chooses the walk they ask for and
// writes its rows to "-outfile" or standard output.
//
// Exit status: 0 the run is complete (or the usage text was asked for with
// -h, -help or --help); 1 it failed (refused options, a source that does not
// open, an output that cannot be written, copies of which none could be
// written); 2 it finished but parts of the source could not be read, or
// some copies could not be written (summary lines on standard error); 128 + the
// signal's number when SIGINT, SIGTERM or SIGHUP stopped it (the rows of the
// entries done are written; a second such signal ends it at once; a signal
// the walker was started with ignored, as nohup leaves SIGHUP, stays
// ignored). A run that is stopped, fails or is refused removes the files
// and folders it made and did not fill; its debug log is kept, and its last
// line says how the run ended. The rows' file is locked for the whole run:
// a second run appending to it waits, and says so.
// An existing output file is never replaced or emptied: without "-append"
// the run is refused before any source is opened. A FIFO, a socket, a
// terminal or /dev/null is written to as it is. A write that fails (a full
// disk, a file size limit) keeps the whole rows written before it. No output
// (the rows' file, the debug log, the copy folder, standard output when the
// rows go there) may be an input of the run (the file behind a device it
// reads included), lie on a file system kept in an input, or be another
// output; none is made before every word and the source are accepted.
// Standard error and standard output are outputs as well: one that is an
// input (or lies on a file system kept in one) or a block device is never
// written to, and the run ends with status 1, the reason said on the other
// one when that may be written to. A standard stream closed at the start
// gets /dev/null, so no file takes its number: messages to a closed
// standard error go nowhere, rows or the usage text meant for a closed
// standard output fail the run. A closed pipe fails the write to it as a
// full disk does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fileio/input_files.h"
#include "fileio/output_file.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "report/copy_folder.h"
#include "report/entry_walks.h"
#include "report/standard_streams.h"
#include "report/walker_outputs.h"
#include "report/walker_run.h"
#include "report/walker_usage.h"
#include "report/walker_words.h"
#include "util/console_status.h"
#include "util/engine_options.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"
#include "walk/walker_word_table.h"

namespace {

bool same_word(const std::string& a, const char* b) { return word_is(a, b); }

// The "-script" file of argv (the first one named), or "".
std::string script_of(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (same_word(args[i], "-script")) return args[i + 1];
  return std::string();
}

bool has_word(const std::vector<std::string>& words, const char* word) {
  for (const std::string& w : words)
    if (same_word(w, word)) return true;
  return false;
}

// "-vss", refused before the options are parsed, so before any source is
// opened.
bool refused_before_parsing(const std::vector<std::string>& words, std::string& message) {
  if (!has_word(words, "-vss")) return false;
  message = "-vss: volume shadow copies are not supported";
  return true;
}

// "-action_hash" with its words md5, sha1, sha256 (any case, any
// separator) from what the parsers left, read by the word's reader; false
// for a value it refuses.
bool take_action_hash(std::vector<std::string>& rest, mft_entries_ctx& ctx, std::string& bad) {
  const walker_word_rule& rule = *walker_word_rule_of("-action_hash");
  for (size_t i = 0; i < rest.size(); ++i) {
    if (!same_word(rest[i], "-action_hash")) continue;
    word_value read;
    if (i + 1 >= rest.size() || !read_word_value(rule, rest[i + 1], read, bad)) {
      if (i + 1 >= rest.size()) bad = "no value";
      return false;
    }
    for (std::wstring_view word : read.items) {
      if (word == L"md5") ctx.m_hash_md5 = true;
      if (word == L"sha1") ctx.m_hash_sha1 = true;
      if (word == L"sha256") ctx.m_hash_sha256 = true;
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
         !ctx.m_name_targets.has_extensions() && !ctx.m_name_targets.has_names() && ctx.m_filter_dir.empty() &&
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
    message = "-action_copy_files " + path_bytes_from_wide(ctx.m_copy_folder) +
              ": copies the entries a filter selects, and no filter is given: nothing would be copied";
    return false;
  }
  return true;
}

enum walker_status { WALK_COMPLETE = 0, WALK_FAILED = 1, WALK_INCOMPLETE = 2, WALK_STOPPED_BASE = 128 };

// The run's stop: the walks look at running before each entry (and stream
// reads before each piece); the signal that turned it false is kept.
std::atomic<bool> g_running(true);
volatile sig_atomic_t g_stop_signal = 0;

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// The stop signals the walker was started with ignored (nohup, a shell's
// background job): they stay ignored.
bool g_inherited_ignored[3] = {false, false, false};

extern "C" void on_stop_signal(int number) {
  if (g_stop_signal != 0) {
    // Asked again: the walker ends now, as the signal ends a program.
    ::signal(number, SIG_DFL);
    ::raise(number);
    return;
  }
  g_stop_signal = number;
  g_running.store(false);
}

// SIGINT, SIGTERM and SIGHUP stop the run at its next entry (an output's
// open waiting for a FIFO's reader or another run's lock looks at the stop
// between its tries). A write past a file size limit fails as one to a
// full disk does, rather than ending the walker.
void install_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < 3; ++i) {
    struct sigaction held = {};
    g_inherited_ignored[i] = ::sigaction(STOP_SIGNALS[i], nullptr, &held) == 0 && held.sa_handler == SIG_IGN;
    if (!g_inherited_ignored[i]) ::sigaction(STOP_SIGNALS[i], &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

const char* stop_signal_name(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

// The debug log once it is open: every line the walker says goes there too.
cmd_params* g_log_owner = nullptr;

// The standard streams, and where messages may go (for_messages decides
// it for every line the walker says).
standard_streams g_streams;

// A line to where messages go, if anywhere.
void put_message_line(const std::string& line) {
  if (std::FILE* to = g_streams.for_messages()) {
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
  }
}

// A message line on standard error (and in the debug log): a byte of it
// that is not UTF-8 (of a path given) is shown as \xNN.
void say_only(const std::string& message) { put_message_line("brimlock32: " + shown_bytes(message)); }

void say(const std::string& message) {
  const std::string shown = shown_bytes(message);
  put_message_line("brimlock32: " + shown);
  if (g_log_owner) debug_printf(g_log_owner, "brimlock32: %s", shown.c_str());
}

int fail(const std::string& message) {
  say(message);
  return WALK_FAILED;
}

// Where the usage text is, after what was wrong with the words.
int try_help() {
  put_message_line("brimlock32: try 'brimlock32 --help'");
  return WALK_FAILED;
}

// A command line the walker cannot make sense of: the message, and where
// the usage text is.
int usage_error(const std::string& message) {
  fail(message);
  return try_help();
}

int print_usage() {
  if (g_streams.output_closed()) return fail("standard output is closed, and the usage text goes there");
  if (!g_streams.output_refusal().empty()) return fail(g_streams.output_refusal());
  const std::string& text = walker_usage();
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail(std::string("writing the usage text to standard output failed: ") + std::strerror(errno));
  return WALK_COMPLETE;
}

// What is said, once, when an output is locked by another run.
std::function<void()> lock_wait_note(const std::string& option, const std::string& path) {
  return [option, path] { say_only(option + " " + path + ": waiting for another run appending to the same file"); };
}

// Where the rows go: the "-outfile" (made new, appended to with "-append",
// or a stream written to as it is; its folders made first, beneath the
// folder held for it) or standard output.
class walker_output {
 public:
  // place: where "-outfile" lands, held since the outputs were checked.
  bool open(const mft_entries_ctx& ctx, bool append, const write_guard& guard, held_place* place, std::string& why) {
    if (ctx.m_out_file.empty()) {
      // Written as the file is, a failed write (a closed pipe, a full disk)
      // kept with its reason.
      if (!m_file.take_descriptor(STDOUT_FILENO, "standard output", why)) {
        why = "standard output " + why;
        return false;
      }
      m_stream.rdbuf(&m_file);
      return true;
    }
    m_path = ctx.m_out_file;
    std::string parent, name;
    int folder = -1, error = 0;
    if (!place) {
      why = "-outfile " + m_path + " was not checked";
      return false;
    }
    if (!place->make_folders(&guard, folder, why, error)) {
      if (error && split_parent_path(m_path, parent, name))
        why = "-outfile " + m_path + ": its folder " + parent + " cannot be made: " + why;
      return false;
    }
    m_file.set_waits(&g_running, lock_wait_note("-outfile", m_path));
    // Held for the whole run: another run appending waits for all of it.
    m_file.hold_lock_to_close();
    if (!open_run_output(m_file, {"-outfile", m_path}, *place, append, guard, why)) return false;
    m_stream.rdbuf(&m_file);
    return true;
  }
  std::ostream& stream() { return m_stream; }
  bool to_file() const { return !m_path.empty(); }
  const std::string& path() const { return m_path; }
  output_file& file() { return m_file; }

 private:
  std::string m_path;
  output_file m_file;
  std::ostream m_stream{nullptr};
};

// The debug log of "-diags", opened for ctx (which owns it), as an output of
// the run; false with why when it does not open or its first line cannot be
// written.
bool open_walker_log(mft_entries_ctx& ctx, bool append, const write_guard& guard, const held_place* place,
                     output_file_stream*& log, std::string& why) {
  log = nullptr;
  if (ctx.m_debug_log_path.empty()) return true;
  const std::string path = ctx.m_debug_log_path;
  if (!place) {
    why = "-diags " + path + " was not checked";
    return false;
  }
  std::unique_ptr<output_file_stream> opened(new output_file_stream);
  opened->file().set_waits(&g_running, lock_wait_note("-diags", path));
  if (!open_run_output(opened->file(), {"-diags", path}, *place, append, guard, why)) return false;
  log = opened.release();
  ctx.take_debug_log(log, path);
  g_log_owner = &ctx;
  if (!log->file().error()) return true;
  why = "writing the debug log to " + path + " failed: " + std::strerror(log->file().error());
  return false;
}

// The walk the options ask for; false when it could not run.
bool run_walk(std::ostream& out, mft_entries_ctx& ctx) {
  // Deleted records only, in the $MFT and in the free clusters alike.
  if (ctx.m_filter_deleted_all) ctx.m_filter_deleted = true;
  if (ctx.m_filter_unalloc_clusters) return walk_unallocated_entries(out, ctx);
  if (ctx.m_filter_all_clusters || ctx.m_filter_deleted_all)
    return (any_filter(ctx) ? walk_inode_range(out, ctx) : walk_all_entries(out, ctx)) &&
           walk_unallocated_entries(out, ctx);
  if (only_inode_list(ctx)) return walk_inode_list(out, ctx);
  if (any_filter(ctx)) return walk_inode_range(out, ctx);
  return walk_all_entries(out, ctx);
}

// What a run whose write failed keeps of its output: its whole rows (apart
// from the header_lines lines of the header this run wrote), and their
// bytes.
std::string kept_rows(output_file& file, const std::string& target, ulong64 header_lines) {
  const ulong64 lines = file.lines_written();
  if (file.bytes_written() == 0) return std::string();
  const bool header = header_lines > 0 && lines >= header_lines;
  const ulong64 rows = header ? lines - header_lines : lines;
  return "; " + target + " keeps " + (header ? "the header and " : "") + "the " + std::to_string(rows) +
         (rows == 1 ? " whole row" : " whole rows") + " written before (" + std::to_string(file.bytes_written()) +
         " bytes)";
}

// What a run whose rows failed says of the copies it wrote (some of which
// no row may name): how many, and in which folder; the -diags log lists
// them.
std::string copies_left(const mft_entries_ctx& ctx) {
  const ulong64 made = ctx.m_copies_made;
  if (made == 0) return std::string();
  return "; " + std::string(made == 1 ? "the copy" : "the " + std::to_string(made) + " copies") + " this run wrote " +
         (made == 1 ? "stays" : "stay") + " in " + path_bytes_from_wide(ctx.m_copy_folder) +
         (ctx.debug_on() ? ", each listed in the -diags log" : "");
}

// The summary of the copies that could not be written whole (each said by
// its "err: " line as it failed): how many, and how many were written.
std::vector<std::string> copy_summary_lines(const mft_entries_ctx& ctx) {
  const ulong64 failed = ctx.m_copies_failed, written = ctx.m_copies_written;
  if (failed == 0) return {};
  const std::string copies = std::to_string(failed) + (failed == 1 ? " copy" : " copies");
  if (written == 0) return {copies + " could not be written whole, and none was written"};
  return {copies + " could not be written whole; " + std::to_string(written) + (written == 1 ? " was" : " were") +
          " written"};
}

// What the run's summary says of how "-filter_pattern" searched: without
// "-scanstart" or "-scansize" it looks at the head of each stream alone,
// and a pattern further in is not found.
std::vector<std::string> pattern_window_lines(const std::vector<std::string>& words, const mft_entries_ctx& ctx) {
  if (!has_word(words, "-filter_pattern") || has_word(words, "-scanstart") || has_word(words, "-scansize")) return {};
  return {"-filter_pattern: the first " + std::to_string(ctx.m_scan_size) +
          " bytes of each file's unnamed stream were searched (-scanstart/-scansize search elsewhere)"};
}

// The end of a run, and the one place that decides its exit status: a
// failed write or walk fails the run (refusal says why the walk failed;
// the whole rows written stay, and the message says how many), a stop
// says how many entries were written, unread parts make it incomplete.
// notes are said first among the summary lines of a run that walked.
int finish_run(walker_output& output, mft_entries_ctx& ctx, bool walked, const std::string& refusal, bool header_owed,
               bool indx_only, const std::vector<std::string>& notes) {
  std::ostream& out = output.stream();
  out.flush();
  bool written = bool(out);
  const int stop = g_stop_signal;
  std::string kept, target = "standard output";
  output_file& file = output.file();
  // A new output a failed or stopped run never wrote to is not left
  // behind.
  if (output.to_file() && (!(walked && written) || stop) && file.bytes_written() == 0) file.remove_if_unused();
  written = file.close() && written;
  const int error = file.error();
  if (output.to_file()) {
    target = output.path();
    // The multi-line form settles its header without a line of its own;
    // the report of a file of INDX blocks as a table puts a line of the run
    // before the titles.
    const bool header = header_owed && !ctx.m_header_pending && !ctx.m_multiline;
    kept = kept_rows(file, target, header ? (indx_only && !ctx.m_csvl2t && !ctx.m_bodyfile ? 2 : 1) : 0);
  }
  if (!written) {
    fail("writing the rows to " + target + " failed" + (error ? std::string(": ") + std::strerror(error) : "") + kept +
         copies_left(ctx));
    for (const std::string& path : ctx.m_copy_paths)
      debug_printf(&ctx, "brimlock32: copy this run wrote: %s", shown_bytes(path).c_str());
    return WALK_FAILED;
  }
  if (!walked && !stop) return fail(refusal + kept);
  for (const std::string& line : notes) say(line);
  for (const std::string& line : ctx.m_shortfall.summary_lines()) say(line);
  for (const std::string& line : copy_summary_lines(ctx)) say(line);
  if (stop) {
    const std::string name = stop_signal_name(stop);
    if (indx_only && walked)
      fail("stopped by " + name + "; the report of the INDX file was written whole to " + target);
    else if (ctx.m_entries_written == 0)
      fail("stopped by " + name + " before any entry was written");
    else
      fail("stopped by " + name + "; the rows of " + std::to_string(ctx.m_entries_written) +
           (ctx.m_entries_written == 1 ? " entry" : " entries") + " were written to " + target);
    return WALK_STOPPED_BASE + stop;
  }
  // Copies that failed: the run failed when none could be written, else
  // it is incomplete.
  if (ctx.m_copies_failed) return ctx.m_copies_written ? WALK_INCOMPLETE : WALK_FAILED;
  return ctx.m_shortfall.any() ? WALK_INCOMPLETE : WALK_COMPLETE;
}

// Why a walk did not start or go on: a refusal of what an input word names
// in that one form ("-mftfile PATH: reason"), anything else as the failed
// walk it is.
std::string walk_failure(const mft_entries_ctx& ctx) {
  if (!ctx.m_input_refusal.empty()) return ctx.m_input_refusal;
  return "the walk failed: " +
         (ctx.m_walk_refusal.empty() ? std::string("the source did not open") : ctx.m_walk_refusal);
}

// A run that an open waiting for its reader or its lock was stopped in:
// nothing was written.
int stopped_before_rows() {
  fail(std::string("stopped by ") + stop_signal_name(g_stop_signal) + " before any entry was written");
  return WALK_STOPPED_BASE + g_stop_signal;
}

// What a run made: the places of its outputs that make folders, in the
// order they made them (the copy folder's, then the rows'), and the file of
// its rows. When the run ends
// without a result (refused, failed, stopped) the file goes when nothing
// was written to it and the folders when they are empty, each through its
// parent's descriptor; the debug log stays, its last line the run's
// status. A log that cannot take that line fails the run as any failed
// line of it does, named on standard error.
class run_leftovers {
 public:
  std::vector<held_place*> m_places;
  walker_output* m_output = nullptr;
  output_file_stream* m_log = nullptr;
  std::string m_log_path;

  int end(int status) {
    if (status != WALK_COMPLETE && status != WALK_INCOMPLETE) {
      if (m_output && m_output->to_file()) m_output->file().remove_if_unused();
      // The last made first: a folder made for the rows may lie in one made
      // for the copies.
      for (auto it = m_places.rbegin(); it != m_places.rend(); ++it) (*it)->remove_made();
    }
    if (!g_log_owner) return status;
    debug_printf(g_log_owner, "brimlock32: exit status %d", status);
    g_log_owner->debug_flush();
    if (!m_log || !m_log->file().error()) return status;
    const std::string why = std::strerror(m_log->file().error());
    g_log_owner = nullptr;
    return fail("writing the debug log to " + m_log_path + " failed: " + why);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything else: no file the run opens takes the number of a
  // closed standard stream, and a write to a closed pipe fails as any
  // other write does (the run says so and ends with its status) instead of
  // ending the walker.
  g_streams.open_closed();
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Every input is opened once, here, before anything may wait: the run
  // reads these files to its end, whatever their names lead to later, and
  // the guard knows them by these descriptors. The script is held by its
  // reading.
  input_files inputs;
  std::vector<walker_word> gathered;
  std::string message;
  const bool words_gathered = gather_walker_words(args, gathered, message);
  write_guard guard;
  {
    // Where the first message or the usage text may go is judged against
    // every file the words name as an input, before any is said.
    std::vector<std::string_view> named;
    named.reserve(gathered.size() + args.size());
    for (const walker_word& w : gathered) named.push_back(w.text);
    named.insert(named.end(), args.begin(), args.end());
    hold_run_inputs(word_inputs(named, script_of(args), guard.mounts()), inputs, guard);
    g_streams.judge(guard, {});
    if (!g_streams.error_refusal().empty()) return fail(g_streams.error_refusal());
  }
  if (args.empty()) return usage_error("no options given (-image FILE and an output format, or -script FILE)");
  // Every word is checked before any is acted on: what is wrong is named
  // (unknown words first), then the usage text follows when it was asked
  // for too.
  word_findings found;
  if (words_gathered) {
    check_walker_words(gathered, found);
  } else {
    found.faults.push_back(message);
    for (const std::string& word : args) found.help = found.help || is_help_word(word);
  }
  for (const std::string& line : found.unknown) say_only(line);
  for (const std::string& line : found.faults) say_only(line);
  if (found.refused()) {
    if (!found.help) return try_help();
    print_usage();
    return WALK_FAILED;
  }
  if (found.help) return print_usage();
  install_stop_signals();
  for (const std::string& line : found.notes) say_only(line);
  std::vector<std::string> words = take_word_texts(gathered);
  gathered = std::vector<walker_word>();
  if (refused_before_parsing(words, message)) return fail(message);

  // The source is checked once every word is known, so that a word no
  // parser takes is named before a source's refusal could hide it.
  mft_entries_ctx ctx;
  // A mount point of "-partition" is looked up in the guard's table: the
  // run reads the mount table once.
  ctx.m_mounts = &guard.mounts();
  // A list the check read whole is handed over as read, its option and
  // value left out of the engine's list; any other word that cannot be an
  // option (too long to be one, or not opening with "-") is moved into that
  // list, not copied: from here on the words are only asked whether an
  // option was given.
  std::vector<bool> handed_word(words.size(), false);
  for (size_t place : found.list_places) {
    handed_word[place] = true;
    if (place > 0) handed_word[place - 1] = true;
    std::string().swap(words[place]);
  }
  std::vector<std::string> list(argv, argv + 1);
  list.reserve(words.size() + 1);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string& word = words[i];
    if (handed_word[i])
      continue;
    else if (may_be_word(word) && !word.empty() && word[0] == '-')
      list.push_back(word);
    else
      list.push_back(std::move(word)), word.clear();
  }
  // Each word left is kept once, where it first stands (a script may give
  // one option tens of thousands of times).
  {
    std::unordered_set<std::string> seen;
    std::vector<std::string> distinct;
    for (std::string& word : words)
      if (!word.empty() && seen.insert(word).second) distinct.push_back(std::move(word));
    words = std::move(distinct);
  }
  const int parsed = run_from_command_line(ctx, list, std::string(), std::string(), std::string(), true, &found.lists);
  if (parsed == -3) return usage_error("no input source given");
  if (parsed != 0) return fail(ctx.m_input_refusal.empty() ? "the options were refused" : ctx.m_input_refusal);
  // The engine leaves in list the words it did not take: the room of the
  // rest goes back.
  list.shrink_to_fit();
  ctx.m_running = &g_running;
  // A copy that fails is said as it fails, above the progress line.
  ctx.m_copy_failure_said = [&ctx](const std::string& line) {
    clear_progress_line(ctx);
    say_only(line);
  };
  // The progress line is rewritten in place on a terminal, unless the rows
  // go to that terminal too; standard error sent to a file or a pipe holds
  // only messages, one a line.
  if (!g_streams.line_rewritable(ctx.m_out_file.empty() ? STDOUT_FILENO : -1)) ctx.m_progress = false;
  std::vector<std::string> rest(list.begin() + (list.empty() ? 0 : 1), list.end());
  drop_taken_words(rest);
  std::string bad;
  if (!take_action_hash(rest, ctx, bad)) return fail("-action_hash: " + bad);
  if (!rest.empty()) {
    std::string unknown;
    for (const std::string& w : rest) unknown += " " + w;
    return usage_error("unknown option words:" + unknown);
  }
  // Every output is checked against the inputs and the others before the
  // source is looked at; none is made before the source is accepted.
  const bool append = has_word(words, "-append");
  g_streams.judge(guard, run_outputs(ctx));
  if (!g_streams.error_refusal().empty()) return fail(g_streams.error_refusal());
  // Where each output lands is held from here on: what is made for it is
  // made beneath the folder held, whatever its path leads to meanwhile.
  const std::vector<run_path> outputs = run_outputs(ctx);
  std::vector<held_place> places;
  if (!outputs_allowed(outputs, guard, append, places, message)) return fail(message);
  const auto place_of_output = [&outputs, &places](const char* option) -> held_place* {
    for (size_t i = 0; i < outputs.size(); ++i)
      if (outputs[i].m_option == option) return &places[i];
    return nullptr;
  };
  // Without "-outfile" the rows go to standard output, an output like it.
  if (ctx.m_out_file.empty() && g_streams.output_closed())
    return fail("standard output is closed, and the rows go there: give -outfile FILE");
  const int checked = ctx.check_input_source();
  if (checked == -3) return usage_error("no input source given");
  // What an input word names, refused, is said in its own words.
  if (checked != 0) return fail(ctx.m_input_refusal.empty() ? "the options were refused" : ctx.m_input_refusal);
  // Refused, standard output takes no row; a source that cannot be read
  // (one whose storage the guard cannot tell, as a device this user may
  // not open) is said first, as no row would come.
  if (ctx.m_out_file.empty() && !g_streams.output_refusal().empty()) return fail(g_streams.output_refusal());
  const std::vector<std::string> idle = options_without_effect(words);
  if (!idle.empty()) {
    std::string names;
    for (const std::string& o : idle) names += (names.empty() ? "" : ", ") + o;
    say_only(names + ": no effect in this build");
  }

  // The log comes first, so that the opening of the source is in it.
  run_leftovers made;
  output_file_stream* log = nullptr;
  if (!open_walker_log(ctx, append, guard, place_of_output("-diags"), log, message))
    return g_stop_signal ? stopped_before_rows() : fail(message);
  made.m_log = log;
  made.m_log_path = ctx.m_debug_log_path;

  // A file of INDX blocks is the whole source: its report, no walk.
  const bool indx_only = !ctx.m_indx_file.empty() && ctx.m_mft_file.empty() && ctx.m_partition.empty();
  byte_array indx_blocks;
  walk_targets targets;
  if (indx_only) {
    // A stop while a stream of INDX blocks is waited on ends the run too.
    if (!read_indx_file(ctx, indx_blocks, message))
      return made.end(g_stop_signal ? stopped_before_rows() : fail(message));
  } else {
    const bool resolved = resolve_walk_targets(ctx, targets);
    // A stop while the targets were looked up ends the run before any of
    // them is said.
    if (g_stop_signal) return made.end(stopped_before_rows());
    if (!resolved) return made.end(fail(walk_failure(ctx)));
    for (const std::string& line : targets.m_unresolved) say(line);
    if (targets.m_given && targets.m_failed == targets.m_given && !selects_beyond_targets(ctx)) {
      // What could not be read (an attribute list holding names) may hold
      // what was not found: the run is incomplete, not failed.
      if (!ctx.m_shortfall.any()) return made.end(fail("no target resolved: nothing to walk"));
      say("no target resolved: nothing to walk");
      for (const std::string& line : ctx.m_shortfall.summary_lines()) say(line);
      return made.end(WALK_INCOMPLETE);
    }
    if (!refused_on_source(ctx, message)) return made.end(fail(message));
    // The room the lists' readings and their lookups took (the script's
    // text, its words, their wide forms, the walks of the paths: megabytes
    // for a hundred thousand items) was freed as each was done with: each
    // reuses the room of the one before, and the walk reuses theirs.
  }
  for (const std::string& line : table_notes(words, ctx)) say(line);

  // The copy folder before the rows' file, whose open may wait (for a
  // FIFO's reader, for another run appending to it); held open for the
  // run, every copy made through it, each folder below it asked of the
  // guard as it is.
  ctx.m_output_guard = &guard;
  if (!ctx.m_copy_folder.empty()) {
    const std::string folder = "-action_copy_files " + path_bytes_from_wide(ctx.m_copy_folder);
    held_place* place = place_of_output("-action_copy_files");
    int error = 0;
    if (!place) return made.end(fail(folder + " was not checked"));
    made.m_places.push_back(place);
    if (!open_copy_folder(ctx, *place, guard, message, error))
      return made.end(fail(error ? folder + ": the folder cannot be made: " + message : message));
  }
  walker_output output;
  made.m_output = &output;
  if (held_place* place = place_of_output("-outfile")) made.m_places.push_back(place);
  if (!output.open(ctx, append, guard, place_of_output("-outfile"), message))
    return made.end(output.file().interrupted() ? stopped_before_rows() : fail(message));
  // Rows written to that terminal by another name (-outfile /dev/stdout,
  // /dev/tty) take the progress line off it too.
  if (!g_streams.line_rewritable(output.file().descriptor())) ctx.m_progress = false;
  // Rows appended to a file that holds bytes go after the header it has:
  // a second one among them would read as a row.
  if (output.to_file() && output.file().size_at_open() > 0) ctx.m_header_omitted = true;
  const bool header_owed = ctx.m_header_pending && !ctx.m_header_omitted;
  std::string refusal;
  bool walked;
  if (indx_only) {
    walked = write_indx_file_report(output.stream(), ctx, indx_blocks, refusal);
  } else {
    walked = run_walk(output.stream(), ctx);
    if (!walked) refusal = walk_failure(ctx);
    // A walk that selected nothing still gives its table's header.
    if (walked && !g_stop_signal && ctx.m_entries_written == 0) write_owed_header(output.stream(), ctx);
  }
  const int status = finish_run(output, ctx, walked, refusal, header_owed, indx_only, pattern_window_lines(words, ctx));
  if (!log || !log->file().error()) return made.end(status);
  const std::string why = std::strerror(log->file().error());
  g_log_owner = nullptr;
  return made.end(fail("writing the debug log to " + ctx.m_debug_log_path + " failed: " + why));
}
