/*
 * Builds counted UTF-16 strings one text at a time, in a buffer that is either the caller's or the
 * object's own. The constructors settle who owns the buffer, and that decides whether an append
 * may grow it, whether clearing keeps it and whether the destructor frees it. Both append
 * overloads measure their text and hand it to one template, which checks the room, grows, widens
 * and terminates.
 */
#include "util/unicode_string_ex.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

ushort16 unit_of(char c) { return static_cast<ushort16>(static_cast<signed char>(c)); }
ushort16 unit_of(wchar_t c) { return static_cast<ushort16>(c); }

}  // namespace

_UNICODE_STRING_EX::_UNICODE_STRING_EX(ushort16* buffer, ushort16 max_length)
    : m_length(0), m_max_length(max_length), m_buffer(buffer), m_reserved(0), m_owns_buffer(false) {
  if (m_buffer && m_max_length >= 2) m_buffer[0] = 0;
}

_UNICODE_STRING_EX::_UNICODE_STRING_EX(void* buffer, ushort16 max_length)
    : _UNICODE_STRING_EX(static_cast<ushort16*>(buffer), max_length) {}

_UNICODE_STRING_EX::_UNICODE_STRING_EX(ushort16* buffer, ushort16 length, ushort16 max_length)
    : m_length(length < max_length ? length : max_length),
      m_max_length(max_length),
      m_buffer(buffer),
      m_reserved(0),
      m_owns_buffer(false) {}

_UNICODE_STRING_EX::_UNICODE_STRING_EX(void* buffer, ushort16 length, ushort16 max_length)
    : _UNICODE_STRING_EX(static_cast<ushort16*>(buffer), length, max_length) {}

_UNICODE_STRING_EX::_UNICODE_STRING_EX(ushort16 units)
    : m_length(0), m_max_length(0), m_buffer(nullptr), m_reserved(0), m_owns_buffer(false) {
  if (units == 0) return;
  // 32767 units make 65534 bytes; one unit more would be 65536, which wraps to 0 in the 16-bit
  // capacity.
  if (units > max_units) units = max_units;
  m_buffer = new (std::nothrow) ushort16[units];
  if (!m_buffer) return;
  m_buffer[0] = 0;
  m_max_length = static_cast<ushort16>(units * 2);
  m_owns_buffer = true;
}

_UNICODE_STRING_EX::~_UNICODE_STRING_EX() {
  if (m_owns_buffer) delete[] m_buffer;
}

template <class Char>
_UNICODE_STRING_EX& _UNICODE_STRING_EX::append_units(const Char* text, size_t n) {
  const size_t need = (n + 1) * 2;
  if (static_cast<size_t>(m_max_length) < static_cast<size_t>(m_length) + need) {
    const size_t grown = static_cast<size_t>(m_length) + need;
    if (!m_owns_buffer || grown > 0xFFFF) return *this;
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // string as it was.
    ushort16* bigger = new (std::nothrow) ushort16[(grown + 1) / 2];
    if (!bigger) return *this;
    if (m_length) std::memcpy(bigger, m_buffer, m_length);
    delete[] m_buffer;
    m_buffer = bigger;
    m_max_length = static_cast<ushort16>(grown);
  }
  if (!m_buffer) return *this;
  ushort16* out = m_buffer + m_length / 2;
  for (size_t i = 0; i < n; ++i) out[i] = unit_of(text[i]);
  out[n] = 0;
  // The zero unit is counted, so the next append writes after it: "ab" then "c" gives a, b, 0, c,
  // 0 and a length of 6, then 10.
  m_length = static_cast<ushort16>(m_length + need);
  return *this;
}

_UNICODE_STRING_EX& _UNICODE_STRING_EX::append(const char* text) {
  return text ? append_units(text, std::strlen(text)) : *this;
}

_UNICODE_STRING_EX& _UNICODE_STRING_EX::append(const wchar_t* text) {
  return text ? append_units(text, std::wcslen(text)) : *this;
}

void _UNICODE_STRING_EX::clear() {
  m_length = 0;
  if (m_owns_buffer) {
    if (m_buffer) std::memset(m_buffer, 0, m_max_length);
  } else {
    // With capacity 0 and no ownership, later appends return without writing.
    m_max_length = 0;
    m_buffer = nullptr;
    m_reserved = 0;
  }
}
