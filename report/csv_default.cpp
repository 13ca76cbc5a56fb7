/*
 * Gathers the times of an MFT entry into rows sorted by time and prints them as CSV lines.
 * add_record_time_rows takes one attribute's four times, finds or makes the row of each nonzero
 * one, marks the role letters there and files the name with its own role bits. write_csv_default
 * then walks the map in ascending order, a line per long name and then per 8.3 name, so a row
 * without names prints nothing. The column order is held in layout_of, declare_columns and the
 * write_line lambda, which have to change together.
 */
#include "report/csv_default.h"

#include <algorithm>
#include <sstream>

#include "fileio/text_conversions.h"
#include "report/column_table.h"
#include "report/row_writer.h"
#include "util/hex_text.h"
#include "util/name_extension.h"
#include "util/text_case.h"

void time_origins::reset() {
  // mark overwrites one character by index and does not grow the text, so all three need their
  // four dots before the first mark.
  m_si = m_fn = m_fn83 = "....";
  m_has_si = m_has_fn = m_has_fn83 = false;
}

void time_origins::mark_m(int origin) {
  if (origin == ORIGIN_SI) mark_si_m();
  if (origin == ORIGIN_FN) mark_fn_m();
  if (origin == ORIGIN_FN83) mark_fn83_m();
}
void time_origins::mark_a(int origin) {
  if (origin == ORIGIN_SI) mark_si_a();
  if (origin == ORIGIN_FN) mark_fn_a();
  if (origin == ORIGIN_FN83) mark_fn83_a();
}
void time_origins::mark_c(int origin) {
  if (origin == ORIGIN_SI) mark_si_c();
  if (origin == ORIGIN_FN) mark_fn_c();
  if (origin == ORIGIN_FN83) mark_fn83_c();
}
void time_origins::mark_b(int origin) {
  if (origin == ORIGIN_SI) mark_si_b();
  if (origin == ORIGIN_FN) mark_fn_b();
  if (origin == ORIGIN_FN83) mark_fn83_b();
}

namespace {

void mark_letter(time_origins& o, char letter, int origin) {
  switch (letter) {
    case 'm':
      o.mark_m(origin);
      break;
    case 'a':
      o.mark_a(origin);
      break;
    case 'c':
      o.mark_c(origin);
      break;
    default:
      o.mark_b(origin);
      break;
  }
}

// Column numbers of one output, decided by the writer's switches (which the
// caller sets from the run's options, so every entry of a run gets the
// same layout as the header). -1: the column is not written.
struct csv_layout {
  int entry = 0, seq = 1, parent = 2, parent_seq = 3, type = 4, ext = 5, ref = 6;
  int size = -1, date = -1, macb = -1, data_type = -1, other = -1, md5 = -1, sha1 = -1, sha256 = -1;
  int name = -1, path = -1, clusters = -1, extracted = -1;
  int count = 0;
};

// Hands out numbers from left to right, skipping what is switched off. With sizes, a paired date
// and MD5 as the only later switch: size 7, date 8, macb 9, data_type 10, other 11, md5 12, name
// 13, path 14, clusters 15, count 16. A split date takes two numbers, so macb becomes 10 and count
// 17.
csv_layout layout_of(const result_writer& w, bool paired) {
  csv_layout l;
  int n = 7;
  const bool keep_size = !w.m_no_size_and_data_type;
  if (keep_size) l.size = n++;
  l.date = n;
  n += paired ? 1 : 2;
  l.macb = n++;
  if (keep_size) l.data_type = n++;
  l.other = n++;
  if (w.m_md5_column) l.md5 = n++;
  if (w.m_sha1_column) l.sha1 = n++;
  if (w.m_sha256_column) l.sha256 = n++;
  l.name = n++;
  l.path = n++;
  l.clusters = n++;
  if (w.m_extracted_path_column || w.m_header_info_column) l.extracted = n++;
  l.count = n;
  return l;
}

size_t pattern_width(const std::string& pattern, size_t fallback) {
  return pattern.empty() ? fallback : pattern.size();
}

void declare_columns(const result_writer& w, cmd_params& params, bool paired) {
  std::vector<jx_variant_lite>& c = params.m_columns;
  c.clear();
  auto add = [&c](const char* title, ulong64 width, uint16_t type) { c.emplace_back(title, width, type, 0); };
  const size_t dw = pattern_width(w.m_date_pattern, 10), tw = pattern_width(w.m_time_pattern, 12);
  const bool keep_size = !w.m_no_size_and_data_type;
  add("mft entry", 10, 0);
  add("mft seqnum", 10, 0);
  add("parent mft", 10, 0);
  add("par seqnum", 10, 0);
  add("type", 7, 0);
  add("ext", 9, 0);
  add("ref", 3, 0);
  if (keep_size) add("size data", 10, 0);
  if (paired) {
    add("date/time-utc", dw + tw + 1, 13);
  } else {
    add("date", dw, 0);
    add("time-utc", tw, 24);
  }
  add("MACB", 33, 0);
  if (keep_size) add("data type", 14, 0);
  add("other info", 14, 0);
  if (w.m_md5_column) add("MD5 hash", 32, 0);
  if (w.m_sha1_column) add("SHA1 hash", 40, 0);
  if (w.m_sha256_column) add("sha256 hash", 64, 0);
  add("name", 15, 0);
  add("path", 60, 0);
  if (w.m_cluster_column && keep_size)
    add("clusters/relevant data", 80, 0);
  else
    add("various data types", 100, 0);
  if (w.m_extracted_path_column)
    add("extracted path/file", 0, 0);
  else if (w.m_header_info_column)
    add("header info", 0, 0);
  if (params.m_no_whitespace)
    for (jx_variant_lite& d : c) d.m_number = 0;
}

// write_time_origins into text.
const std::string& origins_text(std::string& text, const time_origins& o, bool with_fn83, bool with_fn) {
  // Both switches are bool and with_fn83 comes first, so swapped arguments would compile and show
  // the wrong part.
  text.clear();
  const auto part = [&text](const char* head, const std::string& flags) {
    if (!text.empty()) text += "; ";
    text.append(head).append(flags) += ']';
  };
  if (o.m_has_si) part("si:[", o.m_si);
  if (o.m_has_fn && with_fn) part("fn:[", o.m_fn);
  if (o.m_has_fn83 && with_fn83) part("fn8.3[", o.m_fn83);
  return text;
}

// The role bit of letter k (m, a, c, b) under a $FILE_NAME origin; 0 for
// any other origin.
name_roles role_bit(int origin, int k) {
  // For c (k = 2) a long name gives 1 << 2 = 0x04 and an 8.3 name 1 << 6 = 0x40, so one byte holds
  // both sets.
  if (origin == ORIGIN_FN) return name_roles(1u << k);
  if (origin == ORIGIN_FN83) return name_roles(1u << (4 + k));
  return 0;
}

// The MACB text of one line: the row's $STANDARD_INFORMATION part, then
// the "fn:[" (long name) or "fn8.3[" (8.3 name) part of the line's name's
// own roles, when it has any.
const std::string& line_origins(std::string& text, const time_origins& o, name_roles roles, bool dos_name) {
  text.clear();
  if (o.m_has_si) text.append("si:[").append(o.m_si) += ']';
  // Brings either half of the byte down to bits 0 to 3. Roles 0x09 of a long name set bits 0 and 3
  // and give "fn:[m..b]"; 0x40 of an 8.3 name becomes 4 and gives "fn8.3[..c.]".
  const unsigned bits = dos_name ? unsigned(roles) >> 4 : unsigned(roles) & 0xF;
  // A name filed only for $STANDARD_INFORMATION times has no roles, and its line shows the si part
  // alone.
  if (bits == 0) return text;
  if (!text.empty()) text += "; ";
  text += dos_name ? "fn8.3[" : "fn:[";
  static const char k_letters[4] = {'m', 'a', 'c', 'b'};
  for (int k = 0; k < 4; ++k) text += (bits >> k) & 1 ? k_letters[k] : '.';
  text += ']';
  return text;
}

}  // namespace

// The pointer returned leads into m_roles, so a later insert that adds a name can move the roles
// it points to; use it before then.
name_roles* time_row_names::insert(const std::string& name) {
  if (name.empty()) return nullptr;
  const auto used = m_names.begin() + std::ptrdiff_t(m_count);
  const auto at = std::lower_bound(m_names.begin(), used, name);
  const std::ptrdiff_t index = at - m_names.begin();
  if (at != used && *at == name) return &m_roles[size_t(index)];
  // Growing may move the storage, so the iterators taken above are not used after this; the place
  // is kept as index.
  if (m_count == m_names.size()) {
    m_names.emplace_back();
    m_roles.emplace_back();
  }
  // The spare text past the used ones moves to its place and takes the
  // name; the roles move with it.
  const auto first = m_names.begin() + index, spare = m_names.begin() + std::ptrdiff_t(m_count);
  // With a and d in use and a spare s, adding b at index 1 turns a, d, s into a, s, d; s then
  // takes the text b.
  std::rotate(first, spare, spare + 1);
  first->assign(name);
  const auto roles = m_roles.begin() + index;
  // The same shift as for the names, so that m_roles[i] still belongs to m_names[i].
  std::rotate(roles, m_roles.begin() + std::ptrdiff_t(m_count), m_roles.begin() + std::ptrdiff_t(m_count) + 1);
  *roles = 0;
  ++m_count;
  return &*roles;
}

void time_row::reset() {
  m_origins.reset();
  m_names.clear();
  m_names83.clear();
  m_path.clear();
  m_suffix.clear();
}

// A time already held gives back its row untouched, so the marks of several attributes add up. The
// reference is good until a new time is inserted, which shifts or moves the rows.
time_row& time_row_map::row_of(ulong64 t) {
  const auto used = m_rows.begin() + std::ptrdiff_t(m_count);
  const auto at =
      std::lower_bound(m_rows.begin(), used, t, [](const value_type& row, ulong64 value) { return row.first < value; });
  if (at != used && at->first == t) return at->second;
  const std::ptrdiff_t index = at - m_rows.begin();
  if (m_count == m_rows.size()) m_rows.emplace_back();
  const auto first = m_rows.begin() + index, spare = m_rows.begin() + std::ptrdiff_t(m_count);
  std::rotate(first, spare, spare + 1);
  ++m_count;
  first->first = t;
  // A reused row still holds what an earlier entry left, since clear only sets the count to 0;
  // without this its marks and names would show under the new time.
  first->second.reset();
  return first->second;
}

void add_record_time_rows(time_row_map& map, int origin, ulong64 modified, ulong64 accessed, ulong64 changed,
                          ulong64 created, const std::string& name, bool dos_name) {
  const ulong64 times[4] = {modified, accessed, changed, created};
  static const char k_letters[4] = {'m', 'a', 'c', 'b'};
  // The four times are often one: its row is looked up and named once.
  time_row* row = nullptr;
  name_roles* roles = nullptr;
  for (int i = 0; i < 4; ++i) {
    if (times[i] == 0) continue;
    // The null test comes first, so times[i - 1] is not read at i = 0. After a skipped zero the
    // row is looked up again, which does no harm: 5, 0, 5 finds the row of 5 twice.
    if (!row || times[i] != times[i - 1]) {
      row = &map.row_of(times[i]);
      roles = (dos_name ? row->m_names83 : row->m_names).insert(name);
    }
    mark_letter(row->m_origins, k_letters[i], origin);
    // For ORIGIN_SI the bit is 0: the name is filed, so that a line gets written, but has no
    // roles. Long-name times 100, 100, 200, 100 leave roles 0x0B at 100 and 0x04 at 200.
    if (roles) *roles |= role_bit(origin, i);
  }
}

void add_record_time_rows(time_row_map& map, int origin, ulong64 modified, ulong64 accessed, ulong64 changed,
                          ulong64 created, const std::wstring* name, bool dos_name) {
  static thread_local std::string text;
  text.clear();
  if (name) encode_wide_to_utf8(text, *name);
  add_record_time_rows(map, origin, modified, accessed, changed, created, text, dos_name);
}

const std::string& name_extension_text(std::string& ext, const std::string& name) {
  size_t start = 0;
  if (!name_extension_at(name, start)) return ext = "none";
  ext.assign(name, start, std::string::npos);
  return to_lower(ext);
}

void write_time_origins(const time_origins& o, std::ostream& out, bool newline, bool with_fn83, bool with_fn) {
  std::string text;
  out << origins_text(text, o, with_fn83, with_fn);
  if (newline && !text.empty()) out << '\n';
}

int write_csv_default(bool& header_pending, std::ostream& out, time_row_map& map, result_writer& w) {
  cmd_params* params = w.m_options;
  const bool paired = params && params->m_pair_datetime;
  const csv_layout l = layout_of(w, paired);
  if (header_pending) {
    header_pending = false;
    if (params) {
      params->m_header_pending = false;
      declare_columns(w, *params, paired);
      write_column_header(out, *params);
    }
  }
  if (!params) return 1;
  const uint16_t time_type = paired ? 13 : 12;
  const uint32 defaults = params->m_quoted_csv_fields ? uint32(CELL_QUOTED) : 0u;
  // The texts are kept between calls, so that a walk allocates for them
  // only while they grow.
  static thread_local std::string origins, name_text, header_text, ext_text;
  // Kept from the last call, so it has to be emptied, or an entry with neither path nor bytes
  // would repeat the text of the one before.
  header_text.clear();
  if ((w.m_extracted_path_column || w.m_header_info_column)) {
    if (!w.m_extracted_path.empty()) {
      header_text = w.m_extracted_path;
    } else if (!w.m_header_bytes.empty()) {
      std::ostringstream os;
      write_bytes_or_strings(os, w.m_header_bytes.data(), uint32(w.m_header_bytes.size()), w.m_header_bytes_as_strings,
                             5, "; ");
      header_text = os.str();
    }
  }
  // One line of the layout's columns, in their order (the time of a split
  // date takes the column after it).
  const auto write_line = [&](ulong64 t, const std::string& type, const std::string& name, const std::string& path,
                              const std::string& ext) {
    streamed_row line(out, *params, defaults, size_t(l.count));
    row_writer& r = line.cells();
    r.text(w.m_inode);
    r.number(w.m_seq_number, CELL_U16, CELL_DECIMAL);
    r.number(w.m_parent_entry, CELL_U64);
    r.number(w.m_parent_seq, CELL_U16, CELL_DECIMAL);
    r.text(type);
    r.text(ext, CELL_EXTENSION);
    r.number(w.m_ref_count, CELL_U32, CELL_DECIMAL);
    if (l.size >= 0) r.number(w.m_data_size, CELL_U64, 4);
    r.time(t, time_type, 1);
    // Read from the shared buffer, so line_origins has to run for the name before write_line does.
    r.text(origins, 32);
    if (l.data_type >= 0) r.text(w.m_desc);
    r.text(w.m_extra);
    // A row without a digest keeps its hash cells empty.
    if (l.md5 >= 0) r.text(w.m_md5);
    if (l.sha1 >= 0) r.text(w.m_sha1);
    if (l.sha256 >= 0) r.text(w.m_sha256);
    r.text(name);
    r.text(path);
    r.text(w.m_clusters);
    if (l.extracted >= 0) r.text(header_text);
    line.finish();
  };
  for (const auto& item : map) {
    const ulong64 t = item.first;
    const time_row& tr = item.second;
    // A start of 0 turns the window off, whatever the end. Both bounds count as inside: with 100
    // to 200, times 100 and 200 are written, 99 and 201 are not.
    if (w.m_window_start != 0 && (t < w.m_window_start || t > w.m_window_end)) continue;
    // Each line shows the roles of its own name's $FILE_NAME, not those
    // of the other names that share the time.
    const auto ext_of = [&](const std::string& name) -> const std::string& {
      return w.m_extension_of_each_name ? name_extension_text(ext_text, name) : w.m_extension;
    };
    for (size_t i = 0; i < tr.m_names.size(); ++i) {
      const std::string& name = tr.m_names.begin()[i];
      line_origins(origins, tr.m_origins, tr.m_names.roles(i), false);
      if (tr.m_suffix.empty()) {
        write_line(t, w.m_notes, name, tr.m_path, ext_of(name));
      } else {
        name_text.assign(name).append(":").append(tr.m_suffix);
        // The extension comes from the bare name, not from the joined text: a.txt with suffix s
        // prints as a.txt:s and keeps the extension of a.txt.
        write_line(t, w.m_notes, name_text, tr.m_path, ext_of(name));
      }
    }
    for (size_t i = 0; i < tr.m_names83.size(); ++i) {
      line_origins(origins, tr.m_origins, tr.m_names83.roles(i), true);
      // name_text serves as the type cell here; the 8.3 name goes out as it is, without the
      // suffix.
      name_text.assign(w.m_notes).append(" (FN 8.3)");
      write_line(t, name_text, tr.m_names83.begin()[i], tr.m_path, ext_of(tr.m_names83.begin()[i]));
    }
  }
  return 1;
}
