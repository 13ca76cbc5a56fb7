/*
 * Turns the listing set of one directory into text on a stream, in four forms: XML, CSV rows, bare
 * paths and an aligned listing. Each write_dir function walks opts.m_items in key order and asks
 * place_item about every item. That call either supplies the text to show or copies a subdirectory
 * into subdirs, so that the caller can list it as a directory of its own. CSV and the aligned
 * listing share opts.m_header_pending, which the first directory with items clears, so the header
 * appears once over many calls. The two print functions at the end show the times of a single
 * item.
 */
#include "report/dir_listing_output.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

#include "fileio/text_conversions.h"
#include "report/column_table.h"
#include "ntfs/attr_file_name.h"
#include "time/jx_time.h"
#include "util/guid_text.h"
#include "util/le_bytes.h"
#include "util/text_lines.h"
#include "util/number_text.h"

namespace {

// Encodes one code point in one to four bytes, the top bits in the lead byte and six bits in each
// byte after it. U+20AC gives 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, which is E2 82 AC. Surrogates and
// values above 0x10FFFF are not checked here; xml_text replaces them before the call.
void append_utf8(std::string& out, uint32 c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The result ends in a separator, so a name can be appended directly: "\docs" becomes "\docs\",
// while "\" stays as it is and does not become "\\".
std::wstring dir_text_of(const std::wstring& path) { return ends_in_separator(path) ? path : path + L"\\"; }

// Used on object IDs, where sixteen zero bytes, the default of a listing item, mean that there is
// none to show.
bool all_zero(const byte* p, size_t n) {
  return std::all_of(p, p + n, [](byte b) { return b == 0; });
}

std::string guid_text(const byte* id) {
  std::string text;
  guid_to_text(text, id);
  return text;
}

// Date and time texts of a FILETIME; both empty for an invalid time.
void date_time_of(ulong64 filetime, const dolvern_opts& opts, std::string& date, std::string& time_text) {
  // Cleared before the early returns, so a caller never sees texts left from an earlier time.
  date.clear();
  time_text.clear();
  // Zero means "not set"; taken as a FILETIME it would be the start of the year 1601.
  if (filetime == 0) return;
  jx::time t(filetime, jx::tt_filetime);
  if (!t.m_valid) return;
  t.format_with_spec(date, time_text, opts.m_date_time_format);
}

// The index order is shared: XML_TIME_TAGS and the CSV header names follow it, so a change here
// has to be made there too. A default object, all zero, prints as empty dates and times.
struct four_times {
  ulong64 m_times[4] = {};  // created, modified, MFT changed, accessed
};

four_times times_of_name(const filename_info& name) {
  four_times t;
  t.m_times[0] = name.create_time();
  t.m_times[1] = name.modify_time();
  t.m_times[2] = name.mft_change_time();
  t.m_times[3] = name.access_time();
  return t;
}

// The first name of the kind asked for; a later one replaces it while its
// creation time is zero.
const filename_info* pick_name(const listing_item& item, bool dos) {
  // The result points into item.m_names and is valid only as long as that vector is unchanged. It
  // is null when the item has no name of the kind.
  const filename_info* found = nullptr;
  for (const filename_info& n : item.m_names) {
    // With dos set the long names are skipped, without it the others are.
    if (is_long_name(n.m_file_name) == dos) continue;
    // For creation times 0, 5, 7 the second name is taken and the third ignored. When all are zero
    // the last one stays, so a found name can still lack a creation time.
    if (!found || found->create_time() == 0) found = &n;
  }
  return found;
}

// Accepts null, so the result of pick_name can be passed without a test.
bool has_creation_time(const filename_info* name) { return name && name->create_time() != 0; }

// What the writers show of one item: whether it is written, and the text of
// its directory (directory records) or of its path (streams).
struct item_place {
  // False when the item went into subdirs; the writers then skip it.
  bool m_written = true;
  std::wstring m_directory;  // items of directory records
  std::wstring m_stream;     // stream items (common rule for streams)
};

// Decides where an item appears. The listed directory's own record is shown under the directory's
// path. Another directory is handed on through subdirs while deeper levels follow, and gets its
// own line only when opts.m_last_level is set. Plain files need no text from here: the writers
// join the directory text and the name themselves.
item_place place_item(const listing_item& item, listing_set& subdirs, const dolvern_opts& opts,
                      const std::wstring& dir_text, ulong64 dir_entry) {
  item_place p;
  const std::wstring& name = item.m_name;
  // An NTFS file reference holds the record number in its low 48 bits and the sequence number in
  // the high 16. The mask leaves the record number: 0x0005000000000005 compares as 5.
  const bool own = item.m_entry == (dir_entry & 0xFFFFFFFFFFFFull);
  if (item.is_directory_record()) {
    if (own) {
      p.m_directory = dir_text;
    } else if (!opts.m_last_level) {
      // A copy is changed because the elements of the set are const. It keeps its key path, so
      // subdirs stays in listing order, and its m_path becomes the full path of the subdirectory.
      // No line is written here, since the subdirectory shows its own record when it is listed.
      listing_item sub = item;
      sub.m_path = join_path(item.m_path, item.m_name);
      subdirs.insert(sub);
      p.m_written = false;
      return p;
    } else {
      p.m_directory = dir_text + name + L"\\";
    }
  }
  if (item.m_kind == LISTING_INDEX || item.m_kind == LISTING_STREAM) {
    if (own) {
      // A stream of the listed directory belongs to the directory itself, so the separator before
      // the colon has to go. With "\docs\" and the name "docs:extra" the base is "\docs" and the
      // result "\docs:extra"; for the root the base is empty and ":extra" remains. A child's
      // stream simply follows the directory text, as in "\docs\a.txt:extra".
      std::wstring base = dir_text;
      while (ends_in_separator(base)) base.pop_back();
      const size_t colon = name.find_last_of(L':');
      p.m_stream = base + (colon == std::wstring::npos ? name : name.substr(colon));
    } else {
      p.m_stream = dir_text + name;
    }
  }
  return p;
}

void put_number(std::ostream& out, ulong64 value, int digits, bool hex, const char* prefix = "0x") {
  if (!hex) {
    // The base is set explicitly because the stream is the caller's and may have been left in
    // hexadecimal.
    out << std::dec << value;
    return;
  }
  out << hex_field(value, uint32(digits), prefix);
}

std::string number_text(ulong64 value, int digits, bool hex) {
  return hex ? hex_field(value, uint32(digits), "0x") : std::to_string(value);
}

// One CSV row of a listing, built in place and written in one piece. A
// reader splits it at the separator's own character (the lone one between
// its blanks), else at the options' separator character. A text cell is
// written as the column table writes one (csv_cell_text): no raw line
// break, a text holding that character or a double quote in quotes; the
// quotes fill the cell's place between two of the separator's characters
// (the separator's blanks next to the cell left out), so that a reader
// that does not skip blanks reads one cell.
class csv_line {
 public:
  explicit csv_line(const dolvern_opts& opts) : m_separator(opts.m_separator) {
    // m_lead and m_trail are the numbers of blanks before and after the delimiter: 1 and 1 for " ,
    // ". Without a delimiter found in the separator, the options' separator character decides what
    // needs quotes.
    find_delimiter(m_separator, m_delimiter, m_lead, m_trail);
    m_quote_char = m_delimiter ? m_delimiter : opts.m_sep_char;
  }

  void clear() {
    m_text.clear();
    m_skip = 0;
  }
  // Appends text as it is, without quoting. It is meant for kind words, numbers and times; names
  // and paths go through cell.
  void put(const std::string& text) {
    m_text += text;
    m_skip = 0;
  }
  void put(const char* text) {
    m_text += text;
    m_skip = 0;
  }
  // The separator, less the blanks before its character that a quoted
  // cell took in.
  void sep() {
    // After a quoted cell, " , " with a skip of 1 adds only ", ". The size test keeps the start
    // position inside the separator, as append throws for one beyond its end.
    m_text.append(m_separator, m_skip < m_separator.size() ? m_skip : 0, std::string::npos);
    m_skip = 0;
  }
  void cell(const std::string& text) {
    // The address of the result tells whether the text was changed: the same object back means it
    // can be put as it stands.
    const std::string& field = csv_cell_text(text, m_quote_char, 0, m_scratch);
    // Only a field in quotes is changed and starts with one.
    if (&field == &text || field.front() != '"') {
      put(field);
      return;
    }
    const size_t n = m_text.size();
    // Takes back the blanks that the last separator put after its delimiter, but only if the row
    // really ends in delimiter and blanks. With " , " the row "file , " is cut to "file ,", then
    // the quoted cell follows directly.
    if (m_trail && n > m_trail && m_text[n - m_trail - 1] == m_delimiter &&
        m_text.find_first_not_of(' ', n - m_trail) == std::string::npos)
      m_text.resize(n - m_trail);
    m_text += field;
    m_skip = m_lead;
  }
  // The separator that ends the text goes: the row ends with its last cell.
  void drop_trailing_separator() {
    // Only a complete separator is removed; one shortened after a quoted cell would not match. The
    // rows meet this because their last separator follows a time or an empty cell, not a quoted
    // one.
    const size_t n = m_separator.size();
    if (n && m_text.size() >= n && m_text.compare(m_text.size() - n, n, m_separator) == 0)
      m_text.resize(m_text.size() - n);
  }
  const std::string& text() const { return m_text; }

 private:
  // Refers to the options' own string, so the options must outlive the line.
  const std::string& m_separator;
  char m_delimiter = 0, m_quote_char = 0;
  size_t m_lead = 0, m_trail = 0;
  size_t m_skip = 0;  // blanks the next separator leaves out
  std::string m_text, m_scratch;
};

// Marks the line breaks in a name, so that an item in the path list or the aligned listing cannot
// spread over several lines.
std::string line_safe(const std::wstring& wide) {
  std::string text = wide_to_utf8(wide);
  mark_all_newlines(text);
  return text;
}

const char* const XML_TIME_TAGS[4] = {"create", "altered", "mft_changed", "accessed"};

// Writes both elements even for a time that is not set, then with empty content. The prefix
// "file_" and "create" give file_create_date and file_create_time.
void xml_time_pair(std::ostream& out, const std::string& prefix, const char* what, ulong64 filetime,
                   const dolvern_opts& opts) {
  std::string date, time_text;
  date_time_of(filetime, opts, date, time_text);
  out << "<" << prefix << what << "_date>" << date << "</" << prefix << what << "_date>";
  out << "<" << prefix << what << "_time>" << time_text << "</" << prefix << what << "_time>";
}

void xml_four(std::ostream& out, const std::string& prefix, const four_times& t, const dolvern_opts& opts) {
  for (int i = 0; i < 4; ++i) xml_time_pair(out, prefix, XML_TIME_TAGS[i], t.m_times[i], opts);
}

four_times si_times(const listing_item& item) {
  four_times t;
  t.m_times[0] = item.m_created;
  t.m_times[1] = item.m_modified;
  t.m_times[2] = item.m_mft_changed;
  t.m_times[3] = item.m_accessed;
  return t;
}

// Adds four cells when date and time are paired and eight when they are not, each followed by a
// separator. The header and the empty cells for a missing short name have to keep the same counts.
void csv_four(csv_line& line, const four_times& t, const dolvern_opts& opts) {
  const char* blank = opts.m_pad_fields ? " " : "";
  for (ulong64 ft : t.m_times) {
    std::string date, time_text;
    date_time_of(ft, opts, date, time_text);
    if (opts.m_pair_datetime) {
      line.put(blank);
      line.put(date);
      line.put(" ");
    } else {
      line.put(date);
      line.sep();
      line.put(blank);
    }
    line.put(time_text);
    line.sep();
  }
}

void csv_header_times(std::ostream& out, const char* kind, bool pair, const std::string& s, bool first) {
  static const char* const dates[4] = {"cdate", "mdate", "MFT date", "adate"};
  static const char* const times[4] = {"ctime", "mtime", "MFT time", "atime"};
  for (int i = 0; i < 4; ++i) {
    // The first group begins right after a separator already written, so its first name goes
    // without one. A later group passes first as false and separates itself from the group before.
    if (!(first && i == 0)) out << s;
    out << dates[i] << " (" << kind << ")";
    if (!pair) out << s << times[i] << " (" << kind << ")";
  }
}

void write_csv_header(std::ostream& out, const dolvern_opts& opts) {
  const std::string& s = opts.m_separator;
  // The column order here is the order in which write_dir_csv fills a row; with a split path the
  // name comes before its folder, as split_path_cells writes them.
  out << "type" << s << "filename" << s;
  if (opts.m_split_pathfile) out << "path" << s;
  out << "symbolic link" << s << "size" << s << "attributes" << s << "MFT entry" << s << "sequence #" << s << "flags"
      << s;
  csv_header_times(out, "stdinfo", opts.m_pair_datetime, s, true);
  if (opts.m_name_times) {
    out << s;
    csv_header_times(out, "fn", opts.m_pair_datetime, s, true);
    csv_header_times(out, "short fn", opts.m_pair_datetime, s, false);
  }
  if (opts.m_show_object_id) out << s << "object ID";
  out << '\n';
}

// Splits at the last "\" or "/": the name part, then the folder part, each
// a CSV cell.
void split_path_cells(csv_line& line, const std::string& text) {
  // "\docs\a.txt" gives "a.txt" and "\docs". A directory's text "\docs\" ends at the cut and gives
  // "." and "\docs".
  const size_t cut = text.find_last_of("\\/");
  if (cut == std::string::npos) {
    line.cell(text);
    // With nothing to split, this separator leaves the folder cell empty and the column count
    // intact.
    line.sep();
  } else if (cut + 1 == text.size()) {
    line.put(".");
    line.sep();
    line.cell(text.substr(0, cut));
  } else {
    line.cell(text.substr(cut + 1));
    line.sep();
    line.cell(text.substr(0, cut));
  }
}

void print_four_lines(std::ostream& out, const four_times& t) {
  static const char* const labels[4] = {"  modified:  ", "  accessed:  ", "  created:   ", "  mft mod:   "};
  // The lines are printed in another order than four_times stores them: modified, accessed,
  // created, MFT changed, to match the labels above.
  const ulong64 order[4] = {t.m_times[1], t.m_times[3], t.m_times[0], t.m_times[2]};
  for (int i = 0; i < 4; ++i) {
    std::string date, time_text;
    // A zero or invalid time still gets its line, with the label and no date. The format is fixed
    // and does not follow the options.
    if (order[i]) {
      jx::time value(order[i], jx::tt_filetime);
      if (value.m_valid) value.format_fixed(date, time_text, false);
    }
    out << labels[i] << date << " " << time_text << "\n";
  }
}

}  // namespace

std::string xml_text(const std::wstring& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (wchar_t w : text) {
    const uint32 c = uint32(w);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      // Written as character references because a parser would otherwise turn a raw carriage
      // return into a line feed, and the name would not read back as it was.
      case '\t':
        out += "&#9;";
        continue;
      case '\n':
        out += "&#10;";
        continue;
      case '\r':
        out += "&#13;";
        continue;
      default:
        break;
    }
    // A byte of a host path that is not UTF-8 cannot stand in XML: it is
    // shown as \xNN, as messages show it.
    if (is_byte_escape(w)) {
      out += shown_bytes(std::string(1, char(c - BYTE_ESCAPE_BASE)));
      continue;
    }
    // These are the characters XML 1.0 permits, less the tab and line breaks handled above.
    // Anything else, such as 0x01 or a lone surrogate 0xD800, becomes U+FFFD, so one odd name does
    // not make the document unreadable.
    const bool allowed = (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) || (c >= 0x10000 && c <= 0x10FFFF);
    append_utf8(out, allowed ? c : 0xFFFD);
  }
  return out;
}

void write_dir_xml(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                   ulong64 dir_entry) {
  if (opts.m_items.empty()) {
    out << "no items in directory\n";
    return;
  }
  const std::wstring dir_text = dir_text_of(dir_path);
  // Escaped once before the loop, as every item without a directory record shows the same
  // directory.
  const std::string dir_xml = xml_text(dir_text);
  for (const listing_item& item : opts.m_items) {
    const item_place p = place_item(item, subdirs, opts, dir_text, dir_entry);
    if (!p.m_written) continue;
    out << "<data_entry>";
    if (item.is_directory_record()) {
      out << "<directory>" << xml_text(p.m_directory) << "</directory>\n";
      // A directory is shown as "." inside its own path, with an empty size.
      out << "<filename>.</filename><dir>true</dir><size/>";
    } else {
      out << "<directory>" << dir_xml << "</directory>\n";
      out << "<filename>" << xml_text(item.m_name) << "</filename><dir/><size>";
      // The empty prefix leaves hexadecimal sizes without the "0x" that the CSV cells carry.
      put_number(out, item.m_size, 8, opts.m_hex_numbers, "");
      out << "</size>";
    }
    if (item.m_link.empty())
      out << "<sym_link/>";
    else
      out << "<sym_link>" << xml_text(item.m_link) << "</sym_link>";
    xml_four(out, "file_", si_times(item), opts);
    if (opts.m_name_times && !item.m_names.empty()) {
      const filename_info* long_name = pick_name(item, false);
      // Without a long name the default times are used, so the elements are still written, but
      // empty.
      xml_four(out, "name_", long_name ? times_of_name(*long_name) : four_times(), opts);
      const filename_info* dos_name = pick_name(item, true);
      if (has_creation_time(dos_name))
        xml_four(out, "shortname_", times_of_name(*dos_name), opts);
      else
        out << "<shortname_create_date/><shortname_create_time/><shortname_altered_date/> <shortname_altered_time/>"
               "<shortname_mft_changed_date/><shortname_mft_changed_time/><shortname_accessed_date/>"
               "<shortname_accessed_time/>";
    }
    if (all_zero(item.m_object_id, 16))
      out << "<object_id/>";
    else
      out << "<object_id>" << guid_text(item.m_object_id) << "</object_id>";
    out << "</data_entry>\n";
  }
}

void write_dir_csv(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                   ulong64 dir_entry) {
  if (opts.m_items.empty()) {
    out << "no items in directory\n";
    return;
  }
  if (opts.m_header_pending) {
    // The flag lives in the options because this function runs once for each directory of a tree;
    // a local one would repeat the header.
    opts.m_header_pending = false;
    write_csv_header(out, opts);
  }
  const std::wstring dir_text = dir_text_of(dir_path);
  const bool hex = opts.m_hex_numbers;
  // One object serves all rows; clear at the start of each keeps the previous row's text out.
  csv_line line(opts);
  for (const listing_item& item : opts.m_items) {
    const item_place p = place_item(item, subdirs, opts, dir_text, dir_entry);
    if (!p.m_written) continue;
    line.clear();
    std::wstring wide_path;
    switch (item.m_kind) {
      case LISTING_FILE:
        line.put("file");
        wide_path = dir_text + item.m_name;
        break;
      case LISTING_DIR:
        line.put("dir");
        wide_path = p.m_directory;
        break;
      case LISTING_INDEX:
        line.put("indx");
        wide_path = p.m_stream;
        break;
      case LISTING_STREAM:
        line.put("ads");
        wide_path = p.m_stream;
        break;
      default:
        line.put("-");
        break;
    }
    line.sep();
    const std::string path = wide_to_utf8(wide_path);
    if (opts.m_split_pathfile)
      split_path_cells(line, path);
    else
      line.cell(path);
    line.sep();
    line.cell(wide_to_utf8(item.m_link));
    line.sep();
    // Size, attributes and entry in 8 hex digits, sequence and flags in 4.
    const ulong64 numbers[5] = {item.m_size, item.m_attributes, item.m_entry, item.m_sequence, item.m_record_flags};
    for (int k = 0; k < 5; ++k) {
      line.put(number_text(numbers[k], k < 3 ? 8 : 4, hex));
      line.sep();
    }
    csv_four(line, si_times(item), opts);
    if (opts.m_name_times && !item.m_names.empty()) {
      const filename_info* long_name = pick_name(item, false);
      csv_four(line, long_name ? times_of_name(*long_name) : four_times(), opts);
      const filename_info* dos_name = pick_name(item, true);
      if (has_creation_time(dos_name))
        csv_four(line, times_of_name(*dos_name), opts);
      else
        for (int i = 0; i < (opts.m_pair_datetime ? 4 : 8); ++i) line.sep();
    }
    // Every row has the header's cells: the last one ends it.
    if (opts.m_show_object_id) {
      // The separator after the last time already stands before this cell, so an item without an
      // object ID just leaves it empty.
      if (!all_zero(item.m_object_id, 16)) line.put(guid_text(item.m_object_id));
    } else {
      line.drop_trailing_separator();
    }
    line.put("\n");
    out.write(line.text().data(), std::streamsize(line.text().size()));
  }
}

void write_dir_paths(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                     ulong64 dir_entry) {
  if (opts.m_items.empty()) {
    out << "no items in directory\n";
    return;
  }
  const std::wstring dir_text = dir_text_of(dir_path);
  for (const listing_item& item : opts.m_items) {
    const item_place p = place_item(item, subdirs, opts, dir_text, dir_entry);
    if (!p.m_written) continue;
    // A symbolic link or junction is listed by its target, in place of its own path.
    if (!item.m_link.empty())
      out << line_safe(item.m_link);
    else if (item.m_kind == LISTING_DIR)
      out << line_safe(p.m_directory);
    else if (item.m_kind == LISTING_STREAM)
      out << line_safe(p.m_stream);
    else if (item.m_kind == LISTING_FILE)
      out << line_safe(dir_text + item.m_name);
    out << '\n';
  }
}

void write_dir_default(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                       ulong64 dir_entry, bool show_object_id) {
  if (opts.m_items.empty()) {
    out << "no items in directory\n";
    return;
  }
  // These settings stay on a stream until changed, so what an earlier writer left is overridden
  // before the columns are laid out.
  out << std::setfill(' ') << std::left << std::dec;
  // Takes the length of the two format texts as the width of a date and time, plus one for the
  // blank between: 10 and 8 characters give 19.
  const int width = int(opts.m_date_format.size() + opts.m_time_format.size() + 1);
  if (opts.m_header_pending) {
    opts.m_header_pending = false;
    // The width of 17 spans the entry (12), a blank and the sequence number (4) of the rows below.
    out << std::left << std::setw(width) << "  last modified [UTC]  " << std::right << std::setw(17) << "MFT & seq num"
        << std::setw(12) << "  size " << std::setw(7) << " "
        << "  name\n\n";
  }
  const std::wstring dir_text = dir_text_of(dir_path);
  for (const listing_item& item : opts.m_items) {
    const item_place p = place_item(item, subdirs, opts, dir_text, dir_entry);
    if (!p.m_written) continue;
    std::string date, time_text;
    date_time_of(item.m_modified, opts, date, time_text);
    out << std::left << std::setw(width) << (date + " " + time_text);
    out << std::right << std::setw(12) << item.m_entry << " " << std::setw(4) << item.m_sequence << " ";
    // The cases shown fill the same columns before the path: 12 for the size, a blank and 7 for
    // the kind. A directory has blanks for its size and a file has blanks for its kind, so the
    // paths line up.
    switch (item.m_kind) {
      case LISTING_FILE:
        out << std::setw(12) << item.m_size << " " << std::left << std::setw(7) << " "
            << line_safe(dir_text + item.m_name);
        break;
      case LISTING_DIR:
        out << std::setw(12) << " "
            << " " << std::left << std::setw(7) << "  dir  " << line_safe(p.m_directory);
        break;
      case LISTING_INDEX:
        out << std::setw(12) << item.m_size << " "
            << " indx  " << line_safe(p.m_stream);
        break;
      case LISTING_STREAM:
        out << std::setw(12) << item.m_size << " "
            << "  ads  " << line_safe(p.m_stream);
        break;
      default:
        break;
    }
    out << std::left;
    if (!item.m_link.empty()) out << " -> " << line_safe(item.m_link);
    if (show_object_id && !all_zero(item.m_object_id, 16)) out << "  [objid " << guid_text(item.m_object_id) << "]";
    out << '\n';
  }
}

void print_si_times(const listing_item& item, std::ostream& out) {
  out << "Standard Info Times:\n";
  print_four_lines(out, si_times(item));
}

void print_fn_times(const listing_item& item, std::ostream& out) {
  out << "Filename Attrib Times:\n";
  // The heading is already out at this point, so an item without names shows it alone.
  if (item.m_names.empty()) return;
  const filename_info* name = pick_name(item, false);
  const filename_info* dos_name = pick_name(item, true);
  // The short name steps in when the long name is missing or has no creation time. If there is no
  // short name either, a long name without creation time is still printed.
  if (!has_creation_time(name) && dos_name) name = dos_name;
  if (name) print_four_lines(out, times_of_name(*name));
}
