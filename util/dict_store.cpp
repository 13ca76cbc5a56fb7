/*
 * Keeps a numbered set of ordered multimaps from text, 64-bit or double keys to integer values, so
 * that one value can be found under several keys. create fixes the number and kind of the
 * dictionaries and must come before inserts, which refuse a dictionary of the wrong kind. With the
 * reverse index on, each insert also records its key under the value, and remove_value uses that
 * record to find the entries to delete. Inserts, remove_value and dump hold m_lock while they
 * work. Lookups walk the dictionaries of a matching kind in number order.
 */
#include "util/dict_store.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <new>

#include "util/text_case.h"

namespace {

// Keeps the low 32 bits. Inserted values started as int, so they come back unchanged: -1 is stored
// as a 64-bit -1 and returned as -1.
int value_out(long64 v) { return static_cast<int>(static_cast<uint32>(v)); }

// Inserts and most text lookups pass through here, which makes matching independent of case.
std::string lowered(const std::string& text) {
  std::string copy = text;
  to_lower(copy);
  return copy;
}

// Appends without clearing, so callers can gather results from several dictionaries. Entries with
// equal keys come out in insertion order.
template <class MAP>
void collect_equal(const MAP& map, const typename MAP::key_type& key, std::vector<int>& out) {
  auto range = map.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) out.push_back(value_out(it->second));
}

// Both ends are included: with keys 10, 20 and 30, the range 10 to 20 yields the first two.
// Reversed bounds yield nothing.
template <class MAP>
void collect_range(const MAP& map, const typename MAP::key_type& low, const typename MAP::key_type& high,
                   std::vector<int>& out) {
  if (high < low) return;
  for (auto it = map.lower_bound(low); it != map.end() && !(high < it->first); ++it)
    out.push_back(value_out(it->second));
}

// Entries of key whose value is value are deleted; true when any was.
template <class MAP>
bool erase_pairs(MAP& map, const typename MAP::key_type& key, long64 value) {
  bool any = false;
  auto range = map.equal_range(key);
  for (auto it = range.first; it != range.second;) {
    if (it->second == value) {
      // erase returns the next iterator, since the erased one is no longer valid; range.second
      // stays valid because it is not erased.
      it = map.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

// An exact match yields all entries of that key; otherwise the one entry just below the key is
// taken, even if the next key above is closer. With keys 10 and 20, 19 yields the value of 10.
void nearest_in(const std::multimap<ulong64, long64>& map, ulong64 key, std::vector<int>& out) {
  auto it = map.lower_bound(key);
  if (it != map.end() && it->first == key) {
    collect_equal(map, key, out);
    return;
  }
  // A key below the first entry or above the last yields nothing: with keys 10 and 20, both 5 and
  // 25 come back empty.
  if (it == map.end() || it == map.begin()) return;
  out.push_back(value_out(std::prev(it)->second));
}

// Tests the entries one by one, so the cost grows with the dictionary. An empty query matches each
// entry. When keys is given, it receives one key per value, at the same index.
void substring_in(const std::multimap<std::string, long64>& map, const std::string& query,
                  std::vector<std::string>* keys, std::vector<int>& out) {
  for (const auto& entry : map) {
    if (!std::strstr(entry.first.c_str(), query.c_str())) continue;
    out.push_back(value_out(entry.second));
    if (keys) keys->push_back(entry.first);
  }
}

}  // namespace

// --- dict_value

dict_value::dict_value(const char* text, int dict) { add_text(text, dict); }

dict_value::dict_value(uint32 key_low, uint32 key_high, int dict) { add_triple(key_low, key_high, dict); }

dict_value::dict_value(double key, int dict) { add_pair(key, dict); }

dict_value::dict_value(const std::vector<dict_text_item>& texts, const std::vector<dict_triple>& triples,
                       const std::vector<dict_pair>& pairs)
    : m_texts(texts), m_triples(triples), m_pairs(pairs) {}

// Null text adds nothing but still counts as success. The text is stored as given, whereas
// insert_text puts its lower-cased key straight into m_texts.
bool dict_value::add_text(const char* text, int dict) {
  if (!text) return true;
  dict_text_item item;
  item.m_dict = dict;
  item.m_text = text;
  m_texts.push_back(item);
  return true;
}

// The 64-bit key is held as two halves; remove_value joins them again.
bool dict_value::add_triple(uint32 key_low, uint32 key_high, int dict) {
  dict_triple t;
  t.m_dict = dict;
  t.m_key_low = key_low;
  t.m_key_high = key_high;
  m_triples.push_back(t);
  return true;
}

bool dict_value::add_pair(double key, int dict) {
  dict_pair p;
  p.m_dict = dict;
  p.m_key = key;
  m_pairs.push_back(p);
  return true;
}

// Adds to the keys already present; duplicates are kept.
bool dict_value::append(const std::vector<dict_text_item>& texts, const std::vector<dict_triple>& triples,
                        const std::vector<dict_pair>& pairs) {
  m_texts.insert(m_texts.end(), texts.begin(), texts.end());
  m_triples.insert(m_triples.end(), triples.begin(), triples.end());
  m_pairs.insert(m_pairs.end(), pairs.begin(), pairs.end());
  return true;
}

// --- shape

dict_store::dict_store(const std::vector<int>& kinds, bool reverse_index) {
  // create calls clear, which switches the reverse index off, so the flag has to be set
  // afterwards.
  create(kinds);
  m_reverse_on = reverse_index;
}

dict_store::dict_store(bool reverse_index) {
  clear();
  m_reverse_on = reverse_index;
}

dict_store::~dict_store() { clear(); }

// Drops the contents and the shape, and also turns the reverse index off. Since create starts
// here, a flag set before create does not survive it.
void dict_store::clear() {
  m_created = false;
  m_dicts.clear();
  m_kinds.clear();
  m_reverse.clear();
  m_reverse_on = false;
}

// Kinds are checked before anything is built, so an unknown one leaves the store cleared and not
// created. The range test relies on DICT_TEXT being the lowest kind and DICT_DOUBLE the highest.
bool dict_store::create(const std::vector<int>& kinds) {
  clear();
  for (int kind : kinds) {
    if (kind < DICT_TEXT || kind > DICT_DOUBLE) return false;
  }
  try {
    std::vector<std::unique_ptr<dictionary>> dicts;
    // With the space reserved, emplace_back need not reallocate, which could throw and leak the
    // dictionary just made by new.
    dicts.reserve(kinds.size());
    for (int kind : kinds) {
      dicts.emplace_back(new dictionary);
      dicts.back()->m_kind = kind;
    }
    m_kinds = kinds;
    m_dicts.swap(dicts);
  } catch (const std::bad_alloc&) {
    clear();
    return false;
  }
  m_created = true;
  return true;
}

// The shape that insert_three_u64 fills, key k0 going to dictionary 0 and so on.
bool dict_store::create_three_u64() { return create({DICT_U64, DICT_U64, DICT_U64}); }

bool dict_store::create_four_u64() { return create({DICT_U64, DICT_U64, DICT_U64, DICT_U64}); }

bool dict_store::create_five_u64() { return create({DICT_U64, DICT_U64, DICT_U64, DICT_U64, DICT_U64}); }

// The shape for insert_text_two_u64: text in dictionary 0, 64-bit keys in 1 and 2.
bool dict_store::create_text_two_u64() { return create({DICT_TEXT, DICT_U64, DICT_U64}); }

// The shape for insert_texts_two_u64 and insert_texts_u64s: the main text in 0, further texts in
// 1, 64-bit keys in 2 and 3.
bool dict_store::create_two_text_two_u64() { return create({DICT_TEXT, DICT_TEXT_1, DICT_U64, DICT_U64}); }

// Null for a bad number or another kind. Callers that accept a single kind pass it twice.
const dict_store::dictionary* dict_store::dict_of(int n, int kind_a, int kind_b) const {
  if (!valid_dict(n)) return nullptr;
  const dictionary* d = m_dicts[size_t(n)].get();
  return d->m_kind == kind_a || d->m_kind == kind_b ? d : nullptr;
}

// --- inserts

bool dict_store::insert(int n, uint32 key_low, uint32 key_high, int value) {
  AutoLock guard(m_lock);
  if (!dict_of(n, DICT_U64, DICT_U64)) return false;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 2 give 4294967298.
  const ulong64 key = (ulong64(key_high) << 32) | key_low;
  const long64 v = value;
  m_dicts[size_t(n)]->m_u64.emplace(key, v);
  if (m_reverse_on) {
    // A negative value is sign-extended and then read as unsigned; remove_value applies the same
    // cast, so both reach the same entry.
    auto it = m_reverse.find(ulong64(v));
    if (it == m_reverse.end())
      m_reverse.emplace(ulong64(v), dict_value(key_low, key_high, n));
    else
      it->second.add_triple(key_low, key_high, n);
  }
  return true;
}

bool dict_store::insert_text(int n, const std::string& key, int value) {
  AutoLock guard(m_lock);
  if (!dict_of(n, DICT_TEXT, DICT_TEXT_1)) return false;
  // The same lower-cased key goes into the dictionary and the reverse index, so that remove_value
  // can match it exactly later.
  const std::string low = lowered(key);
  const long64 v = value;
  m_dicts[size_t(n)]->m_text.emplace(low, v);
  if (m_reverse_on) {
    auto it = m_reverse.find(ulong64(v));
    if (it == m_reverse.end()) {
      dict_value entry;
      entry.m_texts.push_back(dict_text_item{n, low});
      m_reverse.emplace(ulong64(v), entry);
    } else {
      it->second.m_texts.push_back(dict_text_item{n, low});
    }
  }
  return true;
}

// Duplicate keys are kept, as in the other inserts, and each one is recorded in the reverse index
// too.
bool dict_store::insert_double(int n, double key, int value) {
  AutoLock guard(m_lock);
  // A NaN has no place in an ordered map.
  if (std::isnan(key) || !dict_of(n, DICT_DOUBLE, DICT_DOUBLE)) return false;
  const long64 v = value;
  m_dicts[size_t(n)]->m_double.emplace(key, v);
  if (m_reverse_on) {
    auto it = m_reverse.find(ulong64(v));
    if (it == m_reverse.end())
      m_reverse.emplace(ulong64(v), dict_value(key, n));
    else
      it->second.add_pair(key, n);
  }
  return true;
}

namespace {
uint32 low_half(ulong64 k) { return uint32(k); }
uint32 high_half(ulong64 k) { return uint32(k >> 32); }
}  // namespace

// Files one value under three keys, one per dictionary. It stops at the first failure and leaves
// the earlier inserts in place; the other multi-key inserts behave the same way. The lock is taken
// anew for each key.
bool dict_store::insert_three_u64(ulong64 k0, ulong64 k1, ulong64 k2, int value) {
  const ulong64 keys[] = {k0, k1, k2};
  for (int i = 0; i < 3; ++i) {
    if (!insert(i, low_half(keys[i]), high_half(keys[i]), value)) return false;
  }
  return true;
}

bool dict_store::insert_four_u64(ulong64 k0, ulong64 k1, ulong64 k2, ulong64 k3, int value) {
  const ulong64 keys[] = {k0, k1, k2, k3};
  for (int i = 0; i < 4; ++i) {
    if (!insert(i, low_half(keys[i]), high_half(keys[i]), value)) return false;
  }
  return true;
}

bool dict_store::insert_entry(ulong64 k0, ulong64 k1, ulong64 k2, ulong64 k3, ulong64 k4, int value) {
  const ulong64 keys[] = {k0, k1, k2, k3, k4};
  for (int i = 0; i < 5; ++i) {
    if (!insert(i, low_half(keys[i]), high_half(keys[i]), value)) return false;
  }
  return true;
}

// The && chain runs left to right, so a failed text insert keeps both 64-bit keys out.
bool dict_store::insert_text_two_u64(const std::string& text, ulong64 k1, ulong64 k2, int value) {
  return insert_text(0, text, value) && insert(1, low_half(k1), high_half(k1), value) &&
         insert(2, low_half(k2), high_half(k2), value);
}

// All of texts go into dictionary 1 under the same value, so any one of them leads to it; an empty
// list is fine.
bool dict_store::insert_texts_two_u64(const std::string& text, const std::vector<std::string>& texts, ulong64 k2,
                                      ulong64 k3, int value) {
  if (!insert_text(0, text, value)) return false;
  for (const std::string& t : texts) {
    if (!insert_text(1, t, value)) return false;
  }
  return insert(2, low_half(k2), high_half(k2), value) && insert(3, low_half(k3), high_half(k3), value);
}

// Like insert_texts_two_u64, but dictionary 3 takes any number of keys for the value.
bool dict_store::insert_texts_u64s(const std::string& text, const std::vector<std::string>& texts, ulong64 key,
                                   const std::vector<ulong64>& keys, int value) {
  if (!insert_text(0, text, value)) return false;
  for (const std::string& t : texts) {
    if (!insert_text(1, t, value)) return false;
  }
  if (!insert(2, low_half(key), high_half(key), value)) return false;
  for (ulong64 k : keys) {
    if (!insert(3, low_half(k), high_half(k), value)) return false;
  }
  return true;
}

// --- removal

bool dict_store::remove_value(long64 value) {
  // The erase helpers take no lock of their own and rely on this one.
  AutoLock guard(m_lock);
  // Without the reverse index there is no record of the keys that hold a value, so nothing is
  // removed.
  if (!m_reverse_on) return false;
  auto it = m_reverse.find(ulong64(value));
  if (it == m_reverse.end()) return false;
  const dict_value keys = it->second;
  // Only entries with this value go; other values under the same key stay. If a pair was inserted
  // twice, the first erase removes both copies and the second finds none, which is why the results
  // are ignored.
  for (const dict_text_item& t : keys.m_texts) erase_text(t.m_dict, t.m_text, value);
  for (const dict_triple& t : keys.m_triples) erase_u64(t.m_dict, (ulong64(t.m_key_high) << 32) | t.m_key_low, value);
  for (const dict_pair& p : keys.m_pairs) erase_double(p.m_dict, p.m_key, value);
  m_reverse.erase(ulong64(value));
  return true;
}

// The kind is not checked: inserts fill only the map of a dictionary's own kind, so another kind
// has nothing to erase.
bool dict_store::erase_u64(int n, ulong64 key, long64 value) {
  return valid_dict(n) && erase_pairs(m_dicts[size_t(n)]->m_u64, key, value);
}

// Expects lower-cased text, which is what insert_text recorded in the reverse index.
bool dict_store::erase_text(int n, const std::string& text, long64 value) {
  return valid_dict(n) && erase_pairs(m_dicts[size_t(n)]->m_text, text, value);
}

bool dict_store::erase_double(int n, double key, long64 value) {
  return valid_dict(n) && !std::isnan(key) && erase_pairs(m_dicts[size_t(n)]->m_double, key, value);
}

// --- point lookups

int dict_store::find_u64(ulong64 key) const {
  // Returns the first hit in dictionary order, and 0 when there is none, so a stored value of 0
  // looks the same as a miss. Where a key has several values, find may return any of them.
  if (!searchable()) return 0;
  for (const auto& d : m_dicts) {
    if (d->m_kind != DICT_U64) continue;
    auto it = d->m_u64.find(key);
    if (it != d->m_u64.end()) return value_out(it->second);
  }
  return 0;
}

// Keys match by exact equality, with no tolerance for rounding; dict_range_collect suits computed
// values better.
int dict_store::find_double(double key) const {
  if (!searchable() || std::isnan(key)) return 0;
  for (const auto& d : m_dicts) {
    if (d->m_kind != DICT_DOUBLE) continue;
    auto it = d->m_double.find(key);
    if (it != d->m_double.end()) return value_out(it->second);
  }
  return 0;
}

int dict_store::find_text(const std::string& text) const {
  if (!searchable()) return 0;
  const std::string key = lowered(text);
  for (const auto& d : m_dicts) {
    // Both text kinds are searched, whichever comes first in the store.
    if (d->m_kind != DICT_TEXT && d->m_kind != DICT_TEXT_1) continue;
    auto it = d->m_text.find(key);
    if (it != d->m_text.end()) return value_out(it->second);
  }
  return 0;
}

// --- collecting lookups

bool dict_store::lookup_u64(ulong64 key, std::vector<int>& out) const {
  // Cleared before any check, so a failed lookup leaves no old results. A value filed under the
  // key in two dictionaries is listed twice.
  out.clear();
  if (!searchable()) return false;
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_U64) collect_equal(d->m_u64, key, out);
  }
  return !out.empty();
}

bool dict_store::lookup_u64_in(ulong64 key, int n, std::vector<int>& out) const {
  // Searches dictionary n alone and fails if it does not hold 64-bit keys.
  out.clear();
  const dictionary* d = dict_of(n, DICT_U64, DICT_U64);
  if (!d) return false;
  collect_equal(d->m_u64, key, out);
  return !out.empty();
}

bool dict_store::range_u64(ulong64 low, ulong64 high, std::vector<int>& out) const {
  // Results are in key order within a dictionary, not across dictionaries.
  out.clear();
  if (!searchable()) return false;
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_U64) collect_range(d->m_u64, low, high, out);
  }
  return !out.empty();
}

bool dict_store::range_u64_in(ulong64 low, ulong64 high, int n, std::vector<int>& out) const {
  out.clear();
  const dictionary* d = dict_of(n, DICT_U64, DICT_U64);
  if (!d) return false;
  collect_range(d->m_u64, low, high, out);
  return !out.empty();
}

// The rule of nearest_in is applied to each dictionary separately, so one may give exact matches
// while another gives the entry below the key.
bool dict_store::nearest_u64(ulong64 key, std::vector<int>& out) const {
  out.clear();
  if (!searchable()) return false;
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_U64) nearest_in(d->m_u64, key, out);
  }
  return !out.empty();
}

// Looks only in dictionary 3, which holds 64-bit keys in the four-key, five-key and two-text
// shapes.
bool dict_store::nearest_u64_in3(ulong64 key, std::vector<int>& out) const {
  out.clear();
  if (!searchable() || m_dicts.size() < 4) return false;
  const dictionary* d = dict_of(3, DICT_U64, DICT_U64);
  if (!d) return false;
  nearest_in(d->m_u64, key, out);
  return !out.empty();
}

bool dict_store::lookup_text(const std::string& text, std::vector<int>& out) const {
  out.clear();
  if (!searchable()) return false;
  const std::string key = lowered(text);
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_TEXT || d->m_kind == DICT_TEXT_1) collect_equal(d->m_text, key, out);
  }
  return !out.empty();
}

// Limited to DICT_TEXT_1 dictionaries, such as the further texts of insert_texts_two_u64.
bool dict_store::lookup_text_kind1(const std::string& text, std::vector<int>& out) const {
  out.clear();
  if (!searchable()) return false;
  const std::string key = lowered(text);
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_TEXT_1) collect_equal(d->m_text, key, out);
  }
  return !out.empty();
}

// The text is compared as given, so it must already be in lower case to match the stored keys.
bool dict_store::lookup_text_in(const std::string& text, int n, std::vector<int>& out) const {
  out.clear();
  const dictionary* d = dict_of(n, DICT_TEXT, DICT_TEXT_1);
  if (!d) return false;
  collect_equal(d->m_text, text, out);
  return !out.empty();
}

// Finds the query anywhere inside a key, but only in DICT_TEXT dictionaries.
bool dict_store::search_text_kind0(const std::string& text, std::vector<int>& out) const {
  out.clear();
  if (!searchable()) return false;
  const std::string query = lowered(text);
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_TEXT) substring_in(d->m_text, query, nullptr, out);
  }
  return !out.empty();
}

bool dict_store::search_text(const std::string& text, std::vector<int>& out) const {
  out.clear();
  if (!searchable()) return false;
  const std::string query = lowered(text);
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_TEXT || d->m_kind == DICT_TEXT_1) substring_in(d->m_text, query, nullptr, out);
  }
  return !out.empty();
}

// keys[i] is the stored, lower-cased key that led to out[i].
bool dict_store::search_text_kind1(const std::string& text, std::vector<std::string>& keys,
                                   std::vector<int>& out) const {
  out.clear();
  keys.clear();
  if (!searchable()) return false;
  const std::string query = lowered(text);
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_TEXT_1) substring_in(d->m_text, query, &keys, out);
  }
  return !out.empty();
}

bool dict_store::lookup_double(double key, std::vector<int>& out) const {
  out.clear();
  // NaN compares false with everything, so equal_range would treat it as equal to every key and
  // return the whole map.
  if (!searchable() || std::isnan(key)) return false;
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_DOUBLE) collect_equal(d->m_double, key, out);
  }
  return !out.empty();
}

bool dict_store::dict_range_collect(double low, double high, std::vector<int>& out) const {
  out.clear();
  // A NaN bound would likewise defeat the comparisons in collect_range; infinities work and leave
  // that side open.
  if (!searchable() || std::isnan(low) || std::isnan(high)) return false;
  for (const auto& d : m_dicts) {
    if (d->m_kind == DICT_DOUBLE) collect_range(d->m_double, low, high, out);
  }
  return !out.empty();
}

// --- printing

bool dict_store::dump(int n, std::ostream& os) {
  // Held through the printing, so inserts wait until the dump is done.
  AutoLock guard(m_lock);
  if (!valid_dict(n)) return false;
  const dictionary& d = *m_dicts[size_t(n)];
  os << "dictionary #" << n << std::endl;
  // Fill and alignment stay set on the caller's stream afterwards, while setw applies only to the
  // next item and is repeated. Values print as unsigned, so -1 appears as 18446744073709551615.
  os << std::setfill(' ') << std::left;
  switch (d.m_kind) {
    case DICT_TEXT:
    case DICT_TEXT_1:
      for (const auto& e : d.m_text)
        os << std::setw(15) << e.first << " : " << std::setw(15) << ulong64(e.second) << std::endl;
      break;
    case DICT_U64:
      for (const auto& e : d.m_u64)
        os << std::setw(15) << e.first << " : " << std::setw(15) << ulong64(e.second) << std::endl;
      break;
    default:
      for (const auto& e : d.m_double)
        os << std::setw(15) << e.first << " : " << std::setw(15) << ulong64(e.second) << std::endl;
      break;
  }
  return true;
}
