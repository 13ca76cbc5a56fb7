#include "report/default_record.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "report/copy_mark.h"
#include "report/csv_default.h"
#include "report/csv_per_path.h"
#include "report/filter_marks.h"
#include "report/header_info.h"
#include "report/result_writer.h"
#include "util/byte_span.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"
#include "util/number_text.h"
#include "walk/name_count.h"

namespace {

const ulong64 k_no_parent = ~0ull;
const std::string k_unnamed_data = "unnamed data";

// "0x" and lower-case hex digits, or decimal digits, of v after text.
void number_text(std::string& text, ulong64 v, bool hex) {
  if (hex) {
    append_hex_field(text, v, 0, "0x");
    return;
  }
  char buf[20];
  text.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

bool all_zero(const byte* p, size_t n) {
  return std::all_of(p, p + n, [](byte b) { return b == 0; });
}

const char* zone_label(const std::string& key, const std::string& value) {
  static const char* const k_zones[] = {" [local machine]", " [intranet]", " [trusted]", " [internet]", " [untrusted]"};
  if (key.compare(0, 6, "ZoneId") != 0 || value.empty()) return "";
  ulong64 v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return "";
    v = v * 10 + ulong64(c - '0');
    if (v > 4) return "";
  }
  return k_zones[v];
}

// The size of the unnamed data stream: the larger of data and initialized
// size when non-resident, the value length when resident; 0 without one.
ulong64 unnamed_data_size(const mft_entry_info& entry) {
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& s = kv.second;
    if (s.label != k_unnamed_data) continue;
    return attribute_copy_size(byte_span(s.raw));
  }
  return 0;
}

// The extension cell of an entry's rows, into ext: "none" for a folder;
// else that of each row's own name, or (an entry written under the
// placeholder name) that of the first name held in the entry's own record.
void extension_text(std::string& ext, bool& of_each_name, const mft_entry_info& entry, bool placeholder) {
  ext = "none";
  of_each_name = false;
  if (entry.header_flags() & 2) return;
  of_each_name = !placeholder;
  for (const auto& kv : entry.m_file_names) {
    const filename_info& fn = kv.second;
    if (fn.m_owner != entry.m_entry && fn.m_owner != ANY_ENTRY) continue;
    static thread_local std::string name;
    encode_wide_to_utf8(name, fn.m_wname);
    name_extension_text(ext, name);
    return;
  }
}

// One name with its owner, in owning-record order.
struct owned_name {
  const filename_info* info;
  ulong64 owner;
};

// The writer's options and columns: they come from the options, so that
// every row of the run has the header's layout (a row without a digest has
// empty hash cells); the date and time patterns are those of the header.
void set_layout(result_writer& w, mft_entries_ctx& ctx) {
  w.m_options = &ctx;
  w.m_hex_numbers = ctx.m_hex_numbers;
  if (ctx.m_header_pending) {
    w.m_date_pattern = ctx.m_date_format;
    w.m_time_pattern = ctx.m_time_format;
  }
  w.m_md5_column = ctx.m_hash_md5;
  w.m_sha1_column = ctx.m_hash_sha1;
  w.m_sha256_column = ctx.m_hash_sha256;
  w.m_no_size_and_data_type = !(ctx.header_column() || ctx.m_find_strings_in_header || ctx.m_include_cluster_info);
  w.m_cluster_column = ctx.m_include_cluster_info;
  w.m_extracted_path_column = ctx.m_copy_files;
  w.m_header_info_column = ctx.header_column() || ctx.m_find_strings_in_header;
}

}  // namespace

void write_default_record_header(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.m_header_pending) return;
  if (ctx.m_out_csv_per_path) {
    write_csv_per_path_header(out, ctx);
    return;
  }
  // The path-only lines have no header.
  if (ctx.m_out_path_only) return;
  result_writer w;
  set_layout(w, ctx);
  time_row_map rows;
  write_csv_default(ctx.m_header_pending, out, rows, w);
}

void write_default_record(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                          const std::wstring* stream) {
  if (ctx.m_out_csv_per_path) {
    write_csv_per_path(entry, out, ctx, stream);
    return;
  }
  if (ctx.m_out_path_only) {
    write_path_only(entry, out, ctx, stream);
    return;
  }
  if (entry.m_is_extension || entry.m_std_infos.empty()) return;

  // Names by owning record; an entry whose names are all DOS names (or
  // that has none) is written once under a placeholder, so no entry
  // vanishes from the output.
  static thread_local std::vector<owned_name> names;
  names.clear();
  bool any_long = false;
  for (const auto& kv : entry.m_file_names) {
    const ulong64 owner = kv.second.m_owner == ANY_ENTRY ? entry.m_entry : kv.second.m_owner;
    names.push_back({&kv.second, owner});
    if (!kv.second.m_is_dos) any_long = true;
  }
  if (names.size() > 1)
    std::stable_sort(names.begin(), names.end(),
                     [](const owned_name& a, const owned_name& b) { return a.owner < b.owner; });
  filename_info placeholder_name;
  std::map<ulong64, name_path_rec> placeholder_parents;
  const bool placeholder = !any_long;
  if (placeholder) {
    placeholder_name.m_wname = L"<no filename attribute>";
    put_le64(placeholder_name.m_file_name + FN_PARENT, k_no_parent);
    names.assign(1, {&placeholder_name, entry.m_entry});
    placeholder_parents[k_no_parent] = name_path_rec(k_no_parent, L"<no path>", L"");
  }
  const std::map<ulong64, name_path_rec>& parents = placeholder ? placeholder_parents : entry.m_parent_names;

  out.fill('0');

  // The writer is kept between entries, so that a walk allocates for its
  // texts only while they grow. write_csv_default reads the options, the
  // fields set here and, for the header, the date and time patterns; every
  // field an entry may leave unset is cleared first.
  static thread_local result_writer w;
  set_layout(w, ctx);
  w.m_md5.clear();
  w.m_sha1.clear();
  w.m_sha256.clear();
  w.m_header_bytes.clear();
  w.m_header_bytes_as_strings = false;
  w.m_extracted_path.clear();
  if (ctx.m_hash_md5 && !all_zero(entry.m_md5, sizeof entry.m_md5)) bytes_to_hex(w.m_md5, entry.m_md5, 16, false);
  if (ctx.m_hash_sha1 && !all_zero(entry.m_sha1.data(), entry.m_sha1.size()))
    bytes_to_hex(w.m_sha1, entry.m_sha1.data(), entry.m_sha1.size(), false);
  if (ctx.m_hash_sha256 && !all_zero(entry.m_sha256.data(), entry.m_sha256.size()))
    bytes_to_hex(w.m_sha256, entry.m_sha256.data(), entry.m_sha256.size(), false);
  w.m_window_start = ctx.time_rows_start();
  w.m_window_end = ctx.m_filter_stop_time;

  std::string& summary = w.m_clusters;
  summary.clear();
  if (!entry.m_streams.empty()) {
    append_header_info(summary, entry, "; ", !ctx.m_include_cluster_info, false);
    if (ctx.header_column()) {
      for (const auto& kv : entry.m_streams) {
        const byte_array& head = kv.second.head;
        w.m_header_bytes.assign(head.begin(), head.begin() + ctx.header_shown(head.size()));
        w.m_header_bytes_as_strings = ctx.m_find_strings_in_header;
        if (kv.second.label == k_unnamed_data && !kv.second.head.empty()) break;
      }
    }
    if (ctx.m_copy_files) w.m_extracted_path = wide_to_utf8(ctx.m_current_name);
  }
  extension_text(w.m_extension, w.m_extension_of_each_name, entry, placeholder);
  const ulong64 size = unnamed_data_size(entry);

  const si_attr_rec& si = entry.m_std_infos.begin()->second;
  // The distinct parents of the long names in the entry's own record.
  static thread_local std::vector<ulong64> own_parents;
  own_parents.clear();
  for (const owned_name& n : names)
    if (n.owner == entry.m_entry && !n.info->m_is_dos) own_parents.push_back(n.info->parent_ref());
  // Names that get no row here (outside a folder target) count too.
  for (const auto& kv : entry.m_names_left_out)
    if ((kv.second.m_owner == entry.m_entry || kv.second.m_owner == ANY_ENTRY) && !kv.second.m_is_dos)
      own_parents.push_back(kv.second.parent_ref());
  std::sort(own_parents.begin(), own_parents.end());
  own_parents.erase(std::unique(own_parents.begin(), own_parents.end()), own_parents.end());

  const size_t name_count = entry_name_count(entry, ctx.m_name_fold);
  static thread_local time_row_map rows;
  static thread_local std::string name_text, path;
  static thread_local std::wstring path_wide;  // the text path holds
  byte_array record;
  for (const auto& parent : parents) {
    rows.clear();
    bool have_path = false;
    bool have_previous = false;
    ulong64 previous_owner = 0;
    for (const owned_name& n : names) {
      const filename_info& fn = *n.info;
      const ulong64 parent_ref = fn.parent_ref();
      if (parent_ref != parent.first) continue;
      if (!rows.empty() && have_previous && n.owner != previous_owner) {
        write_csv_default(ctx.m_header_pending, out, rows, w);
        rows.clear();
      }
      have_previous = true;
      previous_owner = n.owner;
      int origin = ORIGIN_FN;
      if (fn.m_is_dos && !placeholder) {
        if (ctx.m_hide_dos_fn_times) continue;
        origin = ORIGIN_FN83;
      }
      // The record holding the name.
      byte_span rec;
      ulong64 offset = 0, base = 0, copy = 0;
      uint32 sequence = entry.m_sequence;
      size_t k = name_count;
      if (n.owner == entry.m_entry) {
        rec = byte_span(entry.m_header, sizeof entry.m_header);
        offset = entry.m_record_offset;
        copy = entry.m_record_copy;
      } else {
        bool baad = false;
        if (!ctx.read_record(record, baad, n.owner)) continue;
        rec = byte_span(record.data(), record.size());
        if (!rec.has(0, MFT_REC_BASE + 8)) continue;
        offset = ctx.shown_record_offset(n.owner);
        copy = ctx.record_copy_offset(n.owner);
        sequence = rec.u16(MFT_REC_SEQUENCE);
        base = rec.u64(MFT_REC_BASE);
        k = 0;
        for (const owned_name& m : names)
          if (m.owner == n.owner && !m.info->m_is_dos) ++k;
      }
      encode_wide_to_utf8(name_text, fn.m_wname);
      add_record_time_rows(rows, ORIGIN_SI, si.modify_time(), si.access_time(), si.mft_change_time(), si.create_time(),
                           name_text, fn.m_is_dos && !placeholder);
      if (!placeholder)
        add_record_time_rows(rows, origin, fn.modify_time(), fn.access_time(), fn.mft_change_time(), fn.create_time(),
                             name_text, fn.m_is_dos != 0);

      std::string& comment = w.m_extra;
      comment.clear();
      auto note = [&comment]() -> std::string& {
        if (!comment.empty()) comment += "; ";
        return comment;
      };
      // Neighbouring entries mostly share their folder: its path is
      // converted when it differs from the last one.
      if (!have_path && parent.second.m_path != path_wide) {
        encode_wide_to_utf8(path, parent.second.m_path);
        path_wide = parent.second.m_path;
      }
      have_path = true;
      if (placeholder) {
        for (auto& r : rows) r.second.m_path = path;
      } else if (!rows.empty()) {
        if (!fn.m_wname.empty())
          for (auto& r : rows) r.second.m_path = path;
        if (k > 1) note().append("multinames [").append(std::to_string(k)).append("]");
        if (n.owner == entry.m_entry && own_parents.size() > 1)
          note().append("multiroots [").append(std::to_string(own_parents.size())).append("]");
        if (!path.empty() && !entry.m_reparse_targets.empty()) {
          std::string targets;
          for (const auto& t : entry.m_reparse_targets) {
            if (!targets.empty()) targets += "; ";
            targets += wide_to_utf8(t.second);
          }
          note().append("symlink: [").append(targets).append("]");
        }
      }
      if (base != 0) {
        note() += "refinode [";
        number_text(comment, uint32(base), ctx.m_hex_numbers);
        comment += "]";
      }
      if (entry.m_attr_list_nonresident && ctx.m_mft_fileio && ctx.m_mft_fileio->is_open())
        note() += "attrib list non-resident [not avail for parsing w/o image]";
      if (entry.m_time_anomaly) note() += entry.m_time_anomaly_text;
      if (ctx.m_filerecord_offset) {
        note() += "filerecord: ";
        number_text(comment, offset, ctx.m_hex_numbers);
      }
      // A record -regen_mft took from a copy outside its slot.
      if (copy != 0) note() += record_copy_mark(copy, ctx.m_hex_numbers);
      append_filter_marks(comment, entry, "; ", false);
      if (!entry.m_zone_info.empty()) {
        note() += "ZoneInfo {";
        bool first = true;
        for (const auto& z : entry.m_zone_info) {
          if (!first) comment += ";";
          first = false;
          comment.append("'").append(z.first).append("':'").append(z.second).append(zone_label(z.first, z.second));
          comment += "'";
        }
        comment += "}";
      }

      const uint32 flags = rec.u16(MFT_REC_FLAGS);
      const char* type = ctx.m_filter_unalloc_clusters ? "unalloc"
                         : !(flags & 1)                ? "del"
                         : (flags & 2)                 ? "dir"
                                                       : "file";
      w.set_inode_text(n.owner);
      w.m_notes = type;
      w.set_entry_details(rec.u16(MFT_REC_LINKS), uint32(parent_ref), uint32(parent_ref >> 32) & 0xFFFF,
                          uint32(parent_ref >> 48), sequence, uint32(size), uint32(size >> 32), nullptr, nullptr);
    }
    if (!rows.empty()) write_csv_default(ctx.m_header_pending, out, rows, w);
  }
}
