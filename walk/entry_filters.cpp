// The selections of a walk over one parsed entry: filter entries, names,
// sizes, inode targets, the deleted and time filters, and the time-anomaly
// note.
#include <algorithm>
#include <string>

#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "util/name_extension.h"
#include "walk/filter_entry.h"
#include "walk/folder_target.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

const ulong64 ONE_DAY = 864000000000ull;  // in units of 100 ns
const uint32 FLAG_IN_USE = 0x0001;
// Content filters never read more of a stream than this at once.
const ulong64 SCAN_WINDOW_MAX = 64ull << 20;

// A stream's logical size; false for a copy whose header does not read (a
// small resident stream's copy is shorter than a non-resident header).
bool stream_size(const data_attr_rec& rec, ulong64& size) {
  attribute_view a;
  if (!read_attribute_header(byte_span(rec.raw), a)) return false;
  size = a.logical_size();
  return true;
}

// The file's content, as the signature and pattern filters read it: its
// unnamed data stream (a named stream beside it, such as a download's
// Zone.Identifier, is not the file's content).
const data_attr_rec* unnamed_data_stream(const mft_entry_info& info) {
  for (const auto& s : info.m_streams)
    if (s.second.is_data && !s.second.is_named) return &s.second;
  return nullptr;
}

// The stream's bytes from start over length (capped at the stream's size),
// read as the head bytes are.
bool read_scan_window(const data_attr_rec& stream, CNtfs* volume, ulong64 start, ulong64 length, byte_array& out) {
  out.clear();
  ulong64 size = 0;
  const byte_span raw(stream.raw);
  if (!raw.u8(ATTR_H_NON_RESIDENT)) {
    attribute_view view;
    if (!read_attribute_header(raw, view)) return false;
    const byte_span value = view.value_span();
    if (start >= value.size()) return false;
    const byte_span window = value.from(start).first(std::min<ulong64>(length, SCAN_WINDOW_MAX));
    out.assign(window.data(), window.data() + window.size());
    return !out.empty();
  }
  if (!stream_size(stream, size) || start >= size) return false;
  const ulong64 want = std::min(std::min(length, size - start), SCAN_WINDOW_MAX);
  if (want == 0) return false;
  data_attr_rec copy;
  copy.raw = stream.raw;
  copy.runs = stream.runs;
  if (!read_stream_head(copy, volume, start, uint32(want))) return false;
  out.swap(copy.head);
  return !out.empty();
}

const char* signature_category(int32 id) {
  switch (id) {
    case FILTER_ID_SIG_MZ:
    case FILTER_ID_SIG_MZ16:
    case FILTER_ID_SIG_PE32:
    case FILTER_ID_SIG_PE64:
    case FILTER_ID_SIG_PE:
      return "MZ";
    case FILTER_ID_SIG_HIVE:
      return "RegistryHive";
    case FILTER_ID_SIG_EVT:
      return "EventLog";
    case FILTER_ID_SIG_SQLITE:
      return "SQLite";
    case FILTER_ID_SIG_LNK:
      return "lnk";
    default:
      return nullptr;
  }
}

bool is_content_id(int32 id) { return id >= FILTER_ID_SIG_MZ && id <= FILTER_ID_PATTERN; }

// The first of the entry's streams that the target names, as fold compares
// names; wanted: the target's name for it.
const std::wstring* first_stream_in(const mft_entry_info& info, const target_item& target, const name_case_fold& fold,
                                    const std::wstring** wanted = nullptr) {
  for (const auto& s : info.m_streams)
    for (const std::wstring& name : target.m_names)
      if (fold.same(s.second.name, name)) {
        if (wanted) *wanted = &name;
        return &s.second.name;
      }
  return nullptr;
}

// n's decimal digits after what out holds.
void append_number(std::wstring& out, ulong64 n) {
  wchar_t digits[20];
  size_t count = 0;
  do {
    digits[count++] = wchar_t(L'0' + n % 10);
    n /= 10;
  } while (n);
  while (count) out += digits[--count];
}

std::wstring number_text(ulong64 n) {
  std::wstring text;
  append_number(text, n);
  return text;
}

// The folder target of "-filter_dir" (no depth) or "-filter_dir_inode" a
// name under the parent reference lies in, by the one rule (its record's
// sequence number, parent_names_folder), and its entry number; null for
// none.
const target_item* folder_inode_holding(const mft_entries_ctx& ctx, ulong64 parent, ulong64& number) {
  number = parent & 0xFFFFFFFFFFFFull;
  const auto it = ctx.m_filter_dir_inodes.find(number);
  if (it == ctx.m_filter_dir_inodes.end()) return nullptr;
  const target_item& folder = it->second;
  return parent_names_folder(parent, number, folder.m_folder_sequence, folder.m_folder_in_use) ? &folder : nullptr;
}

// A match and its text, written into the entry's own text, whose room stays
// from one entry to the next.
void set_match(std::pair<bool, std::wstring>& match, std::wstring_view text) {
  match.first = true;
  match.second.assign(text);
}

// The entry taken by the record number at place at of the inode targets,
// whole (wanted null) or for the stream the list named as wanted (the
// entry's own stream being stream): its match and its taker, the list's
// item when the list named the number itself, else the path item (of the
// context's "-filter_file" list) that resolved to it.
void mark_inode_target(mft_entry_info& info, const mft_entries_ctx& ctx, size_t at, const std::wstring* stream,
                       const std::wstring* wanted) {
  // Written into the entry's own texts (set_match).
  const inode_targets& targets = ctx.m_filter_inodes;
  std::wstring& match = info.m_match_inode.second;
  info.m_match_inode.first = true;
  match.clear();
  append_number(match, info.m_entry);
  const size_t digits = match.size();
  if (stream) match.append(L":").append(*stream);
  uint32 item = 0;
  filter_taker& taker = info.m_taken_by_inode;
  if (targets.given_at(at) || !targets.item_at(at, item) || item >= ctx.m_filter_file.size()) {
    taker.set("-filter_inode", std::wstring_view(match).substr(0, digits));
    if (wanted) taker.item.append(L":").append(*wanted);
  } else {
    taker.set("-filter_file", ctx.m_filter_file[item]);
  }
}

// An inode target naming the entry whole, or one of its streams; with
// record, the match is written into the entry.
bool inode_target_selects(mft_entry_info& info, const mft_entries_ctx& ctx, bool record) {
  size_t at = 0;
  if (!ctx.m_filter_inodes.find(info.m_entry, at)) return false;
  if (ctx.m_filter_inodes.whole_at(at)) {
    if (record) mark_inode_target(info, ctx, at, nullptr, nullptr);
    return true;
  }
  if (const target_item* streams = ctx.m_filter_inodes.streams(info.m_entry)) {
    const std::wstring* wanted = nullptr;
    if (const std::wstring* stream = first_stream_in(info, *streams, ctx.m_name_fold, &wanted)) {
      if (record) mark_inode_target(info, ctx, at, stream, wanted);
      return true;
    }
  }
  return false;
}

// The entry's names as on disk and folded, in the entry's order: each name
// is folded once an entry for the lists that compare whole names. One for
// each thread, kept for its room from one entry to the next.
struct entry_names {
  std::vector<const std::wstring*> names;
  std::vector<std::wstring> folded;

  void fold_from(const mft_entry_info& info, const name_case_fold& fold) {
    names.clear();
    for (const auto& fn : info.m_file_names) names.push_back(&fn.second.m_wname);
    folded.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      folded[i].assign(*names[i]);
      for (wchar_t& c : folded[i]) c = fold.fold(c);
    }
  }
};
thread_local entry_names t_entry_names;

// An extension filter taking one of the entry's names (every name of a
// hard-linked file counts, as for names and wildcards); with record, the
// match is written into the entry. The names are read where the entry
// holds them, each extension folded only as it is compared.
bool extension_selects(mft_entry_info& info, const mft_entries_ctx& ctx, bool record) {
  const name_targets& targets = ctx.m_name_targets;
  if (!targets.has_extensions()) return false;
  uint32 place = 0;
  const auto name_of = [](const auto& fn) -> std::wstring_view { return fn.second.m_wname; };
  if (!targets.first_extension_of(info.m_file_names, name_of, place)) return false;
  // The texts the list holds, named rather than copied.
  if (record) {
    info.m_match_ext = {true, targets.extension_text(place)};
    info.m_taken_by_ext.set_mark(name_targets::EXTENSION_WORD, targets.extension_mark(place));
  }
  return true;
}

}  // namespace

// ---- built-in entry-record functions -----------------------------------------

int32 match_partial_name(filter_entry* entry, const void* data, int32 length) {
  if (!entry || entry->m_id != FILTER_ID_PARTIAL_NAME || !data || length == 0) return 0;
  const mft_entry_info& info = *static_cast<const mft_entry_info*>(data);
  for (const auto& n : info.m_names_lower)
    if (n.first.find(entry->m_match_text) != std::wstring::npos) return 1;
  return 0;
}

int32 match_extension(filter_entry* entry, const void* data, int32 length) {
  if (!entry || entry->m_id != FILTER_ID_EXTENSION || !data || length == 0) return 0;
  const mft_entry_info& info = *static_cast<const mft_entry_info*>(data);
  for (const auto& n : info.m_names_lower) {
    size_t start = 0;
    if (name_extension_at(n.first, start) && std::wstring_view(n.first).substr(start) == entry->m_match_label) return 1;
  }
  return 0;
}

// ---- filter entries ------------------------------------------------------------

bool filter_entries_match(mft_entry_info& info, const mft_entries_ctx& ctx, bool* unchecked) {
  if (unchecked) *unchecked = false;
  if (ctx.m_filter_entries.empty()) return true;  // nothing to invoke: every entry passes
  // The list's own entries are invoked: a copy of a plug-in entry has no
  // library of its own. Invoking changes nothing in an entry.
  std::vector<filter_entry>& entries = const_cast<std::vector<filter_entry>&>(ctx.m_filter_entries);
  bool verdict = ctx.m_and_logic;
  bool other_seen = false;
  for (filter_entry& e : entries) {
    if (e.m_id < 1 || e.m_id > FILTER_ID_RECORD_LAST) {
      other_seen = true;
      continue;
    }
    if (e.invoke(&info, FILTER_RECORD_LENGTH)) {
      if (!ctx.m_and_logic) return true;
    } else if (ctx.m_and_logic) {
      verdict = false;
      break;
    }
  }
  if (!other_seen) return verdict;
  const data_attr_rec* stream = unnamed_data_stream(info);
  if (!stream) return false;
  // Without a volume (an exported $MFT) only the bytes the record holds can
  // be read: a stream of clusters cannot be checked, and no content word
  // takes its entry.
  ulong64 size = 0;
  if (!ctx.m_ntfs && byte_span(stream->raw).u8(ATTR_H_NON_RESIDENT) && (!stream_size(*stream, size) || size > 0)) {
    if (unchecked) *unchecked = true;
    return false;
  }
  // Signature entries read the head bytes; without them they miss. Pattern
  // entries read their own window of the stream.
  const int32 head_length = int32(std::min<size_t>(stream->head.size(), 0x7FFFFFFF));
  byte_array window;
  bool window_read = false;
  for (filter_entry& e : entries) {
    if (!is_content_id(e.m_id)) continue;
    bool hit;
    if (e.m_id == FILTER_ID_PATTERN) {
      if (!window_read) {
        read_scan_window(*stream, ctx.m_ntfs, ctx.m_scan_start, ctx.m_scan_size, window);
        window_read = true;
      }
      hit = !window.empty() && e.invoke(window.data(), int32(window.size()));
    } else {
      hit = head_length > 0 && e.invoke(stream->head.data(), head_length);
    }
    if (hit) {
      if (const char* category = signature_category(e.m_id)) {
        info.m_match_signature.first = true;
        const std::string c(category);
        info.m_match_signature.second.assign(c.begin(), c.end());
      }
      info.m_taken_by_content.set(e.m_id == FILTER_ID_PATTERN ? "-filter_pattern" : "-filter_sig", e.m_match_label);
      return true;
    }
    verdict = false;
  }
  return verdict;
}

// ---- names, sizes and inode targets ----------------------------------------------

bool entry_passes_name_size_filters(mft_entry_info& info, const mft_entries_ctx& ctx) {
  if (!ctx.has_filters()) return true;

  if (ctx.m_filter_min_ads_size) {
    for (const auto& s : info.m_streams) {
      ulong64 size = 0;
      if (!s.second.is_data || s.second.name.empty() || !stream_size(s.second, size)) continue;
      if (size >= ctx.m_filter_min_ads_size) {
        info.m_match_ads_size = true;
        return true;
      }
    }
  }

  if (ctx.m_filter_min_size || ctx.m_filter_max_size) {
    bool in_range = true;
    size_t candidates = 0;
    for (const auto& s : info.m_streams) {
      ulong64 size = 0;
      if (!s.second.is_data || !s.second.name.empty() || !stream_size(s.second, size)) continue;
      ++candidates;
      if ((ctx.m_filter_min_size && size < ctx.m_filter_min_size) ||
          (ctx.m_filter_max_size && size > ctx.m_filter_max_size)) {
        in_range = false;
        break;
      }
    }
    if (in_range && (candidates > 0 || ctx.m_filter_min_size == 0)) {
      info.m_match_size_min = true;
      info.m_match_size_max = true;
      return true;
    }
  }

  // Names are compared case folded, as the volume compares them.
  const name_targets& targets = ctx.m_name_targets;
  // Names and wildcards compare whole names, folded once here; extensions
  // fold only their own text.
  if (targets.has_wildcards() || targets.has_names()) {
    entry_names& names = t_entry_names;
    names.fold_from(info, ctx.m_name_fold);
    size_t index = 0, wildcard = 0;
    if (targets.first_wildcard(names.folded, index, wildcard)) {
      set_match(info.m_match_wildcard, *names.names[index]);
      info.m_taken_by_wildcard.set("-filter_wildcard", ctx.m_filter_wildcards[wildcard]);
      return true;
    }
    std::wstring_view target;
    const char* word = nullptr;
    if (targets.first_name(names.folded, target, word)) {
      set_match(info.m_match_name, target);
      info.m_taken_by_name.set(word, target);
      return true;
    }
  }

  if (!ctx.m_filter_dir_inodes.empty() || !ctx.m_folder_targets.empty()) {
    // Of the folder targets holding a parent of the entry, the first in the
    // order its list gave (a folder of "-filter_dir_inode" after those of
    // "-filter_dir" and "-filter_dir_recurse"; between two parents of one
    // target, the first parent).
    bool found = false, by_stream = false;
    uint32 best = 0;
    const auto take = [&](uint32 place, std::wstring match, bool stream, const char* word, std::wstring item) {
      if (found && place >= best) return;
      found = true;
      best = place;
      by_stream = stream;
      info.m_match_dir = {true, std::move(match)};
      info.m_taken_by_dir.set(word, item);
    };
    for (const auto& parent : info.m_parent_names) {
      ulong64 number = 0;
      const target_item* folder_inode = folder_inode_holding(ctx, parent.first, number);
      bool held = false;
      if (folder_inode) {
        const target_item& target = *folder_inode;
        if (target.m_whole_path) {
          std::wstring text = target.m_name;
          if (text.empty()) text = parent.second.m_path;
          if (text.empty()) {
            const std::string n = "dir_inode(" + std::to_string(number) + ")";
            text.assign(n.begin(), n.end());
          }
          if (target.m_word)
            take(target.m_place, text, false, target.m_word, target.m_item);
          else
            take(~0u, text, false, "-filter_dir_inode", number_text(number));
          held = true;
        } else if (target.m_inode_stream) {
          const std::wstring* wanted = nullptr;
          if (const std::wstring* stream = first_stream_in(info, target, ctx.m_name_fold, &wanted)) {
            const std::wstring n = number_text(number);
            take(~0u, n + L":" + *stream, true, "-filter_dir_inode", n + L":" + *wanted);
            held = true;
          }
        }
      }
      // The walk's climb found this parent under a folder target.
      const size_t k = parent.second.m_folder;
      if (!held && parent.second.m_under_folder) {
        const folder_target* folder =
            k > 0 && k <= ctx.m_folder_targets.size() ? &ctx.m_folder_targets[k - 1] : nullptr;
        take(folder ? folder->m_place : ~0u, parent.second.m_path, false, folder ? folder->m_word : nullptr,
             folder ? folder->m_item : std::wstring());
      }
    }
    if (found) {
      if (by_stream) info.m_match_inode.first = true;
      return true;
    }
  }

  if (!ctx.m_filter_inodes.empty() && inode_target_selects(info, ctx, true)) return true;
  return extension_selects(info, ctx, true);
}

void keep_names_under_folder_targets(mft_entry_info& info, const mft_entries_ctx& ctx, bool selected_otherwise) {
  if (!info.m_match_dir.first || info.m_match_inode.first || selected_otherwise) return;
  // The checks after the folders' in entry_passes_name_size_filters: a word
  // among them that takes the entry gives every name its rows too.
  if (inode_target_selects(info, ctx, false) || extension_selects(info, ctx, false)) return;
  const auto under = [&](const filename_info& fn) {
    const ulong64 parent = fn.parent_ref();
    ulong64 number = 0;
    const target_item* dir = folder_inode_holding(ctx, parent, number);
    if (dir && dir->m_whole_path) return true;
    const auto climbed = info.m_parent_names.find(parent);
    return climbed != info.m_parent_names.end() && climbed->second.m_under_folder;
  };
  bool any = false;
  for (const auto& kv : info.m_file_names) any = any || under(kv.second);
  if (!any) return;
  for (auto it = info.m_file_names.begin(); it != info.m_file_names.end();) {
    if (under(it->second)) {
      ++it;
      continue;
    }
    info.m_names_left_out.insert(info.m_file_names.extract(it++));
  }
}

// ---- deleted, time window, anomalies -------------------------------------------------

bool mft_entry_info::passes_deleted_filter(const mft_entries_ctx& ctx) {
  if (ctx.m_filter_deleted) {
    if (header_flags() & FLAG_IN_USE) return false;
    m_match_deleted = true;
    return true;
  }
  if (!ctx.m_filter_inodes.empty()) {
    size_t at = 0;
    if (!ctx.m_filter_inodes.find(m_entry, at) || !ctx.m_filter_inodes.whole_at(at)) return false;
    // Marked as inode_target_selects marks it: a word checked before that
    // one may take the entry too.
    mark_inode_target(*this, ctx, at, nullptr, nullptr);
    return true;
  }
  return true;
}

bool mft_entry_info::in_time_range(const mft_entries_ctx& ctx) {
  if (!ctx.has_time_range()) return true;
  auto inside = [&ctx](ulong64 t) { return t >= ctx.m_filter_start_time && t <= ctx.m_filter_stop_time; };
  for (const auto& si : m_std_infos) {
    const si_attr_rec& r = si.second;
    if (inside(r.access_time()) || inside(r.mft_change_time()) || inside(r.modify_time()) || inside(r.create_time())) {
      m_match_time = true;
      return true;
    }
  }
  for (const auto& fn : m_file_names) {
    const filename_info& r = fn.second;
    if (inside(r.access_time()) || inside(r.mft_change_time()) || inside(r.modify_time()) || inside(r.create_time())) {
      m_match_time = true;
      return true;
    }
  }
  return false;
}

bool mft_entry_info::check_time_anomalies() {
  // The text is made where it is kept: most entries have none.
  std::string& text = m_time_anomaly_text;
  text.clear();
  const bool si_checks = !m_std_infos.empty();
  if (m_std_infos.empty() && !m_is_extension) text = "si:time absent";
  if (text.empty() && m_file_names.empty()) text = "fn:time absent";
  if (text.empty() && si_checks && m_std_infos.begin()->second.m_anomaly)
    text.assign("si:time ").append(m_std_infos.begin()->second.m_status);
  for (auto it = m_file_names.begin(); text.empty() && it != m_file_names.end(); ++it) {
    const filename_info& fn = it->second;
    if (fn.m_time_warning) {
      text.assign("fn:time ").append(fn.m_status);
      break;
    }
    if (fn.m_is_dos) {
      const ulong64 parent = fn.parent_ref();
      for (const auto& other : m_file_names) {
        if (other.second.m_is_dos) continue;
        if (other.second.parent_ref() != parent) continue;
        if (other.second.access_time() != fn.access_time()) text = "fnSL:time diff";
        break;
      }
      if (!text.empty()) break;
    }
    if (si_checks) {
      const si_attr_rec& si = m_std_infos.begin()->second;
      const ulong64 created = fn.create_time();
      const ulong64 changed = fn.mft_change_time();
      if (created > si.create_time() && created - si.create_time() > ONE_DAY && changed > si.mft_change_time() &&
          changed - si.mft_change_time() > ONE_DAY)
        text = "**:time warning";
    }
  }
  m_time_anomaly = !text.empty();
  return !m_time_anomaly;
}
