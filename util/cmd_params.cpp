/*
 * Carries the settings and state of a run, and routes its debug lines, progress notifications and
 * collected messages. reset() sets the defaults and reset_run_state() clears what a run
 * accumulates; copying starts from both, then takes over fields and attaches streams of its own.
 * The debug log and the message buffer are owned raw pointers, so a copy must not take the
 * source's pointers. Debug text mostly funnels into write_log_line(), which relies on its callers
 * having checked that logging is on. The free functions at the end also accept a null record.
 */
#include "util/cmd_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <new>

#include "fileio/output_file.h"
#include "fileio/text_conversions.h"
#include "util/null_streams.h"
#include "util/number_text.h"
#include "util/small_ops.h"
#include "util/text_case.h"
#include "util/text_replace.h"
#include "util/text_split.h"

// reset() deletes the debug log, so that pointer must already be null from its declaration. The
// start time and the message buffer are outside reset(), which is why they are set here.
cmd_params::cmd_params(ulong64 start_time, bool with_messages) {
  reset();
  m_start_time = start_time;
  if (with_messages) m_messages = new std::ostringstream;
  reset_run_state();
}

// Sets no member itself: assign() begins by deleting both streams, so both pointers must be null
// before the body runs.
cmd_params::cmd_params(const cmd_params& other) { copy_from(other); }

cmd_params& cmd_params::operator=(const cmd_params& other) {
  if (this != &other) copy_from(other);
  return *this;
}

cmd_params::~cmd_params() { release_streams(); }

// Deletes both owned streams. The pointers are nulled because assign() goes on to reset(), which
// deletes the debug log again.
void cmd_params::release_streams() {
  delete m_debug_log;
  m_debug_log = nullptr;
  m_debug = false;
  delete m_messages;
  m_messages = nullptr;
}

// Restores the defaults but leaves the start time, the message buffer, the scan position and the
// export count alone; the last two belong to reset_run_state(). The row sink and callback pointers
// are dropped without a delete, as this record does not own them.
void cmd_params::reset() {
  m_command_line.clear();
  m_program_name.clear();
  m_entry_text.clear();
  m_out_file.clear();
  m_out_dir.clear();
  m_username.clear();
  m_hostname.clear();
  m_source_type.clear();
  m_entry_text2.clear();
  m_extra_text.clear();
  m_alias_paths.clear();
  m_aliases.clear();
  m_text_list_1.clear();
  m_text_list_2.clear();

  m_date_format = "yyyy-mm-dd";
  m_time_format = "hh:mm:ss.xxx";
  m_date_time_format.reset();

  // These agree with what set_csv_separator() picks for a separator that contains '|'.
  m_sep_char = '|';
  m_sep_replacement = ';';
  m_extra_word_1 = 0;
  m_extra_word_2 = 0;
  m_separator = " | ";
  m_no_whitespace = false;
  m_pad_fields = true;
  m_hex_numbers = true;
  m_username_set = false;
  m_hostname_set = false;
  m_split_pathfile = false;
  m_quoted_csv_fields = false;
  m_extra_flag_1 = false;
  m_extra_flag_2 = true;
  m_extra_count = 16;

  m_vmdk_files.clear();
  m_volume_offset = 0;
  m_compress = m_gzip = m_zlib = m_zlibex = false;
  m_zlibex_text.clear();
  m_threads = 0;

  m_row_sink_on = false;
  m_row_sink_name.clear();
  m_row_sink = nullptr;
  m_out_dir_set = false;
  m_out_file_set = false;
  m_append_output = false;
  m_cpuinst = 0xFFFFFFFF;
  m_cpu = 0;
  m_separate_files = false;
  m_fragment_files = 0;

  m_entry_callback_on = false;
  m_entry_callback = nullptr;
  m_entry_callback_data = nullptr;
  m_callback_text.clear();
  m_notify_on = false;
  m_extra_word_3 = 0;
  m_extra_word_4 = 0;
  m_notify_callback = nullptr;
  m_file_callback = nullptr;
  m_file_callback_data = nullptr;
  m_notify_data = nullptr;

  m_file_info.reset();

  m_xml = m_csv = m_csvl2t = m_csvgen = m_bodyfile = m_multiline = false;
  m_extra_flag_4 = m_extra_flag_5 = m_extra_flag_6 = m_extra_flag_7 = false;
  m_verbose = true;
  m_progress = true;
  m_row_newline = true;
  m_pair_datetime = false;
  m_header_pending = true;
  m_header_omitted = false;

  m_columns.clear();

  // A reset therefore also ends logging; open_debug_log() has to be called again afterwards.
  close_debug_log();
  m_debug = false;
  m_debug_level = 0;
  m_debug_log_path.clear();
  m_run_text_4.clear();
  m_run_text_5.clear();

  m_profile = false;
  m_extra_value = 0;
  m_signal.clear();
  m_filters.clear();
  m_skip_filters.clear();
  m_pipe = false;
  m_enum_dir.clear();
  m_num_subdirs = 0;
  m_enum_dir_set = false;
  m_os_version.clear();
  m_os_version_major = m_os_version_minor = m_os_version_patch = m_os_version_extra = 0;

  m_start_window = time_bound();
  m_stop_window = time_bound();
}

void cmd_params::reset_run_state() {
  m_run_value = 0;
  m_run_text_1.clear();
  m_run_text_2.clear();
  m_run_text_3.clear();
  m_scan_position = 0;
  m_bytes_exported = 0;
  clear_message_buffer();
  m_run_text_4.clear();
  m_run_text_5.clear();
  reset_file_info();
}

void cmd_params::clear_message_buffer() {
  if (!m_messages) return;
  // clear() resets the stream's error flags and str() empties its text; neither does the other's
  // work.
  m_messages->clear();
  m_messages->str(std::string());
}

void cmd_params::reset_file_info() { m_file_info.reset(); }

// Copies field by field on top of the defaults. A new member needs a line here, or the copy holds
// the default, as happens with m_row_sink, m_scan_position and m_file_info. The streams and the
// debug level are left to copy_from().
void cmd_params::assign(const cmd_params& s) {
  // Without this test, release_streams() and reset() would wipe the source before it is read.
  if (this == &s) return;
  release_streams();
  reset();
  reset_run_state();

  m_start_time = s.m_start_time;
  m_command_line = s.m_command_line;
  m_program_name = s.m_program_name;
  m_entry_text = s.m_entry_text;
  m_out_file = s.m_out_file;
  m_out_dir = s.m_out_dir;
  m_username = s.m_username;
  m_hostname = s.m_hostname;
  m_source_type = s.m_source_type;
  m_entry_text2 = s.m_entry_text2;
  m_extra_text = s.m_extra_text;
  m_alias_paths = s.m_alias_paths;
  m_aliases = s.m_aliases;
  m_text_list_1 = s.m_text_list_1;
  m_text_list_2 = s.m_text_list_2;
  m_date_format = s.m_date_format;
  m_time_format = s.m_time_format;
  m_date_time_format = s.m_date_time_format;
  m_sep_char = s.m_sep_char;
  m_sep_replacement = s.m_sep_replacement;
  m_extra_word_1 = s.m_extra_word_1;
  m_extra_word_2 = s.m_extra_word_2;
  m_separator = s.m_separator;
  m_no_whitespace = s.m_no_whitespace;
  m_pad_fields = s.m_pad_fields;
  m_hex_numbers = s.m_hex_numbers;
  m_username_set = s.m_username_set;
  m_hostname_set = s.m_hostname_set;
  m_split_pathfile = s.m_split_pathfile;
  m_extra_flag_1 = s.m_extra_flag_1;
  m_extra_flag_2 = s.m_extra_flag_2;
  m_extra_count = s.m_extra_count;
  m_vmdk_files = s.m_vmdk_files;
  m_volume_offset = s.m_volume_offset;
  m_compress = s.m_compress;
  m_gzip = s.m_gzip;
  m_zlib = s.m_zlib;
  m_zlibex = s.m_zlibex;
  m_zlibex_text = s.m_zlibex_text;
  m_row_sink_on = s.m_row_sink_on;
  m_row_sink_name = s.m_row_sink_name;
  m_out_dir_set = s.m_out_dir_set;
  m_out_file_set = s.m_out_file_set;
  m_append_output = s.m_append_output;
  m_cpuinst = s.m_cpuinst;
  m_cpu = s.m_cpu;
  m_separate_files = s.m_separate_files;
  m_fragment_files = s.m_fragment_files;
  // The copy calls the same functions with the same user data as the source, so that data must
  // outlive both records.
  m_entry_callback_on = s.m_entry_callback_on;
  m_entry_callback = s.m_entry_callback;
  m_entry_callback_data = s.m_entry_callback_data;
  m_callback_text = s.m_callback_text;
  m_notify_on = s.m_notify_on;
  m_notify_callback = s.m_notify_callback;
  m_file_callback = s.m_file_callback;
  m_file_callback_data = s.m_file_callback_data;
  m_notify_data = s.m_notify_data;
  m_xml = s.m_xml;
  m_csv = s.m_csv;
  m_csvl2t = s.m_csvl2t;
  m_csvgen = s.m_csvgen;
  m_bodyfile = s.m_bodyfile;
  m_multiline = s.m_multiline;
  m_extra_flag_4 = s.m_extra_flag_4;
  m_extra_flag_5 = s.m_extra_flag_5;
  m_extra_flag_6 = s.m_extra_flag_6;
  m_extra_flag_7 = s.m_extra_flag_7;
  m_verbose = s.m_verbose;
  m_progress = s.m_progress;
  m_row_newline = s.m_row_newline;
  m_pair_datetime = s.m_pair_datetime;
  m_header_pending = s.m_header_pending;
  m_header_omitted = s.m_header_omitted;
  m_run_value = s.m_run_value;
  m_run_text_1 = s.m_run_text_1;
  m_columns = s.m_columns;
  // Copied even though no log is open yet: if copy_from() cannot attach one, the path stays set
  // while m_debug is false.
  m_debug_log_path = s.m_debug_log_path;
  m_run_text_4 = s.m_run_text_4;
  m_run_text_5 = s.m_run_text_5;
  m_signal = s.m_signal;
  m_filters = s.m_filters;
  m_skip_filters = s.m_skip_filters;
  m_pipe = s.m_pipe;
  m_enum_dir = s.m_enum_dir;
  m_num_subdirs = s.m_num_subdirs;
  m_enum_dir_set = s.m_enum_dir_set;
  m_os_version = s.m_os_version;
  m_os_version_major = s.m_os_version_major;
  m_os_version_minor = s.m_os_version_minor;
  m_os_version_patch = s.m_os_version_patch;
  m_profile = s.m_profile;
  m_extra_value = s.m_extra_value;
  m_os_version_extra = s.m_os_version_extra;
  m_start_window = s.m_start_window;
  m_stop_window = s.m_stop_window;
}

void cmd_params::copy_from(const cmd_params& s) {
  if (this == &s) return;
  assign(s);
  // A null log or another kind of stream gives null here, and the copy then goes without a log.
  output_file_stream* const shared = dynamic_cast<output_file_stream*>(s.m_debug_log);
  if (shared && s.m_debug && !s.m_debug_log_path.empty() && shared->file().is_open()) {
    // Both records write to one file through one open description of it:
    // each line goes after what the other wrote, and nothing is opened
    // again by its name.
    output_file_stream* log = new (std::nothrow) output_file_stream;
    std::string why;
    if (log && log->file().take_descriptor(shared->file().descriptor(), s.m_debug_log_path, why)) {
      // assign() has already copied the command line, so the copy's first act on the shared file
      // is to log it once more.
      take_debug_log(log, s.m_debug_log_path);
      m_debug_level = s.m_debug_level;
    } else {
      // Failing to share the log does not fail the copy: the reason in why is dropped and the
      // debug level stays 0.
      delete log;
    }
  }
  // The copy gets an empty buffer, not the source's text. assign() has left m_messages null, so
  // nothing is leaked.
  if (s.m_messages) m_messages = new std::ostringstream;
}

// m_quoted_csv_fields has to be set before this call, since it decides the outcome first. '|' is
// looked for before ',', so "|," counts as a pipe. With semicolon_for_comma false, "," gives the
// pair ',' and ' '.
void cmd_params::set_csv_separator(std::string& separator, bool semicolon_for_comma) {
  m_separator = separator;
  if (m_quoted_csv_fields) {
    m_sep_char = 0;
    m_sep_replacement = 0;
    return;
  }
  // Lowercases the caller's string too; m_separator was taken before this and keeps the original
  // case, except that "TAB" becomes a real tab below.
  to_lower(separator);
  if (separator.find('|') != std::string::npos) {
    m_sep_char = '|';
    m_sep_replacement = ';';
  } else if (separator.find(',') != std::string::npos) {
    m_sep_char = ',';
    m_sep_replacement = semicolon_for_comma ? ';' : ' ';
  } else if (separator == "tab" || separator == "\\t") {
    m_sep_char = 0;
    m_sep_replacement = 0;
    m_separator = "\t";
  } else {
    m_sep_char = 0;
    m_sep_replacement = 0;
  }
}

// --- debug log ---

bool cmd_params::open_debug_log(const std::string& path, bool append, const output_guard& guard, std::string& why) {
  const std::string target = path;  // path may be m_debug_log_path itself
  // The earlier log goes before the new one is opened, so a failure leaves the record with no log,
  // an empty path and m_debug false.
  close_debug_log();
  m_debug_log_path.clear();
  output_file_stream* log = new (std::nothrow) output_file_stream;
  if (!log) {
    why = std::strerror(ENOMEM);
    return false;
  }
  if (!log->file().open_output(target, append, guard, target, why)) {
    delete log;
    return false;
  }
  take_debug_log(log, target);
  return true;
}

// Takes ownership of log. The pointer and flag are set before debug_text(), which writes nothing
// unless debug_on() holds, so the command line becomes the first line logged.
void cmd_params::take_debug_log(output_file_stream* log, const std::string& path) {
  close_debug_log();
  m_debug_log = log;
  m_debug_log_path = path;
  m_debug = true;
  debug_text(m_command_line);
}

// Keeps m_debug_log_path; reset() and open_debug_log() clear it themselves. The result is true
// even when no log was open.
bool cmd_params::close_debug_log() {
  delete m_debug_log;
  m_debug_log = nullptr;
  m_debug = false;
  return true;
}

// Needs a non-null m_debug_log and does not test for it; callers check debug_on() first.
void cmd_params::write_log_line(const std::string& text) {
  // One write a line: the log may be a file written without a buffer. A
  // byte that is not UTF-8 (of a path given) is shown as \xNN.
  std::string line;
  // The 3 covers "->" and the newline. Escaped bytes can make the line longer, in which case the
  // string simply grows.
  line.reserve(text.size() + 3);
  line += "->";
  line += shown_bytes(text);
  line += '\n';
  m_debug_log->write(line.data(), std::streamsize(line.size()));
  m_debug_log->flush();
}

void cmd_params::debug_text(const std::string& text) {
  if (debug_on()) write_log_line(text);
}

// With m_debug_level at 2, levels 1 and 2 are written and 3 is dropped.
void cmd_params::debug_text_level(int32 level, const std::string& text) {
  if (debug_on() && level <= m_debug_level) write_log_line(text);
}

void cmd_params::debug_stream_text(const std::ostringstream& stream) {
  if (debug_on()) write_log_line(stream.str());
}

void cmd_params::debug_stream_text_level(int32 level, const std::ostringstream& stream) {
  if (debug_on() && level <= m_debug_level) write_log_line(stream.str());
}

// Builds the whole dump in memory and hands it over as one log entry, so "->" appears once, at its
// head. The hex flag applies to the length as well: 20 bytes start with "[0x14]".
void cmd_params::debug_hex_dump(const byte* p, int32 length, ulong64 offset) {
  if (!debug_on() || !p || length <= 0) return;
  std::ostringstream s;
  s << std::hex << std::setfill('0') << std::right;
  s << "[0x" << length << "]\n";
  auto header = [&](ulong64 at) { s << "0x" << std::setw(8) << at << " : "; };
  header(offset);
  std::string chars;
  for (int32 i = 0; i < length; ++i) {
    // setw lasts for one output, so it is repeated per byte; the cast makes the stream print a
    // number rather than a character.
    s << std::setw(2) << static_cast<unsigned>(p[i]) << ' ';
    chars += (p[i] >= 0x20 && p[i] <= 0x7E) ? static_cast<char>(p[i]) : '.';
    if (i % 16 == 15) {
      s << "  " << chars << '\n';
      chars.clear();
      header(offset + static_cast<ulong64>(i) + 1);
    }
  }
  // A missing byte takes three columns. A dump of 20 bytes leaves 4 in the last row, so 12 * 3 =
  // 36 spaces line its text up with the row above.
  if (length % 16) s << std::string(3 * static_cast<size_t>(16 - length % 16), ' ') << "  " << chars << '\n';
  write_log_line(s.str());
}

void cmd_params::debug_hex_dump_level(int32 level, const byte* p, int32 length, ulong64 offset) {
  if (level <= m_debug_level) debug_hex_dump(p, length, offset);
}

namespace {

// The text of a printf format, cut at strlen(format) + 254 characters.
std::string formatted_text(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Uses up args: the caller may do nothing more with it than va_end. Longer output is cut without
// notice, and if the larger buffer cannot be allocated the cut comes at 254 characters.
std::string formatted_text(const char* format, va_list args) {
  size_t size = std::strlen(format) + 256;
  std::vector<char> buf;
  try {
    buf.resize(size);
  } catch (...) {
    buf.resize(256);
    size = 256;
  }
  int n = std::vsnprintf(buf.data(), size - 1, format, args);
  if (n < 0) buf[size - 1] = 0;
  return buf.data();
}

}  // namespace

// Adds no "->", newline or flush, so several calls can build one line. It tests the pointer itself
// instead of debug_on().
void cmd_params::debug_vprintf_raw(const char* format, va_list args) {
  if (!m_debug_log || !format) return;
  *m_debug_log << formatted_text(format, args);
}

// Prefix "a", suffix "b" and formatted text "x" give "a : x: b"; a null part is left out along
// with its punctuation.
void cmd_params::debug_vprintf(const char* prefix, const char* suffix, const char* format, va_list args) {
  if (!debug_on()) return;
  std::string text;
  if (prefix) text = std::string(prefix) + " : ";
  if (format) text += formatted_text(format, args);
  if (suffix) text += std::string(": ") + suffix;
  write_log_line(text);
}

// Matters after debug_vprintf_raw(), as write_log_line() flushes by itself.
void cmd_params::debug_flush() {
  if (debug_on()) m_debug_log->flush();
}

// Resets the stream's error state so that writing can resume after a failure; text already logged
// stays.
void cmd_params::debug_clear() {
  if (debug_on()) m_debug_log->clear();
}

// Builds "label: first/second [count]", leaving out second and count when they are 0.
void cmd_params::debug_hex_pair(const char* label, ulong64 first, ulong64 second, uint32 count) {
  if (!label) return;
  std::string line = std::string(label) + ": " + format_hex(first, true, 2);
  if (second) line += "/" + format_hex(second, true, 2);
  if (count) line += " [" + std::to_string(count) + "]";
  debug_text_checked(this, line);
}

void cmd_params::debug_list(const std::vector<std::string>& items) {
  std::string line;
  debug_text(join_strings(line, items, "; ", false));
}

void cmd_params::debug_replaced(const std::string& text, const std::string& search, const std::string& replacement) {
  if (!debug_on()) return;
  // An empty search would be found at position 0 of whatever text is given, so it is ruled out
  // first. The replacement touches a copy; the caller's text is unchanged.
  if (!search.empty() && text.find(search) != std::string::npos) {
    std::string copy = text;
    replace_all(copy, search, replacement);
    debug_text(copy);
  } else {
    debug_text(text);
  }
}

void cmd_params::debug_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return;
  std::string line;
  int count = 0;
  join_command_line(line, &count, args, true);
  if (!line.empty()) debug_text(line);
}

// --- notifications ---

int32 cmd_params::notify_kind(const std::string& text, int arg, int32 kind) {
  if (!m_notify_on || !m_notify_callback || text.empty()) return -1;
  return m_notify_callback(m_notify_data, text.c_str(), arg, nullptr, nullptr, &kind);
}

int32 cmd_params::notify_kind1(const std::string& text, int arg) { return notify_kind(text, arg, 1); }

int32 cmd_params::notify_kind2(const std::string& text, int arg) { return notify_kind(text, arg, 2); }

// Sends a null text pointer, so a callback must look at the kind before reading the text.
int32 cmd_params::notify_kind4() {
  if (!m_notify_on || !m_notify_callback) return -1;
  int32 kind = 4;
  return m_notify_callback(m_notify_data, nullptr, 0, nullptr, nullptr, &kind);
}

// Here the kind pointer is null and the value pointer is set, the reverse of notify_kind(). The
// callback gets a pointer to a copy, so it cannot alter the caller's value.
int32 cmd_params::notify_value(const std::string& text, int arg, ulong64 value) {
  if (!m_notify_on || !m_notify_callback || text.empty()) return -1;
  ulong64 copy = value;
  // File details are passed when the index number or the size is non-zero; a record fresh from
  // reset_file_info() is meant to go out as null.
  const file_info* file = (m_file_info.m_index_number || m_file_info.m_size) ? &m_file_info : nullptr;
  return m_notify_callback(m_notify_data, text.c_str(), arg, &copy, file, nullptr);
}

int32 cmd_params::notify_value_w(const std::string& text, const std::wstring& wide, ulong64 value) {
  if (!m_notify_on || !m_notify_callback || text.empty()) return -1;
  ulong64 copy = value;
  std::string utf8 = wide_to_utf8(wide);
  const file_info* file = (m_file_info.m_index_number || m_file_info.m_size) ? &m_file_info : nullptr;
  // The integer argument carries the address of the UTF-8 text. utf8 dies on return, so a callback
  // that wants the text later must copy it.
  return m_notify_callback(m_notify_data, text.c_str(), reinterpret_cast<intptr_t>(utf8.c_str()), &copy, file, nullptr);
}

// --- message streams and aliases ---

std::ostream& cmd_params::messages_or_null() {
  if (m_messages) return *m_messages;
  return null_out();
}

std::ostringstream& cmd_params::messages_or_scratch() {
  if (m_messages) return *m_messages;
  // Emptied before it is handed out, so scratch text from an earlier call is lost.
  scratch_stream().str(std::string());
  return scratch_stream();
}

// Returns a reference to out when an alias applied and to text otherwise, so both must outlive the
// result. They must be different strings, because out is cleared before text is read.
const std::string& cmd_params::apply_aliases(std::string& out, const std::string& text) const {
  out.clear();
  if (m_aliases.empty() && m_alias_paths.empty()) return text;
  std::string lower = text;
  to_lower(lower);
  // The lookup uses the lowercased text, so an alias key containing capitals would not be found;
  // the same goes for the path keys below.
  auto it = m_aliases.find(lower);
  if (it != m_aliases.end()) {
    out = it->second;
    return out;
  }
  if (text.empty()) return text;
  // Later entries win. With key "/mnt/" mapped to "D:/", "x/mnt/Ab" matches at 1 and becomes
  // "D:/Ab": what precedes the key is dropped, and the tail keeps its case because it is cut from
  // text. A key as long as the text is skipped.
  for (auto rit = m_alias_paths.rbegin(); rit != m_alias_paths.rend(); ++rit) {
    const std::string& key = rit->first;
    if (key.size() >= lower.size()) continue;
    size_t at = lower.find(key);
    if (at == std::string::npos) continue;
    out = rit->second + text.substr(at + key.size());
    return out;
  }
  return text;
}

// --- free writers ---

void debug_text_checked(cmd_params* params, const std::string& text) {
  if (params && !text.empty()) params->debug_text(text);
}

void debug_stream_text_checked(cmd_params* params, const std::ostringstream& stream) {
  if (params) params->debug_stream_text(stream);
}

void debug_printf(cmd_params* params, const char* format, ...) {
  // Tested before the arguments are touched, so a disabled log costs no formatting.
  if (!params || !params->debug_on()) return;
  va_list ap;
  va_start(ap, format);
  params->debug_vprintf(nullptr, nullptr, format, ap);
  va_end(ap);
}

void debug_printf_level(cmd_params* params, int32 level, const char* format, ...) {
  if (!params || !params->debug_on() || level > params->m_debug_level) return;
  va_list ap;
  va_start(ap, format);
  params->debug_vprintf(nullptr, nullptr, format, ap);
  va_end(ap);
}

void debug_printf_framed(cmd_params* params, const char* prefix, const char* suffix, const char* format, ...) {
  if (!params || !params->debug_on()) return;
  va_list ap;
  va_start(ap, format);
  params->debug_vprintf(prefix, suffix, format, ap);
  va_end(ap);
}

// Goes through the raw writer, so the format must bring its own newline.
void debug_printf_checked(cmd_params* params, const char* format, ...) {
  if (!params || !params->debug_on()) return;
  va_list ap;
  va_start(ap, format);
  params->debug_vprintf_raw(format, ap);
  va_end(ap);
}
