// The four forms of an analysed index entry and the list writers.
#include "report/indx_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/ntfs_names.h"
#include "report/column_table.h"
#include "report/entry_walks.h"
#include "report/result_writer.h"
#include "time/jx_time.h"
#include "time/macb_rows.h"
#include "util/console_status.h"
#include "walk/indx_file_entries.h"
#include "walk/mft_entries_ctx.h"
#include "widgets/jx_hex_view.h"
#include "util/number_text.h"

namespace {

// The rows of a file of INDX blocks are handed to the output in pieces of
// about this many bytes.
const size_t ROW_PIECE_BYTES = 1 << 20;

// Every label is padded to the same 22 characters ("Name:" and 17 blanks, "MFTChanged time:" and
// 6), so the values of a text block start in one column. A label added here needs that width too.
const char* const LABEL_NAME = "Name:                 ";
const char* const LABEL_ENTRY = "MFT Entry:            ";
const char* const LABEL_SEQUENCE = "MFT Sequence:         ";
const char* const LABEL_PARENT = "Parent Entry:         ";
const char* const LABEL_PARENT_SEQUENCE = "Parent Sequence:      ";
const char* const LABEL_KIND = "Entry:                ";
const char* const LABEL_MODIFY = "Modify time:          ";
const char* const LABEL_ACCESS = "Access time:          ";
const char* const LABEL_CHANGE = "MFTChanged time:      ";
const char* const LABEL_CREATE = "Create time:          ";
const char* const LABEL_ALLOCATED = "Size allocated:       ";
const char* const LABEL_USED = "Size used:            ";
const char* const LABEL_OFFSET = "Relative Offset:      ";
const char* const LABEL_FLAGS = "Type entry:           ";
const char* const LABEL_SOURCE = "Source type:          ";
const char* const LABEL_USER = "Username:             ";
const char* const LABEL_HOST = "Hostname:             ";

// Everything write_indx_entry needs of one entry.
struct entry_fields {
  // Members are initialised in the order they are declared here, whatever the order of the
  // constructor's list. number_hidden is worked out from entry and sequence, so both have to stay
  // declared before it.
  ulong64 entry, parent, allocated, used, offset;
  ulong64 modified, accessed, changed, created;
  uint32 sequence, parent_sequence, flags;
  bool valid, is_dir, number_hidden;
  std::string name;  // display name, controls escaped

  // Takes every value out of the entry once, so that the four forms agree on them. The flags are
  // read straight from the key with no length check here, so the key has to hold four bytes at
  // FN_FLAGS. The path and the name are joined with nothing between, so a separator has to come
  // with m_indx_path. Entry 57 with sequence 0 gets its number hidden, and so does entry 0 named
  // "a.txt"; entry 0 named "$MFT" keeps its number.
  entry_fields(const indx_entry& e, const mft_entries_ctx& ctx)
      : entry(e.entry()),
        parent(indx_parent_entry(e)),
        allocated(indx_key_u64(e, FN_ALLOCATED_SIZE)),
        used(indx_key_u64(e, FN_DATA_SIZE)),
        offset(e.m_position),
        modified(indx_key_u64(e, FN_MODIFY_TIME)),
        accessed(indx_key_u64(e, FN_ACCESS_TIME)),
        changed(indx_key_u64(e, FN_MFT_CHANGE_TIME)),
        created(indx_key_u64(e, FN_CREATE_TIME)),
        sequence(indx_sequence(e)),
        parent_sequence(indx_parent_sequence(e)),
        flags(le32_at(e.m_key + FN_FLAGS)),
        valid(e.m_valid != 0),
        is_dir(e.m_is_dir != 0),
        // A number without a sequence, or 0 for anything but $MFT, is not
        // a real entry number.
        number_hidden((entry != 0 && sequence == 0) || (entry == 0 && e.m_name != "$MFT")),
        name(indx_escaped_text(ctx.m_indx_path + e.m_name)) {}
};

// "0x" + at least digits hex digits with hex numbers on, else decimal.
std::string number_text(ulong64 v, int digits, bool hex) {
  // digits matters in hex only: 16 with digits 4 gives "0x0010", but plain "16" in decimal.
  return hex ? hex_field(v, digits, "0x") : std::to_string(v);
}

// "0x<hex> [<decimal>]".
std::string hex_and_decimal(ulong64 v, int digits) {
  return hex_field(v, digits, "0x") + " [" + std::to_string(v) + "]";
}

// A zero time is not singled out here and goes through the formatter like the others. The zone is
// fixed text added at the end, so the format itself should not bring one.
std::string time_text(ulong64 filetime, const mft_entries_ctx& ctx) {
  std::string date, clock;
  jx::time(filetime, jx::tt_filetime).format_with_spec(date, clock, ctx.m_date_time_format);
  return date + " " + clock + " [UTC]";
}

// A name or comment as a field of the walker's rows: line breaks marked and
// the separator replaced (the row writer quotes what else needs it).
std::string field_text(const std::string& text, const mft_entries_ctx& ctx) {
  std::string scratch;
  return csv_cell_text(text, ctx.m_sep_char, CELL_UNQUOTED, scratch, ctx.m_sep_replacement);
}

// The long description starts as the name and gains the size (files with a size only) and the
// parent. With decimal numbers, a 1024-byte file under entry 5 reads "a.txt (file size: 1024)
// (parent inode 5)".
void write_timeline_row(std::ostream& out, const indx_entry& e, const entry_fields& f, mft_entries_ctx& ctx) {
  result_writer w;
  w.configure(&ctx);
  const bool hex = ctx.m_hex_numbers;
  const std::string name = field_text(f.name, ctx);
  w.m_short = name;
  w.m_desc = name;
  if (!f.is_dir && f.used != 0) w.m_desc += " (file size: " + number_text(f.used, 8, hex) + ")";
  if (f.parent != 0) w.m_desc += " (parent inode " + number_text(f.parent, 8, hex) + ")";
  w.m_notes = std::string(f.valid ? "valid" : "slack") + (f.is_dir ? " dir entry" : " file entry");
  w.m_filename = indx_escaped_text(ctx.m_indx_file);
  // Blank only for an entry 0 that is not "$MFT". This test differs from number_hidden: an entry
  // with sequence 0 still shows its number in a timeline row.
  w.m_inode = (f.entry != 0 || e.m_name == "$MFT") ? number_text(f.entry, 8, hex) : std::string();
  w.m_times.set(f.modified, f.accessed, f.changed, f.created, jx::tt_filetime);
  // The labels follow the order in which the times were just set: modified, accessed, changed,
  // created. Changing one order without the other would put the wrong label on a time.
  w.m_times.set_labels("Last Modified", "Last Access", "MFT Change", "Created");
  w.m_source = "INDX";
  w.m_source_type =
      (ctx.m_source_type.empty() ? std::string("INDX") : ctx.m_source_type) + (f.valid ? "-valid" : "-slack");
  // In all four forms the offset is shown only when m_indx_file names the file it belongs to.
  w.m_extra = ctx.m_indx_file.empty() ? std::string() : "indx offset: " + number_text(f.offset, 8, hex);
  write_l2t_row(ctx.m_header_pending, out, w);
}

// The bodyfile form has no field of its own for the offset or the slack mark, so both are added to
// the name. A slack entry at offset 64 with decimal numbers gives "a.txt; indx offset: 64
// (slack)".
void write_bodyfile_line(std::ostream& out, const entry_fields& f, mft_entries_ctx& ctx) {
  bodyfile_row row;
  macb_to_unix(row.m_times, f.modified, f.accessed, f.changed, f.created, jx::tt_filetime);
  row.m_size = f.used;
  row.m_entry = f.entry;
  row.m_options = &ctx;
  row.m_name = f.name;
  if (!ctx.m_indx_file.empty()) row.m_name += "; indx offset: " + number_text(f.offset, 4, ctx.m_hex_numbers);
  if (!f.valid) row.m_name += " (slack)";
  write_bodyfile_row(ctx.m_header_pending, out, row);
}

// The CSV columns, appended to the options' definitions.
void declare_csv_columns(mft_entries_ctx& ctx) {
  // The order and the conditions of the columns here must match the cells that write_csv_row
  // fills, since it addresses them by index alone.
  std::vector<jx_variant_lite>& c = ctx.m_columns;
  // The definitions live in ctx, so what an earlier header left there has to go first, or the row
  // would have more columns than cells filled.
  c.clear();
  auto add = [&c](const std::string& title, ulong64 width, uint16_t type) { c.emplace_back(title, width, type, 0); };
  const ulong64 dw = ctx.m_date_format.size(), tw = ctx.m_time_format.size();
  if (!ctx.m_indx_file.empty()) add("offset", 10, 0);
  add("mft entry", 10, 0);
  add("mft seqnum", 10, 0);
  add("parent mft", 10, 0);
  add("par seqnum", 10, 0);
  add("type", 5, 0);
  // A date and its time share one column here, as wide as both formats and the blank between them:
  // formats of 10 and 12 characters give 23. Otherwise each time takes two columns, so the four
  // times need eight instead of four.
  if (ctx.m_pair_datetime) {
    for (const char* t :
         {"file modify date [UTC]", "file access date [UTC]", "file mft date [UTC]", "file create date [UTC]"})
      add(t, dw + tw + 1, CELL_FILETIME);
  } else {
    for (const char* t : {"file mdate", "file adate", "mftdate", "file cdate"}) {
      add(t, dw, 0);
      add("time-UTC", tw, CELL_FILETIME_LIST_TIME);
    }
  }
  add("dir/file", 8, 0);
  add("size resv", 10, 0);
  add("size used", 10, 0);
  add("flags", 10, 0);
  add("name", 30, 0);
  add("slack comment", 15, 0);
  if (!ctx.m_username.empty()) add("username", ctx.m_username.size(), 0);
  if (!ctx.m_hostname.empty()) add("hostname", ctx.m_hostname.size(), 0);
  if (ctx.m_no_whitespace)
    for (jx_variant_lite& d : c) d.m_number = 0;
}

// Writes one row, and before the first one the columns and the header. Later rows reuse the
// definitions kept in ctx, so the same ctx has to be passed for the whole list, with its column
// options unchanged.
void write_csv_row(std::ostream& out, const entry_fields& f, const indx_entry& e, mft_entries_ctx& ctx) {
  if (ctx.m_header_pending) {
    const std::string run = wide_to_utf8(ctx.m_run_text);
    // The run's text on a line of its own, when there is one: the header
    // comes first otherwise.
    if (!ctx.m_header_omitted && !run.empty()) out << run << '\n';
    declare_csv_columns(ctx);
    write_column_header(out, ctx);
  }
  const int count = int(ctx.m_columns.size());
  column_row row(count, true, ctx.m_quoted_csv_fields ? uint32(CELL_QUOTED) : 0u);
  int i = 0;
  if (!ctx.m_indx_file.empty()) row.set_number(i++, f.offset, CELL_U64, 0);
  // An untrustworthy number leaves its cell empty, but the cell still counts, so that the ones
  // after it stay under their headers.
  if (f.number_hidden)
    row.set_text(i++, std::string(), CELL_TEXT, 0);
  else
    row.set_number(i++, f.entry, CELL_U64, 0x4000004);
  row.set_number(i++, f.sequence, CELL_U16, CELL_ZERO_EMPTY);
  row.set_number(i++, f.parent, CELL_U64, CELL_ZERO_EMPTY);
  row.set_number(i++, f.parent_sequence, CELL_U16, CELL_ZERO_EMPTY);
  row.set_text(i++, f.valid ? "valid" : "slack", CELL_TEXT, 0);
  const uint16_t time_type = ctx.m_pair_datetime ? CELL_FILETIME : CELL_FILETIME_SPLIT;
  const ulong64 times[4] = {f.modified, f.accessed, f.changed, f.created};
  const uint32 time_flags[4] = {1, 0, 0, 2};
  // i moves on by what set_number returns, because a split time fills two cells and a paired one a
  // single cell. With the offset column the times start at cell 6, so "dir/file" lands at cell 10
  // when paired and at 14 when split.
  for (int t = 0; t < 4; ++t) i += row.set_number(i, times[t], time_type, time_flags[t]);
  row.set_text(i++, f.is_dir ? "dir" : "file", CELL_TEXT, 0);
  row.set_number(i++, f.allocated, CELL_U64, CELL_ZERO_EMPTY);
  row.set_number(i++, f.used, CELL_U64, CELL_ZERO_EMPTY);
  row.set_number(i++, f.flags, CELL_U32, CELL_ZERO_EMPTY | CELL_HEX_ZEROS);
  row.set_text(i++, field_text(f.name, ctx), CELL_TEXT, 0x20);
  // The comment is escaped here because entry_fields escapes the name only.
  row.set_text(i++, field_text(indx_escaped_text(e.m_comment), ctx), CELL_TEXT, 0);
  if (!ctx.m_username.empty()) row.set_text(i++, ctx.m_username, CELL_TEXT, 0);
  if (!ctx.m_hostname.empty()) row.set_text(i++, ctx.m_hostname, CELL_TEXT, 0);
  output_column_row(out, row, ctx);
}

// The block form names what the CSV leaves blank: a hidden entry number or a zero sequence reads
// "<corrupted>". An empty line ends each block, with or without a hex dump before it.
void write_text_block(std::ostream& out, const indx_entry& e, const entry_fields& f, const byte_array& data,
                      mft_entries_ctx& ctx) {
  std::string s;
  s += LABEL_NAME + f.name + "\n";
  s += LABEL_ENTRY + (f.number_hidden ? std::string("<corrupted>") : hex_and_decimal(f.entry, 12)) + "\n";
  s += LABEL_SEQUENCE + (f.sequence == 0 ? std::string("<corrupted>") : hex_and_decimal(f.sequence, 4)) + "\n";
  s += LABEL_PARENT + hex_and_decimal(f.parent, 12) + "\n";
  s += LABEL_PARENT_SEQUENCE + hex_and_decimal(f.parent_sequence, 4) + "\n";
  s += LABEL_KIND;
  if (f.valid)
    s += "valid";
  else
    s += "slack" + (e.m_comment.empty() ? std::string() : ", " + indx_escaped_text(e.m_comment));
  s += "\n";
  s += LABEL_MODIFY + time_text(f.modified, ctx) + "\n";
  s += LABEL_ACCESS + time_text(f.accessed, ctx) + "\n";
  s += LABEL_CHANGE + time_text(f.changed, ctx) + "\n";
  s += LABEL_CREATE + time_text(f.created, ctx) + "\n";
  // Directories get no size lines; the CSV row shows their sizes when they are not zero.
  if (!f.is_dir) {
    s += LABEL_ALLOCATED + hex_and_decimal(f.allocated, 8) + "\n";
    s += LABEL_USED + hex_and_decimal(f.used, 8) + "\n";
  }
  if (!ctx.m_indx_file.empty()) s += LABEL_OFFSET + hex_and_decimal(f.offset, 8) + "\n";
  std::string flag_names;
  file_attribute_flags_text(flag_names, f.flags);
  s += LABEL_FLAGS + hex_field(f.flags, 8, "0x") + " [" + flag_names + "]\n";
  s += LABEL_SOURCE;
  s += e.m_source_type == ATTR_INDEX_ALLOCATION ? "indx alloc"
       : e.m_source_type == ATTR_INDEX_ROOT     ? "indx root"
                                                : "unk";
  s += "\n";
  if (!ctx.m_username.empty()) s += LABEL_USER + indx_escaped_text(ctx.m_username) + "\n";
  if (!ctx.m_hostname.empty()) s += LABEL_HOST + indx_escaped_text(ctx.m_hostname) + "\n";
  out << s;
  // An offset of 0 is taken as none and dumps nothing. The test against data.size() also has to
  // come before the subtraction below, which would wrap around for an offset past the end.
  if ((ctx.m_hexdump || ctx.m_indx_hexdump) && !data.empty() && f.offset != 0 && f.offset < data.size()) {
    // The dump is cut at the end of the data: an entry of 200 bytes at offset 4000 of 4096 shows
    // 96.
    const ulong64 length = std::min<ulong64>(e.m_size, data.size() - f.offset);
    hex_dump_buffer(data.data() + f.offset, uint32(length), out, 0, f.offset);
  }
  out << "\n";
}

// Whether the slack-only and valid-only choices keep e.
bool kept(const indx_entry& e, const mft_entries_ctx& ctx) {
  // The slack-only choice is looked at first and wins when both are set.
  if (ctx.m_indx_slack_only) return !e.m_valid;
  return !ctx.m_indx_valid_only || e.m_valid;
}

// One body for all the list types: it needs only pairs whose second is an indx_entry, and writes
// them in the container's own order. The count returned covers the entries kept, not those
// filtered out.
template <class Full, class Dedup>
int write_list(std::ostream& out, const Full& full, const Dedup& dedup, const byte_array& root, const byte_array& alloc,
               mft_entries_ctx& ctx) {
  clear_progress_line(ctx);
  int written = 0;
  // An entry's offset counts from the start of the buffer it was found in, so its source type has
  // to pick that same buffer, or the hex dump would show other bytes.
  const auto write = [&](const indx_entry& e) {
    if (!kept(e, ctx)) return;
    write_indx_entry(out, e, e.m_source_type == ATTR_INDEX_ROOT ? root : alloc, ctx);
    ++written;
  };
  if (ctx.m_indx_dedup)
    for (const auto& kv : dedup) write(kv.second);
  else
    for (const auto& kv : full) write(kv.second);
  return written;
}

}  // namespace

// Works on bytes, so the other UTF-8 sequences pass through unchanged, and so does a backslash
// already in the text. A carriage return becomes the four characters "\x0d", and the pair C2 85
// becomes "\x85".
std::string indx_escaped_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char b[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // 0 stands in after the last byte, so a C2 that ends the text is copied as it is and nothing
    // is read past the end.
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in UTF-8.
      std::snprintf(b, sizeof b, "\\x%02x", next);
      out += b;
      // The second byte of the pair has been written with the first; without this step it would be
      // copied again on its own.
      ++i;
    } else {
      out += char(c);
    }
  }
  return out;
}

// When several forms are switched on, the first one tested wins: timeline, bodyfile, CSV, then the
// text block as the default.
void write_indx_entry(std::ostream& out, const indx_entry& e, const byte_array& data, mft_entries_ctx& ctx) {
  const entry_fields f(e, ctx);
  if (ctx.m_csvl2t)
    write_timeline_row(out, e, f, ctx);
  else if (ctx.m_bodyfile)
    write_bodyfile_line(out, f, ctx);
  else if (ctx.m_csv)
    write_csv_row(out, f, e, ctx);
  else
    write_text_block(out, e, f, data, ctx);
}

int write_indx_entries(std::ostream& out, const std::map<std::string, indx_entry>& full,
                       const std::map<std::string, indx_entry>& dedup, const byte_array& root, const byte_array& alloc,
                       mft_entries_ctx& ctx) {
  return write_list(out, full, dedup, root, alloc, ctx);
}

int write_indx_entries(std::ostream& out, const std::multimap<std::string, indx_entry>& full,
                       const std::multimap<std::string, indx_entry>& dedup, const byte_array& root,
                       const byte_array& alloc, mft_entries_ctx& ctx) {
  return write_list(out, full, dedup, root, alloc, ctx);
}

// As write_indx_entries, but the number written is dropped.
void write_indx_report(std::ostream& out, const indx_time_map& times, const indx_unique_map& unique,
                       const byte_array& root, const byte_array& alloc, mft_entries_ctx& ctx) {
  write_list(out, times, unique, root, alloc, ctx);
}

bool parse_indx_blocks(std::ostream& out, ulong64 dir_ref, mft_entries_ctx& ctx, byte_array& data, bool carve_slack) {
  if (data.size() < 16) return false;
  indx_file_entries entries(data, ATTR_INDEX_ALLOCATION);
  // The entries have to be carved before they can be labelled. Either step ends the report before
  // anything is written.
  if (!entries.carve(dir_ref, carve_slack, ctx.m_running) ||
      !entries.label(ctx.m_record_count, ctx.m_indx_dedup, ctx.m_running))
    return false;
  clear_progress_line(ctx);
  // The rows go to out in pieces of whole rows; a stop writes those
  // gathered first, every one counted.
  row_text_sink rows;
  std::ostream row_stream(&rows);
  // The extra 64 KiB is room for the row that takes the text past the piece size, so that the
  // buffer seldom has to grow.
  rows.m_text.reserve(ROW_PIECE_BYTES + (64 << 10));
  const auto hand_rows = [&] {
    out.write(rows.m_text.data(), std::streamsize(rows.m_text.size()));
    rows.m_text.clear();
  };
  indx_entry e;
  // The loop also ends once out has failed. The result is still true then, so a caller that cares
  // about write errors has to look at the stream.
  for (size_t i = 0; i < entries.size() && out; ++i) {
    if (ctx.stop_asked()) {
      hand_rows();
      return false;
    }
    entries.entry(i, e);
    if (!kept(e, ctx)) continue;
    write_indx_entry(row_stream, e, data, ctx);
    // Counted when the row is gathered, which is why a stop hands over the gathered rows before it
    // returns.
    ++ctx.m_entries_written;
    if (rows.m_text.size() >= ROW_PIECE_BYTES) hand_rows();
  }
  hand_rows();
  return true;
}
