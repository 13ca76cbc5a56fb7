// The entries of a file of INDX blocks, each held once: the report of such
// a file (parse_indx_blocks, report/indx_report.h) carves its blocks where
// they lie, labels the slack entries by the rules compare_indx_entry asks
// (walk/indx_analysis.h) and writes the entries in the order that function
// gives them, each rebuilt from the file's bytes as it is written. An entry
// is held as its place in the file, the number of its name (each name is
// held once, however many entries have it) and the number of its label; the
// order written is a list of entry numbers. The memory taken is a few bytes
// an entry beside the file itself and its names, where compare_indx_entry's
// maps hold every entry twice, each with its own name.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ntfs/index_entries.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

class indx_file_entries : private indx_entry_sink {
 public:
  // data: consecutive 4096-byte INDX blocks (a trailing part of a block is
  // not read), each fixed up where it lies as it is carved; it outlives
  // this. source_type: the attribute type the entries are given (0xA0).
  indx_file_entries(byte_array& data, uint32 source_type);

  // Carves the blocks in order up to the first without the INDX signature
  // or whose node cannot be walked; a block whose update-sequence array
  // does not fit is skipped. dir_ref: the directory's reference, 0 to take
  // it from the valid entry of the lowest key found before each block.
  // running (null: never stops) is looked at before each block; false when
  // it turned false.
  bool carve(ulong64 dir_ref, bool carve_slack, const std::atomic<bool>* running);

  // Labels the slack entries against the valid ones and sets the order
  // written: every entry by modification time, the valid ones first among
  // equal times (in key order) and the slack ones in the order of their
  // parent; with dedup, the entry kept for each name and times (the first of
  // them), in the order of indx_duplicate_key. False when no entry was
  // found, or when running turned false (looked at between the steps and
  // every few thousand entries).
  bool label(ulong64 record_count, bool dedup, const std::atomic<bool>* running);

  // The entries written, and the i-th of them as compare_indx_entry leaves
  // it in its maps (i < size()).
  size_t size() const { return m_order.size(); }
  void entry(size_t i, indx_entry& out) const;

 private:
  // One entry found: the offset of its first byte in the file, its name's
  // number, its label's number (slack entries) and its kind.
  struct held_entry {
    uint32 position;
    uint32 name;
    ushort16 label;
    byte valid;
  };
  // A name: where its UTF-8 bytes lie among m_name_bytes, their count, and
  // the rank of its lower-case form among the lower-case forms of every
  // name (equal forms, equal ranks).
  struct held_name {
    ulong64 at;
    uint32 lower_rank;
    ushort16 length;
  };

  void valid_entry(const indx_entry& e) override;
  void slack_entry(const indx_entry& e) override;
  void hold(const indx_entry& e, bool valid);
  uint32 name_number(const std::string& name);
  ushort16 label_number(const std::string& label);
  std::string_view name_of(uint32 name) const;
  // The bytes of entry n, from its first byte to the end of its node.
  byte_span bytes_of(uint32 n) const;
  // The 48-bit entry number of the parent entry n names (indx_parent_entry).
  ulong64 parent_of(uint32 n) const;
  // Entry n as its carving found it, with its name, its source type and,
  // a slack entry, its number checked against the records (no label).
  void rebuild(uint32 n, indx_entry& out) const;
  void rank_names();
  bool folded_less(uint32 a, uint32 b) const;
  std::vector<uint32> valid_by_key() const;
  std::vector<uint32> slack_by_parent() const;
  // Whether the duplicate key (indx_duplicate_key) of entry x orders before
  // that of entry y, the two keys differing; a and b: room for the names.
  bool duplicate_key_less(uint32 x, uint32 y, std::string& a, std::string& b) const;

  byte_array& m_data;
  uint32 m_source_type;
  ulong64 m_record_count = 0;
  bool m_dedup = false;
  // While no directory is known: the valid entry of the lowest key so far.
  ulong64 m_dir_ref = 0;
  bool m_has_least = false;
  indx_entry_key m_least_key;
  ulong64 m_least_parent = 0;

  std::vector<held_entry> m_held;
  std::string m_name_bytes;
  std::vector<held_name> m_names;
  std::vector<uint32> m_name_slots;  // open addressing: name number + 1, 0 free
  std::vector<std::string> m_labels;
  std::unordered_map<std::string, ushort16> m_label_numbers;
  std::vector<uint32> m_order;
  // With dedup: the kept slack entries whose header and position a later
  // one of the same name and times gave (indx_takes_place_of), and which.
  std::unordered_map<uint32, uint32> m_taken;
};
