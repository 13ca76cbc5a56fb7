// The timeline writers: result_writer holds the output settings of a run
// and the fields of the entry being written; write_l2t_row writes the
// entry's times as timeline CSV lines (one per distinct instant) and
// write_bodyfile_row one bodyfile line. The default CSV (csv_default.h)
// reads the same context.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "time/jx_time.h"
#include "time/macb_rows.h"
#include "util/byte_array.h"
#include "util/cmd_params.h"
#include "util/date_time_text.h"
#include "util/jx_types.h"

// One stored timeline row of a writer that collects its rows itself,
// keyed by its FILETIME in result_writer::m_stored_rows.
struct l2t_stored_row {
  bool m_valid = false;
  ulong64 m_value = 0;  // FILETIME of the row
  jx::time m_time;
  std::string m_macb;                 // four flag characters
  std::vector<std::string> m_labels;  // per-role labels (four when complete)
  std::string m_desc;
  std::string m_source;
  std::string m_name;
  std::string m_user;
  std::string m_extra;
};

class result_writer {
 public:
  macb_times m_times;
  std::string m_timezone;
  std::string m_source;
  std::string m_source_type;
  std::string m_type;
  std::string m_user;
  std::string m_host;
  std::string m_short;
  std::string m_desc;  // "data type" of the default CSV
  int32 m_version = 2;
  std::string m_filename;
  std::string m_inode;  // "mft entry" of the default CSV
  std::string m_notes;  // "type" of the default CSV
  std::string m_format;
  std::string m_extra;  // "other info" of the default CSV
  std::string m_date_pattern;
  std::string m_time_pattern;
  date_time_format m_date_time_format;
  std::string m_separator;
  char m_sep_char = ',';
  char m_sep_replacement = ' ';
  bool m_lower_macb = false;
  bool m_whitespace_allowed = false;
  bool m_no_whitespace = false;
  bool m_hex_numbers = false;
  bool m_no_size_and_data_type = false;
  bool m_cluster_column = false;
  bool m_header_info_column = false;
  bool m_extracted_path_column = false;
  bool m_pair_datetime = false;
  bool m_md5_column = false;
  bool m_sha1_column = false;
  bool m_sha256_column = false;
  std::string m_md5;
  std::string m_sha1;
  std::string m_sha256;
  bool m_extended = false;
  uint32 m_ref_count = 0;
  std::string m_extension;
  // The default CSV's "ext" cell of each line is that of the line's own
  // name (name_extension_text) rather than m_extension.
  bool m_extension_of_each_name = false;
  ulong64 m_data_size = 0;
  uint32 m_seq_number = 0;
  ulong64 m_parent_entry = 0;
  uint32 m_parent_seq = 0;
  std::string m_clusters;
  byte_array m_header_bytes;
  bool m_header_bytes_as_strings = false;
  std::string m_extracted_path;
  ulong64 m_window_start = 0;  // FILETIME; 0: no window
  ulong64 m_window_end = 0;
  row_sink* m_row_sink = nullptr;
  cmd_params* m_options = nullptr;  // not owned
  // Rows of write_l2t_stored_rows, ascending by FILETIME.
  std::map<ulong64, l2t_stored_row> m_stored_rows;

  result_writer();
  result_writer(const result_writer&) = default;
  result_writer& operator=(const result_writer&) = default;

  void reset_defaults();
  // Takes the run's output settings; nothing when params is null.
  void configure(cmd_params* params);
  // "0x" and at least 8 hex digits with hex numbers on, else decimal.
  void set_inode_text(ulong64 entry);
  // Parent words 0xFFFFFFFF / 0xFFFF (no parent) record the root, entry 5
  // sequence 0. A null extension or clusters text leaves the field as it is.
  void set_entry_details(uint32 ref_count, uint32 parent_low, uint32 parent_high, uint32 parent_seq, uint32 seq,
                         uint32 size_low, uint32 size_high, const std::string* extension, const std::string* clusters);

 private:
  struct bare {};
  explicit result_writer(bare) {}
};

// One bodyfile line.
struct bodyfile_row {
  std::string m_md5;
  std::string m_name;
  ulong64 m_entry = 0;
  std::string m_mode;
  ulong64 m_uid = 0;
  ulong64 m_gid = 0;
  ulong64 m_size = 0;
  // Signed Unix seconds in the unsigned slots (type tt_unix).
  macb_times m_times;
  std::string m_timezone;
  cmd_params* m_options = nullptr;

  bodyfile_row() { reset(); }
  void reset();
};

// The timeline CSV titles joined by separator, without a newline.
std::string l2t_header_text(const std::string& separator, bool extended, bool paired);
void write_l2t_header(std::ostream& out, const std::string& separator, bool extended, bool paired);
// The lines of the writer's entry; header_pending is cleared when the
// header is written (and so is the options' header flag). Returns 1.
int write_l2t_row(bool& header_pending, std::ostream& out, result_writer& writer);
// The same over writer.m_stored_rows.
int write_l2t_stored_rows(bool& header_pending, std::ostream& out, result_writer& writer);

void write_bodyfile_header(std::ostream& out);
int write_bodyfile_row(bool& header_pending, std::ostream& out, bodyfile_row& row);
// A name as the bodyfile name field holds it, in place: "|" (the field
// separator) becomes ";" and line breaks are marked.
void clean_bodyfile_name(std::string& name);
// One bodyfile line of md5 (empty: "0"), a name already cleaned followed by
// suffix (which holds no "|" and no line break), and the numbers of row (its
// own md5 and name are not read), written at once.
void write_bodyfile_line(bool& header_pending, std::ostream& out, const std::string& md5, const std::string& name,
                         const char* suffix, const bodyfile_row& row);
