// cmd_params: the options record every engine carries (run identity, output
// kinds and formats, date/time patterns, separators, filters, table columns,
// the debug log, a message buffer and the current file).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "util/date_time_text.h"
#include "util/file_info.h"
#include "util/jx_types.h"
#include "util/jx_variant_lite.h"
#include "util/path_filter.h"

#define JX_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

class cmd_params;
class output_file_stream;     // fileio/output_file.h
class output_guard;           // fileio/output_file.h
class row_sink;               // the column writers' cell sink, owned elsewhere
class filter_content_reader;  // util/path_filters.h

// Per-directory entry callback of the directory-listing engine.
typedef int (*entry_callback_fn)(void* data, cmd_params* params, void* args);
// Notification callback: user data, a text, an argument (an int or a
// pointer), a value, a file record and a pointer to the kind.
typedef int32 (*notify_callback_fn)(void* data, const char* text, intptr_t arg, const void* value,
                                    const file_info* file, const int32* kind);
// Per-file callback: user value, caller value, the file's path, a counter
// the caller shares between calls, the current-file record and 0.
typedef int32 (*file_callback_fn)(void* user, void* caller, const std::string* path, ulong64* counter,
                                  const file_info* file, int32 reserved);

// The caller's checks of the image options ("-vmdk", "-offset"), supplied
// by the layer that can open images. The list check reads the image files
// and may fill suggested with the files it would take instead; the offset
// check may change the offset (its proposal) and set reported when it saw a
// volume. Both write their text into messages and return true to accept.
typedef std::function<bool(const std::vector<std::wstring>& files, std::ostream& messages,
                           std::vector<std::wstring>& suggested)>
    image_list_check;
typedef std::function<bool(std::ostream& messages, const std::vector<std::wstring>& files, ulong64& offset,
                           bool& reported, bool ignore_image_size)>
    image_offset_check;

// One end of the run's time window.
struct time_bound {
  bool m_valid = false;
  ulong64 m_filetime = 0;
  uint32 m_unix_seconds = 0;
};

class cmd_params {
 public:
  // Run identity and texts.
  ulong64 m_start_time = 0;  // FILETIME
  std::string m_command_line;
  std::string m_program_name;
  std::string m_entry_text;
  std::string m_out_file;
  std::string m_out_dir;
  std::string m_username;
  std::string m_hostname;
  std::string m_source_type;
  std::string m_entry_text2;
  std::string m_extra_text;
  std::map<std::string, std::string> m_alias_paths;
  std::map<std::string, std::string> m_aliases;
  std::vector<std::string> m_text_list_1;
  std::vector<std::string> m_text_list_2;

  // Date and time output.
  std::string m_date_format;
  std::string m_time_format;
  date_time_format m_date_time_format;

  // Separators and cell layout.
  char m_sep_char = '|';
  char m_sep_replacement = ';';
  uint32 m_extra_word_1 = 0;
  uint32 m_extra_word_2 = 0;
  std::string m_separator;
  bool m_no_whitespace = false;
  bool m_pad_fields = true;
  bool m_hex_numbers = true;
  bool m_username_set = false;
  bool m_hostname_set = false;
  bool m_split_pathfile = false;
  bool m_quoted_csv_fields = false;
  bool m_extra_flag_1 = false;
  bool m_extra_flag_2 = true;
  uint32 m_extra_count = 16;

  // Sources, compression and threads.
  std::vector<std::wstring> m_vmdk_files;
  ulong64 m_volume_offset = 0;
  bool m_compress = false;
  bool m_gzip = false;
  bool m_zlib = false;
  bool m_zlibex = false;
  std::string m_zlibex_text;
  int32 m_threads = 0;

  // Row sink and output files.
  bool m_row_sink_on = false;
  std::string m_row_sink_name;
  row_sink* m_row_sink = nullptr;
  bool m_out_dir_set = false;
  bool m_out_file_set = false;
  // "-append": rows go after what the output file holds; without it an
  // existing output file is never written to.
  bool m_append_output = false;
  uint32 m_cpuinst = 0xFFFFFFFF;
  uint32 m_cpu = 0;
  bool m_separate_files = false;
  uint32 m_fragment_files = 0;

  // Callbacks.
  bool m_entry_callback_on = false;
  entry_callback_fn m_entry_callback = nullptr;
  void* m_entry_callback_data = nullptr;
  std::string m_callback_text;
  bool m_notify_on = false;
  uint32 m_extra_word_3 = 0;
  uint32 m_extra_word_4 = 0;
  notify_callback_fn m_notify_callback = nullptr;
  void* m_notify_data = nullptr;
  file_callback_fn m_file_callback = nullptr;
  void* m_file_callback_data = nullptr;

  // Current file.
  file_info m_file_info;

  // Output kind and switches.
  bool m_xml = false;
  bool m_csv = false;
  bool m_csvl2t = false;
  bool m_csvgen = false;
  bool m_bodyfile = false;
  bool m_multiline = false;
  bool m_extra_flag_4 = false;
  bool m_extra_flag_5 = false;
  bool m_extra_flag_6 = false;
  bool m_extra_flag_7 = false;
  bool m_verbose = true;
  bool m_progress = true;
  bool m_row_newline = true;
  bool m_pair_datetime = false;
  bool m_header_pending = true;
  // The header owed (m_header_pending) is settled without writing it: the
  // output holds one already (rows appended to a file that is not empty).
  bool m_header_omitted = false;

  // Per-run state.
  uint32 m_run_value = 0;
  std::string m_run_text_1;
  std::string m_run_text_2;
  std::string m_run_text_3;
  ulong64 m_scan_position = 0;
  ulong64 m_bytes_exported = 0;

  // Table columns.
  std::vector<jx_variant_lite> m_columns;

  // Debug log and messages.
  bool m_debug = false;
  int32 m_debug_level = 0;
  std::ostringstream* m_messages = nullptr;
  std::ostream* m_debug_log = nullptr;
  std::string m_debug_log_path;
  std::string m_run_text_4;
  std::string m_run_text_5;

  // Filters, enumeration and system version.
  bool m_profile = false;
  ulong64 m_extra_value = 0;
  std::string m_signal;
  std::vector<path_filter> m_filters;
  std::vector<path_filter> m_skip_filters;
  bool m_pipe = false;
  std::string m_enum_dir;
  uint32 m_num_subdirs = 0;
  bool m_enum_dir_set = false;
  std::string m_os_version;
  uint32 m_os_version_major = 0;
  uint32 m_os_version_minor = 0;
  uint32 m_os_version_patch = 0;
  uint32 m_os_version_extra = 0;

  // Time windows.
  time_bound m_start_window;
  time_bound m_stop_window;

  cmd_params(ulong64 start_time, bool with_messages);
  cmd_params(const cmd_params& other);
  cmd_params& operator=(const cmd_params& other);
  virtual ~cmd_params();

  void reset();
  void reset_run_state();
  void clear_message_buffer();
  void reset_file_info();
  void assign(const cmd_params& src);
  void copy_from(const cmd_params& src);

  // The field separator and the replacement of that character inside
  // values; lower-cases the caller's text in place.
  void set_csv_separator(std::string& separator, bool semicolon_for_comma);

  // Debug log: every line begins "->" and is flushed. The log is opened as
  // an output file (fileio/output_file.h), asking guard: an existing
  // regular file only with append (its lines go after what it holds), a new
  // one made, a stream written to as it is, never through a link; false,
  // with why, when it does not open. A copy of the record writes to the
  // same open log.
  bool open_debug_log(const std::string& path, bool append, const output_guard& guard, std::string& why);
  // A log the caller has opened (and checked), taken over: m_debug on, the
  // command line its first line.
  void take_debug_log(output_file_stream* log, const std::string& path);
  bool close_debug_log();
  void debug_text(const std::string& text);
  void debug_text_level(int32 level, const std::string& text);
  void debug_stream_text(const std::ostringstream& stream);
  void debug_stream_text_level(int32 level, const std::ostringstream& stream);
  void debug_hex_dump(const byte* p, int32 length, ulong64 offset);
  void debug_hex_dump_level(int32 level, const byte* p, int32 length, ulong64 offset);
  void debug_vprintf(const char* prefix, const char* suffix, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));
  void debug_vprintf_raw(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  bool debug_on() const { return m_debug && m_debug_log; }

  // The run's stop: set by a background job or the walker's stop signals.
  // Once it turns false a read of index blocks stops before its next
  // block, a walk before its next entry, a stream read before its next
  // piece and a path lookup before its next step (null: never).
  const std::atomic<bool>* m_running = nullptr;
  bool stop_asked() const { return m_running && !m_running->load(); }

  // Further debug-log writers.
  void debug_flush();
  void debug_clear();
  void debug_hex_pair(const char* label, ulong64 first, ulong64 second, uint32 count);
  void debug_list(const std::vector<std::string>& items);
  void debug_replaced(const std::string& text, const std::string& search, const std::string& replacement);
  void debug_command_line(const std::vector<std::string>& args);
  // One line: "->", the formatted text, ": " and the items joined with ";".
  void debug_printf_list(const std::vector<std::string>& list, const char* format, ...) JX_PRINTF_LIKE(3, 4);

  // The image options of a wide argument list (util/engine_options.h),
  // read from a narrow copy: the caller's list is left as it was.
  bool parse_vmdk_options(const std::vector<std::wstring>& list, const image_list_check& list_check,
                          const image_offset_check& offset_check, bool skip_common);

  // Calls of the notification callback; -1 when it is off or absent.
  int32 notify_kind1(const std::string& text, int arg);
  int32 notify_kind2(const std::string& text, int arg);
  int32 notify_kind4();
  int32 notify_value(const std::string& text, int arg, ulong64 value);
  int32 notify_value_w(const std::string& text, const std::wstring& wide, ulong64 value);

  // Path filters (util/path_filters.h). True when the path passes the run
  // window and the list. could_not_open is set when a signature entry
  // needed content that the reader could not give, or no reader was given.
  bool path_matches_filters(bool& could_not_open, const std::wstring& path, const std::vector<path_filter>& filters,
                            file_info* info, bool split_stream, const filter_content_reader* reader = nullptr);
  // Directory and name apart; never reads content.
  bool path_matches_filters_in_dir(bool& could_not_open, const std::wstring& dir, const std::wstring& name,
                                   const std::vector<path_filter>& filters, file_info* info, bool split_stream);

  // The message buffer, or a process-wide fallback.
  std::ostream& messages_or_null();
  std::ostringstream& messages_or_scratch();
  // The text to use after the "-alias" and "-aliaspath" tables.
  const std::string& apply_aliases(std::string& out, const std::string& text) const;

 private:
  void release_streams();
  void write_log_line(const std::string& text);
  int32 notify_kind(const std::string& text, int arg, int32 kind);
};

// Free writers taking the record by pointer.
void debug_text_checked(cmd_params* params, const std::string& text);
void debug_stream_text_checked(cmd_params* params, const std::ostringstream& stream);
void debug_printf(cmd_params* params, const char* format, ...) JX_PRINTF_LIKE(2, 3);
void debug_printf_level(cmd_params* params, int32 level, const char* format, ...) JX_PRINTF_LIKE(3, 4);
void debug_printf_framed(cmd_params* params, const char* prefix, const char* suffix, const char* format, ...)
    JX_PRINTF_LIKE(4, 5);
void debug_printf_checked(cmd_params* params, const char* format, ...) JX_PRINTF_LIKE(2, 3);
