#include "report/result_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "report/column_table.h"
#include "report/line_text.h"
#include "time/filetime_texts.h"
#include "util/number_text.h"
#include "util/text_lines.h"

namespace {

const char* const k_default_date = "yyyy-mm-dd";
const char* const k_default_time = "hh:mm:ss.xxx";

// A text column as the column table writes a CSV cell (csv_cell_text): no
// raw line break survives, a text holding the separator or a double quote
// is put in quotes with its inner quotes doubled.
void put_text(std::string& line, const std::string& text, char separator) {
  static thread_local std::string scratch;
  line += csv_cell_text(text, separator, 0, scratch);
}

void replace_all(std::string& text, char from, char to) {
  // The text is searched a block at a time; most texts hold no from at all.
  char* at = &text[0];
  char* const end = at + text.size();
  while (at < end) {
    char* hit = static_cast<char*>(std::memchr(at, from, size_t(end - at)));
    if (!hit) break;
    *hit = to;
    at = hit + 1;
  }
}

// "0x" and zero-filled lower-case hex of at least digits, or decimal.
void put_number(std::string& line, ulong64 v, int digits, bool hex) {
  char buf[24];
  char* const end = buf + sizeof buf;
  if (!hex) {
    line.append(buf, size_t(std::to_chars(buf, end, v).ptr - buf));
    return;
  }
  append_hex_field(line, v, digits > 0 ? uint32(digits) : 0, "0x");
}

bool in_window(const result_writer& w, ulong64 filetime) {
  return w.m_window_start == 0 || (w.m_window_start <= filetime && filetime <= w.m_window_end);
}

bool row_newline(const cmd_params* options) { return !options || options->m_row_newline; }

void write_header_once(bool& header_pending, std::ostream& out, const result_writer& w) {
  if (!header_pending) return;
  header_pending = false;
  if (!w.m_options || !w.m_options->m_header_omitted) {
    write_l2t_header(out, w.m_separator, w.m_extended, w.m_pair_datetime);
    out << '\n';
  }
  if (w.m_options) w.m_options->m_header_pending = false;
}

// Date and time columns with their separators.
void put_date_time(std::string& line, const result_writer& w, const jx::time& t) {
  // One formatter a thread: it keeps the day it met last across rows.
  static thread_local filetime_texts texts;
  static thread_local std::string date, time_text;
  texts.format(t.m_filetime, w.m_date_time_format, date, time_text);
  const bool blank = w.m_whitespace_allowed && !w.m_no_whitespace;
  if (w.m_pair_datetime) {
    if (blank) line += ' ';
    line += date;
    line += ' ';
    line += time_text;
    line += w.m_separator;
  } else {
    line += date;
    line += w.m_separator;
    if (blank) line += ' ';
    line += time_text;
    line += w.m_separator;
  }
}

void put_extended(std::string& line, const result_writer& w) {
  const std::string& sep = w.m_separator;
  const bool hex = w.m_hex_numbers;
  line += sep;
  put_number(line, w.m_ref_count, 4, hex);
  line += sep;
  put_text(line, w.m_extension, w.m_sep_char);
  line += sep;
  put_number(line, w.m_data_size, 6, hex);
  line += sep;
  put_number(line, w.m_seq_number, 4, hex);
  line += sep;
  put_number(line, w.m_parent_entry, 8, hex);
  line += sep;
  put_number(line, w.m_parent_seq, 4, hex);
  line += sep;
  put_text(line, w.m_clusters, w.m_sep_char);
  line += sep;
  static const char k_digits[] = "0123456789abcdef";
  for (size_t k = 0; k < w.m_header_bytes.size(); ++k) {
    const byte b = w.m_header_bytes[k];
    if (!hex && b < 0x10) {
      line += ' ';
      line += k_digits[b];
    } else {
      line += k_digits[b >> 4];
      line += k_digits[b & 0xF];
    }
    line += ' ';
  }
}

}  // namespace

result_writer::result_writer() { reset_defaults(); }

void result_writer::reset_defaults() {
  // A fresh object clears every field; then the defaults that are not empty.
  *this = result_writer(bare());
  m_timezone = "UTC";
  m_format = "-csvl2t";
  m_date_pattern = k_default_date;
  m_time_pattern = k_default_time;
  m_date_time_format.reset();
  m_date_time_format.m_min_year = 1900;
  m_date_time_format.m_max_year = 2600;
  m_date_time_format.parse(m_date_pattern, m_time_pattern, false);
  m_separator = ",";
  m_sep_char = ',';
  m_sep_replacement = ' ';
}

void result_writer::configure(cmd_params* params) {
  if (!params) return;
  m_options = params;
  m_hex_numbers = params->m_hex_numbers;
  m_source_type = params->m_source_type;
  m_format.assign(params->m_program_name).append(" (vantrel)");
  m_date_pattern = params->m_date_format;
  m_time_pattern = params->m_time_format;
  m_date_time_format = params->m_date_time_format;
  m_no_whitespace = params->m_no_whitespace;
  m_whitespace_allowed = !params->m_no_whitespace;
  m_user = params->m_username;
  m_host = params->m_hostname;
  m_separator = params->m_separator;
  m_sep_char = params->m_sep_char;
  m_sep_replacement = params->m_sep_replacement;
  m_pair_datetime = params->m_pair_datetime;
  m_row_sink = params->m_row_sink;
}

void result_writer::set_inode_text(ulong64 entry) {
  m_inode.clear();
  put_number(m_inode, entry, 8, m_hex_numbers);
}

void result_writer::set_entry_details(uint32 ref_count, uint32 parent_low, uint32 parent_high, uint32 parent_seq,
                                      uint32 seq, uint32 size_low, uint32 size_high, const std::string* extension,
                                      const std::string* clusters) {
  m_extended = true;
  m_ref_count = ref_count;
  if (extension) m_extension = *extension;
  m_seq_number = seq;
  m_data_size = (ulong64(size_high) << 32) | size_low;
  if (parent_low == 0xFFFFFFFFu && parent_high == 0xFFFF) {
    m_parent_entry = 5;
    m_parent_seq = 0;
  } else {
    m_parent_entry = (ulong64(parent_high) << 32) | parent_low;
    m_parent_seq = parent_seq;
  }
  if (clusters) m_clusters = *clusters;
}

namespace {

// One timeline row from its date and time on: the columns a row may hold
// itself (MACB, source, type, user, name, extra) beside the writer's own.
void put_l2t_line(std::ostream& out, const result_writer& w, const jx::time& time, const std::string& macb,
                  const std::string& source, const std::string& type, const std::string& user, const std::string& name,
                  const std::string& extra) {
  // The line is built in a buffer kept between rows and written at once.
  static thread_local std::string line;
  line.clear();
  const std::string& sep = w.m_separator;
  put_date_time(line, w, time);
  put_text(line, w.m_timezone, w.m_sep_char);
  line += sep;
  const size_t macb_at = line.size();
  line += macb;
  if (w.m_lower_macb)
    std::transform(line.begin() + std::ptrdiff_t(macb_at), line.end(), line.begin() + std::ptrdiff_t(macb_at),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  line += sep;
  put_text(line, source.empty() ? w.m_source : source, w.m_sep_char);
  line += sep;
  put_text(line, w.m_source_type, w.m_sep_char);
  line += sep;
  put_text(line, type, w.m_sep_char);
  line += sep;
  put_text(line, user.empty() ? w.m_user : user, w.m_sep_char);
  line += sep;
  put_text(line, w.m_host, w.m_sep_char);
  line += sep;
  put_text(line, w.m_short, w.m_sep_char);
  line += sep;
  put_text(line, w.m_desc, w.m_sep_char);
  line += sep;
  line += std::to_string(w.m_version);
  line += sep;
  put_text(line, name.empty() ? w.m_filename : name, w.m_sep_char);
  line += sep;
  put_text(line, w.m_inode, w.m_sep_char);
  line += sep;
  put_text(line, w.m_notes, w.m_sep_char);
  line += sep;
  put_text(line, w.m_format, w.m_sep_char);
  line += sep;
  put_text(line, extra.empty() ? w.m_extra : extra, w.m_sep_char);
  if (w.m_extended) put_extended(line, w);
  if (row_newline(w.m_options)) line += '\n';
  out.write(line.data(), std::streamsize(line.size()));
}

}  // namespace

std::string l2t_header_text(const std::string& separator, bool extended, bool paired) {
  static const char* const k_titles[] = {"timezone", "MACB",  "source", "sourcetype", "type",
                                         "user",     "host",  "short",  "desc",       "version",
                                         "filename", "inode", "notes",  "format",     "extra"};
  static const char* const k_extended[] = {"ref count",    "extension",     "size data", "inode seqnum",
                                           "parent inode", "parent seqnum", "clusters",  "header info"};
  std::string line = paired ? "date/time" : "date" + separator + "time";
  for (const char* t : k_titles) line += separator + t;
  if (extended)
    for (const char* t : k_extended) line += separator + t;
  return line;
}

void write_l2t_header(std::ostream& out, const std::string& separator, bool extended, bool paired) {
  out << l2t_header_text(separator, extended, paired);
}

int write_l2t_row(bool& header_pending, std::ostream& out, result_writer& w) {
  out << std::left << std::dec;
  out.fill(' ');
  write_header_once(header_pending, out, w);
  macb_row_map rows;
  build_macb_rows(rows, w.m_times, w.m_times.m_type);
  for (const auto& item : rows) {
    const macb_row& row = item.second;
    if (!row.m_time.m_valid || !in_window(w, row.m_time.m_filetime)) continue;
    put_l2t_line(out, w, row.m_time, row.m_macb, row.m_source, w.m_type.empty() ? row.m_labels : w.m_type, row.m_user,
                 row.m_name, std::string());
  }
  return 1;
}

int write_l2t_stored_rows(bool& header_pending, std::ostream& out, result_writer& w) {
  out << std::left << std::dec;
  out.fill(' ');
  write_header_once(header_pending, out, w);
  for (auto& item : w.m_stored_rows) {
    l2t_stored_row& row = item.second;
    if (!row.m_valid || !row.m_time.m_valid || !in_window(w, row.m_time.m_filetime)) continue;
    std::string type = w.m_type.empty() ? row.m_desc : w.m_type;
    if (w.m_type.empty() && row.m_desc.empty() && row.m_labels.size() == 4) {
      for (const std::string& label : row.m_labels)
        if (!label.empty()) type += label + "; ";
      if (!type.empty()) type.resize(type.size() - 2);
    }
    put_l2t_line(out, w, row.m_time, row.m_macb, row.m_source, type, row.m_user, row.m_name, row.m_extra);
  }
  return 1;
}

void bodyfile_row::reset() {
  m_md5.clear();
  m_name.clear();
  m_entry = 0;
  m_mode.clear();
  m_uid = m_gid = m_size = 0;
  m_times.reset();
  m_times.m_type = jx::tt_unix;
  m_timezone = "UTC";
  m_options = nullptr;
}

void write_bodyfile_header(std::ostream& out) {
  out << "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time";
}

namespace {

// The decimal digits of v at at; returns the end.
char* put_decimal(char* at, ulong64 v) {
  // Many of a line's numbers are one digit (an id of 0, a size of 0).
  if (v < 10) {
    *at = char('0' + v);
    return at + 1;
  }
  char digits[20];
  const char* from = dec_digits_before(digits + sizeof digits, v);
  const size_t count = size_t(digits + sizeof digits - from);
  copy_short(at, from, count);
  return at + count;
}

// A signed value: one before 1970 is a negative count of seconds.
char* put_signed_decimal(char* at, long64 v) {
  if (v >= 0) return put_decimal(at, ulong64(v));
  *at++ = '-';
  return put_decimal(at, 0 - ulong64(v));
}

// The text of a time value. The four times of a row, and the rows of one
// entry, mostly hold the same instant: the text of the last is kept.
char* put_time(char* at, ulong64 v) {
  static thread_local ulong64 last = 0;
  static thread_local char text[24] = {'0'};
  static thread_local size_t length = 1;
  if (v != last) {
    last = v;
    length = size_t(put_signed_decimal(text, long64(v)) - text);
  }
  copy_short(at, text, length);
  return at + length;
}

}  // namespace

namespace {

// length bytes at text to out, as out.write does: a stream that is not
// good, flushes another first or flushes after each write goes through
// write; any other hands the bytes to its buffer at once (a line is many
// short writes, each of which write would guard on its own).
void write_bytes(std::ostream& out, const char* text, size_t length) {
  if (!out.good() || out.tie() || (out.flags() & std::ios_base::unitbuf)) {
    out.write(text, std::streamsize(length));
    return;
  }
  try {
    if (out.rdbuf()->sputn(text, std::streamsize(length)) != std::streamsize(length))
      out.setstate(std::ios_base::badbit);
  } catch (...) {
    out.setstate(std::ios_base::badbit);
  }
}

// Whether text holds a '|', a line feed or a carriage return.
bool holds_bodyfile_breaks(const char* text, size_t length) {
#if defined(__SSE2__)
  // Sixteen bytes at a time against all three at once; the last sixteen
  // bytes of the text close the search, over bytes searched already.
  if (length >= 16) {
    const __m128i bar = _mm_set1_epi8('|'), feed = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
    const auto hit = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bar), _mm_cmpeq_epi8(v, feed)),
                                            _mm_cmpeq_epi8(v, ret))) != 0;
    };
    for (size_t at = 0; at + 16 < length; at += 16)
      if (hit(at)) return true;
    return hit(length - 16);
  }
#endif
  for (size_t at = 0; at < length; ++at)
    if (text[at] == '|' || text[at] == '\n' || text[at] == '\r') return true;
  return false;
}

}  // namespace

void clean_bodyfile_name(std::string& name) {
  // Most names hold none of the three: a search tells.
  if (!holds_bodyfile_breaks(name.data(), name.size())) return;
  replace_all(name, '|', ';');
  mark_all_newlines(name);
}

void write_bodyfile_line(bool& header_pending, std::ostream& out, const std::string& md5, const std::string& name,
                         const char* suffix, const bodyfile_row& row) {
  out << std::left << std::dec;
  out.fill(' ');
  if (header_pending) {
    header_pending = false;
    if (!row.m_options || !row.m_options->m_header_omitted) {
      write_bodyfile_header(out);
      out << '\n';
    }
    if (row.m_options) row.m_options->m_header_pending = false;
  }
  // One line is built in a buffer kept between rows and written at once:
  // room for the texts and the numbers (seven of at most 20 digits and a
  // sign, their separators and the line end) is made first, and the line
  // cut to what it holds.
  static thread_local std::string line;
  const size_t suffix_length = std::strlen(suffix);
  line.resize(md5.size() + name.size() + suffix_length + row.m_mode.size() + 192);
  char* const start = &line[0];
  char* at = start;
  const auto put = [&at](const char* text, size_t length) {
    copy_short(at, text, length);
    at += length;
  };
  if (md5.empty())
    *at++ = '0';
  else
    put(md5.data(), md5.size());
  *at++ = '|';
  put(name.data(), name.size());
  put(suffix, suffix_length);
  *at++ = '|';
  at = put_decimal(at, row.m_entry);
  *at++ = '|';
  put(row.m_mode.data(), row.m_mode.size());
  for (ulong64 v : {row.m_uid, row.m_gid, row.m_size}) {
    *at++ = '|';
    at = put_decimal(at, v);
  }
  const macb_times& t = row.m_times;
  for (ulong64 v : {t.m_accessed, t.m_modified, t.m_changed, t.m_created}) {
    *at++ = '|';
    at = put_time(at, v);
  }
  if (row_newline(row.m_options)) *at++ = '\n';
  write_bytes(out, start, size_t(at - start));
}

int write_bodyfile_row(bool& header_pending, std::ostream& out, bodyfile_row& row) {
  clean_bodyfile_name(row.m_name);
  write_bodyfile_line(header_pending, out, row.m_md5, row.m_name, "", row);
  return 1;
}
