// File signatures: runs of bytes that must match exactly, separated by gaps
// of skipped bytes; their lists, builders from text, matchers, and the file
// offset of a PE image's entry point.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Gap count of a variable gap: the next chunk may begin any number of bytes
// later (counted as 65535 bytes in the length).
const ushort16 SIGNATURE_VARIABLE_GAP = 0xFFFF;

// Where a signature may occur.
enum : int {
  SIGNATURE_ANYWHERE_UNSET = 0,
  SIGNATURE_AT_START = 1,
  SIGNATURE_AT_ENTRY_POINT = 2,
  SIGNATURE_ANYWHERE = 5
};

struct file_signature {
  std::vector<std::string> m_chunks;  // a gap-only chunk holds "-"
  byte_array m_chunk_flags;           // 1 compared, 0 gap-only
  std::vector<ushort16> m_gaps;       // bytes skipped after each chunk
  int m_kind = 0;
  std::string m_name;
  bool m_valid = false;

  file_signature() = default;
  void reset();
  // False, nothing added, for empty bytes and a gap of 0. Empty bytes make
  // a gap-only chunk; the gap's low 16 bits are kept.
  bool add_chunk(const byte_array& bytes, int gap);
  // Compared bytes plus every gap.
  uint32 length() const;
};

class file_signature_list {
 public:
  const file_signature& at(size_t n) const;  // n below size(): fatal otherwise
  file_signature& at(size_t n);
  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  void push_back(const file_signature& sig) { m_items.push_back(sig); }
  void clear() { m_items.clear(); }
  std::vector<file_signature>& items() { return m_items; }
  const std::vector<file_signature>& items() const { return m_items; }

 private:
  std::vector<file_signature> m_items;
};

// Builders; each resets the signature and returns its valid flag (set when
// the built length is above 0). '?' is one byte of gap.
bool file_signature_from_text(const std::string& text, file_signature& sig);
// Each character is its UTF-16 unit (two bytes, low first); '?' is two bytes of gap.
bool file_signature_from_text_w(const std::wstring& text, file_signature& sig);
// Blank-separated words: '?...' one byte of gap, else one byte (hex, or any
// number notation when hex_only is false).
bool file_signature_from_hex(const std::string& text, bool hex_only, file_signature& sig);

// Matchers. Only compared bytes must lie inside the buffer; gaps may run past it.
bool match_file_signature(const byte* buf, uint32 len, const file_signature& sig, uint32& offset);
bool match_file_signature_list(const byte* buf, uint32 len, const file_signature_list& list, uint32& offset,
                               int& index);
bool find_file_signature_all(const byte* buf, uint32 len, const file_signature& sig, std::vector<ulong64>& offsets,
                             ulong64 base);
bool match_file_signature_window(const byte* buf, uint32 len, ulong64 base, ulong64 entry_point,
                                 const file_signature_list& list, std::vector<uint32>& offsets,
                                 std::vector<int>& indexes);

// File offset of a PE image's entry point from the start of the file held in
// buf. Every field read is bounds-checked in 64-bit arithmetic.
bool pe_entry_point_offset(const byte* buf, uint32 len, uint32& offset);
