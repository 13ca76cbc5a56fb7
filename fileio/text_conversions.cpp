#include "fileio/text_conversions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <exception>

namespace {

bool is_cont(byte b) { return (b & 0xC0) == 0x80; }
bool is_high_surrogate(uint32 v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(uint32 v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The well-formed sequence at p[i] (n bytes in all): its length, with its
// value in v; 0 when the bytes there are no such sequence (a stray or
// missing continuation byte, an overlong form, a value above U+10FFFF,
// C0/C1/F5..FF). A surrogate in its 3-byte form stands for itself (an
// unpaired unit of an on-disk name), but a high one directly followed by a
// low one is refused: a pair has one form only, the 4-byte one.
inline size_t utf8_sequence(const byte* p, size_t n, size_t i, uint32& v) {
  const byte b = p[i];
  if (b < 0x80) {
    v = b;
    return 1;
  }
  size_t len;
  byte lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    v = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    v = b & 0x07;
    if (b == 0xF0)
      lo = 0x90;
    else if (b == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!is_cont(p[i + k])) return 0;
    v = (v << 6) | (p[i + k] & 0x3F);
  }
  const size_t end = i + len;
  if (is_high_surrogate(v) && n - end >= 2 && p[end] == 0xED && p[end + 1] >= 0xB0 && p[end + 1] <= 0xBF) return 0;
  return len;
}

// The UTF-8 decoder: calls emit(code point) for each character. Strict, it
// is false at the first fault, after the characters before it were
// emitted; escaping, every byte that starts no well-formed sequence is
// emitted as its escape value, and it never fails.
template <class Emit>
bool decode_utf8_as(bool escaping, const byte* p, size_t n, Emit emit) {
  size_t i = 0;
  while (i < n) {
    uint32 v;
    const size_t len = utf8_sequence(p, n, i, v);
    if (len == 0 && !escaping) return false;
    emit(len == 0 ? BYTE_ESCAPE_BASE + p[i] : v);
    i += len == 0 ? 1 : len;
  }
  return true;
}

template <class Emit>
bool decode_utf8(const byte* p, size_t n, Emit emit) {
  return decode_utf8_as(false, p, n, emit);
}

// Decodes p[0, n) onto the end of out, as decode_utf8_as does: each run of
// ASCII bytes goes over one to one, the bytes between runs through the
// decoder (an ASCII byte continues no sequence, so a run never cuts one).
// Room for a character a byte is made at once. False at a strict fault,
// the characters before it kept.
bool decode_onto(bool escaping, const byte* p, size_t n, std::wstring& out) {
  const size_t at = out.size();
  out.resize(at + n);
  wchar_t* const first = &out[0] + at;
  wchar_t* to = first;
  bool whole = true;
  for (size_t i = 0; i < n;) {
    for (; i < n && p[i] < 0x80; ++i) *to++ = static_cast<wchar_t>(p[i]);
    size_t end = i;
    while (end < n && p[end] >= 0x80) ++end;
    if (end > i && !decode_utf8_as(escaping, p + i, end - i, [&to](uint32 v) { *to++ = static_cast<wchar_t>(v); })) {
      whole = false;
      break;
    }
    i = end;
  }
  out.resize(at + size_t(to - first));
  return whole;
}

void decode_escaping(const byte* p, size_t n, std::wstring& out) { decode_onto(true, p, n, out); }

bool decode_utf8(const std::string& s, std::wstring& out) {
  return decode_onto(false, reinterpret_cast<const byte*>(s.data()), s.size(), out);
}

// Appends the UTF-8 form of v; false (nothing written) above U+10FFFF. A
// surrogate value gets its own 3-byte form (callers join pairs first); the
// escape of a byte is that byte.
bool encode_utf8(uint32 v, std::string& out) {
  if (v <= 0x7F) {
    out += static_cast<char>(v);
    return true;
  }
  if (v >= BYTE_ESCAPE_BASE + 0x80 && v <= BYTE_ESCAPE_BASE + 0xFF) {
    out += static_cast<char>(v - BYTE_ESCAPE_BASE);
    return true;
  }
  char b[4];
  size_t n;
  if (v <= 0x7FF) {
    b[0] = static_cast<char>(0xC0 | (v >> 6));
    n = 2;
  } else if (v <= 0xFFFF) {
    b[0] = static_cast<char>(0xE0 | (v >> 12));
    n = 3;
  } else if (v <= 0x10FFFF) {
    b[0] = static_cast<char>(0xF0 | (v >> 18));
    n = 4;
  } else {
    return false;
  }
  for (size_t k = 1; k < n; ++k) b[k] = static_cast<char>(0x80 | ((v >> (6 * (n - 1 - k))) & 0x3F));
  out.append(b, n);
  return true;
}

// Encodes values[from, to): a high surrogate value directly followed by a low
// one is the character they pair to, an unpaired one keeps its own form.
template <class Seq>
bool encode_range(const Seq& values, size_t from, size_t to, std::string& out) {
  for (size_t i = from; i < to; ++i) {
    uint32 v = static_cast<uint32>(values[i]);
    if (is_high_surrogate(v) && i + 1 < to && is_low_surrogate(static_cast<uint32>(values[i + 1]))) {
      v = 0x10000 + ((v - 0xD800) << 10) + (static_cast<uint32>(values[i + 1]) - 0xDC00);
      ++i;
    }
    if (!encode_utf8(v, out)) return false;
  }
  return true;
}

template <class Seq>
bool encode_all(const Seq& values, std::string& out) {
  out.reserve(values.size());
  return encode_range(values, 0, values.size(), out);
}

// UTF-16 decoder over count units fetched by unit(i): pairs are joined, an
// unpaired surrogate stays the unit it is. Never fails. Every on-disk name
// is decoded here, so one name gives one text whatever reads it.
template <class Unit, class Emit>
void decode_utf16(size_t count, Unit unit, Emit emit) {
  for (size_t i = 0; i < count; ++i) {
    uint32 u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      uint32 next = unit(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        emit(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    emit(u);
  }
}

template <class Unit>
void utf8_from_units(std::string& out, size_t count, Unit unit) {
  out.clear();
  out.reserve(count + 256);
  decode_utf16(count, unit, [&out](uint32 v) { encode_utf8(v, out); });
}

ushort16 le16(const void* p, size_t i) {
  const byte* b = static_cast<const byte*>(p) + 2 * i;
  return static_cast<ushort16>(b[0] | (b[1] << 8));
}

}  // namespace

// ---- UTF-8 and wide ----

std::wstring utf8_to_wide(const std::string& text) {
  std::wstring out;
  decode_escaping(reinterpret_cast<const byte*>(text.data()), text.size(), out);
  return out;
}

bool assign_wide_from_utf8(std::wstring& out, const std::string& text) {
  out.clear();
  if (text.empty()) return false;
  decode_escaping(reinterpret_cast<const byte*>(text.data()), text.size(), out);
  return true;
}

bool utf8_decode_to_wide(std::wstring& out, const std::string& text) {
  out.clear();
  if (text.empty()) return false;
  return decode_utf8(text, out);
}

bool assign_wide_from_utf8_bytes(std::wstring& out, const byte_array& bytes) {
  out.clear();
  if (bytes.empty()) return false;
  decode_escaping(bytes.data(), bytes.size(), out);
  return true;
}

std::wstring wide_from_utf8_bytes(const byte_array& bytes) {
  std::wstring out;
  assign_wide_from_utf8_bytes(out, bytes);
  return out;
}

std::string wide_to_utf8(const std::wstring& text) {
  std::string out;
  encode_wide_to_utf8(out, text);  // keeps what was encoded before a stop
  return out;
}

bool assign_utf8_from_wide(std::string& out, const std::wstring& text) {
  out.clear();
  if (text.empty()) return false;
  return encode_wide_to_utf8(out, text);
}

bool encode_wide_to_utf8(std::string& out, const std::wstring& text) {
  out.clear();
  if (text.empty()) return false;
  return append_wide_as_utf8(out, text);
}

size_t copy_ascii_units(char* to, const wchar_t* from, size_t count) {
  size_t ascii = 0;
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4, "a wide unit is 32 bits");
  // Eight at a time while all eight are ASCII (no bit above the lowest
  // seven, which a negative value has too): packed down to bytes.
  const __m128i high_bits = _mm_set1_epi32(~0x7F);
  for (; ascii + 8 <= count; ascii += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + ascii));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + ascii + 4));
    const __m128i above = _mm_and_si128(_mm_or_si128(a, b), high_bits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + ascii), _mm_packus_epi16(words, words));
  }
#endif
  // Four at a time while all four are ASCII, then one at a time.
  for (; ascii + 4 <= count; ascii += 4) {
    const uint32_t a = uint32_t(from[ascii]), b = uint32_t(from[ascii + 1]), c = uint32_t(from[ascii + 2]),
                   d = uint32_t(from[ascii + 3]);
    if ((a | b | c | d) >= 0x80) break;
    to[ascii] = char(a);
    to[ascii + 1] = char(b);
    to[ascii + 2] = char(c);
    to[ascii + 3] = char(d);
  }
  for (; ascii < count; ++ascii) {
    const wchar_t c = from[ascii];
    if (c < 0 || c >= 0x80) break;
    to[ascii] = static_cast<char>(c);
  }
  return ascii;
}

bool append_wide_as_utf8(std::string& out, const std::wstring& text) {
  // The ASCII run at the start goes over one to one (room for all of the
  // text is made at once); the rest is encoded.
  const size_t at = out.size(), count = text.size();
  // A short text all of ASCII (most names) is copied in one piece.
  const size_t k_short = 256;
  if (count <= k_short) {
    char units[k_short];
    if (copy_ascii_units(units, text.data(), count) == count) {
      out.append(units, count);
      return true;
    }
  }
  out.resize(at + count);
  const size_t ascii = copy_ascii_units(&out[0] + at, text.data(), count);
  if (ascii == count) return true;
  out.resize(at + ascii);
  return encode_range(text, ascii, count, out);
}

bool utf8_from_code_points(std::string& out, const std::vector<uint32>& values) {
  out.clear();
  return encode_all(values, out);
}

bool utf8_bytes_from_wide(byte_array& out, const std::wstring& text) {
  out.clear();
  std::string s;
  if (!encode_wide_to_utf8(s, text)) return false;
  out.assign(s.begin(), s.end());
  return true;
}

// A list converted into out keeps the room of the texts out held (a run's
// words are converted to and fro several times).
bool utf8_list_to_wide(std::vector<std::wstring>& out, const std::vector<std::string>& list) {
  out.resize(list.size());
  if (list.empty()) return false;
  for (size_t i = 0; i < list.size(); ++i) assign_wide_from_utf8(out[i], list[i]);
  return true;
}

bool wide_list_to_utf8(std::vector<std::string>& out, const std::vector<std::wstring>& list) {
  out.resize(list.size());
  if (list.empty()) return false;
  for (size_t i = 0; i < list.size(); ++i) assign_utf8_from_wide(out[i], list[i]);
  return true;
}

bool has_byte_escape(const std::wstring& text) {
  for (wchar_t c : text)
    if (is_byte_escape(c)) return true;
  return false;
}

std::string shown_bytes(const std::string& text) {
  static const char k_hex[] = "0123456789abcdef";
  const byte* p = reinterpret_cast<const byte*>(text.data());
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    // A surrogate's 3-byte form is no well-formed UTF-8: shown as its bytes,
    // so what is shown is valid UTF-8 throughout.
    uint32 v = 0;
    size_t len = utf8_sequence(p, n, i, v);
    if (len == 3 && (is_high_surrogate(v) || is_low_surrogate(v))) len = 0;
    if (len == 0) {
      const char escape[4] = {'\\', 'x', k_hex[p[i] >> 4], k_hex[p[i] & 0xF]};
      out.append(escape, 4);
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

std::string shown_text(const std::wstring& text) { return shown_bytes(wide_to_utf8(text)); }

int count_utf8_chars(const std::string& text) {
  int n = 0;
  if (!decode_utf8(reinterpret_cast<const byte*>(text.data()), text.size(), [&n](uint32) { ++n; })) return 0;
  return n;
}

bool latin1_to_utf8(std::string& out, const std::string& text) {
  out.clear();
  if (text.empty()) return false;
  out.reserve(text.size() + text.size() / 4);
  for (unsigned char b : text) encode_utf8(b, out);
  return true;
}

std::vector<uint32> code_points_from_wide(const std::wstring& text) {
  std::vector<uint32> out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<uint32>(c));
  return out;
}

std::string string_from_bytes(const byte_array& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool assign_bytes_from_string(byte_array& out, const std::string& text) {
  out.clear();
  if (text.empty()) return false;
  out.assign(text.begin(), text.end());
  return true;
}

// ---- UTF-16 ----

bool utf8_from_utf16(std::string& out, const ushort16* units, size_t byte_count) {
  if (units == nullptr || byte_count < 2) return false;
  utf8_from_units(out, byte_count / 2, [units](size_t i) { return units[i]; });
  return true;
}

bool utf8_from_utf16_vector(std::string& out, const std::vector<ushort16>& units) {
  if (units.empty()) return false;
  return utf8_from_utf16(out, units.data(), units.size() * 2);
}

bool utf8_from_utf16_string(std::string& out, const std::string& le_pairs) {
  if (le_pairs.size() < 2) return false;
  const char* p = le_pairs.data();
  utf8_from_units(out, le_pairs.size() / 2, [p](size_t i) { return le16(p, i); });
  return true;
}

bool assign_wide_from_utf16(std::wstring& out, const std::vector<ushort16>& units) {
  out.clear();
  if (units.empty()) return false;
  out.reserve(units.size());
  decode_utf16(
      units.size(), [&units](size_t i) { return units[i]; }, [&out](uint32 v) { out += static_cast<wchar_t>(v); });
  return !out.empty();
}

bool assign_wide_from_le_units(std::wstring& out, byte_span bytes) {
  const size_t count = size_t(bytes.size() / 2);
  if (count == 0) {
    out.clear();
    return false;
  }
  // Pairs join, so the text is never longer than its units. The room out
  // holds already is written over, not cleared first.
  out.resize(count);
  wchar_t* const to = &out[0];
  const byte* units = bytes.data();
  // Most names hold no surrogate: every unit goes over one to one while the
  // same pass notes whether one was met (without a branch per unit); only
  // then is the text decoded again from its first surrogate.
  uint32 paired = 0;
  size_t first = 0;
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4, "a wide unit is 32 bits");
  // Eight units at a time (x86 holds them as the bytes do, low byte first),
  // widened to 32 bits; a lane of D800-DFFF marks a surrogate.
  const __m128i top = _mm_set1_epi16(short(0xF800)), surrogate = _mm_set1_epi16(short(0xD800));
  __m128i met = _mm_setzero_si128();
  for (; first + 8 <= count; first += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * first));
    met = _mm_or_si128(met, _mm_cmpeq_epi16(_mm_and_si128(v, top), surrogate));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + first), _mm_unpacklo_epi16(v, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + first + 4), _mm_unpackhi_epi16(v, _mm_setzero_si128()));
  }
  paired = uint32(_mm_movemask_epi8(met) != 0);
#endif
  for (size_t i = first; i < count; ++i) {
    const uint32 u = uint32(units[2 * i]) | uint32(units[2 * i + 1]) << 8;
    paired |= uint32((u & 0xF800) == 0xD800);
    to[i] = static_cast<wchar_t>(u);
  }
  if (!paired) return true;
  // Units before the first surrogate go over one to one; from there on, the
  // rest is decoded.
  size_t used = 0;
  for (; used < count; ++used) {
    const uint32 u = uint32(units[2 * used]) | uint32(units[2 * used + 1]) << 8;
    if (u >= 0xD800 && u <= 0xDFFF) break;
    to[used] = static_cast<wchar_t>(u);
  }
  const size_t start = used;
  decode_utf16(
      count - start, [&bytes, start](size_t i) { return uint32(bytes.u16(2 * (start + i))); },
      [&out, &used](uint32 v) { out[used++] = static_cast<wchar_t>(v); });
  out.resize(used);
  return used != 0;
}

bool utf8_bytes_from_utf16(byte_array& out, const std::vector<ushort16>& units) {
  out.clear();
  std::string s;
  if (!utf8_from_utf16_vector(s, units)) return false;
  out.assign(s.begin(), s.end());
  return true;
}

std::string utf8_string_from_utf16(const std::vector<ushort16>& units) {
  std::string out;
  if (!utf8_from_utf16_vector(out, units)) out.clear();
  return out;
}

bool code_points_from_utf8(std::vector<uint32>& out, const std::string& text) {
  if (text.empty()) return false;
  return decode_utf8(reinterpret_cast<const byte*>(text.data()), text.size(), [&out](uint32 v) { out.push_back(v); });
}

bool code_points_from_utf16(std::vector<uint32>& out, const std::vector<ushort16>& units) {
  out.clear();
  if (units.empty()) return false;
  decode_utf16(
      units.size(), [&units](size_t i) { return units[i]; }, [&out](uint32 v) { out.push_back(v); });
  return true;
}

bool code_points_from_utf16_bytes(std::vector<uint32>& out, const byte_array& le_bytes) {
  out.clear();
  if (le_bytes.empty() || le_bytes.size() % 2 != 0) return false;
  const byte* p = le_bytes.data();
  decode_utf16(
      le_bytes.size() / 2, [p](size_t i) { return le16(p, i); }, [&out](uint32 v) { out.push_back(v); });
  return true;
}

bool utf16_from_code_points(std::vector<ushort16>& out, const std::vector<uint32>& values) {
  out.clear();
  if (values.empty()) return false;
  out.reserve(values.size());
  for (uint32 v : values) {
    if (v <= 0xFFFE) {
      out.push_back(static_cast<ushort16>(v));
    } else if (v >= 0x10000 && v <= 0x10FFFF) {
      out.push_back(static_cast<ushort16>(0xD800 + ((v - 0x10000) >> 10)));
      out.push_back(static_cast<ushort16>(0xDC00 + (v & 0x3FF)));
    } else {
      return false;
    }
  }
  return true;
}

bool utf16_from_utf8(std::vector<ushort16>& out, const std::string& text) {
  out.clear();
  std::vector<uint32> values;
  if (!code_points_from_utf8(values, text)) return false;
  return utf16_from_code_points(out, values);
}

bool utf16_from_utf8_bytes(std::vector<ushort16>& out, const byte_array& bytes) {
  out.clear();
  if (bytes.empty()) return false;
  return utf16_from_utf8(out, string_from_bytes(bytes));
}

bool utf16_units_from_bytes(std::vector<ushort16>& out, const byte* p, size_t byte_count) {
  out.clear();
  if (p == nullptr || byte_count == 0) return false;
  try {
    out.resize(byte_count / 2);
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = le16(p, i);
  return true;
}

bool utf16_units_from_byte_array(std::vector<ushort16>& out, const byte_array& bytes) {
  if (bytes.empty()) {
    out.clear();
    return false;
  }
  return utf16_units_from_bytes(out, bytes.data(), bytes.size());
}

std::wstring widen_utf16_units(const std::vector<ushort16>& units) { return std::wstring(units.begin(), units.end()); }
