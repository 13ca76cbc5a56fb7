/*
 * Writes an MFT entry as CSV rows, one per long name, and the header of that table.
 * write_csv_per_path first sends other output modes to their own writers, then fills entry_cells
 * once with what the rows share and a name_cells per row, and hands both to write_row.
 * build_header declares the columns in the context and leaves their positions in m_table_columns;
 * write_row tests these for the optional cells and has to keep the same order. Names kept in
 * extension records go through owner_record, which reads such a record for its sequence and base
 * reference.
 */
#include "report/csv_per_path.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "report/column_table.h"
#include "report/copy_mark.h"
#include "report/row_writer.h"
#include "report/default_record.h"
#include "report/header_info.h"
#include "time/jx_time_parse.h"
#include "util/byte_span.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"
#include "util/name_extension.h"
#include "util/number_text.h"
#include "util/paths_env.h"
#include "walk/name_count.h"

// -1 marks a column as not declared, and the optional cells are tested with >= 0. A position left
// out of this list would keep its old value and could switch on a cell that has no header.
void csv_per_path_column_set::reset() {
  int* const all[] = {&entry,        &sequence,     &parent,      &parent_sequence, &si_modified,  &si_accessed,
                      &si_changed,   &si_created,   &fn_modified, &fn_accessed,     &fn_changed,   &fn_created,
                      &type,         &ext,          &size,        &mft_offset,      &name,         &path,
                      &sym_link,     &object_id,    &ads,         &zone_info,       &time_warning, &hostname,
                      &dos_modified, &dos_accessed, &dos_changed, &dos_created,     &comment,      &extracted_path,
                      &summary,      &header_data};
  for (int* p : all) *p = -1;
}

namespace {

const ulong64 ENTRY_MASK = 0x0000FFFFFFFFFFFFull;
const uint32 ATTR_TYPE_DATA_BIT = 0x80;
// How far into a record read without a volume its names are looked for.
const uint32 NAME_SEARCH_BOUND = 0x400;
const std::string k_empty;
const std::string k_unalloc = "unalloc", k_deleted = "del", k_dir = "dir", k_file = "file";

const char* const k_si_combined[] = {"SI modify-UTC", "SI access-UTC", "SI MFTchanged-UTC", "SI created-UTC"};
const char* const k_si_pairs[] = {"SI mdate", "SI adate", "SI cdate", "SI bdate"};
const char* const k_fn_combined[] = {"FN modify-UTC", "FN access-UTC", "FN MFTchanged-UTC", "FN created-UTC"};
const char* const k_fn_pairs[] = {"FN mdate", "FN adate", "FN cdate", "FN bdate"};
const char* const k_dos_combined[] = {"FN8.3 modify-UTC", "FN8.3 access-UTC", "FN8.3 MFTchanged-UTC",
                                      "FN8.3 created-UTC"};
const char* const k_dos_pairs[] = {"8.3 mdate", "8.3 adate", "8.3 cdate", "8.3 bdate"};
const char* const k_time_halves[] = {"mtime-UTC", "atime-UTC", "ctime-UTC", "btime-UTC"};

class header_builder {
 public:
  header_builder(mft_entries_ctx& ctx, bool paired) : m_defs(ctx.m_columns), m_paired(paired) {
    int d = 0, t = 0;
    if (!ctx.m_no_whitespace) {
      if (!check_date_format_length(d, ctx.m_date_format)) d = 0;
      if (!check_time_format(t, ctx.m_time_format)) t = 0;
    }
    m_date = ulong64(d);
    m_time = ulong64(t);
  }

  int add(const char* title, ulong64 width, uint16_t type = 0) {
    m_defs.push_back(type ? jx_variant_lite(title, width, type, 0) : jx_variant_lite(title, width));
    return int(m_defs.size() - 1);
  }
  // One group of four times (modified, accessed, MFT modified, created).
  void times(int* const (&slots)[4], const char* const (&combined)[4], const char* const (&pairs)[4]) {
    for (int k = 0; k < 4; ++k) {
      // A split time declares two columns but keeps only the date's position; the time half is the
      // next one. The SI group starts at 4, so its slots are 4, 5, 6, 7 when paired and 4, 6, 8,
      // 10 when split.
      if (m_paired) {
        *slots[k] = add(combined[k], m_date + m_time + 1, CELL_FILETIME);
      } else {
        *slots[k] = add(pairs[k], m_date);
        add(k_time_halves[k], m_time, CELL_FILETIME_LIST_TIME);
      }
    }
  }

 private:
  std::vector<jx_variant_lite>& m_defs;
  bool m_paired;
  ulong64 m_date = 0, m_time = 0;
};

// Declares the columns in ctx.m_columns and keeps their positions in the
// context.
const csv_per_path_column_set& build_header(mft_entries_ctx& ctx) {
  csv_per_path_column_set c;
  ctx.m_columns.clear();
  header_builder h(ctx, ctx.m_pair_datetime);
  c.entry = h.add("MFT entry", 10);
  c.sequence = h.add("mft seqnum", 10);
  c.parent = h.add("parent MFT", 10);
  c.parent_sequence = h.add("par seqnum", 10);
  h.times({&c.si_modified, &c.si_accessed, &c.si_changed, &c.si_created}, k_si_combined, k_si_pairs);
  h.times({&c.fn_modified, &c.fn_accessed, &c.fn_changed, &c.fn_created}, k_fn_combined, k_fn_pairs);
  c.type = h.add("type", 19);
  c.ext = h.add("ext", 7);
  c.size = h.add("size", 10);
  if (ctx.m_filerecord_offset) c.mft_offset = h.add("MFT Offset", 10);
  c.name = h.add("name", 30);
  c.path = h.add("path", 80);
  c.sym_link = h.add("sym link", 15);
  c.object_id = h.add("object ID", 36);
  c.ads = h.add("ADS metadata", 15);
  if (ctx.m_include_zone_info) c.zone_info = h.add("ZoneInfo", 15);
  c.time_warning = h.add("Time warning", 15);
  if (!ctx.m_hostname.empty()) c.hostname = h.add("hostname", ctx.m_hostname.size());
  if (!ctx.m_hide_dos_fn_times)
    h.times({&c.dos_modified, &c.dos_accessed, &c.dos_changed, &c.dos_created}, k_dos_combined, k_dos_pairs);
  if (ctx.m_comment_column) c.comment = h.add("comment", 15);
  if (ctx.m_copy_files) c.extracted_path = h.add("extracted file path", 15);
  c.summary = h.add("summary stats", 100);
  if (ctx.header_column() || ctx.m_find_strings_in_header) c.header_data = h.add("header data", 0);
  if (ctx.m_no_whitespace)
    for (jx_variant_lite& def : ctx.m_columns) def.m_number = 0;
  ctx.m_table_columns = c;
  // The copy inside the context is returned, not the local c, so the reference holds until
  // m_table_columns is assigned again. The cast cannot give null, as the line above has just
  // stored this type.
  return *std::any_cast<csv_per_path_column_set>(&ctx.m_table_columns);
}

// "multinames [n]" and "multiroots [p]" after what text holds.
void append_multi_notes(std::string& text, size_t names, size_t parents) {
  // A count of 0 or 1 adds nothing. With text "abc", 2 names and 3 parents the result is "abc;
  // multinames [2]; multiroots [3]".
  if (names > 1) {
    if (text.size() > 1) text += "; ";
    text += "multinames [" + std::to_string(names) + "]";
  }
  if (parents > 1) {
    if (text.size() > 1) text += "; ";
    text += "multiroots [" + std::to_string(parents) + "]";
  }
}

std::string joined_targets(const mft_entry_info& entry) {
  std::string out;
  for (const auto& t : entry.m_reparse_targets) {
    if (!out.empty()) out += "; ";
    out += wide_to_utf8(t.second);
  }
  return out;
}

std::string object_id_text(const mft_entry_info& entry) {
  std::string out;
  for (const auto& kv : entry.m_object_ids) {
    if (guid_is_zero(kv.second.m_raw)) continue;
    if (!out.empty()) out += "; ";
    out += guid_format(kv.second.m_raw, 0);
  }
  return out;
}

std::string ads_text(const mft_entry_info& entry, const mft_entries_ctx& ctx) {
  std::string out;
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& s = kv.second;
    if (!s.is_named || !s.is_data) continue;
    // The stream's data size, resident or not, as the summary gives it.
    const ulong64 size = attribute_copy_size(byte_span(s.raw.data(), s.raw.size()));
    if (!out.empty()) out += "; ";
    out += wide_to_utf8(s.name);
    out += " [sz:";
    if (ctx.m_hex_numbers) {
      std::ostringstream hex;
      // Size 1234 prints as 0x000004d2, as 0x4d2 with m_no_whitespace, or as 1234 when hex is off;
      // setw is a minimum, so larger sizes are not cut.
      hex << "0x" << std::hex << std::setfill('0') << std::setw(ctx.m_no_whitespace ? 0 : 8) << size;
      out += hex.str();
    } else {
      out += std::to_string(size);
    }
    out += "]";
  }
  return out;
}

const std::string& summary_text(const mft_entry_info& entry, const mft_entries_ctx& ctx) {
  // The reference handed back leads to this buffer, so it is good only until the next call on the
  // same thread; e.summary is used up before the next entry.
  static thread_local std::string text;
  text.clear();
  if (!entry.m_streams.empty()) append_header_info(text, entry, "; ", !ctx.m_include_cluster_info, true);
  // The security data is asked for last, after the cheap tests, so a run that does not show owners
  // does not load it here. An ID missing from the map adds nothing.
  if (ctx.m_include_owner_sid && ctx.m_ntfs && !entry.m_std_infos.empty() && ctx.m_ntfs->ensure_security_loaded()) {
    const si_attr_rec& si = entry.m_std_infos.begin()->second;
    const auto it = ctx.m_ntfs->m_security_map.find(ulong64(si.security_id()));
    if (it != ctx.m_ntfs->m_security_map.end()) {
      if (!entry.m_streams.empty()) text += "; ";
      text.append("[owner_sid: ").append(it->second.m_owner_sid_text) += "]";
    }
  }
  return text;
}

// The size and the first bytes of the entry's unnamed data stream.
struct unnamed_stream {
  bool found = false;
  ulong64 size = 0;
  const byte_array* head = nullptr;
};

unnamed_stream find_unnamed_stream(const mft_entry_info& entry) {
  unnamed_stream u;
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& s = kv.second;
    if (!s.name.empty() || !(stream_key_type(kv.first) & ATTR_TYPE_DATA_BIT) || s.label != "unnamed data") continue;
    // Without raw bytes found stays false, and the size cell comes out empty, not as 0. There is
    // no break, so of several matches the last one decides.
    if (!s.raw.empty()) {
      u.found = true;
      u.size = attribute_copy_size(byte_span(s.raw));
    }
    if (!s.head.empty()) u.head = &s.head;
  }
  return u;
}

// The name's extension as on disk; empty without one.
void extension_of(std::string& ext, const std::wstring& name) {
  ext.clear();
  size_t start = 0;
  if (name_extension_at(name, start)) append_wide_as_utf8(ext, name.substr(start));
}

struct owned_name {
  const filename_info* info;
  ulong64 owner;
};

// The record of the last extension record read, so that several names
// held in one record read it once.
struct owner_record {
  ulong64 entry = ~0ull;
  bool ok = false;
  byte_array bytes;
  uint32 sequence = 0;
  ulong64 base = 0;

  bool load(mft_entries_ctx& ctx, ulong64 owner) {
    // A failed read is remembered too: asking again for the same owner returns false without
    // another read.
    if (owner == entry) return ok;
    entry = owner;
    bool baad = false;
    ok = ctx.read_record(bytes, baad, owner);
    const byte_span r(bytes.data(), bytes.size());
    // The base reference is the eight bytes at MFT_REC_BASE, so a shorter record counts as
    // unreadable. Use sequence and base only after load has returned true.
    ok = ok && r.has(0, MFT_REC_BASE + 8);
    sequence = r.u16(MFT_REC_SEQUENCE);
    base = r.u64(MFT_REC_BASE);
    return ok;
  }
};

// The long names held in an extension record (those in the folder parent
// names only when the record is read without a volume).
size_t names_in_record(mft_entries_ctx& ctx, const owner_record& rec, ulong64 parent) {
  dir_entry_map names;
  const uint32 length = uint32(rec.bytes.size());
  if (ctx.m_ntfs && ctx.m_ntfs->is_valid())
    ctx.m_ntfs->collect_file_names(names, rec.entry, rec.bytes.data(), length, false, name_folder());
  else
    collect_record_file_names(names, rec.bytes.data(), false, name_folder::of_reference(parent), true,
                              std::min(length, NAME_SEARCH_BOUND));
  return names.size();
}

// The cells of a row that are the entry's, whichever name the row is of.
struct entry_cells {
  ulong64 si_times[4] = {0, 0, 0, 0};
  const std::string* type = &k_empty;
  bool size_found = false;
  ulong64 size = 0;
  const file_name_copy* dos = nullptr;  // the times of the 8.3 columns
  std::string sym_link, object_id, ads, zone, comment, extracted, header;
  const std::string* summary = nullptr;
};

// The cells of one name's row.
struct name_cells {
  // Parent 5 with sequence 0 is what a row shows when it has no name or the name's parent
  // reference is 0.
  ulong64 entry = 0, sequence = 0, parent = 5, parent_sequence = 0, offset = 0;
  ulong64 copy = 0;                    // where -regen_mft found the record's copy; 0: its slot
  const file_name_copy* fn = nullptr;  // null: no $FILE_NAME times
  const std::string* ext = nullptr;
  const std::string* name = nullptr;
  const std::string* path = nullptr;
  const std::string* sym_link = nullptr;
  const std::string* extracted = nullptr;  // the copy the row names
};

void put_times(row_writer& w, const file_name_copy* fn, uint16_t type) {
  const ulong64 none[4] = {0, 0, 0, 0};
  // Missing times are still written, as four zeros, so that the cells after them stay under their
  // own headers.
  if (!fn) {
    w.times(none, type);
    return;
  }
  const ulong64 times[4] = {fn->modify_time(), fn->access_time(), fn->mft_change_time(), fn->create_time()};
  w.times(times, type);
}

// One row, its cells in the order build_header declared the columns.
void write_row(std::ostream& out, mft_entries_ctx& ctx, const csv_per_path_column_set& c, const mft_entry_info& entry,
               const entry_cells& e, const name_cells& n) {
  // Has to follow the switch build_header used, since a split time has two columns and a paired
  // one has one; a mismatch would shift the cells after it.
  const uint16_t time_type = ctx.m_pair_datetime ? CELL_FILETIME : CELL_FILETIME_SPLIT;
  streamed_row line(out, ctx, ctx.m_quoted_csv_fields ? uint32(CELL_QUOTED) : 0u);
  row_writer& w = line.cells();
  w.number(n.entry, CELL_U64);
  w.number(n.sequence, CELL_U16);
  w.number(n.parent, CELL_U64);
  w.number(n.parent_sequence, CELL_U16);
  w.times(e.si_times, time_type);
  put_times(w, n.fn, time_type);
  w.text(*e.type);
  w.text(*n.ext);
  if (e.size_found)
    w.number(e.size, CELL_U64);
  else
    w.text(k_empty);
  if (c.mft_offset >= 0) w.number(n.offset, CELL_U64);
  w.text(*n.name);
  w.text(*n.path);
  if (n.copy == 0) {
    w.text(*n.sym_link);
  } else {
    // A record -regen_mft took from a copy outside its slot.
    static thread_local std::string marked;
    marked = *n.sym_link;
    if (!marked.empty()) marked += "; ";
    marked += record_copy_mark(n.copy, ctx.m_hex_numbers);
    w.text(marked);
  }
  w.text(e.object_id);
  w.text(e.ads);
  if (c.zone_info >= 0) w.text(e.zone);
  w.text(entry.m_time_anomaly_text);
  if (c.hostname >= 0) w.text(ctx.m_hostname);
  if (c.dos_modified >= 0) put_times(w, e.dos, time_type);
  if (c.comment >= 0) w.text(e.comment);
  if (c.extracted_path >= 0) w.text(*n.extracted);
  w.text(*e.summary);
  if (c.header_data >= 0) w.text(e.header);
  line.finish();
}

}  // namespace

void write_csv_per_path(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                        const std::wstring* stream) {
  // Names held in extension records are written with their base entry, where they carry another
  // owner, so the extension itself gives no rows.
  if (entry.m_is_extension) return;
  if (ctx.m_out_path_only) {
    write_path_only(entry, out, ctx, stream);
    return;
  }
  if (!ctx.m_out_csv_per_path) {
    write_default_record(entry, out, ctx, stream);
    return;
  }
  // The SI cells come from the first $STANDARD_INFORMATION, so an entry without one is left out.
  // This is ahead of the header code, so a pending header stays pending.
  if (entry.m_std_infos.empty()) return;
  const si_attr_rec& si = entry.m_std_infos.begin()->second;

  bool any_long = false;
  for (const auto& kv : entry.m_file_names) any_long = any_long || !kv.second.m_is_dos;
  // True even if an 8.3 name exists: the entry then gets one row with an empty type and zero name
  // times.
  const bool placeholder = !any_long;

  const csv_per_path_column_set* columns = std::any_cast<csv_per_path_column_set>(&ctx.m_table_columns);
  if (ctx.m_header_pending) {
    columns = &build_header(ctx);
    write_column_header(out, ctx);
  } else if (!columns) {
    // The cast above gives null when the context holds no positions yet. They are needed even when
    // no header is due, so the columns are built here without being written.
    columns = &build_header(ctx);
  }
  const csv_per_path_column_set& c = *columns;

  // The entry's cells are kept between entries, so that a walk allocates
  // for their texts only while they grow.
  static thread_local entry_cells e;
  e.si_times[0] = si.modify_time();
  e.si_times[1] = si.access_time();
  e.si_times[2] = si.mft_change_time();
  e.si_times[3] = si.create_time();
  const uint32 flags = entry.header_flags();
  // The first match wins. Flags 3 give dir, 1 gives file, and 0 and 2 both give del, so a deleted
  // folder shows as deleted; m_filter_unalloc_clusters overrides the flags.
  e.type = placeholder                     ? &k_empty
           : ctx.m_filter_unalloc_clusters ? &k_unalloc
           : !(flags & 1)                  ? &k_deleted
           : (flags & 2)                   ? &k_dir
                                           : &k_file;
  const unnamed_stream data = find_unnamed_stream(entry);
  e.size_found = data.found;
  e.size = data.size;

  // Kept apart from e.sym_link, because rows from extension records build their link cell from the
  // targets alone, without the counts of the whole entry.
  const std::string targets = joined_targets(entry);
  const size_t name_count = entry_name_count(entry, ctx.m_name_fold), parent_count = entry.m_parent_names.size();
  e.sym_link = targets;
  append_multi_notes(e.sym_link, name_count, parent_count);
  e.object_id = object_id_text(entry);
  e.ads = ads_text(entry, ctx);
  e.zone.clear();
  if (c.zone_info >= 0 && !entry.m_zone_info.empty()) {
    std::ostringstream zone;
    zone << "{";
    print_zone_identifier(zone, entry.m_zone_info, true);
    zone << "}";
    e.zone = zone.str();
  }
  e.comment.clear();
  // The counts come in the other order than in append_multi_notes: target t, 2 parents and 3 names
  // give "symlink: [t]; multiroots [2]; multinames [3]".
  if (c.comment >= 0) {
    if (!targets.empty()) e.comment = "symlink: [" + targets + "]";
    if (parent_count > 1)
      e.comment += (e.comment.empty() ? "" : "; ") + ("multiroots [" + std::to_string(parent_count) + "]");
    if (name_count > 1)
      e.comment += (e.comment.empty() ? "" : "; ") + ("multinames [" + std::to_string(name_count) + "]");
  }
  e.extracted.clear();
  if (c.extracted_path >= 0) append_wide_as_utf8(e.extracted, ctx.m_current_name);
  e.summary = &summary_text(entry, ctx);
  e.header.clear();
  if (c.header_data >= 0 && data.head && !data.head->empty()) {
    std::ostringstream head;
    write_bytes_or_strings(head, data.head->data(), ctx.header_shown(data.head->size()), ctx.m_find_strings_in_header,
                           5, "; ");
    e.header = head.str();
  }
  e.dos = nullptr;

  static thread_local std::string ext_text, name_text, path_text, link_text;
  // Template for the rows: each name copies it and changes what differs. Its sym_link points at
  // e.sym_link, so the DOS name added further down is still seen.
  name_cells row;
  row.entry = entry.m_entry;
  row.sequence = entry.m_sequence;
  row.offset = entry.m_record_offset;
  row.copy = entry.m_record_copy;
  row.ext = row.name = row.path = &k_empty;
  row.sym_link = &e.sym_link;
  row.extracted = &e.extracted;
  if (placeholder) {
    if (stream && !stream->empty()) {
      name_text = ":";
      append_wide_as_utf8(name_text, *stream);
      row.name = &name_text;
    }
    write_row(out, ctx, c, entry, e, row);
    return;
  }

  if (!ctx.m_hide_dos_fn_times) {
    for (const auto& kv : entry.m_file_names) {
      if (!kv.second.m_is_dos) continue;
      e.dos = &kv.second;
      if (!e.sym_link.empty()) e.sym_link += "; ";
      e.sym_link += "DOS_name [" + wide_to_utf8(kv.second.m_wname) + "]";
      // Only the first 8.3 name gives the times and the note, as the row has one group of columns
      // for them.
      break;
    }
  }

  static thread_local std::vector<owned_name> names;
  names.clear();
  for (const auto& kv : entry.m_file_names) {
    if (kv.second.m_is_dos) continue;
    // An owner of ANY_ENTRY counts as the entry itself, so no extension record is read for it.
    names.push_back({&kv.second, kv.second.m_owner == ANY_ENTRY ? entry.m_entry : kv.second.m_owner});
  }
  // Brings the names of one record together, as held remembers only one: owners 40, 35, 40 become
  // 35, 40, 40, and record 40 is read once in a pass. Being stable, the sort keeps the map's order
  // within an owner.
  std::stable_sort(names.begin(), names.end(),
                   [](const owned_name& a, const owned_name& b) { return a.owner < b.owner; });

  owner_record held;
  // The one row that names the copy, or the one row of a stream: the first
  // of the name asked for, else the first row written.
  const bool stream_row = stream && !stream->empty();
  size_t chosen = names.size();
  if (stream_row || !ctx.m_current_name_row.empty()) {
    size_t first = names.size();
    for (size_t k = 0; k < names.size() && chosen == names.size(); ++k) {
      // A name whose record cannot be read gets no row, so it may not be chosen either, or the
      // path or stream would go missing. With a unreadable and b and c readable, asking for c
      // gives index 2; an unknown name falls back to first, index 1.
      if (names[k].owner != entry.m_entry && !held.load(ctx, names[k].owner)) continue;
      if (first == names.size()) first = k;
      if (names[k].info->m_wname == ctx.m_current_name_row) chosen = k;
    }
    if (chosen == names.size()) chosen = first;
    if (chosen == names.size()) return;
  }
  for (size_t k = 0; k < names.size(); ++k) {
    const owned_name& n = names[k];
    if (stream_row && k != chosen) continue;
    const filename_info& fn = *n.info;
    const ulong64 parent_ref = fn.parent_ref();
    name_cells line = row;
    // While chosen equals names.size() no choice was asked for and the rows all keep the path;
    // otherwise only the chosen one does.
    if (chosen != names.size() && k != chosen) line.extracted = &k_empty;
    ulong64 base = 0;
    size_t record_names = 0;
    if (n.owner != entry.m_entry) {
      if (!held.load(ctx, n.owner)) continue;
      // The row describes the record that holds the name, so number, offset, copy and sequence are
      // taken from there and not from the entry.
      line.entry = n.owner;
      line.offset = ctx.shown_record_offset(n.owner);
      line.copy = ctx.record_copy_offset(n.owner);
      line.sequence = held.sequence;
      base = held.base;
      record_names = names_in_record(ctx, held, parent_ref);
    }
    if (parent_ref != 0) {
      // A file reference has the entry number in its low 48 bits and the sequence above:
      // 0x0005000000000023 gives entry 0x23 and sequence 5. A parent missing from m_parent_names
      // leaves the path empty.
      line.parent = parent_ref & ENTRY_MASK;
      line.parent_sequence = parent_ref >> 48;
      const auto p = entry.m_parent_names.find(parent_ref);
      if (p != entry.m_parent_names.end()) {
        path_text.clear();
        append_wide_as_utf8(path_text, p->second.m_path);
        line.path = &path_text;
      }
    }
    extension_of(ext_text, fn.m_wname);
    line.ext = &ext_text;
    name_text.clear();
    append_wide_as_utf8(name_text, fn.m_wname);
    if (stream && !stream->empty()) {
      name_text += ":";
      append_wide_as_utf8(name_text, *stream);
    }
    line.name = &name_text;
    line.fn = &fn;
    // Only a name from an extension record with a base reference gets here. Its link cell replaces
    // the shared one and counts that record's names only, so the DOS name note is not in it.
    if (base != 0) {
      link_text.clear();
      if (!targets.empty()) link_text = targets + "; ";
      if (record_names > 1) link_text += "multinames [" + std::to_string(record_names) + "]; ";
      // The cast keeps the low 32 bits, which drops the sequence at the top of the reference:
      // 0x0002000000000050 becomes 0x50.
      link_text += "refinode: [" + format_hex(uint32(base), ctx.m_hex_numbers, 0) + "]";
      line.sym_link = &link_text;
    }
    write_row(out, ctx, c, entry, e, line);
  }
}

void write_csv_per_path_header(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.m_header_pending) return;
  // Has to come before the write, as it fills the column list in the context; the positions it
  // stores there serve later rows.
  build_header(ctx);
  write_column_header(out, ctx);
}
