// The entries of a file of INDX blocks, held once, labelled and ordered as
// compare_indx_entry labels and orders the entries of its maps.
#include "walk/indx_file_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <string_view>
#include <utility>

#include "ntfs/attr_file_name.h"
#include "util/text_case.h"
#include "walk/indx_analysis.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
// The file's offsets are held in 32 bits: no block past them is read.
const ulong64 HELD_LENGTH_MAX = 0xFFFFFFFFull;
// Entries labelled between two looks at the run's stop.
const size_t STOP_STRIDE = 4096;
// The times of an entry's key as indx_duplicate_key joins them.
const uint32 DUPLICATE_TIMES[4] = {FN_MODIFY_TIME, FN_ACCESS_TIME, FN_MFT_CHANGE_TIME, FN_CREATE_TIME};

bool stopped(const std::atomic<bool>* running) { return running && !running->load(); }

// The digits "%010llu" gives v.
int number_width(ulong64 v) {
  int width = 1;
  for (; v >= 10; v /= 10) ++width;
  return std::max(width, 10);
}

// Whether the "%010llu" text of a (followed by "_" when underscore)
// orders before that of b, a != b. Texts of one width order as their
// numbers do.
bool number_text_less(ulong64 a, ulong64 b, bool underscore) {
  if (number_width(a) == number_width(b)) return a < b;
  char x[32], y[32];
  std::snprintf(x, sizeof x, "%010llu%s", (unsigned long long)a, underscore ? "_" : "");
  std::snprintf(y, sizeof y, "%010llu%s", (unsigned long long)b, underscore ? "_" : "");
  return std::strcmp(x, y) < 0;
}

// Whether the folded key (indx_folded_key) of parent a orders before that of
// parent b, a != b: their "%010llu_" beginnings decide, as no one of them is
// the beginning of another.
bool folded_number_less(ulong64 a, ulong64 b) { return number_text_less(a, b, true); }

// What two entries of one name and times share (indx_duplicate_key, equal
// for equal lower-case names and equal times alike): the lower-case name's
// rank and the four times.
struct duplicate_key {
  uint32 rank = 0;
  ulong64 times[4] = {0, 0, 0, 0};
  bool operator==(const duplicate_key& o) const { return rank == o.rank && std::equal(times, times + 4, o.times); }
  size_t hash() const {
    size_t h = std::hash<ulong64>()(rank);
    for (ulong64 t : times) h = h * 1000003u ^ std::hash<ulong64>()(t);
    return h;
  }
};

// The first entry placed of each duplicate key: open addressing over entry
// numbers, the keys asked of key_of again as they are compared.
class first_of_key {
 public:
  explicit first_of_key(std::function<duplicate_key(uint32)> key_of) : m_key_of(std::move(key_of)) {}
  // Places n unless an entry of its key is there: true when placed, first
  // the entry that holds the key either way.
  bool place(uint32 n, uint32& first) {
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const duplicate_key key = m_key_of(n);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = key.hash() & mask;; i = (i + 1) & mask) {
      if (m_slots[i] == 0) {
        m_slots[i] = n + 1;
        ++m_count;
        first = n;
        return true;
      }
      if (m_key_of(m_slots[i] - 1) == key) {
        first = m_slots[i] - 1;
        return false;
      }
    }
  }

 private:
  void grow() {
    std::vector<uint32> old;
    old.swap(m_slots);
    m_slots.assign(std::max<size_t>(64, old.size() * 2), 0);
    const size_t mask = m_slots.size() - 1;
    for (uint32 slot : old) {
      if (slot == 0) continue;
      size_t i = m_key_of(slot - 1).hash() & mask;
      while (m_slots[i] != 0) i = (i + 1) & mask;
      m_slots[i] = slot;
    }
  }

  std::function<duplicate_key(uint32)> m_key_of;
  std::vector<uint32> m_slots;
  size_t m_count = 0;
};

}  // namespace

indx_file_entries::indx_file_entries(byte_array& data, uint32 source_type) : m_data(data), m_source_type(source_type) {}

bool indx_file_entries::carve(ulong64 dir_ref, bool carve_slack, const std::atomic<bool>* running) {
  const ulong64 blocks = std::min<ulong64>(m_data.size(), HELD_LENGTH_MAX) / INDX_BLOCK_SIZE;
  m_dir_ref = dir_ref;
  for (ulong64 b = 0; b < blocks; ++b) {
    if (stopped(running)) return false;
    byte* block = m_data.data() + b * INDX_BLOCK_SIZE;
    if (std::memcmp(block, "INDX", 4) != 0) break;
    // The update-sequence array and every tail it restores lie in the block.
    if (!apply_indx_fixups(block, INDX_BLOCK_SIZE)) continue;
    if (m_dir_ref == 0 && m_has_least) m_dir_ref = m_least_parent;
    const byte_span node(block + INDX_NODE_HEADER, INDX_BLOCK_SIZE - INDX_NODE_HEADER);
    if (!carve_index_node(*this, m_dir_ref, node, b * INDX_BLOCK_SIZE + INDX_NODE_HEADER, carve_slack)) break;
  }
  return true;
}

void indx_file_entries::valid_entry(const indx_entry& e) {
  if (m_dir_ref == 0) {
    // Of one key the first found stays.
    indx_entry_key key = indx_valid_key(e);
    if (!m_has_least || key < m_least_key) {
      m_least_key = std::move(key);
      m_least_parent = e.parent_reference();
      m_has_least = true;
    }
  }
  hold(e, true);
}

void indx_file_entries::slack_entry(const indx_entry& e) { hold(e, false); }

void indx_file_entries::hold(const indx_entry& e, bool valid) {
  held_entry h;
  h.position = uint32(e.m_position);
  h.name = name_number(e.m_name);
  h.label = 0;
  h.valid = valid ? 1 : 0;
  m_held.push_back(h);
}

std::string_view indx_file_entries::name_of(uint32 name) const {
  const held_name& n = m_names[name];
  return std::string_view(m_name_bytes.data() + n.at, n.length);
}

uint32 indx_file_entries::name_number(const std::string& name) {
  if ((m_names.size() + 1) * 2 > m_name_slots.size()) {
    m_name_slots.assign(std::max<size_t>(1024, m_name_slots.size() * 2), 0);
    const size_t mask = m_name_slots.size() - 1;
    for (uint32 k = 0; k < m_names.size(); ++k) {
      size_t i = std::hash<std::string_view>()(name_of(k)) & mask;
      while (m_name_slots[i] != 0) i = (i + 1) & mask;
      m_name_slots[i] = k + 1;
    }
  }
  const std::string_view text(name);
  const size_t mask = m_name_slots.size() - 1;
  size_t i = std::hash<std::string_view>()(text) & mask;
  for (; m_name_slots[i] != 0; i = (i + 1) & mask)
    if (name_of(m_name_slots[i] - 1) == text) return m_name_slots[i] - 1;
  const uint32 number = uint32(m_names.size());
  held_name n;
  n.at = m_name_bytes.size();
  n.lower_rank = 0;
  // A carved name is at most 255 units, 765 bytes of UTF-8.
  n.length = ushort16(std::min<size_t>(name.size(), 0xFFFF));
  m_name_bytes.append(name, 0, n.length);
  m_names.push_back(n);
  m_name_slots[i] = number + 1;
  return number;
}

ushort16 indx_file_entries::label_number(const std::string& label) {
  // The labels are few (indx_slack_label and indx_exists_label make fewer
  // than 200 texts).
  const auto found = m_label_numbers.find(label);
  if (found != m_label_numbers.end()) return found->second;
  const ushort16 number = ushort16(m_labels.size());
  m_labels.push_back(label);
  m_label_numbers.emplace(label, number);
  return number;
}

byte_span indx_file_entries::bytes_of(uint32 n) const {
  const ulong64 position = m_held[n].position;
  const ulong64 block = position - position % INDX_BLOCK_SIZE;
  return byte_span(m_data).from(block).first(INDX_BLOCK_SIZE).from(position - block);
}

void indx_file_entries::rebuild(uint32 n, indx_entry& out) const {
  const held_entry& h = m_held[n];
  const ulong64 block = h.position - h.position % INDX_BLOCK_SIZE;
  const byte_span node = byte_span(m_data).from(block + INDX_NODE_HEADER).first(INDX_BLOCK_SIZE - INDX_NODE_HEADER);
  indx_entry_fields(out, node, uint32(h.position - block - INDX_NODE_HEADER), h.position, h.valid != 0);
  const std::string_view name = name_of(h.name);
  out.m_name.assign(name.data(), name.size());
  out.m_source_type = m_source_type;
  if (!h.valid) indx_drop_stray_number(out, m_record_count);
}

void indx_file_entries::rank_names() {
  // The lower-case forms side by side, for as long as the ranks take.
  std::string lowered(m_name_bytes);
  for (const held_name& n : m_names) to_lower_buffer(&lowered[size_t(n.at)], n.length);
  const auto lower_of = [&](uint32 k) { return std::string_view(lowered.data() + m_names[k].at, m_names[k].length); };
  std::vector<uint32> by_lower(m_names.size());
  std::iota(by_lower.begin(), by_lower.end(), 0u);
  std::sort(by_lower.begin(), by_lower.end(), [&](uint32 a, uint32 b) { return lower_of(a) < lower_of(b); });
  uint32 rank = 0;
  for (size_t i = 0; i < by_lower.size(); ++i) {
    if (i > 0 && lower_of(by_lower[i - 1]) != lower_of(by_lower[i])) ++rank;
    m_names[by_lower[i]].lower_rank = rank;
  }
}

ulong64 indx_file_entries::parent_of(uint32 n) const { return bytes_of(n).u64(IE_PARENT) & ENTRY_MASK; }

bool indx_file_entries::folded_less(uint32 a, uint32 b) const {
  const ulong64 pa = parent_of(a), pb = parent_of(b);
  if (pa != pb) return folded_number_less(pa, pb);
  return m_names[m_held[a].name].lower_rank < m_names[m_held[b].name].lower_rank;
}

std::vector<uint32> indx_file_entries::valid_by_key() const {
  // indx_entry_key's order: the folded key (the parent, then the lower-case
  // name), the entry number, the file reference, the name; equal keys in
  // the order found, the first of them kept.
  struct keyed {
    ulong64 parent, reference;
    uint32 rank, name, n;
  };
  std::vector<keyed> keys;
  for (uint32 n = 0; n < m_held.size(); ++n) {
    if (!m_held[n].valid) continue;
    const uint32 name = m_held[n].name;
    keys.push_back({parent_of(n), bytes_of(n).u64(IE_REFERENCE), m_names[name].lower_rank, name, n});
  }
  const auto same_key = [](const keyed& a, const keyed& b) {
    return a.parent == b.parent && a.rank == b.rank && a.reference == b.reference && a.name == b.name;
  };
  std::sort(keys.begin(), keys.end(), [&](const keyed& a, const keyed& b) {
    if (a.parent != b.parent) return folded_number_less(a.parent, b.parent);
    if (a.rank != b.rank) return a.rank < b.rank;
    if ((a.reference & ENTRY_MASK) != (b.reference & ENTRY_MASK))
      return (a.reference & ENTRY_MASK) < (b.reference & ENTRY_MASK);
    if (a.reference != b.reference) return a.reference < b.reference;
    if (a.name != b.name) return name_of(a.name) < name_of(b.name);
    return a.n < b.n;
  });
  std::vector<uint32> order;
  for (size_t i = 0; i < keys.size(); ++i)
    if (i == 0 || !same_key(keys[i - 1], keys[i])) order.push_back(keys[i].n);
  return order;
}

std::vector<uint32> indx_file_entries::slack_by_parent() const {
  std::vector<std::pair<ulong64, uint32>> keys;
  for (uint32 n = 0; n < m_held.size(); ++n)
    if (!m_held[n].valid) keys.emplace_back(parent_of(n), n);
  std::sort(keys.begin(), keys.end());
  std::vector<uint32> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
  return order;
}

bool indx_file_entries::duplicate_key_less(uint32 x, uint32 y, std::string& a, std::string& b) const {
  const held_name &nx = m_names[m_held[x].name], &ny = m_names[m_held[y].name];
  if (nx.lower_rank != ny.lower_rank) {
    // The lower-case names, each followed by the "_" its key puts after it:
    // the first byte that differs decides, unless one is the beginning of
    // the other (names such as "a" and "a_1"), where the whole keys do.
    const std::string_view name_x = name_of(m_held[x].name), name_y = name_of(m_held[y].name);
    a.assign(name_x.data(), name_x.size());
    b.assign(name_y.data(), name_y.size());
    a += '_';
    b += '_';
    to_lower(a);
    to_lower(b);
    const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (order != 0) return order < 0;
    indx_entry whole_x, whole_y;
    rebuild(x, whole_x);
    rebuild(y, whole_y);
    return indx_duplicate_key(whole_x) < indx_duplicate_key(whole_y);
  }
  const byte_span ex = bytes_of(x), ey = bytes_of(y);
  for (int t = 0; t < 4; ++t) {
    const ulong64 tx = ex.u64(IE_KEY + DUPLICATE_TIMES[t]), ty = ey.u64(IE_KEY + DUPLICATE_TIMES[t]);
    if (tx != ty) return number_text_less(tx, ty, t < 3);
  }
  return false;
}

bool indx_file_entries::label(ulong64 record_count, bool dedup, const std::atomic<bool>* running) {
  m_record_count = record_count;
  m_dedup = dedup;
  m_order.clear();
  m_taken.clear();
  rank_names();
  if (stopped(running)) return false;
  std::vector<uint32> valid = valid_by_key();
  if (stopped(running)) return false;
  std::vector<uint32> slack = slack_by_parent();
  if (stopped(running)) return false;
  if (valid.empty() && slack.empty()) return false;

  ulong64 directory = 0;
  for (size_t i = 0; i < valid.size() && directory == 0; ++i) directory = parent_of(valid[i]);
  first_of_key first_of([this](uint32 n) {
    duplicate_key key;
    key.rank = m_names[m_held[n].name].lower_rank;
    const byte_span e = bytes_of(n);
    for (int t = 0; t < 4; ++t) key.times[t] = e.u64(IE_KEY + DUPLICATE_TIMES[t]);
    return key;
  });
  // Placed in the order compare_indx_entry places them: the valid entries,
  // then the slack ones.
  std::vector<uint32> placed_first, listed;
  listed.reserve(valid.size() + slack.size());
  uint32 first = 0;
  for (uint32 v : valid) {
    if (first_of.place(v, first)) placed_first.push_back(v);
    listed.push_back(v);
  }
  indx_entry s, live, kept, giver;
  for (size_t k = 0; k < slack.size(); ++k) {
    if (k % STOP_STRIDE == 0 && stopped(running)) return false;
    const uint32 n = slack[k];
    rebuild(n, s);
    if (s.m_name.empty()) continue;
    // Its valid entry: among those of its parent and lower-case name.
    const auto range =
        std::equal_range(valid.begin(), valid.end(), n, [this](uint32 a, uint32 b) { return folded_less(a, b); });
    const indx_entry* match = nullptr;
    if (range.first != range.second) {
      const auto chosen = indx_live_choice(
          range.first, range.second, s.entry(),
          [&](std::vector<uint32>::const_iterator it) { return m_held[*it].name == m_held[n].name; },
          [&](std::vector<uint32>::const_iterator it) { return bytes_of(*it).u64(IE_REFERENCE) & ENTRY_MASK; });
      rebuild(*chosen, live);
      match = &live;
    }
    const std::string label = indx_slack_label(match, s);
    if (first_of.place(n, first)) {
      m_held[n].label = label_number(label);
      placed_first.push_back(n);
    } else if (m_held[first].valid) {
      m_held[n].label = label_number(indx_exists_label(label));
    } else {
      m_held[n].label = label_number(label);
      if (dedup) {
        rebuild(first, kept);
        const auto taken = m_taken.find(first);
        if (taken != m_taken.end()) {
          rebuild(taken->second, giver);
          std::memcpy(kept.m_header, giver.m_header, sizeof kept.m_header);
        }
        if (indx_takes_place_of(kept, s, directory)) m_taken[first] = n;
      }
    }
    listed.push_back(n);
  }
  if (stopped(running)) return false;
  std::vector<uint32>().swap(valid);
  std::vector<uint32>().swap(slack);

  if (dedup) {
    // One entry for each name and times, in the order of their keys (no two
    // of them equal).
    std::string scratch_a, scratch_b;
    std::sort(placed_first.begin(), placed_first.end(),
              [&](uint32 x, uint32 y) { return duplicate_key_less(x, y, scratch_a, scratch_b); });
    m_order.swap(placed_first);
    return !stopped(running);
  }
  // Every entry by modification time, those of one time in the order
  // placed.
  std::vector<uint32>().swap(placed_first);
  std::vector<std::pair<ulong64, uint32>> by_time(listed.size());
  for (size_t i = 0; i < listed.size(); ++i)
    by_time[i] = std::make_pair(bytes_of(listed[i]).u64(IE_KEY + FN_MODIFY_TIME), uint32(i));
  std::sort(by_time.begin(), by_time.end());
  m_order.resize(by_time.size());
  for (size_t i = 0; i < by_time.size(); ++i) m_order[i] = listed[by_time[i].second];
  return !stopped(running);
}

void indx_file_entries::entry(size_t i, indx_entry& out) const {
  const uint32 n = m_order[i];
  rebuild(n, out);
  if (!m_held[n].valid) out.m_comment = m_labels[m_held[n].label];
  if (!m_dedup) return;
  const auto taken = m_taken.find(n);
  if (taken == m_taken.end()) return;
  indx_entry giver;
  rebuild(taken->second, giver);
  std::memcpy(out.m_header, giver.m_header, sizeof out.m_header);
  out.m_position = giver.m_position;
}
