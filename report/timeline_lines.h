// timeline_lines: the timeline CSV lines of MFT entries, made straight from
// their names and times. The cells every row of a run shares are made once,
// a name's cells once for all of its rows, the date and time of a FILETIME
// once while it repeats, and an entry's lines are gathered and handed to the
// stream in one write. The lines are those write_l2t_row (result_writer.h)
// writes for the same fields.
#pragma once

#include <ostream>
#include <string>

#include "time/filetime_texts.h"
#include "util/cmd_params.h"
#include "util/jx_types.h"

// The times a row's labels name: "$SI:", "$FN:" or "$FN8.3:" in front of
// "Last Modified", "Last Access", "Metadata Changed" and "Created".
enum timeline_kind { TIMELINE_SI, TIMELINE_FN, TIMELINE_DOS, TIMELINE_KINDS };

class timeline_lines {
 public:
  // Takes the run's output settings (the separator, whitespace, date and
  // time patterns, user, host and program name); the shared cells are made
  // again only when these changed.
  void configure(const cmd_params& params);
  // Starts an entry: nothing gathered.
  void begin() { m_lines.clear(); }
  // The titles line when header_pending, which is then cleared; an omitted
  // header is cleared without its line.
  void put_header(bool& header_pending, bool omitted = false);
  // The cells of the name the next rows are of (texts, not yet cells).
  void set_name(const std::string& short_name, const std::string& desc, const std::string& filename,
                const std::string& inode, const std::string& notes, const std::string& extra);
  // One line per distinct valid time of modified, accessed, changed and
  // created (FILETIMEs; 0 is none), ascending, each with the MACB letters
  // and labels of the times at its instant; a line outside the window
  // [start, end] (start 0: no window) is left out.
  void put_rows(const ulong64 (&times)[4], timeline_kind kind, ulong64 window_start, ulong64 window_end);
  // Hands the gathered lines to out.
  void write(std::ostream& out);

 private:
  struct time_text {
    ulong64 ft = 0;
    bool used = false;
    bool valid = false;
    std::string text;  // date and time cells with their separators
  };
  // The date and time cells of ft; false for a time that is not valid.
  bool put_time(ulong64 ft);
  const std::string& label_cell(timeline_kind kind, unsigned mask);
  void put_cell(std::string& line, const std::string& text);

  // The settings the shared cells were made for.
  std::string m_separator;
  char m_sep_char = 0;
  bool m_blank = false;
  bool m_pair = false;
  bool m_newline = true;
  date_time_format m_format;
  std::string m_user, m_host, m_program;
  bool m_configured = false;

  bool m_special[256] = {};    // characters that make a text need csv_cell_text
  std::string m_zone_cell;     // time zone cell and separator
  std::string m_source_cells;  // separator, source and source type cells, separator
  std::string m_host_cells;    // separator, user and host cells, separator
  std::string m_format_cell;
  std::string m_label_cells[TIMELINE_KINDS][16];
  bool m_label_made[TIMELINE_KINDS][16] = {};
  time_text m_times[8];
  size_t m_next_time = 0;
  filetime_texts m_texts;
  std::string m_date, m_time;

  std::string m_name_cells;  // separator, the name's cells, the line end
  std::string m_scratch;
  std::string m_lines;
};
