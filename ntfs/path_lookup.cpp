// The one path lookup: a step at a time, the walks that stand in one folder
// are grouped and the folder's children are read once for the group. A
// walk that meets several children of its step's name goes on along each.
#include "ntfs/path_lookup.h"

#include <algorithm>
#include <map>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/path_steps.h"
#include "util/cmd_params.h"
#include "util/name_case.h"

using namespace path_steps;

namespace {

const ulong64 ROOT_ENTRY = 5;
const uint32 NO_SEGMENT = ~0u;

// A walk down a request's path: its place in the text and the folder it
// stands in. The text is the request's, read where it lies, until a link
// restarts the walk; its segments are then held beside it (m_held).
struct path_walk {
  uint32 m_request = 0;
  folder_place m_folder;
  // The entry reached so far and the folder holding it.
  ulong64 m_entry = ROOT_ENTRY;
  ulong64 m_parent = ROOT_ENTRY;
  // In the text, where the next segment's search starts; in held segments,
  // the next one's index.
  uint32 m_at = 0;
  uint32 m_restarts = 0;
  bool m_relinked = false;
};

// What a request's walks have found so far.
struct request_state {
  uint32 m_walks = 0;  // walks made, forks included
  uint32 m_live = 0;   // walks still on their way
  bool m_root = false;
  // The text's separator is "/" (else "\").
  bool m_slash = false;
  bool m_too_many = false;
  bool m_any = false;
};

// A child met under a step's name.
struct child_hit {
  ulong64 m_entry;
  bool m_directory;
  bool m_in_use;
};

// One name looked up in a folder by a group's walks: the name as typed (a
// view of a walk's text) and its folded form (a view of the group's pool).
struct name_slot {
  std::wstring_view m_exact;
  std::wstring_view m_folded;
};

// A child met under a slot's name.
struct slot_hit {
  uint32 m_slot;
  child_hit m_hit;
};

// The hits of each slot in entry order, each once; first[s] the first of
// slot s (first has a place for each slot and one past the last).
void order_hits(std::vector<slot_hit>& hits, size_t slots, std::vector<size_t>& first) {
  std::sort(hits.begin(), hits.end(), [](const slot_hit& a, const slot_hit& b) {
    return a.m_slot != b.m_slot ? a.m_slot < b.m_slot : a.m_hit.m_entry < b.m_hit.m_entry;
  });
  hits.erase(std::unique(hits.begin(), hits.end(),
                         [](const slot_hit& a, const slot_hit& b) {
                           return a.m_slot == b.m_slot && a.m_hit.m_entry == b.m_hit.m_entry;
                         }),
             hits.end());
  first.assign(slots + 1, hits.size());
  for (size_t n = hits.size(); n-- > 0;) first[hits[n].m_slot] = n;
  for (size_t s = slots; s-- > 0;) first[s] = std::min(first[s], first[s + 1]);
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

class path_walker {
 public:
  path_walker(children_source& source, std::vector<path_request>& requests, cmd_params* sink)
      : m_source(source), m_requests(requests), m_states(requests.size()), m_sink(sink) {}

  void run() {
    m_walks.reserve(m_requests.size());
    m_pending.reserve(m_requests.size());
    for (size_t i = 0; i < m_requests.size(); ++i) start(i);
    std::vector<uint32> step;
    while (!m_pending.empty()) {
      step.clear();
      step.swap(m_pending);
      std::stable_sort(step.begin(), step.end(),
                       [&](uint32 a, uint32 b) { return m_walks[a].m_folder.m_entry < m_walks[b].m_folder.m_entry; });
      for (size_t from = 0; from < step.size();) {
        size_t to = from + 1;
        while (to < step.size() && m_walks[step[to]].m_folder.m_entry == m_walks[step[from]].m_folder.m_entry) ++to;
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
  wchar_t separator(const path_walk& w) const { return m_states[w.m_request].m_slash ? L'/' : L'\\'; }

  // The segment walk k looks up next; false when none is left.
  bool next_segment(uint32 k, std::wstring_view& segment) const {
    const path_walk& w = m_walks[k];
    if (w.m_relinked) {
      const std::vector<std::wstring>& segments = m_held.at(k);
      if (w.m_at >= segments.size()) return false;
      segment = segments[w.m_at];
      return true;
    }
    const std::wstring_view t = text(w.m_request);
    size_t begin = 0, end = 0;
    if (!segment_at(t, separator(w), w.m_at, begin, end)) return false;
    segment = t.substr(begin, end - begin);
    return true;
  }
  // Walk k moves past the segment it looked up.
  void advance(uint32 k) {
    path_walk& w = m_walks[k];
    if (w.m_relinked) {
      ++w.m_at;
      return;
    }
    size_t begin = 0, end = 0;
    if (segment_at(text(w.m_request), separator(w), w.m_at, begin, end)) w.m_at = uint32(end);
  }
  // Walk k's segments as split_path_segments gives them.
  std::vector<std::wstring> segments_of(uint32 k) const {
    const path_walk& w = m_walks[k];
    if (w.m_relinked) return m_held.at(k);
    std::vector<std::wstring> segments;
    const std::wstring_view t = text(w.m_request);
    size_t begin = 0, end = 0;
    for (size_t from = 0; segment_at(t, separator(w), from, begin, end); from = end)
      segments.emplace_back(t.substr(begin, end - begin));
    return segments;
  }

  void start(size_t i) {
    path_request& r = m_requests[i];
    request_state& s = m_states[i];
    r.m_found = false;
    r.m_entry = 0;
    r.m_parent = 0;
    if (r.m_entries) r.m_entries->clear();
    if (r.m_path.empty()) return;
    // Only a path of a device's form is changed by its preparing.
    if (r.m_path.size() >= 4 && r.m_path[0] == L'\\' && r.m_path[1] == L'\\') {
      std::wstring prepared(r.m_path);
      prepare_path(prepared);
      if (prepared != r.m_path) m_prepared.emplace(i, std::move(prepared));
    }
    const std::wstring_view t = text(i);
    if (t.size() >= NO_SEGMENT) return;
    if (logging()) debug_printf(m_sink, "anal: %s", wide_to_utf8(std::wstring(t)).c_str());
    s.m_slash = t.find(L'/') != std::wstring_view::npos;
    s.m_root = !t.empty() && t[0] == (s.m_slash ? L'/' : L'\\');
    const uint32 k = uint32(m_walks.size());
    m_walks.emplace_back();
    m_walks[k].m_request = uint32(i);
    m_walks[k].m_folder.m_entry = r.m_from;
    m_walks[k].m_entry = m_walks[k].m_parent = r.m_from;
    s.m_walks = s.m_live = 1;
    std::wstring_view first;
    // No segment at all: the root, when the path starts at it.
    if (!next_segment(k, first)) {
      m_walks[k].m_entry = ROOT_ENTRY;
      m_walks[k].m_parent = ~0ull;
      end(k, s.m_root);
      return;
    }
    if (is_drive(first)) advance(k);
    go_on(k);
  }

  // The next segment of walk k, or its end.
  void go_on(uint32 k) {
    std::wstring_view segment;
    if (next_segment(k, segment)) {
      m_pending.push_back(k);
      return;
    }
    // A stream the entry does not have is not found either.
    const std::wstring stream = last_stream(k);
    end(k, stream.empty() || m_source.has_stream(m_walks[k].m_entry, stream));
  }

  // The stream the last segment of walk k names (segment_stream), when it
  // is not the drive.
  std::wstring last_stream(uint32 k) const {
    const path_walk& w = m_walks[k];
    if (w.m_relinked) {
      const std::vector<std::wstring>& segments = m_held.at(k);
      return segments.size() > start_index(segments) ? segment_stream(segments.back()) : std::wstring();
    }
    const std::wstring_view t = text(w.m_request);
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

  // Walk k has ended, at its entry (found) or not; its request ends with
  // its last walk.
  void end(uint32 k, bool found) {
    const path_walk& w = m_walks[k];
    const size_t i = w.m_request;
    path_request& r = m_requests[i];
    request_state& s = m_states[i];
    if (found && !s.m_too_many) {
      if (r.m_entries) r.m_entries->push_back(w.m_entry);
      if (!s.m_any || w.m_entry < r.m_entry) {
        r.m_entry = w.m_entry;
        r.m_parent = w.m_parent;
        if (r.m_resolved) *r.m_resolved = join_resolved(segments_of(k), s.m_root);
      }
      s.m_any = true;
    }
    m_held.erase(k);
    if (--s.m_live > 0) return;
    r.m_found = s.m_any && !s.m_too_many;
    if (!r.m_found) {
      r.m_entry = 0;
      if (r.m_entries) r.m_entries->clear();
    } else if (r.m_entries) {
      std::sort(r.m_entries->begin(), r.m_entries->end());
      r.m_entries->erase(std::unique(r.m_entries->begin(), r.m_entries->end()), r.m_entries->end());
    }
    m_prepared.erase(i);
    if (!logging()) return;
    const std::string path = wide_to_utf8(std::wstring(r.m_path));
    if (s.m_too_many) debug_printf(m_sink, "err: %s names more than %u entries", path.c_str(), PATH_MAX_BRANCHES);
    if (r.m_found)
      debug_printf(m_sink, "info: inode 0x%llx for %s", (unsigned long long)r.m_entry, path.c_str());
    else
      debug_printf(m_sink, "inode not found for %s", path.c_str());
  }

  // A second walk of k's request, where k stands now.
  uint32 fork(uint32 k) {
    const uint32 copy = uint32(m_walks.size());
    m_walks.push_back(m_walks[k]);
    const auto held = m_held.find(k);
    if (held != m_held.end()) m_held.emplace(copy, held->second);
    request_state& s = m_states[m_walks[k].m_request];
    ++s.m_live;
    if (++s.m_walks > PATH_MAX_BRANCHES) s.m_too_many = true;
    return copy;
  }

  // The walks step[from, to), which stand in one folder. What a group
  // holds is views of its walks' texts, one pool of folded names and one
  // list of hits: a group of a hundred thousand names costs no string or
  // list of its own for each.
  void look_up(const std::vector<uint32>& step, size_t from, size_t to) {
    const name_case_fold& fold = m_source.fold();
    const size_t count = to - from;
    // Each walk's name, then each name once (in the order of the names).
    std::vector<std::wstring_view> exact(count);
    for (size_t k = 0; k < count; ++k) {
      std::wstring_view segment;
      next_segment(step[from + k], segment);
      exact[k] = segment.substr(0, segment.find(L':'));
    }
    std::vector<uint32> by_name(count);
    for (uint32 k = 0; k < count; ++k) by_name[k] = k;
    std::sort(by_name.begin(), by_name.end(),
              [&](uint32 a, uint32 b) { return exact[a] != exact[b] ? exact[a] < exact[b] : a < b; });
    std::vector<name_slot> slots;
    std::vector<uint32> slot_of(count);
    size_t pooled = 0;
    for (uint32 k : by_name) {
      if (slots.empty() || slots.back().m_exact != exact[k]) {
        slots.push_back(name_slot{exact[k], std::wstring_view()});
        pooled += exact[k].size();
      }
      slot_of[k] = uint32(slots.size() - 1);
    }
    std::vector<std::wstring_view>().swap(exact);
    std::vector<uint32>().swap(by_name);
    // The folded names, in one pool made whole before any view of it.
    std::wstring pool;
    pool.reserve(pooled);
    for (const name_slot& slot : slots)
      for (wchar_t ch : slot.m_exact) pool += fold.fold(ch);
    for (size_t n = 0, at = 0; n < slots.size(); at += slots[n].m_exact.size(), ++n)
      slots[n].m_folded = std::wstring_view(pool).substr(at, slots[n].m_exact.size());
    std::vector<uint32> order(slots.size());
    for (uint32 n = 0; n < order.size(); ++n) order[n] = n;
    std::sort(order.begin(), order.end(), [&](uint32 a, uint32 b) { return slots[a].m_folded < slots[b].m_folded; });
    // Whether a slot has a child of its exact name yet.
    std::vector<char> named(slots.size(), 0);
    std::vector<slot_hit> exactly, folding;
    size_t left = slots.size();
    std::wstring folded;
    const folder_place folder = m_walks[step[from]].m_folder;
    const bool read = m_source.each_child(
        folder,
        [&](const child_name& c) {
          folded.assign(c.m_name);
          for (wchar_t& ch : folded) ch = fold.fold(ch);
          const std::wstring_view key(folded);
          auto it = std::lower_bound(order.begin(), order.end(), key,
                                     [&](uint32 n, std::wstring_view f) { return slots[n].m_folded < f; });
          for (; it != order.end() && slots[*it].m_folded == key; ++it) {
            const child_hit hit{c.m_entry, c.m_directory, c.m_in_use};
            if (c.m_name == slots[*it].m_exact) {
              if (!named[*it]) --left;
              named[*it] = 1;
              exactly.push_back(slot_hit{*it, hit});
            } else {
              folding.push_back(slot_hit{*it, hit});
            }
          }
          return left > 0;
        },
        m_sink);
    std::vector<size_t> exactly_at, folding_at;
    order_hits(exactly, slots.size(), exactly_at);
    order_hits(folding, slots.size(), folding_at);
    std::vector<child_hit> hits;
    for (size_t k = from; k < to; ++k) {
      const uint32 walk = step[k];
      const uint32 slot = slot_of[k - from];
      // A step names the children of its exact name, else those that fold
      // to it.
      const bool exact_named = exactly_at[slot] < exactly_at[slot + 1];
      const std::vector<slot_hit>& found = exact_named ? exactly : folding;
      const std::vector<size_t>& at = exact_named ? exactly_at : folding_at;
      hits.clear();
      for (size_t h = at[slot]; h < at[slot + 1]; ++h) hits.push_back(found[h].m_hit);
      if (!read || hits.empty()) {
        end(walk, false);
        continue;
      }
      // The walk goes on along each child the step names: this walk along
      // the first, a fork along each other one.
      std::vector<uint32> walks{walk};
      for (size_t h = 1; h < hits.size() && !m_states[m_walks[walk].m_request].m_too_many; ++h)
        walks.push_back(fork(walk));
      for (size_t h = 0; h < walks.size(); ++h) {
        const uint32 w = walks[h];
        if (m_states[m_walks[w].m_request].m_too_many) {
          end(w, false);
          continue;
        }
        m_walks[w].m_entry = hits[h].m_entry;
        m_walks[w].m_parent = folder.m_entry;
        if (m_requests[m_walks[w].m_request].m_follow_links && at_link(w)) continue;
        folder_place& place = m_walks[w].m_folder;
        place.m_entry = hits[h].m_entry;
        place.m_by_name = true;
        place.m_flagged = hits[h].m_directory;
        place.m_in_use = hits[h].m_in_use;
        advance(w);
        go_on(w);
      }
    }
  }

  // When the entry walk k just found is a junction or a symbolic link, the
  // walk starts again from the root at its target (true).
  bool at_link(uint32 k) {
    byte_array record;
    std::wstring target;
    bool relative = false;
    if (!m_source.read_record(m_walks[k].m_entry, record) || !link_target(record, target, relative)) return false;
    path_walk& w = m_walks[k];
    if (++w.m_restarts > PATH_MAX_LINK_RESTARTS) {
      end(k, false);
      return true;
    }
    // The segments are held from here on: the index of the one just looked
    // up among them.
    std::vector<std::wstring> segments = segments_of(k);
    size_t at = w.m_at;
    if (!w.m_relinked) {
      const std::wstring_view t = text(w.m_request);
      size_t begin = 0, end = 0;
      at = 0;
      for (size_t from = 0; segment_at(t, separator(w), from, begin, end) && end <= w.m_at; from = end) ++at;
    }
    restart_at_link(segments, at, target, relative);
    if (logging()) debug_printf(m_sink, "info: restart segments [link]");
    w.m_relinked = true;
    w.m_folder = folder_place();
    w.m_folder.m_entry = ROOT_ENTRY;
    w.m_parent = 0;
    w.m_at = uint32(start_index(segments));
    if (w.m_at >= segments.size()) {
      w.m_entry = ROOT_ENTRY;
      w.m_parent = ROOT_ENTRY;
    }
    m_held[k] = std::move(segments);
    go_on(k);
    return true;
  }

  children_source& m_source;
  std::vector<path_request>& m_requests;
  std::vector<request_state> m_states;
  std::vector<path_walk> m_walks;
  std::vector<uint32> m_pending;
  // The few requests whose text is not their own (prepared), and the few
  // walks restarted at a link, with their segments.
  std::map<size_t, std::wstring> m_prepared;
  std::map<uint32, std::vector<std::wstring>> m_held;
  cmd_params* m_sink;
};

}  // namespace

void look_up_paths(children_source& source, std::vector<path_request>& requests, cmd_params* sink) {
  path_walker(source, requests, sink).run();
}
