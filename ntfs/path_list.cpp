// A list of paths looked up together, a step at a time: at each step the
// requests are grouped by the folder they stand in, and each folder's index
// and its children's records are read once for its group.
#include "ntfs/path_list.h"

#include <algorithm>
#include <map>
#include <set>

#include "fileio/text_conversions.h"
#include "ntfs/child_lookup.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_steps.h"
#include "util/byte_span.h"
#include "util/cmd_params.h"

using namespace path_steps;

namespace {

const ulong64 ROOT_ENTRY = 5;
const ulong64 NONE = ~0ull;
const uint32 NO_SEGMENT = ~0u;

// A request on its way: its place in its path and the folder it stands in.
// The path is the request's text, read where it lies, until a link restarts
// it; its segments are then held beside it (path_list_resolver::m_relinked).
struct path_walk {
  // The folder the next segment is looked up in, and whether its record has
  // the directory flag (known for a folder reached by name).
  ulong64 m_folder = ROOT_ENTRY;
  // In the text, where the next segment's search starts; in held segments,
  // the next one's index.
  uint32 m_at = 0;
  uint32 m_restarts = 0;
  bool m_folder_flagged = false;
  bool m_root = false;
  // The text's separator is "/" (else "\").
  bool m_slash = false;
  bool m_relinked = false;
};

// A folder's lookup keys, each once in sorted order in one text, and what
// its children give for each: the first child (ascending) with a long name
// of that key, and whether its record has the directory flag.
struct key_slot {
  uint32 m_from = 0, m_size = 0;
  ulong64 m_child = NONE;
  bool m_flagged = false;
};

class folder_keys {
 public:
  std::string m_text;
  std::vector<key_slot> m_slots;
  size_t m_left = 0;

  std::string_view key(const key_slot& slot) const { return std::string_view(m_text).substr(slot.m_from, slot.m_size); }
  // The slot of key; null when none.
  key_slot* find(std::string_view wanted) {
    const auto it = std::lower_bound(m_slots.begin(), m_slots.end(), wanted,
                                     [&](const key_slot& slot, std::string_view k) { return key(slot) < k; });
    return it == m_slots.end() || key(*it) != wanted ? nullptr : &*it;
  }
};

// The children of folder and, for each key, the first of them with a long
// name of that key in folder (child_keys_in_folder) as the volume compares
// names. A folder its parent's index listed as a directory takes the
// children its index gives even when the index does not read whole; the
// root, and an entry without the directory flag, must read whole and have
// children. False when the folder gives no children.
bool find_in_folder(CNtfs& v, ulong64 folder, bool flagged, folder_keys& keys, cmd_params* sink) {
  std::vector<ulong64> children;
  const bool read = v.read_directory(folder, children, false);
  debug_printf(sink, "info: folder 0x%llx: # children [%d]", (unsigned long long)folder, int(children.size()));
  if ((!read && (folder == ROOT_ENTRY || !flagged)) || children.empty()) return false;
  children.erase(std::remove(children.begin(), children.end(), folder), children.end());
  keys.m_left = keys.m_slots.size();
  const name_case_fold& fold = v.name_fold();
  const uint32 record_size = v.get_mft_record_size();
  dir_entry_map names;
  std::vector<std::string> child_keys;
  size_t next = 0;
  v.read_file_records(children, [&](ulong64 child, const byte* record, uint32 length) {
    // The children before it whose records did not read.
    for (; next < children.size() && children[next] != child; ++next)
      debug_printf(sink, "err: readFR: inode 0x%llx", (unsigned long long)children[next]);
    ++next;
    if (length < record_size) {
      debug_printf(sink, "err: paramsFR: inode 0x%llx", (unsigned long long)child);
      return true;
    }
    if (!record_child_keys(v, child, record, length, folder, fold, names, child_keys)) {
      debug_printf(sink, "err: namelookup: inode 0x%llx", (unsigned long long)child);
      return true;
    }
    const bool directory = (byte_span(record, length).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_DIRECTORY) != 0;
    for (const std::string& key : child_keys) {
      key_slot* hit = keys.find(key);
      if (!hit || hit->m_child != NONE) continue;
      hit->m_child = child;
      hit->m_flagged = directory;
      --keys.m_left;
    }
    return keys.m_left > 0;
  });
  return true;
}

// The segment of text at or after from (separators skipped): [begin, end).
// False when none is left.
bool segment_at(std::wstring_view text, wchar_t separator, size_t from, size_t& begin, size_t& end) {
  begin = text.find_first_not_of(separator, from);
  if (begin == std::wstring_view::npos) return false;
  end = text.find(separator, begin);
  if (end == std::wstring_view::npos) end = text.size();
  return true;
}

// A drive ("C:"): the first segment when it is one is not looked up.
bool is_drive(std::wstring_view segment) { return segment.size() >= 2 && segment[1] == L':'; }

class path_list_resolver {
 public:
  path_list_resolver(CNtfs& v, std::vector<path_request>& requests, cmd_params* sink)
      : m_v(v), m_requests(requests), m_walks(requests.size()), m_sink(sink) {}

  void run() {
    m_pending.reserve(m_requests.size());
    for (size_t i = 0; i < m_requests.size(); ++i) start(i);
    std::vector<uint32> step;
    while (!m_pending.empty()) {
      step.clear();
      step.swap(m_pending);
      std::stable_sort(step.begin(), step.end(),
                       [&](uint32 a, uint32 b) { return m_walks[a].m_folder < m_walks[b].m_folder; });
      for (size_t from = 0; from < step.size();) {
        size_t to = from + 1;
        while (to < step.size() && m_walks[step[to]].m_folder == m_walks[step[from]].m_folder) ++to;
        look_up(step, from, to);
        from = to;
      }
    }
  }

 private:
  bool logging() const { return m_sink && m_sink->debug_on(); }

  // The text request i is read from: its own, or its prepared copy.
  std::wstring_view text(size_t i) const {
    const auto owned = m_prepared.find(i);
    return owned == m_prepared.end() ? m_requests[i].m_path : std::wstring_view(owned->second);
  }
  wchar_t separator(const path_walk& w) const { return w.m_slash ? L'/' : L'\\'; }

  // The segment request i looks up next; false when none is left.
  bool next_segment(size_t i, std::wstring_view& segment) const {
    const path_walk& w = m_walks[i];
    if (w.m_relinked) {
      const std::vector<std::wstring>& segments = m_relinked.at(i);
      if (w.m_at >= segments.size()) return false;
      segment = segments[w.m_at];
      return true;
    }
    const std::wstring_view t = text(i);
    size_t begin = 0, end = 0;
    if (!segment_at(t, separator(w), w.m_at, begin, end)) return false;
    segment = t.substr(begin, end - begin);
    return true;
  }
  // Request i moves past the segment it looked up.
  void advance(size_t i) {
    path_walk& w = m_walks[i];
    if (w.m_relinked) {
      ++w.m_at;
      return;
    }
    size_t begin = 0, end = 0;
    if (segment_at(text(i), separator(w), w.m_at, begin, end)) w.m_at = uint32(end);
  }
  // Request i's segments as split_path_segments gives them.
  std::vector<std::wstring> segments_of(size_t i) const {
    const path_walk& w = m_walks[i];
    if (w.m_relinked) return m_relinked.at(i);
    std::vector<std::wstring> segments;
    const std::wstring_view t = text(i);
    size_t begin = 0, end = 0;
    for (size_t from = 0; segment_at(t, separator(w), from, begin, end); from = end)
      segments.emplace_back(t.substr(begin, end - begin));
    return segments;
  }

  void start(size_t i) {
    path_request& r = m_requests[i];
    path_walk& w = m_walks[i];
    r.m_found = false;
    r.m_entry = 0;
    if (r.m_path.empty()) return;
    // The entry reached so far: the root until a segment is found.
    r.m_entry = ROOT_ENTRY;
    // Only a path of a device's form is changed by its preparing.
    if (r.m_path.size() >= 4 && r.m_path[0] == L'\\' && r.m_path[1] == L'\\') {
      std::wstring prepared(r.m_path);
      prepare_path(prepared);
      if (prepared != r.m_path) m_prepared.emplace(i, std::move(prepared));
    }
    const std::wstring_view t = text(i);
    if (t.size() >= NO_SEGMENT) {
      end(i, false);
      return;
    }
    if (logging()) debug_printf(m_sink, "anal: %s", wide_to_utf8(std::wstring(t)).c_str());
    w.m_slash = t.find(L'/') != std::wstring_view::npos;
    w.m_root = !t.empty() && t[0] == separator(w);
    std::wstring_view first;
    // No segment at all: the root, when the path starts at it.
    if (!next_segment(i, first)) {
      end(i, w.m_root);
      return;
    }
    if (is_drive(first)) advance(i);
    go_on(i);
  }

  // The next segment of request i, or its end.
  void go_on(size_t i) {
    std::wstring_view segment;
    if (next_segment(i, segment)) {
      m_pending.push_back(uint32(i));
      return;
    }
    // A stream the entry does not have is not found either.
    const std::wstring stream = last_stream(i);
    end(i, stream.empty() || has_named_stream(m_v, m_requests[i].m_entry, stream));
  }

  // The stream the last segment of request i names (segment_stream), when
  // it is not the drive.
  std::wstring last_stream(size_t i) const {
    const path_walk& w = m_walks[i];
    if (w.m_relinked) {
      const std::vector<std::wstring>& segments = m_relinked.at(i);
      return segments.size() > start_index(segments) ? segment_stream(segments.back()) : std::wstring();
    }
    const std::wstring_view t = text(i);
    const wchar_t sep = separator(w);
    const size_t end = t.find_last_not_of(sep);
    if (end == std::wstring_view::npos) return std::wstring();
    const size_t before = t.find_last_of(sep, end);
    const size_t begin = before == std::wstring_view::npos ? 0 : before + 1;
    const std::wstring_view last = t.substr(begin, end + 1 - begin);
    if (last.find(L':') == std::wstring_view::npos) return std::wstring();
    // The only segment, a drive: no stream.
    if (t.find_first_not_of(sep) == begin && is_drive(last)) return std::wstring();
    return segment_stream(std::wstring(last));
  }

  // Request i has ended, at its entry (found) or not; nothing of its walk
  // is kept.
  void end(size_t i, bool found) {
    path_request& r = m_requests[i];
    path_walk& w = m_walks[i];
    r.m_found = found;
    if (!found) r.m_entry = 0;
    if (found && r.m_resolved) *r.m_resolved = join_resolved(segments_of(i), w.m_root);
    if (logging()) {
      const std::string path = wide_to_utf8(std::wstring(text(i)));
      if (found)
        debug_printf(m_sink, "info: inode 0x%llx for %s", (unsigned long long)r.m_entry, path.c_str());
      else
        debug_printf(m_sink, "inode not found for %s", path.c_str());
    }
    w = path_walk();
    m_prepared.erase(i);
    m_relinked.erase(i);
  }

  // The requests step[from, to), which stand in one folder.
  void look_up(const std::vector<uint32>& step, size_t from, size_t to) {
    const path_walk& first = m_walks[step[from]];
    // Each request's key, then each key once, sorted.
    folder_keys keys;
    std::vector<key_slot> own(to - from);
    std::wstring piece;
    for (size_t k = from; k < to; ++k) {
      std::wstring_view segment;
      next_segment(step[k], segment);
      piece.assign(segment.substr(0, segment.find(L':')));
      const std::string key = fold_name(m_v.name_fold(), piece);
      own[k - from].m_from = uint32(keys.m_text.size());
      own[k - from].m_size = uint32(key.size());
      keys.m_text += key;
    }
    keys.m_slots = own;
    std::sort(keys.m_slots.begin(), keys.m_slots.end(),
              [&](const key_slot& a, const key_slot& b) { return keys.key(a) < keys.key(b); });
    keys.m_slots.erase(std::unique(keys.m_slots.begin(), keys.m_slots.end(),
                                   [&](const key_slot& a, const key_slot& b) { return keys.key(a) == keys.key(b); }),
                       keys.m_slots.end());
    if (!find_in_folder(m_v, first.m_folder, first.m_folder_flagged, keys, m_sink)) {
      for (size_t k = from; k < to; ++k) end(step[k], false);
      return;
    }
    for (size_t k = from; k < to; ++k) {
      const size_t i = step[k];
      const key_slot* hit = keys.find(keys.key(own[k - from]));
      if (!hit || hit->m_child == NONE) {
        end(i, false);
        continue;
      }
      m_requests[i].m_entry = hit->m_child;
      if (m_requests[i].m_follow_links && at_link(i)) continue;
      path_walk& w = m_walks[i];
      w.m_folder = hit->m_child;
      w.m_folder_flagged = hit->m_flagged;
      advance(i);
      go_on(i);
    }
  }

  // When the entry just found is a junction or a symbolic link, the
  // request starts again from the root at its target (true).
  bool at_link(size_t i) {
    path_walk& w = m_walks[i];
    byte_array record;
    ulong64 position;
    std::wstring target;
    bool relative = false;
    if (!m_v.read_file_record(m_requests[i].m_entry, record, position) || !link_target(record, target, relative))
      return false;
    if (++w.m_restarts > PATH_MAX_LINK_RESTARTS) {
      end(i, false);
      return true;
    }
    // The segments are held from here on: the index of the one just
    // looked up among them.
    std::vector<std::wstring> segments = segments_of(i);
    size_t at = w.m_at;
    if (!w.m_relinked) {
      const std::wstring_view t = text(i);
      size_t begin = 0, end = 0;
      at = 0;
      for (size_t from = 0; segment_at(t, separator(w), from, begin, end) && end <= w.m_at; from = end) ++at;
    }
    restart_at_link(segments, at, target, relative);
    w.m_relinked = true;
    w.m_folder = ROOT_ENTRY;
    w.m_folder_flagged = false;
    w.m_at = uint32(start_index(segments));
    if (w.m_at >= segments.size()) m_requests[i].m_entry = ROOT_ENTRY;
    m_relinked[i] = std::move(segments);
    go_on(i);
    return true;
  }

  CNtfs& m_v;
  std::vector<path_request>& m_requests;
  std::vector<path_walk> m_walks;
  std::vector<uint32> m_pending;
  // The few requests whose text is not their own: prepared, or restarted at
  // a link.
  std::map<size_t, std::wstring> m_prepared;
  std::map<size_t, std::vector<std::wstring>> m_relinked;
  cmd_params* m_sink;
};

}  // namespace

void resolve_path_list(CNtfs& volume, std::vector<path_request>& requests, cmd_params* sink) {
  path_list_resolver(volume, requests, sink).run();
}
