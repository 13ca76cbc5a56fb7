// timeline_lines gives, cell for cell, the lines the general timeline row
// writer (write_l2t_row) gives for the same name, times and settings.
#include "report/timeline_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "report/result_writer.h"

namespace {

// 2021-06-01 08:00:00 UTC and later instants, as FILETIMEs.
const ulong64 k_t0 = 132670080000000000ull;
const ulong64 k_t1 = k_t0 + 10000000ull;
// One day (864000000000 ticks of 100 ns) and 0.1234567 s after k_t0, so the seven-digit time
// format has a different digit in each place and a dropped or rounded one shows.
const ulong64 k_t2 = k_t0 + 864000000000ull + 1234567ull;
// 1970-01-01 00:00:00.5 (refused by the time record) and a time in 1601.
const ulong64 k_epoch = 116444736000000000ull + 5000000ull;
const ulong64 k_1601 = 1000ull;

// Indexed by timeline_kind. The general writer takes whole labels, so general_lines joins the
// prefix on, as in "$SI:Last Modified"; put_rows is given only the kind.
const char* const k_labels[TIMELINE_KINDS] = {"$SI:", "$FN:", "$FN8.3:"};

struct name_cells {
  std::string short_name, desc, filename, inode, notes, extra;
};

// The lines of the general writer, set up as an entry's timeline rows are.
std::string general_lines(cmd_params& params, const name_cells& n, const ulong64 (&t)[4], timeline_kind kind,
                          ulong64 start, ulong64 end, bool& pending) {
  result_writer w;
  w.configure(&params);
  w.m_source = "FILE";
  w.m_source_type = "NTFS$MFT";
  w.m_short = n.short_name;
  w.m_desc = n.desc;
  w.m_filename = n.filename;
  w.m_inode = n.inode;
  w.m_notes = n.notes;
  w.m_extra = n.extra;
  w.m_window_start = start;
  w.m_window_end = end;
  // The slots are modified, accessed, metadata changed and created, in the same order as the
  // labels below. Swapping two in one place only would put a time under the wrong label.
  w.m_times.set(t[0], t[1], t[2], t[3], jx::tt_filetime);
  const std::string k = k_labels[kind];
  w.m_times.set_labels(k + "Last Modified", k + "Last Access", k + "Metadata Changed", k + "Created");
  std::ostringstream out;
  write_l2t_row(pending, out, w);
  return out.str();
}

std::string fast_lines(timeline_lines& lines, cmd_params& params, const name_cells& n, const ulong64 (&t)[4],
                       timeline_kind kind, ulong64 start, ulong64 end, bool& pending) {
  // The same object serves case after case, so nothing of the last case's lines may be left once
  // begin() has run: the text is compared with the output of a single case. The header is put in
  // before the rows because it has to be the first line.
  lines.configure(params);
  lines.begin();
  lines.put_header(pending);
  lines.set_name(n.short_name, n.desc, n.filename, n.inode, n.notes, n.extra);
  lines.put_rows(t, kind, start, end);
  std::ostringstream out;
  lines.write(out);
  return out.str();
}

TEST(TimelineLines, SameLinesAsTheGeneralWriter) {
  // Equal times share a row and a zero time gives none, so the sets range from one row through
  // mixed groups to no row at all. {k_t2, k_t1, k_t0, k_t1}, for example, has three distinct
  // instants, with accessed and created sharing one.
  const struct {
    ulong64 t[4];
  } time_sets[] = {
      {{k_t0, k_t0, k_t0, k_t0}},
      {{k_t2, k_t1, k_t0, k_t1}},
      {{k_t1, k_t0, k_t0, k_t2}},
      {{0, k_t1, 0, k_t1}},
      {{k_t0, 0, k_t2, 0}},
      {{0, 0, 0, 0}},
      {{k_epoch, k_t0, k_epoch, k_1601}},
      {{~0ull, k_1601, k_t1, k_t1}},
      {{k_t2, k_t2, k_t1, k_t0}},
  };
  // No window, a window of the single instant k_t1 (both ends count as inside), and one open to
  // the largest value.
  const struct { ulong64 start, end; } windows[] = {{0, 0}, {k_t1, k_t1}, {k_t1, ~0ull}};
  const name_cells names[] = {
      {"a.txt", "[root]\\dir\\a.txt", "/images/v.img", "0x00000028", "file", "[$DATA : sz: 0x10]"},
      {"a,b \"c\"", "[root]\\x\r\ny", "", "40", "deleted; multinames [2]", "x;y|z"},
  };
  struct setting {
    const char* separator;
    bool quoted, no_ws, paired, newline;
    const char* date;
    const char* time;
    const char* user;
    const char* host;
  };
  // The user and host cells hold the row's own separator or a quote in several settings, as
  // "al;ice" does with ";". The last setting has a separator of three characters and empty date
  // and time patterns.
  const setting settings[] = {
      {",", false, false, false, true, "yyyy-mm-dd", "hh:mm:ss.xxx", "", ""},
      {";", false, true, false, true, "mm/dd/yyyy", "hh:mm:ss", "al;ice", "h\"x"},
      {"|", false, false, true, false, "dd-mm-yyyy", "hh:mm:ss.xxxxxxx", "bob", "host|1"},
      {",", true, true, true, true, "yyyy/mm/dd", "hh:mm:ss.xxxxxxxxx", "a,b", ""},
      {" | ", false, false, false, true, "", "", "u", "h"},
  };
  timeline_lines lines;  // one for every case: settings change between them
  for (const setting& s : settings) {
    cmd_params params(0, false);
    params.m_quoted_csv_fields = s.quoted;
    std::string separator = s.separator;
    params.set_csv_separator(separator, false);
    params.m_no_whitespace = s.no_ws;
    params.m_pair_datetime = s.paired;
    params.m_row_newline = s.newline;
    params.m_date_format = s.date;
    params.m_time_format = s.time;
    // Parsed from the two pattern fields, so they have to be assigned first.
    params.m_date_time_format.parse(params.m_date_format, params.m_time_format, s.paired);
    params.m_username = s.user;
    params.m_hostname = s.host;
    for (const auto& ts : time_sets)
      for (const auto& win : windows)
        for (const name_cells& n : names)
          for (int kind = 0; kind < TIMELINE_KINDS; ++kind) {
            SCOPED_TRACE(std::string(s.separator) + " " + s.date + " " + n.short_name + " kind " +
                         std::to_string(kind) + " times " + std::to_string(ts.t[0]) + "," + std::to_string(ts.t[1]) +
                         "," + std::to_string(ts.t[2]) + "," + std::to_string(ts.t[3]) + " window " +
                         std::to_string(win.start));
            // Each writer gets its own raised flag. With a shared one the first writer would lower
            // it and the second would leave out its header.
            bool general_pending = true, fast_pending = true;
            const std::string want =
                general_lines(params, n, ts.t, timeline_kind(kind), win.start, win.end, general_pending);
            const std::string got =
                fast_lines(lines, params, n, ts.t, timeline_kind(kind), win.start, win.end, fast_pending);
            EXPECT_EQ(got, want);
            EXPECT_FALSE(fast_pending);
          }
  }
}

}  // namespace
