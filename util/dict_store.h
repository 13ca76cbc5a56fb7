// dict_store: a fixed set of numbered in-memory dictionaries, each mapping
// keys of one kind (text, unsigned 64-bit number or double) to 32-bit values
// such as record numbers. A key may carry several values and a value may sit
// under many keys. An optional reverse index remembers every key a value was
// inserted under, so that remove_value takes it out of every dictionary.
//
// Inserts, remove_value and dump hold the store's recursive lock; create,
// clear, the erase calls and the lookups take none, so a store shared between
// threads must not be read while another thread writes to it.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "util/locks.h"

// Key kinds of a dictionary.
enum dict_key_kind { DICT_TEXT = 0, DICT_TEXT_1 = 1, DICT_U64 = 2, DICT_DOUBLE = 3 };

struct dict_text_item {
  int m_dict = 0;
  std::string m_text;
};

struct dict_triple {
  int m_dict = 0;
  uint32 m_key_low = 0;
  uint32 m_key_high = 0;
};

struct dict_pair {
  int m_dict = 0;
  double m_key = 0.0;
};

// The reverse index's record of one value: every key it was inserted under,
// once per insert, with the number of the dictionary holding it.
struct dict_value {
  std::vector<dict_text_item> m_texts;
  std::vector<dict_triple> m_triples;
  std::vector<dict_pair> m_pairs;

  dict_value() = default;
  dict_value(const char* text, int dict);  // null text: an empty value
  dict_value(uint32 key_low, uint32 key_high, int dict);
  dict_value(double key, int dict);
  dict_value(const std::vector<dict_text_item>& texts, const std::vector<dict_triple>& triples,
             const std::vector<dict_pair>& pairs);

  bool add_text(const char* text, int dict);  // a null text is ignored
  bool add_triple(uint32 key_low, uint32 key_high, int dict);
  bool add_pair(double key, int dict);
  bool append(const std::vector<dict_text_item>& texts, const std::vector<dict_triple>& triples,
              const std::vector<dict_pair>& pairs);
};

class dict_store {
 public:
  dict_store(const std::vector<int>& kinds, bool reverse_index);
  explicit dict_store(bool reverse_index);
  ~dict_store();
  dict_store(const dict_store&) = delete;
  dict_store& operator=(const dict_store&) = delete;

  // --- shape. create and every fixed shape start with clear, which also
  // switches the reverse index off. Kinds outside 0 to 3 fail.
  void clear();
  bool create(const std::vector<int>& kinds);
  bool create_three_u64();         // 2 2 2
  bool create_four_u64();          // 2 2 2 2
  bool create_five_u64();          // 2 2 2 2 2
  bool create_text_two_u64();      // 0 2 2
  bool create_two_text_two_u64();  // 0 1 2 2
  bool is_created() const { return m_created; }
  bool reverse_index_on() const { return m_reverse_on; }
  size_t dictionary_count() const { return m_dicts.size(); }

  // --- single-key inserts (under the lock). Text keys are stored
  // lower-cased; the caller's text is not changed.
  bool insert(int n, uint32 key_low, uint32 key_high, int value);
  bool insert_text(int n, const std::string& key, int value);
  bool insert_double(int n, double key, int value);  // a NaN key is refused

  // --- multi-key inserts: key i into dictionary i; the first failing key
  // ends the call with false, earlier keys stay.
  bool insert_three_u64(ulong64 k0, ulong64 k1, ulong64 k2, int value);
  bool insert_four_u64(ulong64 k0, ulong64 k1, ulong64 k2, ulong64 k3, int value);
  bool insert_entry(ulong64 k0, ulong64 k1, ulong64 k2, ulong64 k3, ulong64 k4, int value);
  bool insert_text_two_u64(const std::string& text, ulong64 k1, ulong64 k2, int value);
  bool insert_texts_two_u64(const std::string& text, const std::vector<std::string>& texts, ulong64 k2, ulong64 k3,
                            int value);
  bool insert_texts_u64s(const std::string& text, const std::vector<std::string>& texts, ulong64 key,
                         const std::vector<ulong64>& keys, int value);

  // --- removal. remove_value needs the reverse index (under the lock); the
  // erase calls delete every (key, value) entry of dictionary n, text keys
  // compared exactly, and leave the reverse index alone.
  bool remove_value(long64 value);
  bool erase_u64(int n, ulong64 key, long64 value);
  bool erase_text(int n, const std::string& text, long64 value);
  bool erase_double(int n, double key, long64 value);

  // --- point lookups: the first value under the key in the first dictionary
  // of the matching kind that holds it; 0 when none.
  int find_u64(ulong64 key) const;
  int find_double(double key) const;
  int find_text(const std::string& text) const;  // case-insensitive

  // --- collecting lookups: out is emptied first; true when it is not empty.
  // Dictionary by dictionary, in key order. Text queries are lower-cased
  // (on a copy) except in lookup_text_in.
  bool lookup_u64(ulong64 key, std::vector<int>& out) const;
  bool lookup_u64_in(ulong64 key, int n, std::vector<int>& out) const;
  bool range_u64(ulong64 low, ulong64 high, std::vector<int>& out) const;
  bool range_u64_in(ulong64 low, ulong64 high, int n, std::vector<int>& out) const;
  // The key's own values, else the value of the greatest key below it when a
  // greater key exists too.
  bool nearest_u64(ulong64 key, std::vector<int>& out) const;
  bool nearest_u64_in3(ulong64 key, std::vector<int>& out) const;
  bool lookup_text(const std::string& text, std::vector<int>& out) const;
  bool lookup_text_kind1(const std::string& text, std::vector<int>& out) const;
  bool lookup_text_in(const std::string& text, int n, std::vector<int>& out) const;
  // Substring searches (keys and query as zero-terminated strings; an empty
  // query matches every entry).
  bool search_text_kind0(const std::string& text, std::vector<int>& out) const;
  bool search_text(const std::string& text, std::vector<int>& out) const;
  // Also lists the matching keys in keys (emptied first).
  bool search_text_kind1(const std::string& text, std::vector<std::string>& keys, std::vector<int>& out) const;
  bool lookup_double(double key, std::vector<int>& out) const;
  bool dict_range_collect(double low, double high, std::vector<int>& out) const;

  // "dictionary #n", then "key : value" lines, both fields 15 wide and
  // left-aligned; the stream keeps the blank fill and left adjustment.
  bool dump(int n, std::ostream& os);

 private:
  struct dictionary {
    int m_kind = 0;
    std::multimap<std::string, long64> m_text;
    std::multimap<ulong64, long64> m_u64;
    std::multimap<double, long64> m_double;
  };

  bool valid_dict(int n) const { return m_created && n >= 0 && size_t(n) < m_dicts.size(); }
  const dictionary* dict_of(int n, int kind_a, int kind_b) const;
  bool searchable() const { return m_created && !m_dicts.empty(); }

  std::vector<int> m_kinds;
  std::vector<std::unique_ptr<dictionary>> m_dicts;
  bool m_created = false;
  bool m_reverse_on = false;
  std::map<ulong64, dict_value> m_reverse;
  LightweightLock m_lock;
};
