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

// A request on its way.
struct path_walk {
  std::vector<std::wstring> m_segments;
  bool m_root = false;
  // The segment looked up next, the folder it is looked up in, and whether
  // that folder's record has the directory flag (known for a folder reached
  // by name).
  size_t m_at = 0;
  ulong64 m_folder = ROOT_ENTRY;
  bool m_folder_flagged = false;
  ulong64 m_entry = ROOT_ENTRY;
  uint32 m_restarts = 0;
  std::string m_key;
};

// What a folder's children give for a key: the first child (ascending)
// with a long name of that key, and whether its record has the directory
// flag.
struct key_hit {
  ulong64 m_child = NONE;
  bool m_flagged = false;
};

// The children of folder and, for each key, the first of them with a long
// name of that key in folder (child_keys_in_folder) as the volume compares
// names. A folder its parent's index listed as a directory takes the
// children its index gives even when the index does not read whole; the
// root, and an entry without the directory flag, must read whole and have
// children. False when the folder gives no children.
bool find_in_folder(CNtfs& v, ulong64 folder, bool flagged, std::map<std::string, key_hit>& keys, cmd_params* sink) {
  std::set<ulong64> listed;
  const bool read = v.read_directory(folder, listed, false);
  debug_printf(sink, "info: folder 0x%llx: # children [%d]", (unsigned long long)folder, int(listed.size()));
  if ((!read && (folder == ROOT_ENTRY || !flagged)) || listed.empty()) return false;
  std::vector<ulong64> children;
  children.reserve(listed.size());
  for (ulong64 child : listed)
    if (child != folder) children.push_back(child);
  listed.clear();
  size_t left = keys.size();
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
    if (!v.collect_file_names(names, child, record, length, false, ANY_ENTRY)) {
      debug_printf(sink, "err: namelookup: inode 0x%llx", (unsigned long long)child);
      return true;
    }
    const bool directory = (byte_span(record, length).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_DIRECTORY) != 0;
    child_keys_in_folder(names, folder, fold, child_keys);
    for (const std::string& key : child_keys) {
      const auto hit = keys.find(key);
      if (hit == keys.end() || hit->second.m_child != NONE) continue;
      hit->second = key_hit{child, directory};
      --left;
    }
    return left > 0;
  });
  return true;
}

class path_list_resolver {
 public:
  path_list_resolver(CNtfs& v, std::vector<path_request>& requests, cmd_params* sink)
      : m_v(v), m_requests(requests), m_walks(requests.size()), m_sink(sink) {}

  void run() {
    for (size_t i = 0; i < m_requests.size(); ++i) start(i);
    while (!m_pending.empty()) {
      std::vector<size_t> step;
      step.swap(m_pending);
      std::stable_sort(step.begin(), step.end(),
                       [&](size_t a, size_t b) { return m_walks[a].m_folder < m_walks[b].m_folder; });
      for (size_t from = 0; from < step.size();) {
        size_t to = from + 1;
        while (to < step.size() && m_walks[step[to]].m_folder == m_walks[step[from]].m_folder) ++to;
        look_up(step, from, to);
        from = to;
      }
    }
  }

 private:
  void start(size_t i) {
    path_request& r = m_requests[i];
    path_walk& w = m_walks[i];
    r.m_found = false;
    r.m_entry = 0;
    if (r.m_path.empty()) return;
    prepare_path(r.m_path);
    debug_printf(m_sink, "anal: %s", wide_to_utf8(r.m_path).c_str());
    split_path_segments(r.m_path, w.m_segments, w.m_root);
    // No segment at all: the root, when the path starts at it.
    if (w.m_segments.empty()) {
      end(i, w.m_root);
      return;
    }
    w.m_at = start_index(w.m_segments);
    go_on(i);
  }

  // The next segment of request i, or its end.
  void go_on(size_t i) {
    path_walk& w = m_walks[i];
    if (w.m_at < w.m_segments.size()) {
      w.m_key = segment_key(m_v, w.m_segments[w.m_at]);
      m_pending.push_back(i);
      return;
    }
    // A stream the entry does not have is not found either.
    const std::wstring stream =
        w.m_segments.size() > start_index(w.m_segments) ? segment_stream(w.m_segments.back()) : std::wstring();
    end(i, stream.empty() || has_named_stream(m_v, w.m_entry, stream));
  }

  // Request i has ended, at its entry (found) or not; nothing of its walk
  // is kept.
  void end(size_t i, bool found) {
    path_request& r = m_requests[i];
    path_walk& w = m_walks[i];
    r.m_found = found;
    if (found) {
      r.m_entry = w.m_entry;
      r.m_resolved = join_resolved(w.m_segments, w.m_root);
      debug_printf(m_sink, "info: inode 0x%llx for %s", (unsigned long long)r.m_entry, wide_to_utf8(r.m_path).c_str());
    } else {
      debug_printf(m_sink, "inode not found for %s", wide_to_utf8(r.m_path).c_str());
    }
    w = path_walk();
  }

  // The requests step[from, to), which stand in one folder.
  void look_up(const std::vector<size_t>& step, size_t from, size_t to) {
    const path_walk& first = m_walks[step[from]];
    std::map<std::string, key_hit> keys;
    for (size_t k = from; k < to; ++k) keys.emplace(m_walks[step[k]].m_key, key_hit());
    if (!find_in_folder(m_v, first.m_folder, first.m_folder_flagged, keys, m_sink)) {
      for (size_t k = from; k < to; ++k) end(step[k], false);
      return;
    }
    for (size_t k = from; k < to; ++k) {
      const size_t i = step[k];
      path_walk& w = m_walks[i];
      const key_hit hit = keys[w.m_key];
      if (hit.m_child == NONE) {
        end(i, false);
        continue;
      }
      w.m_entry = hit.m_child;
      if (m_requests[i].m_follow_links && at_link(i)) continue;
      w.m_folder = hit.m_child;
      w.m_folder_flagged = hit.m_flagged;
      ++w.m_at;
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
    if (!m_v.read_file_record(w.m_entry, record, position) || !link_target(record, target, relative)) return false;
    if (++w.m_restarts > PATH_MAX_LINK_RESTARTS) {
      end(i, false);
      return true;
    }
    restart_at_link(w.m_segments, w.m_at, target, relative);
    w.m_folder = ROOT_ENTRY;
    w.m_folder_flagged = false;
    w.m_at = start_index(w.m_segments);
    if (w.m_at >= w.m_segments.size()) w.m_entry = ROOT_ENTRY;
    go_on(i);
    return true;
  }

  CNtfs& m_v;
  std::vector<path_request>& m_requests;
  std::vector<path_walk> m_walks;
  std::vector<size_t> m_pending;
  cmd_params* m_sink;
};

}  // namespace

void resolve_path_list(CNtfs& volume, std::vector<path_request>& requests, cmd_params* sink) {
  path_list_resolver(volume, requests, sink).run();
}
