/*
 * Writes the rows and header of the hash table: one row per name an entry shows, or a single row
 * for an entry without names. build_header declares the columns in ctx.m_columns and keeps their
 * positions in ctx.m_table_columns; rows set their cells by these positions, so leaving out a
 * digest simply moves the later columns. The header goes out before the first row, or through
 * write_hashfile_header when no row came. Digests and parent paths are taken from the entry as
 * they stand, so they must be filled in before the call.
 */
#include "report/hash_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "report/column_table.h"
#include "report/copy_mark.h"
#include "report/filter_marks.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"
#include "util/number_text.h"

namespace {

// Cell flags of the row's cells (slots of a row sink).
const uint32 DIGEST_FLAGS = 0x40, INODE_FLAGS = 4, SIZE_FLAGS = 8, SI_MODIFIED_FLAGS = 1, SI_CREATED_FLAGS = 2,
             PATH_FLAGS = 0x20;

// Positions of the columns the rows set; -1 for a column the header lacks.
struct hash_columns {
  // A digest that was not asked for stays at -1, and the rows still pass that position on.
  int md5 = -1, sha1 = -1, sha256 = -1, inode = -1, size = -1;
  int si[4] = {-1, -1, -1, -1};  // modified, accessed, created, MFT modified
  int fn[4] = {-1, -1, -1, -1};
  int filename = -1, path = -1, hostname = -1, valid = -1, filter = -1, comment = -1;
};

// The first four go to si and the last four to fn, in the order the rows fill them: modified,
// accessed, created, MFT modified.
const char* const k_paired_titles[8] = {"Modify UTC [SI]", "Access UTC [SI]", "Create UTC [SI]", "MFT Change UTC [SI]",
                                        "Modify UTC [FN]", "Access UTC [FN]", "Create UTC [FN]", "MFT Change UTC {FN]"};
const char* const k_date_titles[8] = {"mdate (SI)", "adate (SI)", "cdate (SI)", "mftdate (SI)",
                                      "mdate (FN)", "adate (FN)", "cdate (FN)", "mftdate (FN)"};
const char* const k_time_titles[4] = {"mtime-utc", "atime-utc", "ctime-utc", "time-utc"};

// Declares the columns in ctx.m_columns and keeps their positions in the
// context.
const hash_columns& build_header(mft_entries_ctx& ctx) {
  hash_columns c;
  std::vector<jx_variant_lite>& defs = ctx.m_columns;
  defs.clear();
  // Returns the position of the column just added, so the order of these calls is the order of the
  // table.
  auto add = [&defs](const char* title, ulong64 width, uint16_t type) {
    defs.push_back(type ? jx_variant_lite(title, width, type, 0) : jx_variant_lite(title, width));
    return int(defs.size() - 1);
  };
  if (ctx.m_hash_md5) c.md5 = add("md5 hash", 32, 0);
  if (ctx.m_hash_sha1) c.sha1 = add("sha1 hash", 40, 0);
  if (ctx.m_hash_sha256) c.sha256 = add("sha256 hash", 64, 0);
  c.inode = add("inode", 10, 0);
  c.size = add("file size", 10, 0);
  const ulong64 d = ctx.m_date_format.size(), t = ctx.m_time_format.size();
  for (int k = 0; k < 8; ++k) {
    int& slot = k < 4 ? c.si[k] : c.fn[k - 4];
    if (ctx.m_pair_datetime) {
      // Wide enough for date, one character between and time: formats of 10 and 8 characters give
      // 19.
      slot = add(k_paired_titles[k], d + t + 1, CELL_FILETIME);
    } else {
      slot = add(k_date_titles[k], d, 0);
      // The time column directly follows its date column and its position is not kept. With MD5
      // alone, inode is 1, size 2 and si[0] 3 with its time at 4, so si[1] is 5 and filename 19;
      // with paired times si[1] is 4 and filename 11.
      add(k_time_titles[k % 4], t, CELL_FILETIME_LIST_TIME);
    }
  }
  c.filename = add("filename", 10, 0);
  c.path = add("path", 20, 0);
  c.hostname = add("hostname", 14, 0);
  c.valid = add("valid", 3, 0);
  c.filter = add("filter", 10, 0);
  c.comment = add("comment", 10, 0);
  if (ctx.m_no_whitespace)
    for (jx_variant_lite& def : defs) def.m_number = 0;
  ctx.m_table_columns = c;
  // Refers to the copy held in the context, not to the local c, so it is valid until
  // m_table_columns is next assigned.
  return *std::any_cast<hash_columns>(&ctx.m_table_columns);
}

// An attribute without raw bytes counts as size 0, which the digest cells then show as "no data".
ulong64 stream_size(const data_attr_rec& attribute) {
  if (attribute.raw.empty()) return 0;
  return attribute_copy_size(byte_span(attribute.raw));
}

// The first of the entry's filter marks.
std::string filter_text(const mft_entry_info& entry) {
  std::string text;
  append_filter_marks(text, entry, "", true);
  return text;
}

// The comment text, and after it the mark of a record -regen_mft took from a
// copy found at copy, outside its slot (none for 0).
std::string with_copy_mark(const std::string& text, ulong64 copy, const mft_entries_ctx& ctx) {
  if (copy == 0) return text;
  return text + (text.empty() ? "" : "; ") + record_copy_mark(copy, ctx.m_hex_numbers);
}

}  // namespace

void write_hashfile_record(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const data_attr_rec* attribute) {
  // Leaving here comes before any header is written, so an entry that gives no row leaves the
  // header pending. The first standard information is read below without another check and relies
  // on this one.
  if (entry.m_std_infos.empty() || !attribute || !(ctx.m_hash_md5 || ctx.m_hash_sha1 || ctx.m_hash_sha256)) return;
  // Null when the context holds no positions or those of another table; they are then rebuilt
  // below without printing a header.
  const hash_columns* columns = std::any_cast<hash_columns>(&ctx.m_table_columns);
  if (ctx.m_header_pending) {
    columns = &build_header(ctx);
    write_column_header(out, ctx);
  } else if (!columns) {
    columns = &build_header(ctx);
  }
  const hash_columns& c = *columns;
  const ulong64 size = stream_size(*attribute);
  // Must follow the same switch as build_header: one column per time when paired, otherwise a date
  // column with its time column behind it.
  const uint16_t time_type = ctx.m_pair_datetime ? CELL_FILETIME : CELL_FILETIME_SPLIT;

  column_row row(int(ctx.m_columns.size()), true, ctx.m_quoted_csv_fields ? uint32(CELL_QUOTED) : 0u);
  // A digest is missing because the stream holds nothing, or because its
  // bytes could not be read (the reader left the digest zero).
  const char* missing = size == 0 ? "no data" : "unreadable";
  const bool md5_none = size == 0 || guid_is_zero(entry.m_md5);
  row.set_text(c.md5, md5_none ? missing : guid_to_string(entry.m_md5, true), CELL_TEXT, DIGEST_FLAGS);
  const bool sha1_none = size == 0 || byte_array_is_zero(entry.m_sha1);
  row.set_text(c.sha1, sha1_none ? missing : bytes_to_hex_list(entry.m_sha1, ""), CELL_TEXT, DIGEST_FLAGS);
  const bool sha256_none = size == 0 || byte_array_is_zero(entry.m_sha256);
  row.set_text(c.sha256, sha256_none ? missing : bytes_to_hex_list(entry.m_sha256, ""), CELL_TEXT, DIGEST_FLAGS);
  row.set_number(c.inode, entry.m_entry, CELL_U64, INODE_FLAGS);
  row.set_number(c.size, size, CELL_U64, SIZE_FLAGS);

  const si_attr_rec& si = entry.m_std_infos.begin()->second;
  row.set_number(c.si[0], si.modify_time(), time_type, SI_MODIFIED_FLAGS);
  row.set_number(c.si[1], si.access_time(), time_type, 0);
  row.set_number(c.si[2], si.create_time(), time_type, SI_CREATED_FLAGS);
  row.set_number(c.si[3], si.mft_change_time(), time_type, 0);
  // Stays 0 in the row of an entry without names; a name's own times replace it below.
  for (int slot : c.fn) row.set_number(slot, 0, time_type, 0);
  row.set_text(c.filename, "", CELL_TEXT, 0);
  row.set_text(c.path, "", CELL_TEXT, PATH_FLAGS);
  row.set_text(c.hostname, ctx.m_hostname, CELL_TEXT, 0);
  // The free cluster search decides first, because a stray record can still carry the in-use bit
  // (bit 0) in its header.
  const char* valid = ctx.m_filter_unalloc_clusters ? "unalloc-deleted"
                      : (entry.header_flags() & 1)  ? "yes"
                                                    : "deleted";
  row.set_text(c.valid, valid, CELL_TEXT, 0);
  row.set_text(c.filter, filter_text(entry), CELL_TEXT, 0);
  row.set_text(c.comment, with_copy_mark(entry.m_time_anomaly_text, entry.m_record_copy, ctx), CELL_TEXT, 0);

  if (entry.m_file_names.empty()) {
    output_column_row(out, row, ctx);
    return;
  }
  // Each name starts again from this copy; otherwise the inode and comment set for a name of
  // another record would carry over into the next row.
  const column_row entry_row = row;
  for (const auto& kv : entry.m_file_names) {
    const filename_info& fn = kv.second;
    if (fn.m_is_dos) continue;
    const auto parent = entry.m_parent_names.find(fn.parent_ref());
    // A name whose parent has no entry in m_parent_names gives no row.
    if (parent == entry.m_parent_names.end()) continue;
    row = entry_row;
    row.set_wtext(c.path, parent->second.m_path, CELL_TEXT, PATH_FLAGS);
    // The name belongs to another record: for entry 50 with a name owned by 40, the inode cell
    // shows 40 and the comment's refinode names 50. That comment replaces the time anomaly text,
    // and the copy mark is looked up for the owner; digests, size and [SI] times remain those of
    // the entry.
    if (fn.m_owner != ANY_ENTRY && fn.m_owner != entry.m_entry) {
      row.set_number(c.inode, fn.m_owner, CELL_U64, INODE_FLAGS);
      const std::string refinode = "refinode=[" + format_hex(entry.m_entry, ctx.m_hex_numbers, 8) + "]";
      row.set_text(c.comment, with_copy_mark(refinode, ctx.record_copy_offset(fn.m_owner), ctx), CELL_TEXT, 0);
    }
    row.set_wtext(c.filename, fn.m_wname, CELL_TEXT, 0);
    row.set_number(c.fn[0], fn.modify_time(), time_type, 0);
    row.set_number(c.fn[1], fn.access_time(), time_type, 0);
    row.set_number(c.fn[2], fn.create_time(), time_type, 0);
    row.set_number(c.fn[3], fn.mft_change_time(), time_type, 0);
    output_column_row(out, row, ctx);
  }
}

void write_hashfile_header(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.m_header_pending) return;
  // Has to come first: the columns reach write_column_header only through the context.
  build_header(ctx);
  write_column_header(out, ctx);
}
