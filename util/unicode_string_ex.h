// A counted UTF-16 string in the manner of the Windows UNICODE_STRING: a
// length and a capacity in bytes (16 bits each, so at most 65,535 bytes) over
// a caller's fixed buffer or an owned one that grows. One unit per
// character: narrow bytes are widened as signed values (0xE9 -> 0xFFE9), wide
// characters keep their low 16 bits.
#pragma once

#include <cstddef>

#include "util/jx_types.h"

class _UNICODE_STRING_EX {
 public:
  // Most units an owned buffer is made with (its byte size must fit 16 bits).
  static constexpr ushort16 max_units = 32767;

  // An empty string over the caller's buffer of max_length bytes (a zero
  // unit is written at its start when it holds one).
  _UNICODE_STRING_EX(ushort16* buffer, ushort16 max_length);
  _UNICODE_STRING_EX(void* buffer, ushort16 max_length);
  // Adopts length bytes of text already in the caller's buffer (a length
  // above max_length is cut to it); nothing is written.
  _UNICODE_STRING_EX(ushort16* buffer, ushort16 length, ushort16 max_length);
  _UNICODE_STRING_EX(void* buffer, ushort16 length, ushort16 max_length);
  // An owned buffer of units units (at most max_units), a zero unit at its
  // start; 0 units, or no memory: null buffer, capacity 0, not owned.
  explicit _UNICODE_STRING_EX(ushort16 units);
  virtual ~_UNICODE_STRING_EX();

  _UNICODE_STRING_EX(const _UNICODE_STRING_EX&) = delete;
  _UNICODE_STRING_EX& operator=(const _UNICODE_STRING_EX&) = delete;

  // Writes the text and a zero unit at the end of the string; the length
  // grows by (characters + 1) x 2, the zero unit counted. A text that does not
  // fit a caller's buffer, or would take an owned one past 65,535 bytes, is
  // not appended; an owned buffer otherwise grows to fit. Null: nothing.
  _UNICODE_STRING_EX& append(const char* text);
  _UNICODE_STRING_EX& append(const wchar_t* text);
  // Length 0. An owned buffer is zeroed and kept; a caller's buffer is let go.
  void clear();

  ushort16 m_length;
  ushort16 m_max_length;
  ushort16* m_buffer;
  uint32 m_reserved;
  bool m_owns_buffer;

 private:
  template <class Char>
  _UNICODE_STRING_EX& append_units(const Char* text, size_t n);
};
