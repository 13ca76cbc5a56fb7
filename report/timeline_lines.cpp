/*
 * Each row is joined in one buffer from pieces already turned into cells, so little work is left
 * per row. configure must run first, since the other methods use its separator and its table of
 * special characters. It does not remake the name cells, so set_name must follow it and come
 * before put_rows. For each instant put_rows calls put_time and label_cell, which fill their
 * caches on demand, and write empties the buffer but leaves the caches for the next entry.
 */
#include "report/timeline_lines.h"

#include "report/column_table.h"
#include "report/result_writer.h"

namespace {

// Indexed by timeline_kind, so the order must follow the enum.
const char* const k_kind_prefixes[TIMELINE_KINDS] = {"$SI:", "$FN:", "$FN8.3:"};
// The index is the role: the position in the times given to put_rows and the bit number in a row's
// mask.
const char* const k_role_labels[4] = {"Last Modified", "Last Access", "Metadata Changed", "Created"};
const char k_role_letters[4] = {'M', 'A', 'C', 'B'};

bool same_format(const date_time_format& a, const date_time_format& b) {
  return a.m_date_separator == b.m_date_separator && a.m_date_flags == b.m_date_flags &&
         a.m_time_flags == b.m_time_flags && a.m_min_year == b.m_min_year && a.m_max_year == b.m_max_year &&
         a.m_extra_word == b.m_extra_word;
}

}  // namespace

void timeline_lines::configure(const cmd_params& params) {
  // Any setting that shapes a cached cell must be compared here, or the early return would keep
  // cells made for the old value.
  if (m_configured && m_separator == params.m_separator && m_sep_char == params.m_sep_char &&
      m_blank == !params.m_no_whitespace && m_pair == params.m_pair_datetime && m_newline == params.m_row_newline &&
      same_format(m_format, params.m_date_time_format) && m_user == params.m_username && m_host == params.m_hostname &&
      m_program == params.m_program_name)
    return;
  m_configured = true;
  m_separator = params.m_separator;
  m_sep_char = params.m_sep_char;
  m_blank = !params.m_no_whitespace;
  m_pair = params.m_pair_datetime;
  m_newline = params.m_row_newline;
  m_format = params.m_date_time_format;
  m_user = params.m_username;
  m_host = params.m_hostname;
  m_program = params.m_program_name;

  // A text holding none of these goes into its cell as it is.
  for (bool& s : m_special) s = false;
  // The cast to byte comes before size_t so that a negative char cannot turn into a huge index.
  m_special[size_t(byte('\n'))] = m_special[size_t(byte('\r'))] = m_special[size_t(byte('"'))] = true;
  if (m_sep_char) m_special[size_t(byte(m_sep_char))] = true;

  m_zone_cell.clear();
  put_cell(m_zone_cell, "UTC");
  m_zone_cell += m_separator;
  // Opens with a separator because the MACB letters before it are added without one.
  m_source_cells = m_separator;
  put_cell(m_source_cells, "FILE");
  m_source_cells += m_separator;
  put_cell(m_source_cells, "NTFS$MFT");
  m_source_cells += m_separator;
  m_host_cells = m_separator;
  put_cell(m_host_cells, m_user);
  m_host_cells += m_separator;
  put_cell(m_host_cells, m_host);
  m_host_cells += m_separator;
  m_format_cell.clear();
  put_cell(m_format_cell, m_program + " (vantrel)");
  // Cached labels and times depend on the separator: "$SI:Last Modified; $SI:Created" goes in as
  // it is under "," but through csv_cell_text under ";".
  for (auto& made : m_label_made)
    for (bool& m : made) m = false;
  for (time_text& t : m_times) t.used = false;
}

void timeline_lines::put_cell(std::string& line, const std::string& text) {
  for (const char c : text)
    if (m_special[size_t(byte(c))]) {
      line += csv_cell_text(text, m_sep_char, 0, m_scratch);
      return;
    }
  line += text;
}

void timeline_lines::put_header(bool& header_pending, bool omitted) {
  if (!header_pending) return;
  header_pending = false;
  if (omitted) return;
  m_lines += l2t_header_text(m_separator, false, m_pair);
  m_lines += '\n';
}

void timeline_lines::set_name(const std::string& short_name, const std::string& desc, const std::string& filename,
                              const std::string& inode, const std::string& notes, const std::string& extra) {
  // No separator opens these cells, as m_host_cells already ends with one.
  std::string& c = m_name_cells;
  c.clear();
  put_cell(c, short_name);
  c += m_separator;
  put_cell(c, desc);
  c += m_separator;
  c += '2';  // the format version
  c += m_separator;
  put_cell(c, filename);
  c += m_separator;
  put_cell(c, inode);
  c += m_separator;
  put_cell(c, notes);
  c += m_separator;
  c += m_format_cell;
  c += m_separator;
  put_cell(c, extra);
  if (m_newline) c += '\n';
}

bool timeline_lines::put_time(ulong64 ft) {
  for (const time_text& t : m_times)
    if (t.used && t.ft == ft) {
      m_lines += t.text;
      return t.valid;
    }
  time_text& t = m_times[m_next_time];
  // Slots are reused in turn, the eighth followed by the first, whether or not the old one was
  // used lately.
  m_next_time = (m_next_time + 1) % (sizeof m_times / sizeof m_times[0]);
  t.used = true;
  t.ft = ft;
  t.valid = m_texts.format(ft, m_format, m_date, m_time);
  std::string& s = t.text;
  s.clear();
  // With "," and m_blank, a pair gives " DATE TIME," as one cell, and separate cells give "DATE,
  // TIME,".
  if (m_pair) {
    if (m_blank) s += ' ';
    s += m_date;
    s += ' ';
    s += m_time;
  } else {
    s += m_date;
    s += m_separator;
    if (m_blank) s += ' ';
    s += m_time;
  }
  s += m_separator;
  m_lines += s;
  return t.valid;
}

// The mask has one bit per role, so 5 with TIMELINE_SI gives "$SI:Last Modified; $SI:Metadata
// Changed".
const std::string& timeline_lines::label_cell(timeline_kind kind, unsigned mask) {
  std::string& cell = m_label_cells[kind][mask];
  if (m_label_made[kind][mask]) return cell;
  std::string labels;
  for (int role = 0; role < 4; ++role) {
    if (!(mask & (1u << role))) continue;
    if (!labels.empty()) labels += "; ";
    labels += k_kind_prefixes[kind];
    labels += k_role_labels[role];
  }
  cell.clear();
  put_cell(cell, labels);
  m_label_made[kind][mask] = true;
  return cell;
}

// Times {20, 10, 20, 0} give two rows: 10 with mask 2 (".A..") and then 20 with mask 5 ("M.C.").
void timeline_lines::put_rows(const ulong64 (&times)[4], timeline_kind kind, ulong64 window_start, ulong64 window_end) {
  // The times at one instant share a row; a time of 0 makes none.
  struct row {
    ulong64 ft;
    unsigned mask;
  };
  row rows[4];
  int count = 0;
  unsigned placed = 0;
  for (int role = 0; role < 4; ++role) {
    if ((placed & (1u << role)) || times[role] == 0) continue;
    unsigned mask = 1u << role;
    for (int other = role + 1; other < 4; ++other)
      if (times[other] == times[role]) mask |= 1u << other;
    // Keeps a later role already merged into this row from starting its own.
    placed |= mask;
    // Ascending by time, rows of equal times in role order.
    int at = count++;
    for (; at > 0 && rows[at - 1].ft > times[role]; --at) rows[at] = rows[at - 1];
    rows[at] = {times[role], mask};
  }
  for (int i = 0; i < count; ++i) {
    const row& r = rows[i];
    if (window_start != 0 && (r.ft < window_start || r.ft > window_end)) continue;
    const size_t line_at = m_lines.size();
    if (!put_time(r.ft)) {
      // put_time appends its text even for an invalid time, so the buffer is cut back to where
      // this line began.
      m_lines.resize(line_at);
      continue;
    }
    m_lines += m_zone_cell;
    for (int role = 0; role < 4; ++role) m_lines += (r.mask & (1u << role)) ? k_role_letters[role] : '.';
    m_lines += m_source_cells;
    m_lines += label_cell(kind, r.mask);
    m_lines += m_host_cells;
    m_lines += m_name_cells;
  }
}

void timeline_lines::write(std::ostream& out) {
  if (!m_lines.empty()) out.write(m_lines.data(), std::streamsize(m_lines.size()));
  m_lines.clear();
}
