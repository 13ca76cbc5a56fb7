// jx_variant_lite: the small typed value of the writers (a number, a text, a
// byte run or a list of numbers) with its compact little-endian byte form.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class jx_variant_lite {
 public:
  static const uint32 NAMED_FLAG = 0x80;    // m_number holds the value, m_text the name
  static const uint32 LIST_FLAGS = 0x4000;  // exactly this value: m_values holds a list

  uint16_t m_type = 0;
  uint16_t m_max_width = 20;
  uint32 m_flags = 0;
  ulong64 m_number = 0;
  uint32 m_word_1 = 0;
  uint32 m_word_2 = 0;
  byte_array m_bytes;
  std::string m_text;
  ulong64 m_value = 0;
  std::vector<ulong64> m_values;

  jx_variant_lite() = default;
  jx_variant_lite(const std::string& name, ulong64 number);
  jx_variant_lite(const std::string& name, ulong64 number, uint16_t type, uint32 flags);
  jx_variant_lite(ulong64 value, uint16_t type);
  explicit jx_variant_lite(const std::string& text);
  explicit jx_variant_lite(const char* text);
  explicit jx_variant_lite(byte value);
  explicit jx_variant_lite(uint16_t value);
  explicit jx_variant_lite(uint32 value);
  jx_variant_lite(const void* data, uint32 length, uint16_t type);

  // Inline: the row writers clear every cell of every row.
  void clear() {
    m_type = 0;
    m_max_width = 20;
    m_flags = 0;
    m_number = 0;
    m_word_1 = 0;
    m_word_2 = 0;
    m_bytes.clear();
    m_text.clear();
    m_value = 0;
    m_values.clear();
  }

  // Appends the record's byte form to out. A type outside the byte form's
  // table appends nothing.
  void pack_bytes(byte_array& out) const;
  // Reads one record at offset; returns its size in bytes, or 0 when the
  // bytes there do not hold a whole, known record (the record is then clear).
  int unpack_bytes(const byte_array& in, uint32 offset);
};

bool pack_variant_list(byte_array& out, const std::vector<jx_variant_lite>& list, bool append);
bool unpack_variant_list(std::vector<jx_variant_lite>& list, const byte_array& in, bool append);
