// byte_span: a read-only view of bytes that knows its length. Every on-disk
// structure is read through one: fields are read little-endian at declared
// offsets, and a field that does not lie wholly inside the view is not read
// (the value form gives 0, the bool form false). Sub-views are clipped to the
// view, so a length or offset taken from disk can never reach past it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "util/jx_types.h"
#include "util/le_bytes.h"

class byte_span {
 public:
  byte_span() = default;
  byte_span(const byte* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
  template <typename Vec, typename = decltype(std::declval<const Vec&>().data())>
  explicit byte_span(const Vec& bytes) : byte_span(reinterpret_cast<const byte*>(bytes.data()), bytes.size()) {}

  const byte* data() const { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // true when [off, off + len) lies inside the view (no overflow).
  bool has(ulong64 off, ulong64 len) const { return off <= m_size && len <= m_size - off; }

  // Value forms: 0 when the field is not wholly inside the view.
  uint32 u8(ulong64 off) const { return has(off, 1) ? m_data[off] : 0; }
  uint32 u16(ulong64 off) const { return has(off, 2) ? le16_at(m_data + off) : 0; }
  uint32 u32(ulong64 off) const { return has(off, 4) ? le32_at(m_data + off) : 0; }
  ulong64 u64(ulong64 off) const { return has(off, 8) ? le64_at(m_data + off) : 0; }
  // Unsigned little-endian value of n (1..8) bytes at off; 0 outside.
  ulong64 uint_n(ulong64 off, uint32 n) const {
    if (n == 0 || n > 8 || !has(off, n)) return 0;
    ulong64 v = 0;
    for (uint32 i = n; i-- > 0;) v = (v << 8) | m_data[off + i];
    return v;
  }

  // Bool forms: false (value untouched) when the field is outside.
  bool read_u8(ulong64 off, uint32& v) const { return has(off, 1) ? (v = m_data[off], true) : false; }
  bool read_u16(ulong64 off, uint32& v) const { return has(off, 2) ? (v = le16_at(m_data + off), true) : false; }
  bool read_u32(ulong64 off, uint32& v) const { return has(off, 4) ? (v = le32_at(m_data + off), true) : false; }
  bool read_u64(ulong64 off, ulong64& v) const { return has(off, 8) ? (v = le64_at(m_data + off), true) : false; }

  // The sub-view [off, off + len); false (out untouched) when it is not
  // wholly inside.
  bool sub(ulong64 off, ulong64 len, byte_span& out) const {
    if (!has(off, len)) return false;
    out = byte_span(m_data + off, size_t(len));
    return true;
  }
  // The view from off to the end; empty when off is past the end.
  byte_span from(ulong64 off) const { return off <= m_size ? byte_span(m_data + off, m_size - off) : byte_span(); }
  // The first len bytes (all when len is larger).
  byte_span first(ulong64 len) const { return byte_span(m_data, len < m_size ? size_t(len) : m_size); }

  // count UTF-16 units at off; false (out untouched) when they are outside.
  bool utf16_units(ulong64 off, ulong64 count, std::vector<ushort16>& out) const {
    if (count > m_size / 2 || !has(off, 2 * count)) return false;
    out.resize(size_t(count));
    for (size_t i = 0; i < out.size(); ++i) out[i] = le16_at(m_data + off + 2 * i);
    return true;
  }
  // len bytes at off as text; false when they are outside.
  bool text(ulong64 off, ulong64 len, std::string& out) const {
    if (!has(off, len)) return false;
    out.assign(reinterpret_cast<const char*>(m_data + off), size_t(len));
    return true;
  }
  // true when the bytes at off equal the len bytes of want.
  bool matches(ulong64 off, const void* want, size_t len) const;

 private:
  const byte* m_data = nullptr;
  size_t m_size = 0;
};

inline bool byte_span::matches(ulong64 off, const void* want, size_t len) const {
  if (!has(off, len)) return false;
  const byte* w = static_cast<const byte*>(want);
  for (size_t i = 0; i < len; ++i)
    if (m_data[off + i] != w[i]) return false;
  return true;
}
