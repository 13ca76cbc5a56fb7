// The detailed record table of a whole-MFT record map.
#include <algorithm>
#include <cstdio>
#include <iomanip>

#include "ntfs/data_read.h"
#include "report/column_table.h"
#include "report/record_table.h"
#include "time/jx_time.h"
#include "util/le_bytes.h"
#include "util/text_lines.h"
#include "util/number_text.h"

namespace {

// 24 × 60 × 60 seconds at 10,000,000 ticks a second. warning_text wants both of its differences to
// be larger than this.
const ulong64 ONE_DAY = 864000000000ull;  // 100 ns units

enum : uint32 {
  TYPE_HEADER = 0x110,
  TYPE_SI = 0x10,
  TYPE_ATTRIBUTE_LIST = 0x20,
  TYPE_FN = 0x30,
  TYPE_DATA = 0x80,
  TYPE_INDEX_ROOT = 0x90,
  TYPE_INDEX_ALLOCATION = 0xA0,
  TYPE_BITMAP = 0xB0,
  TYPE_LOGGED_STREAM = 0x100,
};

const size_t NAME_WIDTH = 45;
const size_t DATA_TYPE_WIDTH = 12;

// Pads with blanks but never cuts, so a text longer than width pushes the rest of its line to the
// right.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

bool time_valid(ulong64 filetime) { return filetime != 0 && jx::time(filetime, jx::tt_filetime).m_valid; }

// Writes the date and the time, each followed by sep. If either text is missing, both give way to
// placeholders of 10 and 12 characters, so the pair still fills two columns.
void write_time_pair(std::ostream& out, ulong64 filetime, const std::string& sep) {
  std::string date, time_text;
  const jx::time t(filetime, jx::tt_filetime);
  if (filetime != 0 && t.m_valid) t.format_fixed(date, time_text, false);
  if (date.empty() || time_text.empty()) {
    date = "<no date> ";
    time_text = "<no time>   ";
  }
  out << date << sep << time_text << sep;
}

const char* data_type_label(const attrib_info& a) {
  switch (a.m_type) {
    case TYPE_BITMAP:
      return "bitmap data";
    case TYPE_INDEX_ALLOCATION:
      return "indx data";
    case TYPE_LOGGED_STREAM:
      return "logged data";
    case TYPE_DATA:
      return a.m_name.empty() ? "unnamed data" : "named data";
    default:
      return " ";
  }
}

// The size that the size column shows, and whose zero makes write_dir_data_attrs print "<no
// data>". A non-resident attribute counts the larger of its data and initialized sizes, but 0 when
// it has no runs; a resident one gives its 32-bit value length.
ulong64 attribute_size(const attrib_info& a) {
  if (a.m_non_resident) {
    if (a.m_runs.empty()) return 0;
    return std::max(a.value_u64(AI_NR_DATA_SIZE), a.value_u64(AI_NR_INITIALIZED));
  }
  return le32_at(a.m_value + AI_RESIDENT_LENGTH);
}

// The headings must stay in the order in which write_dir_table_entry and then write_dir_data_attrs
// write their columns; a column added to one needs the same change in the other.
void write_header(const dir_rec& rec, std::ostream& out, const std::string& s, bool sample, bool si_times,
                  bool fn_times) {
  out << " mft_entry" << s << " seq " << s << "parent_mft" << s << "type" << s << "ext " << s << " ref " << s
      << " size_data " << s;
  if (!si_times) {
    out << " mod date " << s << "  mod time  " << s;
  } else {
    out << " si mdate " << s << " si mtime   " << s << " si crdate" << s << " si crtime  " << s << " si adate " << s
        << " si atime   " << s << "si mftdate" << s << " si mfttime " << s;
    // fn_times has no effect without si_times, here and in the rows.
    if (fn_times)
      out << " fn mdate " << s << " fn mtime   " << s << " fn crdate" << s << " fn crtime  " << s << " fn adate " << s
          << " fn atime   " << s << "fn mftdate" << s << "fn mfttime " << s << "warning" << s;
  }
  if (!rec.m_digest.empty()) out << "            md5 hash            " << s;
  out << "           filename                          " << s << "  data type " << s << "    cluster runs";
  if (sample) out << s << "sample data";
  out << "\n\n";
}

// Compares the creation and MFT-change times of $FILE_NAME with those of $STANDARD_INFORMATION.
// One unusable time among these four or the $STANDARD_INFORMATION access time gives "unk". "***"
// needs both $FILE_NAME times to be more than a day later: created 3 days later but MFT-changed
// only 2 hours later stays blank.
const char* warning_text(bool have_si, const entry_times& si, bool have_fn, const entry_times& fn) {
  const ulong64 si_created = have_si ? si.m_created : 0, si_mft = have_si ? si.m_mft_changed : 0;
  const ulong64 si_accessed = have_si ? si.m_accessed : 0;
  const ulong64 fn_created = have_fn ? fn.m_created : 0, fn_mft = have_fn ? fn.m_mft_changed : 0;
  if (!time_valid(si_created) || !time_valid(fn_created) || !time_valid(si_mft) || !time_valid(fn_mft) ||
      !time_valid(si_accessed))
    return "  unk  ";
  // The times are unsigned, so each is tested for being greater before the subtraction; otherwise
  // an earlier $FILE_NAME time would wrap to a huge difference.
  if (fn_created > si_created && fn_created - si_created > ONE_DAY && fn_mft > si_mft && fn_mft - si_mft > ONE_DAY)
    return "  ***  ";
  return "       ";
}

}  // namespace

// Leaves times untouched when it returns false, so callers test the result before using them.
bool get_si_times_from_list(const std::vector<attrib_info>& list, entry_times& times) {
  for (const attrib_info& a : list) {
    if (a.m_type != TYPE_SI) continue;
    times.m_modified = a.si_modify_time();
    times.m_created = a.si_create_time();
    times.m_accessed = a.si_access_time();
    times.m_mft_changed = a.si_mft_change_time();
    return true;
  }
  return false;
}

bool get_fn_times_from_list(const std::vector<attrib_info>& list, entry_times& times) {
  for (const attrib_info& a : list) {
    if (a.m_type != TYPE_FN || a.fn_create_time() == 0) continue;
    times.m_modified = a.fn_modify_time();
    times.m_created = a.fn_create_time();
    times.m_accessed = a.fn_access_time();
    times.m_mft_changed = a.fn_mft_change_time();
    return true;
  }
  return false;
}

// The reference is read only when the header entry's flag says there is one, and the search ends
// at the first header entry.
bool get_base_record_ref(const std::vector<attrib_info>& list, ulong64& ref) {
  ref = 0;
  for (const attrib_info& a : list) {
    if (a.m_type != TYPE_HEADER) continue;
    if (a.m_value[AI_HDR_FLAGS] & AI_HDR_HAS_BASE) ref = le64_at(a.m_value + AI_HDR_BASE);
    break;
  }
  return ref != 0;
}

// The pointers lead into records, so out is usable only while that map lives and keeps its
// elements. The map already yields entry-number order, which the stable sorts keep among equal
// keys. Order 3 compares little-endian numbers, not text: "ba" is 0x6162 and comes before "ab",
// 0x6261.
void order_records(const dir_rec_map& records, int order, std::vector<const dir_rec*>& out) {
  out.clear();
  out.reserve(records.size());
  for (const auto& kv : records) out.push_back(&kv.second);
  if (order == 1)
    std::stable_sort(out.begin(), out.end(),
                     [](const dir_rec* a, const dir_rec* b) { return a->modified_time() < b->modified_time(); });
  else if (order == 3)
    std::stable_sort(out.begin(), out.end(),
                     [](const dir_rec* a, const dir_rec* b) { return a->extension_key() < b->extension_key(); });
}

bool write_record_table(std::ostream& out, int order, const dir_rec_map& records, const std::string& separator) {
  if (!out || records.empty()) return false;
  std::vector<const dir_rec*> sorted;
  order_records(records, order, sorted);
  bool first = true;
  for (const dir_rec* rec : sorted) {
    write_record_lines(*rec, out, first, separator, false, false, false);
    first = false;
  }
  return true;
}

// Decides which attributes earn a line. One with runs does unless it is an attribute list. Without
// runs, a named attribute does unless it is an index root or attribute list, while an unnamed one
// must be $DATA with a non-empty window.
void write_record_lines(const dir_rec& rec, std::ostream& out, bool header, const std::string& separator, bool sample,
                        bool si_times, bool fn_times) {
  if (header) write_header(rec, out, separator, sample, si_times, fn_times);
  bool written = false;
  for (const attrib_info& a : rec.m_attributes) {
    if (a.m_type == TYPE_ATTRIBUTE_LIST) continue;
    if (a.m_runs.empty()) {
      if (a.m_type == TYPE_INDEX_ROOT) continue;
      // With neither runs nor window only the name is worth showing; the line ends here without a
      // sample.
      if (a.m_window.empty()) {
        if (a.m_name.empty()) continue;
        write_dir_data_attrs(rec, a, out, separator, si_times, fn_times);
        out << "\n";
        written = true;
        continue;
      }
      // Keeps unnamed resident attributes such as $STANDARD_INFORMATION and $FILE_NAME from
      // getting lines of their own.
      if (a.m_name.empty() && a.m_type != TYPE_DATA) continue;
    }
    write_dir_data_attrs(rec, a, out, separator, si_times, fn_times);
    if (sample) {
      out << separator;
      print_hex_bytes(a, out);
      // Sets the stream back to decimal and blank fill after the hex bytes, so the next line does
      // not inherit their format.
      out << std::dec << std::setfill(' ');
    }
    out << "\n";
    written = true;
  }
  // A record with no line so far still gets one, with size 0 and no suffix, so no record drops out
  // of the table.
  if (!written) {
    write_dir_table_entry(rec, nullptr, 0, out, separator, si_times, fn_times);
    out << padded(" ", DATA_TYPE_WIDTH) << separator << "<no data> ";
    if (sample) out << separator;
    out << "\n";
  }
}

void write_dir_data_attrs(const dir_rec& rec, const attrib_info& a, std::ostream& out, const std::string& separator,
                          bool si_times, bool fn_times) {
  const ulong64 size = attribute_size(a);
  // A named attribute is shown the way Windows writes streams, as "file.txt:stream".
  const std::string suffix = a.m_name.empty() ? std::string() : ":" + a.m_name;
  write_dir_table_entry(rec, suffix.c_str(), size, out, separator, si_times, fn_times);
  out << padded(data_type_label(a), DATA_TYPE_WIDTH) << separator;
  if (size == 0) {
    out << "<no data>";
  } else if (a.m_non_resident) {
    bool first = true;
    for (const cluster_run& run : a.m_runs) {
      // A sparse run has no clusters on the volume to name.
      if (run.m_sparse || run.m_count == 0) continue;
      // first is cleared only by a run that is printed, so a skipped sparse run at the front
      // leaves no stray "; ".
      if (!first) out << "; ";
      first = false;
      out << hex_field(run.m_lcn, 6, "0x");
      // The end is the last cluster itself: 16 clusters from 0x1000 end at 0x100F.
      if (run.m_count > 1) out << " -> " << hex_field(run.m_lcn + run.m_count - 1, 6, "0x");
    }
  } else {
    out << "<data in MFT entry>";
  }
}

void write_dir_table_entry(const dir_rec& rec, const char* suffix, ulong64 size, std::ostream& out,
                           const std::string& s, bool si_times, bool fn_times) {
  ulong64 base = 0;
  // Either the header entry or the record's own flag marks an extension record; with the flag
  // alone, base stays 0 and is printed so.
  const bool has_base = get_base_record_ref(rec.m_attributes, base) || rec.extension_record();
  out << hex_field(rec.entry(), 8, "0x") << s << hex_field(rec.m_sequence, 3, "0x") << s
      << hex_field(rec.parent(), 8, "0x") << s;
  // Deleted is tested first, so a deleted directory shows as "del".
  if (rec.deleted())
    out << "del ";
  else if (rec.directory())
    out << "dir ";
  else if (has_base)
    out << "base";
  else
    out << "file";
  out << s;
  const std::string ext = rec.extension_text();
  out << padded(ext.empty() ? "none" : ext, 4) << s;
  // This column has two meanings: the base reference for an extension record, otherwise the link
  // count. The record keeps just four bits of that count, so 17 links print as 1.
  if (has_base) {
    out << hex_field(base, 3, "0x") << s;
  } else {
    char links[16];
    std::snprintf(links, sizeof links, "%5u", rec.link_count());
    out << links << s;
  }
  out << hex_field(size, 9, "0x") << s;
  write_time_pair(out, rec.modified_time(), s);
  // The modified pair above always comes from the record; only the created, accessed and
  // MFT-changed pairs are added here, which together fill the four "si" heading pairs.
  if (si_times) {
    entry_times si, fn;
    const bool have_si = get_si_times_from_list(rec.m_attributes, si);
    write_time_pair(out, have_si ? si.m_created : 0, s);
    write_time_pair(out, have_si ? si.m_accessed : 0, s);
    write_time_pair(out, have_si ? si.m_mft_changed : 0, s);
    if (fn_times) {
      const bool have_fn = get_fn_times_from_list(rec.m_attributes, fn);
      write_time_pair(out, have_fn ? fn.m_modified : 0, s);
      write_time_pair(out, have_fn ? fn.m_created : 0, s);
      write_time_pair(out, have_fn ? fn.m_accessed : 0, s);
      write_time_pair(out, have_fn ? fn.m_mft_changed : 0, s);
      out << warning_text(have_si, si, have_fn, fn) << s;
    }
  }
  if (!rec.m_digest.empty()) out << rec.m_digest << s;
  std::string name;
  // Components are stored nearest parent first, so they are walked backwards: "docs", "[root]" and
  // the name "a.txt" give "[root]\docs\a.txt".
  for (auto it = rec.m_components.rbegin(); it != rec.m_components.rend(); ++it) name += *it + "\\";
  if (rec.extension_record()) {
    name += "<additional attributes for base mft>";
  } else {
    name += rec.m_name.empty() ? std::string("<no name>") : rec.m_name;
    if (suffix) name += suffix;
  }
  // One record stays one line whatever its name holds, and a comma table
  // keeps its columns: the name's commas become '_'.
  std::string scratch;
  out << padded(csv_cell_text(name, s == "," ? ',' : 0, CELL_UNQUOTED, scratch, '_'), NAME_WIDTH) << s;
}
