#include "report/timeline_entry.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "report/copy_mark.h"
#include "report/entry_output.h"
#include "report/header_info.h"
#include "report/result_writer.h"
#include "report/timeline_lines.h"
#include "util/byte_span.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"
#include "util/number_text.h"
#include "walk/name_count.h"

const wchar_t* const k_no_filename_text = L"<no filename attribute>";
const wchar_t* const k_no_path_text = L"<no path>";

namespace {

const ulong64 k_all_ones = ~0ull;
const ulong64 k_entry_mask = 0x0000FFFFFFFFFFFFull;
const char* const k_stub_key = "stub";
// Bytes of a holding record the name collection looks at without a volume.
const uint32 k_name_record_bound = 1024;

// One name with what its holding record says.
struct held_name {
  const filename_info* info;
  ulong64 owner;   // the record holding the name
  uint32 flags;    // that record's header flags
  ulong64 base;    // its base record reference; 0 for the entry's own record
  ulong64 offset;  // its file-record offset
  size_t names;    // names the holding record carries (foreign records only)
  ulong64 copy;    // where -regen_mft found its copy; 0: read from its slot
};

struct holder_info {
  bool readable = false;
  uint32 flags = 0;
  ulong64 base = 0;
  std::map<ulong64, size_t> names_by_parent;  // by whole parent reference
};

// The names of the entry into names, in holding-record order (ties in map
// order); a name whose foreign record cannot be read is left out.
void gather_names(std::vector<held_name>& names, const mft_entry_info& entry, mft_entries_ctx& ctx) {
  names.clear();
  names.reserve(entry.m_file_names.size());
  for (const auto& kv : entry.m_file_names) {
    const ulong64 owner = kv.second.m_owner == ANY_ENTRY ? entry.m_entry : kv.second.m_owner;
    names.push_back({&kv.second, owner, entry.header_flags(), 0, entry.m_record_offset, 0, entry.m_record_copy});
  }
  // Names are mostly in owner order already (one owner): then no sort runs.
  const auto by_owner = [](const held_name& a, const held_name& b) { return a.owner < b.owner; };
  if (!std::is_sorted(names.begin(), names.end(), by_owner)) std::stable_sort(names.begin(), names.end(), by_owner);
  // Names all held by the entry's own record need no other record.
  if (std::all_of(names.begin(), names.end(), [&entry](const held_name& n) { return n.owner == entry.m_entry; }))
    return;

  std::map<ulong64, holder_info> holders;
  byte_array record;
  std::vector<held_name> kept;
  kept.reserve(names.size());
  for (held_name& n : names) {
    if (n.owner == entry.m_entry) {
      kept.push_back(n);
      continue;
    }
    auto found = holders.find(n.owner);
    if (found == holders.end()) {
      holder_info h;
      bool baad = false;
      if (ctx.read_record(record, baad, n.owner)) {
        byte_span rec(record.data(), record.size());
        if (rec.has(0, MFT_REC_BASE + 8)) {
          h.readable = true;
          h.flags = rec.u16(MFT_REC_FLAGS);
          h.base = rec.u64(MFT_REC_BASE);
          // Names of that record, counted per parent the entry's names ask for.
          for (const auto& kv : entry.m_file_names) {
            const filename_info& fn = kv.second;
            if (fn.m_owner != n.owner) continue;
            const ulong64 parent = fn.parent_ref();
            if (h.names_by_parent.count(parent)) continue;
            // The names that lie in the folder this name lies in.
            const name_folder folder = name_folder::of_reference(parent);
            dir_entry_map collected;
            if (ctx.m_ntfs && ctx.m_ntfs->is_valid())
              ctx.m_ntfs->collect_file_names(collected, n.owner, record.data(), uint32(record.size()), true, folder);
            else
              collect_record_file_names(collected, record.data(), true, folder, true,
                                        std::min<uint32>(uint32(record.size()), k_name_record_bound));
            h.names_by_parent[parent] = collected.size();
          }
        }
      }
      found = holders.emplace(n.owner, h).first;
    }
    const holder_info& h = found->second;
    if (!h.readable) continue;
    n.flags = h.flags;
    n.base = h.base;
    n.offset = ctx.shown_record_offset(n.owner);
    n.copy = ctx.record_copy_offset(n.owner);
    const auto count = h.names_by_parent.find(n.info->parent_ref());
    n.names = count == h.names_by_parent.end() ? 0 : count->second;
    kept.push_back(n);
  }
  names.swap(kept);
}

// The owner SID text of the entry's security id, when asked for and known.
std::string owner_sid_text(const mft_entry_info& entry, mft_entries_ctx& ctx) {
  if (!ctx.m_include_owner_sid || !ctx.m_ntfs || entry.m_std_infos.empty()) return std::string();
  const uint32 id = entry.m_std_infos.begin()->second.security_id();
  if (!ctx.m_ntfs->is_valid() || !ctx.m_ntfs->ensure_security_loaded()) return std::string();
  const auto found = ctx.m_ntfs->m_security_map.find(id);
  return found == ctx.m_ntfs->m_security_map.end() ? std::string() : found->second.m_owner_sid_text;
}

// The parent's path of a name from the parent-path map; null when absent.
const std::wstring* parent_path(const mft_entry_info& entry, const filename_info& fn) {
  const auto found = entry.m_parent_names.find(fn.parent_ref());
  return found == entry.m_parent_names.end() ? nullptr : &found->second.m_path;
}

// The UTF-8 text of the run's source, made again only when it changes.
const std::string& utf8_of_source(const std::wstring& source) {
  static thread_local std::wstring last;
  static thread_local std::string text;
  if (source != last) {
    last = source;
    text = wide_to_utf8(source);
  }
  return text;
}

bool is_high_surrogate_unit(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The UTF-8 text of path followed by name into out, as one conversion of
// the two joined gives it; name_text is name's own text. Names of one
// folder mostly follow each other: the text of the last path is kept.
void put_path_and_name(std::string& out, const std::wstring& path, const std::wstring& name,
                       const std::string& name_text) {
  static thread_local std::wstring last_path;
  static thread_local std::string last_text;
  static thread_local bool last_whole = true;
  // A path ending in half a surrogate pair may pair with the name's first
  // unit: then the two are converted as one.
  if (!path.empty() && is_high_surrogate_unit(path.back())) {
    out = wide_to_utf8(path + name);
    return;
  }
  if (path != last_path) {
    last_path = path;
    last_text.clear();
    last_whole = append_wide_as_utf8(last_text, path);
  }
  out = last_text;
  // A conversion stops at a value no UTF-8 holds; the name then gives nothing.
  if (last_whole) out += name_text;
}

// The entry number as the inode column shows it: "0x" and at least eight
// hex digits, or decimal.
void put_entry_number(std::string& out, ulong64 entry, bool hex) {
  if (hex)
    append_hex_field(out, entry, 8, "0x");
  else
    out += std::to_string(entry);
}

// "; " in front of a note when the text holds something already.
void add_note(std::string& text, const std::string& note) {
  if (!text.empty()) text += "; ";
  text += note;
}

bool same_times(const si_attr_rec& si, const filename_info& fn) {
  return si.modify_time() == fn.modify_time() && si.access_time() == fn.access_time() &&
         si.mft_change_time() == fn.mft_change_time() && si.create_time() == fn.create_time();
}

bool is_stub_mode(const mft_entry_info& entry) {
  // The parent, found by number, first: entries with names have none of
  // all ones, and then no name key is built.
  const auto p = entry.m_parent_names.find(k_all_ones);
  return p != entry.m_parent_names.end() && p->second.m_path == k_no_path_text && entry.m_file_names.count(k_stub_key);
}

// " (" and the record's state ("deleted", "dir", "file") that open the
// notes of a bodyfile name, by the in-use and directory flags.
const std::string& bodyfile_notes_opening(uint32 flags) {
  static const std::string k_openings[] = {" ( deleted; ", " ( deleted; dir; ", " ( deleted; file; ",
                                           " (",           " (dir; ",           " (file; "};
  const size_t state = (flags & 2) ? 1 : flags ? 2 : 0;
  return k_openings[(flags & 1 ? 3 : 0) + state];
}

}  // namespace

bool insert_no_name_stub(mft_entry_info& entry) {
  if (entry.m_file_names.empty() && entry.m_parent_names.empty()) {
    entry.m_parent_names[k_all_ones] = name_path_rec(k_all_ones, k_no_path_text, k_no_filename_text);
    filename_info fn;
    fn.m_wname = k_no_filename_text;
    put_le64(fn.m_file_name + FN_PARENT, k_all_ones);
    fn.m_owner = entry.m_entry;
    entry.m_file_names[k_stub_key] = fn;
    return true;
  }
  return is_stub_mode(entry);
}

std::string zone_info_pairs(const mft_entry_info& entry) {
  static const char* const k_zones[] = {" [local machine]", " [intranet]", " [trusted]", " [internet]", " [untrusted]"};
  std::string text;
  for (const auto& z : entry.m_zone_info) {
    if (!text.empty()) text += ";";
    const char* label = "";
    uint32 v = 0;
    // The whole value must be a number (the parser stops at the first
    // character that is not a digit).
    const bool digits = !z.second.empty() && z.second.find_first_not_of("0123456789") == std::string::npos;
    if (z.first.compare(0, 6, "ZoneId") == 0 && digits && parse_uint_str(z.second, v) && v <= 4) label = k_zones[v];
    text += "'" + z.first + "':'" + z.second + label + "'";
  }
  return text;
}

void write_l2t_record(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx) {
  if (entry.m_is_extension || entry.m_std_infos.empty()) return;
  const bool no_name = insert_no_name_stub(entry);
  const si_attr_rec& si = entry.m_std_infos.begin()->second;
  const bool hex = ctx.m_hex_numbers;

  // The lines and texts are kept between entries, so that a walk allocates
  // for them only while they grow.
  static thread_local timeline_lines lines;
  static thread_local std::string extra, prefix, notes, short_name, desc, inode;
  static thread_local std::vector<held_name> names;
  lines.configure(ctx);
  lines.begin();

  // Extra column, once per entry.
  extra.clear();
  const std::string sid = owner_sid_text(entry, ctx);
  if (!entry.m_streams.empty()) {
    append_header_info(extra, entry, "; ", !ctx.m_include_cluster_info, true);
    if (!sid.empty()) add_note(extra, "[owner_sid: " + sid + "]");
    if (ctx.header_column()) {
      const byte_array* head = nullptr;
      for (const auto& kv : entry.m_streams) {
        head = &kv.second.head;
        if (kv.second.label == "unnamed data" && !kv.second.head.empty()) break;
      }
      if (head && !head->empty()) {
        std::ostringstream bytes;
        write_bytes_or_strings(bytes, head->data(), ctx.header_shown(head->size()), ctx.m_find_strings_in_header, 5,
                               "; ");
        if (!bytes.str().empty())
          add_note(extra,
                   std::string("[") + (ctx.m_find_strings_in_header ? "strings: " : "bytes: ") + bytes.str() + "]");
      }
    }
  } else if (!sid.empty()) {
    extra = "[owner_sid: " + sid + "]";
  }

  // Notes prefix, once per entry.
  prefix.clear();
  if (!no_name) {
    const uint32 flags = entry.header_flags();
    if (!(flags & 1)) prefix = "deleted";
    if (flags & 2)
      prefix += prefix.empty() ? "dir" : " (dir)";
    else if (flags)
      prefix += prefix.empty() ? "file" : " (file)";
  }
  if (entry.m_time_anomaly) add_note(prefix, entry.m_time_anomaly_text);
  if (!entry.m_zone_info.empty()) add_note(prefix, "ZoneInfo {" + zone_info_pairs(entry) + "}");

  const std::string& source_text = utf8_of_source(entry.m_source_text);
  const size_t name_count = entry_name_count(entry, ctx.m_name_fold);
  gather_names(names, entry, ctx);
  bool started = false;
  for (const held_name& n : names) {
    const filename_info& fn = *n.info;
    if (ctx.m_hide_dos_fn_times && fn.m_is_dos) continue;
    if (!started) {
      out << std::left << std::dec;
      out.fill(' ');
      started = true;
    }
    short_name.clear();
    desc.clear();
    if (!no_name) {
      append_wide_as_utf8(short_name, fn.m_wname);
      if (const std::wstring* path = parent_path(entry, fn))
        put_path_and_name(desc, *path, fn.m_wname, short_name);
      else
        desc.assign("[root]/").append(short_name);
    }
    notes = prefix;
    if (fn.m_is_dos) add_note(notes, "FN8.3");
    if (ctx.m_filerecord_offset) add_note(notes, "filerecord [" + format_hex(n.offset, hex, 0) + "]");
    if (n.copy != 0) add_note(notes, record_copy_mark(n.copy, hex));
    if (fn.m_time_warning) add_note(notes, entry.m_time_anomaly_text);
    if (n.base != 0) {
      if (n.names > 1) add_note(notes, "multinames [" + std::to_string(n.names) + "]");
      if (fn.m_marker > 1) add_note(notes, "multiroots [" + std::to_string(fn.m_marker) + "]");
      add_note(notes, "ref inode [" + format_hex(n.base & k_entry_mask, hex, 0) + "]");
    } else {
      if (name_count > 1) add_note(notes, "multinames [" + std::to_string(name_count) + "]");
      if (entry.m_parent_names.size() > 1)
        add_note(notes, "multiroots [" + std::to_string(entry.m_parent_names.size()) + "]");
    }
    inode.clear();
    put_entry_number(inode, n.owner, hex);

    lines.put_header(ctx.m_header_pending, ctx.m_header_omitted);
    lines.set_name(short_name, desc, source_text, inode, notes, extra);
    if (n.base == 0) {
      const ulong64 times[4] = {si.modify_time(), si.access_time(), si.mft_change_time(), si.create_time()};
      lines.put_rows(times, TIMELINE_SI, ctx.time_rows_start(), ctx.m_filter_stop_time);
    }
    const ulong64 times[4] = {fn.modify_time(), fn.access_time(), fn.mft_change_time(), fn.create_time()};
    lines.put_rows(times, fn.m_is_dos ? TIMELINE_DOS : TIMELINE_FN, ctx.time_rows_start(), ctx.m_filter_stop_time);
  }
  lines.write(out);
}

void write_bodyfile_record(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const data_attr_rec* stream) {
  if (entry.m_is_extension || entry.m_std_infos.empty()) return;
  const bool no_name = insert_no_name_stub(entry);
  const si_attr_rec& si = entry.m_std_infos.begin()->second;
  const bool hex = ctx.m_hex_numbers;

  // The digest text of the rows (empty: "0").
  std::string md5;
  if (stream && !no_name && ctx.m_hash_md5) {
    ctx.m_current_name = pick_file_name(entry.m_file_names, entry.m_entry);
    if (hash_data_stream(entry, ctx, &si, stream))
      md5 = guid_to_string(entry.m_md5, true);
    else
      ctx.m_current_name.clear();
  }
  out.fill('0');

  ulong64 size = 0;
  if (stream && !stream->raw.empty()) size = attribute_copy_size(byte_span(stream->raw));
  const std::string sid = owner_sid_text(entry, ctx);
  const std::string zone = entry.m_zone_info.empty() ? std::string() : "ZoneInfo {" + zone_info_pairs(entry) + "}";
  const std::string stream_name = stream ? wide_to_utf8(stream->name) : std::string();

  // The name text and the row are kept between entries, so that a walk
  // allocates for them only while its names grow.
  static thread_local std::string text;
  static thread_local bodyfile_row row;
  static thread_local std::wstring last_path;
  static thread_local std::string last_path_text;
  static thread_local std::string no_name_text;
  // The numbers the line writer reads but the times, which are set for
  // each line; the digest and the name go to it as they are.
  row.m_mode.clear();
  row.m_uid = 0;
  row.m_gid = 0;
  row.m_size = size;
  row.m_options = &ctx;
  static thread_local std::vector<held_name> names;
  const size_t name_count = entry_name_count(entry, ctx.m_name_fold);
  gather_names(names, entry, ctx);
  for (const held_name& n : names) {
    const filename_info& fn = *n.info;
    row.m_entry = n.owner;
    text.clear();
    if (!no_name) {
      if (const std::wstring* path = parent_path(entry, fn)) {
        // Entries of one folder mostly follow each other: the text of the
        // last path is kept.
        if (*path != last_path) {
          last_path = *path;
          last_path_text.clear();
          append_wide_as_utf8(last_path_text, last_path);
        }
        text += last_path_text;
      }
      const size_t name_at = text.size();
      append_wide_as_utf8(text, fn.m_wname);
      if (!stream_name.empty()) {
        if (text.size() > name_at) text += ":";
        text += stream_name;
      }
    }
    if (no_name)
      text += " (";
    else
      text += bodyfile_notes_opening(n.flags);
    if (n.base != 0) {
      if (n.names > 1) text += "multinames [" + std::to_string(n.names) + "]; ";
      if (fn.m_marker > 1) text += "multiroots [" + std::to_string(fn.m_marker) + "]; ";
      text += "refinode [" + format_hex(uint32(n.base), hex, 0) + "]; ";
    } else {
      if (name_count > 1) text += "multinames [" + std::to_string(name_count) + "]; ";
      if (entry.m_parent_names.size() > 1) text += "multiroots [" + std::to_string(entry.m_parent_names.size()) + "]; ";
    }
    if (ctx.m_filerecord_offset) text += "filerecord [" + format_hex(n.offset, hex, 0) + "]; ";
    if (n.copy != 0) text += record_copy_mark(n.copy, hex) + "; ";
    if (!sid.empty()) text += "owner_sid [ " + sid + "]; ";
    text += zone;
    clean_bodyfile_name(text);

    const bool fn_times = n.base != 0 || (!no_name && same_times(si, fn));
    if (n.base != 0)
      macb_to_unix(row.m_times, fn.modify_time(), fn.access_time(), fn.mft_change_time(), fn.create_time(),
                   jx::tt_filetime);
    else
      macb_to_unix(row.m_times, si.modify_time(), si.access_time(), si.mft_change_time(), si.create_time(),
                   jx::tt_filetime);
    if (n.base != 0) {
      write_bodyfile_line(ctx.m_header_pending, out, md5, text, "FN times)", row);
    } else if (fn_times) {
      write_bodyfile_line(ctx.m_header_pending, out, md5, text, "SI & FN times match)", row);
    } else if (no_name) {
      if (no_name_text.empty()) {
        append_wide_as_utf8(no_name_text, k_no_filename_text);
        no_name_text += " (";
      }
      write_bodyfile_line(ctx.m_header_pending, out, md5, no_name_text, "SI times)", row);
    } else {
      write_bodyfile_line(ctx.m_header_pending, out, md5, text, "SI times)", row);
    }
    if (n.base != 0 || fn_times || no_name) continue;
    macb_to_unix(row.m_times, fn.modify_time(), fn.access_time(), fn.mft_change_time(), fn.create_time(),
                 jx::tt_filetime);
    write_bodyfile_line(ctx.m_header_pending, out, md5, text, "FN times)", row);
  }
}

void write_l2t_record_header(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.m_header_pending) return;
  timeline_lines lines;
  lines.configure(ctx);
  lines.begin();
  lines.put_header(ctx.m_header_pending, ctx.m_header_omitted);
  lines.write(out);
}

void write_bodyfile_record_header(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.m_header_pending) return;
  ctx.m_header_pending = false;
  if (ctx.m_header_omitted) return;
  write_bodyfile_header(out);
  out << '\n';
}
