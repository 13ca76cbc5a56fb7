// The one path lookup: a step at a time, the walks that stand in one folder
// are grouped and the folder's children are read once for the group. A
// walk that meets several children of its step's name goes on along each.
#include "ntfs/path_lookup.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/path_steps.h"
#include "ntfs/volume_path.h"
#include "util/cmd_params.h"
#include "util/folded_key_set.h"
#include "util/name_case.h"

using namespace path_steps;

namespace {

const ulong64 ROOT_ENTRY = 5;
const uint32 NO_SEGMENT = ~0u;
const uint32 NO_STATE = ~0u;

// A walk down a request's path: its place in the text and the folder it
// stands in, which is the entry it has reached (a folder_place, its fields
// laid out here so that each of a hundred thousand walks costs 24 bytes).
// The text is the request's, read where it lies, until a link restarts the
// walk or the text's "." and ".." are read; its steps are then held beside
// it (path_walker::held_walk).
struct path_walk {
  // The folder the walk stands in: the entry reached so far.
  ulong64 m_folder = ROOT_ENTRY;
  uint32 m_request = 0;
  // In the text, where the next segment's search starts; in held segments,
  // the next one's index.
  uint32 m_at = 0;
  bool m_held = false;
  // The folder was reached by name; its record's directory flag and use.
  bool m_by_name = false;
  bool m_flagged = false;
  bool m_in_use = true;
  // The walk's last step named its entry by its whole text (no stream).
  bool m_whole = false;

  folder_place folder() const {
    folder_place place;
    place.m_entry = m_folder;
    place.m_by_name = m_by_name;
    place.m_flagged = m_flagged;
    place.m_in_use = m_in_use;
    return place;
  }
  // The walk stands in the root, as at its start.
  void at_root() {
    m_folder = ROOT_ENTRY;
    m_by_name = m_flagged = false;
    m_in_use = true;
  }
};

// What a request's walks have found so far.
struct request_state {
  uint32 m_live = 0;  // walks still on their way
  bool m_root = false;
  // What stopped a walk on the way first (with no_record, the entry).
  path_stop m_stop = path_stop::none;
  ulong64 m_no_record = 0;
  // The links the request's walks followed, all of them together.
  uint32 m_followed = 0;
  // Walks found: none, one, or more (the request's entries then also in
  // m_others).
  byte m_found = 0;
};

// A child met under a name a group of walks looks for: the name's slot in
// the group and the child's entry and flags.
struct slot_hit {
  ulong64 m_entry;
  uint32 m_slot;
  bool m_directory;
  bool m_in_use;
  bool m_no_record;
};

// The distinct texts of text_of(0) .. text_of(count - 1), in the order
// they first come (texts), and each one's place among them (slot_of[k] for
// text_of(k)). Open addressing over the first of each, keyed by an FNV-1a
// hash, the table grown as the distinct texts come (a group of a hundred
// thousand walks may name two folders): 8 bytes a slot, two slots a text,
// for the time of the call.
template <class TextOf>
void distinct_texts(size_t count, TextOf text_of, std::vector<uint32>& slot_of, std::vector<std::wstring_view>& texts) {
  struct first_text {
    uint32 text = ~0u;
    uint32 hash = 0;
  };
  std::vector<first_text> table(16);
  const auto place = [&table](const first_text& t) {
    const size_t mask = table.size() - 1;
    size_t at = t.hash & mask;
    while (table[at].text != ~0u) at = (at + 1) & mask;
    table[at] = t;
  };
  slot_of.assign(count, 0);
  texts.clear();
  texts.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const std::wstring_view text = text_of(k);
    uint32 hash = 2166136261u;
    for (wchar_t c : text) hash = (hash ^ uint32(c)) * 16777619u;
    if (2 * (texts.size() + 1) > table.size()) {
      std::vector<first_text> old(table.size() * 2);
      old.swap(table);
      for (const first_text& t : old)
        if (t.text != ~0u) place(t);
    }
    const size_t mask = table.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      first_text& t = table[at];
      if (t.text == ~0u) {
        t = first_text{uint32(texts.size()), hash};
        slot_of[k] = t.text;
        texts.push_back(text);
        break;
      }
      if (t.hash == hash && texts[t.text] == text) {
        slot_of[k] = t.text;
        break;
      }
    }
  }
}

// The hits in slot order, then entry order, each once. A folder's index
// lists its children in name order, so the hits of a list given in that
// order come ordered already.
void order_hits(std::vector<slot_hit>& hits) {
  const auto before = [](const slot_hit& a, const slot_hit& b) {
    return a.m_slot != b.m_slot ? a.m_slot < b.m_slot : a.m_entry < b.m_entry;
  };
  if (!std::is_sorted(hits.begin(), hits.end(), before)) std::sort(hits.begin(), hits.end(), before);
  hits.erase(
      std::unique(hits.begin(), hits.end(),
                  [](const slot_hit& a, const slot_hit& b) { return a.m_slot == b.m_slot && a.m_entry == b.m_entry; }),
      hits.end());
}

class path_walker {
 public:
  path_walker(children_source& source, std::vector<path_request>& requests, cmd_params* sink,
              std::vector<path_entry>* others, ulong64 from)
      : m_source(source),
        m_requests(requests),
        m_states(requests.size()),
        m_others(others),
        m_from(from),
        m_sink(sink) {}

  void run() {
    m_walks.reserve(m_requests.size());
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
        if (stopped()) {
          for (size_t k = from; k < step.size(); ++k) stop_walk(step[k], path_stop::stopped);
          break;
        }
        look_up(step, from, to);
        from = to;
      }
    }
    if (!m_others) return;
    // Each request's entries past its lowest, ascending, each once; none of
    // a request found in the end.
    std::vector<path_entry>& others = *m_others;
    std::sort(others.begin(), others.end(), [](const path_entry& a, const path_entry& b) {
      return a.m_request != b.m_request ? a.m_request < b.m_request : a.m_entry < b.m_entry;
    });
    others.erase(std::unique(others.begin(), others.end(),
                             [](const path_entry& a, const path_entry& b) {
                               return a.m_request == b.m_request && a.m_entry == b.m_entry;
                             }),
                 others.end());
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](const path_entry& e) {
                                  const path_request& r = m_requests[e.m_request];
                                  return !r.m_found || e.m_entry == r.m_entry;
                                }),
                 others.end());
  }

 private:
  // The steps of a walk restarted at a link, or whose text's "." and ".."
  // were read: the few walks that do not read their request's text in
  // place.
  struct held_walk {
    std::vector<std::wstring> m_steps;
    // The link state the walk came from (NO_STATE: none yet), and the
    // links it followed to get there.
    uint32 m_state = NO_STATE;
    uint32 m_links = 0;
    // The drive the first link on the way that names one named, when the
    // path names none; 0 for none.
    wchar_t m_drive = 0;
  };

  // Where a walk goes from one child its step names: on from the child, or
  // from the root at the steps the child's link leads to (m_restart).
  struct walk_move {
    size_t m_hit = 0;
    bool m_link = false;
    held_walk m_restart;
  };

  // A link a request's walks met, with the steps it led to: the states it
  // led to next (each once), to tell a loop from two walks that meet.
  struct link_state {
    std::vector<uint32> m_next;
  };

  bool logging() const { return m_sink && m_sink->debug_on(); }
  bool stopped() const { return m_sink && m_sink->stop_asked(); }

  // The text request i is read from: its own, or its prepared copy.
  std::wstring_view text(size_t i) const {
    const auto owned = m_prepared.find(i);
    return owned == m_prepared.end() ? m_requests[i].m_path : std::wstring_view(owned->second);
  }

  // The layout of request i's text (ntfs/volume_path.h).
  volume_path_text layout(size_t i) const { return volume_path_text(text(i)); }

  // The step walk k looks up next; false when none is left.
  bool next_segment(uint32 k, std::wstring_view& segment) const {
    const path_walk& w = m_walks[k];
    if (w.m_held) {
      const std::vector<std::wstring>& segments = m_held.at(k).m_steps;
      if (w.m_at >= segments.size()) return false;
      segment = segments[w.m_at];
      return true;
    }
    const volume_path_text t = layout(w.m_request);
    size_t begin = 0, end = 0;
    if (!t.step_at(w.m_at, begin, end)) return false;
    segment = t.text().substr(begin, end - begin);
    return true;
  }
  // Whether walk k's step is its last.
  bool at_last_step(uint32 k) const {
    const path_walk& w = m_walks[k];
    if (w.m_held) return w.m_at + 1 >= m_held.at(k).m_steps.size();
    const volume_path_text t = layout(w.m_request);
    size_t begin = 0, end = 0, after_begin = 0, after_end = 0;
    return !t.step_at(w.m_at, begin, end) || !t.step_at(end, after_begin, after_end);
  }
  // Walk k moves past the step it looked up.
  void advance(uint32 k) {
    path_walk& w = m_walks[k];
    if (w.m_held) {
      ++w.m_at;
      return;
    }
    size_t begin = 0, end = 0;
    if (layout(w.m_request).step_at(w.m_at, begin, end)) w.m_at = uint32(end);
  }
  // Walk k's steps.
  std::vector<std::wstring> segments_of(uint32 k) const {
    const path_walk& w = m_walks[k];
    if (w.m_held) return m_held.at(k).m_steps;
    return layout(w.m_request).steps();
  }
  // The index among walk k's steps of the one it stands at.
  size_t step_index(uint32 k) const {
    const path_walk& w = m_walks[k];
    if (w.m_held) return w.m_at;
    const volume_path_text t = layout(w.m_request);
    size_t at = 0, begin = 0, end = 0;
    for (size_t from = t.first(); t.step_at(from, begin, end) && end <= w.m_at; from = end) ++at;
    return at;
  }

  void start(size_t i) {
    path_request& r = m_requests[i];
    request_state& s = m_states[i];
    r.m_found = false;
    r.m_named_whole = false;
    r.m_stop = path_stop::none;
    r.m_no_record = 0;
    r.m_entry = 0;
    r.m_parent = 0;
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
    const volume_path_text path(t);
    s.m_root = path.rooted();
    const uint32 k = uint32(m_walks.size());
    m_walks.emplace_back();
    m_walks[k].m_request = uint32(i);
    m_walks[k].m_folder = m_from;
    m_walks[k].m_at = uint32(path.first());
    s.m_live = 1;
    // A text that holds "." or ".." is walked by the steps they leave.
    if (path.has_dot_steps()) {
      held_walk held;
      held.m_steps = path.steps();
      if (!read_dot_steps(held.m_steps)) {
        stop_walk(k, path_stop::path_above_root);
        return;
      }
      m_walks[k].m_held = true;
      m_walks[k].m_at = 0;
      m_held[k] = std::move(held);
    }
    std::wstring_view first;
    // No step at all: the root, when the path starts at it.
    if (!next_segment(k, first)) {
      m_walks[k].m_folder = ROOT_ENTRY;
      end(k, s.m_root, ~0ull);
      return;
    }
    go_on(k, m_from);
  }

  // The next step of walk k, or its end at the entry it has reached in the
  // folder parent.
  void go_on(uint32 k, ulong64 parent) {
    std::wstring_view segment;
    if (next_segment(k, segment)) {
      m_pending.push_back(k);
      return;
    }
    // A stream the entry does not have is not found either.
    if (!m_requests[m_walks[k].m_request].m_check_stream) {
      end(k, true, parent);
      return;
    }
    const std::wstring last = last_stream_step(k);
    const step_parts parts = split_step(last);
    end(k,
        names_data_stream(parts) &&
            (parts.m_stream.empty() || m_source.has_stream(m_walks[k].m_folder, std::wstring(parts.m_stream))),
        parent);
  }

  // Walk k's last step, when it names a stream: none when it named its
  // entry by its whole text.
  std::wstring last_stream_step(uint32 k) const {
    const path_walk& w = m_walks[k];
    if (w.m_whole) return std::wstring();
    if (w.m_held) {
      const std::vector<std::wstring>& segments = m_held.at(k).m_steps;
      return segments.empty() ? std::wstring() : segments.back();
    }
    return std::wstring(layout(w.m_request).last_step());
  }

  // Walk k has ended, at the entry it has reached in the folder parent
  // (found) or not; its request ends with its last walk.
  void end(uint32 k, bool found, ulong64 parent) {
    const path_walk& w = m_walks[k];
    const ulong64 entry = w.m_folder;
    const size_t i = w.m_request;
    path_request& r = m_requests[i];
    request_state& s = m_states[i];
    if (found) {
      // A second entry found: both go to m_others, as every later one.
      if (s.m_found == 1 && m_others) m_others->push_back(path_entry{uint32(i), r.m_entry});
      if (s.m_found >= 1 && m_others) m_others->push_back(path_entry{uint32(i), entry});
      if (s.m_found == 0 || entry < r.m_entry) {
        r.m_entry = entry;
        r.m_parent = parent;
        r.m_named_whole = w.m_whole;
        if (r.m_resolved) {
          // The drive the path names stays in front, as given.
          const std::vector<std::wstring> steps = segments_of(k);
          const std::wstring_view drive = layout(i).drive();
          *r.m_resolved =
              std::wstring(drive) + (drive.empty() || !steps.empty() ? join_resolved(steps, s.m_root) : L"");
        }
      }
      s.m_found = byte(std::min(s.m_found + 1, 2));
    }
    m_held.erase(k);
    if (--s.m_live > 0) return;
    r.m_found = s.m_found > 0;
    r.m_stop = r.m_found ? path_stop::none : s.m_stop;
    r.m_no_record = r.m_stop == path_stop::no_record ? s.m_no_record : 0;
    if (!r.m_found) r.m_entry = 0;
    m_prepared.erase(i);
    if (!logging()) return;
    const std::string path = wide_to_utf8(std::wstring(r.m_path));
    if (r.m_found)
      debug_printf(m_sink, "info: inode 0x%llx for %s", (unsigned long long)r.m_entry, path.c_str());
    else
      debug_printf(m_sink, "inode not found for %s", path.c_str());
  }

  // Walk k ends, stopped on its way (why): its request says so when
  // nothing is found.
  void stop_walk(uint32 k, path_stop why) {
    request_state& s = m_states[m_walks[k].m_request];
    if (s.m_stop == path_stop::none) s.m_stop = why;
    end(k, false, 0);
  }

  // A second walk of k's request, where k stands now.
  uint32 fork(uint32 k) {
    const uint32 copy = uint32(m_walks.size());
    m_walks.push_back(m_walks[k]);
    if (m_walks[k].m_held) m_held.emplace(copy, m_held.at(k));
    ++m_states[m_walks[k].m_request].m_live;
    return copy;
  }

  // The walks step[from, to), which stand in one folder. What a group
  // holds is views of its walks' names, a table that finds them by their
  // folded form, and two lists of hits: a group of a hundred thousand names
  // costs no string or list of its own for each. A last step that holds
  // ":" is looked for twice in the one reading: as a whole name, and as the
  // name before its ":" (split_step); the whole name, when a child carries
  // it, is the one meant.
  void look_up(const std::vector<uint32>& step, size_t from, size_t to) {
    const name_case_fold& fold = m_source.fold();
    const size_t count = to - from;
    // The texts looked for: each walk's whole step, then the names of the
    // last steps that hold ":"; each walk's slots.
    std::vector<std::wstring_view> wanted;
    std::vector<uint32> split_of(count, NO_SEGMENT);
    wanted.reserve(count);
    for (size_t k = 0; k < count; ++k) {
      std::wstring_view segment;
      next_segment(step[from + k], segment);
      wanted.push_back(segment);
    }
    for (size_t k = 0; k < count; ++k) {
      const std::wstring_view segment = wanted[k];
      if (segment.find(L':') == std::wstring_view::npos || !at_last_step(step[from + k])) continue;
      split_of[k] = uint32(wanted.size());
      wanted.push_back(split_step(segment).m_name);
    }
    std::vector<uint32> slot_of;
    std::vector<std::wstring_view> slots;
    distinct_texts(
        wanted.size(), [&](size_t k) { return wanted[k]; }, slot_of, slots);
    folded_key_set by_key;
    by_key.build(slots, fold, folded_key_set::keep::every);
    // Whether a slot has met a child of its exact name yet.
    std::vector<char> named(slots.size(), 0);
    size_t left = slots.size();
    // Most names meet one child of their own name.
    std::vector<slot_hit> exactly, folding;
    exactly.reserve(slots.size());
    const folder_place folder = m_walks[step[from]].folder();
    const bool read = m_source.each_child(
        folder,
        [&](const child_name& c) {
          by_key.each_folding(slots, c.m_name, [&](uint32 n) {
            const slot_hit hit{c.m_entry, n, c.m_directory, c.m_in_use, c.m_no_record};
            if (c.m_name == slots[n]) {
              if (!named[n]) --left;
              named[n] = 1;
              exactly.push_back(hit);
            } else {
              folding.push_back(hit);
            }
            return true;
          });
          return left > 0;
        },
        [&](std::wstring_view name) {
          bool any = false;
          by_key.each_folding(slots, name, [&](uint32) {
            any = true;
            return false;
          });
          return any;
        },
        m_sink);
    by_key.clear();
    order_hits(exactly);
    order_hits(folding);
    // The hits of a slot: those of its exact name, else those that fold to
    // it; [first, last) of found.
    const auto hits_of = [&](uint32 slot, const std::vector<slot_hit>*& found, size_t& first, size_t& last) {
      found = named[slot] ? &exactly : &folding;
      first = size_t(std::lower_bound(found->begin(), found->end(), slot,
                                      [](const slot_hit& h, uint32 n) { return h.m_slot < n; }) -
                     found->begin());
      last = first;
      while (last < found->size() && (*found)[last].m_slot == slot) ++last;
    };
    for (uint32 k = 0; k < count; ++k) {
      const uint32 walk = step[from + k];
      // A group may name many children for many walks: the stop is asked
      // for at each walk.
      if (stopped()) {
        stop_walk(walk, path_stop::stopped);
        continue;
      }
      const std::vector<slot_hit>* found = nullptr;
      size_t first = 0, last = 0;
      hits_of(slot_of[k], found, first, last);
      // A name that holds ":" is found by its whole text first; else the
      // name before the ":" with the stream after it.
      const bool whole = first != last || split_of[k] == NO_SEGMENT;
      if (!whole) hits_of(slot_of[split_of[k]], found, first, last);
      if (!read || first == last) {
        end(walk, false, 0);
        continue;
      }
      m_walks[walk].m_whole = whole;
      // Where the walk goes from each child the step names; a link that
      // cannot be followed, or that leads where a walk of the request went
      // before, takes none.
      const path_request& r = m_requests[m_walks[walk].m_request];
      const bool follow = r.m_follow_links && (r.m_follow_last || !at_last_step(walk));
      size_t moves = 0;
      for (size_t h = first; h < last; ++h) {
        // A child its folder's index names whose slot holds no record: the
        // way along it ends there, its request told which entry.
        if ((*found)[h].m_no_record) {
          request_state& s = m_states[m_walks[walk].m_request];
          if (s.m_stop == path_stop::none) {
            s.m_stop = path_stop::no_record;
            s.m_no_record = (*found)[h].m_entry;
          }
          continue;
        }
        if (m_moves.size() <= moves) m_moves.emplace_back();
        walk_move& move = m_moves[moves];
        move.m_hit = h;
        move.m_link = false;
        if (!follow || through_link(walk, (*found)[h].m_entry, move)) ++moves;
      }
      if (moves == 0) {
        end(walk, false, 0);
        continue;
      }
      // This walk takes the first move, a fork each other one, all made
      // from where the walk stands before any moves.
      m_forks.assign(1, walk);
      for (size_t h = 1; h < moves; ++h) m_forks.push_back(fork(walk));
      for (size_t h = 0; h < moves; ++h) make_move(m_forks[h], (*found)[m_moves[h].m_hit], m_moves[h], folder.m_entry);
    }
  }

  // Walk w moves to the child hit, a child of the folder parent, as move
  // says.
  void make_move(uint32 w, const slot_hit& hit, walk_move& move, ulong64 parent) {
    path_walk& place = m_walks[w];
    place.m_folder = hit.m_entry;
    place.m_by_name = true;
    place.m_flagged = hit.m_directory;
    place.m_in_use = hit.m_in_use;
    if (!move.m_link) {
      advance(w);
      go_on(w, parent);
      return;
    }
    if (logging()) debug_printf(m_sink, "info: restart segments [link]");
    place.m_held = true;
    place.at_root();
    place.m_whole = false;
    place.m_at = 0;
    m_held[w] = std::move(move.m_restart);
    // A target of the root alone ends the walk there.
    go_on(w, ROOT_ENTRY);
  }

  // The link entry's record holds (a junction or a symbolic link), read
  // once for the lookup: many walks pass through one folder. Null for
  // none.
  const link_place* link_of(ulong64 entry) {
    if (m_no_link.count(entry)) return nullptr;
    const auto known = m_link_of.find(entry);
    if (known != m_link_of.end()) return &known->second;
    byte_array record;
    std::wstring target;
    bool relative = false;
    link_place place;
    if (!m_source.read_record(entry, record) || !link_target(record, target, relative) ||
        !read_link_target(target, relative, place)) {
      m_no_link.insert(entry);
      return nullptr;
    }
    return &m_link_of.emplace(entry, std::move(place)).first->second;
  }

  // Whether walk k, at step's child entry, goes on: from the child when it
  // is no link (move.m_link false), else from the root at the steps its
  // link leads to (move.m_restart). A link that cannot be followed ends
  // the walk along it, its request told why; so does a state of the
  // request met before, which a walk already follows (a loop when it is
  // met again along its own way).
  bool through_link(uint32 k, ulong64 entry, walk_move& move) {
    const link_place* place = link_of(entry);
    if (!place) return true;
    const path_walk& w = m_walks[k];
    const auto held = m_held.find(k);
    const held_walk* before = held == m_held.end() ? nullptr : &held->second;
    // A drive the path names is the volume's, else the drive of the first
    // link on the way that names one; a target on another drive is not on
    // this volume.
    const std::wstring_view path_drive = layout(w.m_request).drive();
    const wchar_t drive = !path_drive.empty() ? path_drive[0] : before ? before->m_drive : 0;
    if (place->m_elsewhere ||
        (drive && !place->m_drive.empty() && std::towlower(drive) != std::towlower(place->m_drive[0])))
      return not_followed(k, entry, path_stop::elsewhere);
    held_walk& next = move.m_restart;
    next.m_steps = segments_of(k);
    if (!restart_at_link(next.m_steps, step_index(k), place->m_steps, place->m_relative))
      return not_followed(k, entry, path_stop::link_above_root);
    next.m_drive = before ? before->m_drive : 0;
    if (path_drive.empty() && !next.m_drive && !place->m_drive.empty()) next.m_drive = place->m_drive[0];
    next.m_links = (before ? before->m_links : 0) + 1;
    const uint32 came_from = before ? before->m_state : NO_STATE;
    // The state: the request, the drive and the steps the link leads to,
    // each step's length first.
    m_key.clear();
    m_key += wchar_t(w.m_request);
    m_key += next.m_drive;
    for (const std::wstring& s : next.m_steps) {
      m_key += wchar_t(s.size());
      m_key += s;
    }
    const auto met = m_state_of.find(m_key);
    if (met != m_state_of.end()) {
      // A walk follows it already; met again along its own way, it loops.
      if (came_from != NO_STATE && add_edge(came_from, met->second) && leads_to(met->second, came_from))
        return not_followed(k, entry, path_stop::loop);
      return false;
    }
    // No more than PATH_MOST_LINKS on a way; and a path whose steps name
    // case twins, each a link elsewhere, takes a way along each, all of
    // them together following no more than PATH_MOST_LINKS for each link
    // met: a layout of twins on twins costs what its links cost.
    if (next.m_links > PATH_MOST_LINKS || ++m_states[w.m_request].m_followed > PATH_MOST_LINKS * (m_link_of.size() + 1))
      return not_followed(k, entry, path_stop::too_many_links);
    const uint32 state = uint32(m_link_states.size());
    m_link_states.emplace_back();
    m_state_of.emplace(m_key, state);
    if (came_from != NO_STATE) add_edge(came_from, state);
    next.m_state = state;
    move.m_link = true;
    return true;
  }

  // The walk along the link at entry ends (false), its request told why
  // (the first reason it meets, logged once).
  bool not_followed(uint32 k, ulong64 entry, path_stop why) {
    request_state& s = m_states[m_walks[k].m_request];
    if (s.m_stop != path_stop::none) return false;
    s.m_stop = why;
    if (logging())
      debug_printf(m_sink, "info: link at inode 0x%llx: %s", (unsigned long long)entry, path_stop_text(why));
    return false;
  }

  // from led to to; false when it had before.
  bool add_edge(uint32 from, uint32 to) {
    if (!m_edges.insert(ulong64(from) << 32 | to).second) return false;
    m_link_states[from].m_next.push_back(to);
    return true;
  }

  // Whether the walks from state from came to state to.
  bool leads_to(uint32 from, uint32 to) {
    if (from == to) return true;
    m_seen.assign(m_link_states.size(), 0);
    std::vector<uint32> left{from};
    m_seen[from] = 1;
    while (!left.empty()) {
      const uint32 at = left.back();
      left.pop_back();
      for (const uint32 next : m_link_states[at].m_next) {
        if (next == to) return true;
        if (!m_seen[next]) {
          m_seen[next] = 1;
          left.push_back(next);
        }
      }
    }
    return false;
  }

  children_source& m_source;
  std::vector<path_request>& m_requests;
  std::vector<request_state> m_states;
  std::vector<path_entry>* m_others;
  ulong64 m_from;
  std::vector<path_walk> m_walks;
  std::vector<uint32> m_pending;
  // The walks one walk becomes at a step (itself and its forks), and where
  // each goes.
  std::vector<uint32> m_forks;
  std::vector<walk_move> m_moves;
  // The few requests whose text is not their own (prepared), and the few
  // walks whose steps are held.
  std::map<size_t, std::wstring> m_prepared;
  std::unordered_map<uint32, held_walk> m_held;
  // The links of the entries met, and the entries known to be no link.
  std::unordered_map<ulong64, link_place> m_link_of;
  std::unordered_set<ulong64> m_no_link;
  // The link states met, found by their keys, and the steps between them.
  std::vector<link_state> m_link_states;
  std::unordered_map<std::wstring, uint32> m_state_of;
  std::unordered_set<ulong64> m_edges;
  std::wstring m_key;
  std::vector<char> m_seen;
  cmd_params* m_sink;
};

}  // namespace

const char* path_stop_text(path_stop why) {
  switch (why) {
    case path_stop::none:
      return nullptr;
    case path_stop::elsewhere:
      return "a link on the way leads to another volume";
    case path_stop::loop:
      return "the links on the way loop";
    case path_stop::too_many_links:
      return "more than 63 links on the way";
    case path_stop::link_above_root:
      return "a link on the way leads above the root";
    case path_stop::path_above_root:
      return "the path leads above the root";
    case path_stop::stopped:
      return "the lookup was stopped";
    case path_stop::no_record:
      return "its slot holds no readable record";
  }
  return nullptr;
}

void look_up_paths(children_source& source, std::vector<path_request>& requests, cmd_params* sink,
                   std::vector<path_entry>* others, ulong64 from) {
  if (others) others->clear();
  path_walker(source, requests, sink, others, from).run();
}
