/*
 * Turns UTF-16 text in raw memory into wide or UTF-8 strings and back, and splits, builds and
 * converts lists of strings. The readers fetch units through one copying helper and stop at a zero
 * unit or a limit; the UTF-8 results are made from the wide form. The multi-string readers share
 * one splitting loop and differ in the limit and flags they give it. Nothing is kept between
 * calls: the line reader's position lives in the caller's cursor and remaining count.
 */
#include "util/utf16_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fileio/text_conversions.h"
#include "util/text_case.h"
#include "util/text_split.h"

namespace {

const int unknown_length = -1;

ushort16 unit_at(const void* p, size_t i) {
  ushort16 v;
  // Copying the two bytes works at an odd address too, where reading through a ushort16 pointer
  // would be undefined.
  std::memcpy(&v, static_cast<const byte*>(p) + 2 * i, sizeof v);
  return v;
}

// Decodes the units (none zero) as every UTF-16 text is decoded: pairs
// joined, an unpaired surrogate kept as the unit it is.
void decode_units(const std::vector<ushort16>& units, std::wstring& out) { assign_wide_from_utf16(out, units); }

// Appends each zero-separated piece of the n units at p to out. keep_empty:
// empty pieces are appended too. After a piece and its zero unit, with
// stop_at_double_zero a further zero ends, with skip_zeros further zeros are
// passed over.
void collect_pieces(const ushort16* p, size_t n, std::vector<std::wstring>& out, bool keep_empty,
                    bool stop_at_double_zero, bool skip_zeros) {
  // For the units a, 0, 0, b with keep_empty set: neither flag gives "a", "", "b"; skip_zeros
  // gives "a", "b"; stop_at_double_zero gives "a" alone. A zero unit that ends the buffer closes
  // its piece and adds no empty one after it.
  size_t i = 0;
  while (i < n) {
    std::vector<ushort16> units;
    while (i < n && unit_at(p, i) != 0) units.push_back(unit_at(p, i++));
    if (!units.empty() || keep_empty) {
      std::wstring piece;
      if (!units.empty()) decode_units(units, piece);
      out.push_back(piece);
    }
    if (i < n) ++i;  // the zero unit that ended the piece
    if (stop_at_double_zero && i < n && unit_at(p, i) == 0) break;
    while (skip_zeros && i < n && unit_at(p, i) == 0) ++i;
  }
}

template <class Out, class In, class Convert>
void convert_list(Out& out, const In& list, Convert convert) {
  out.clear();
  for (const auto& item : list) out.push_back(convert(item));
}

template <class Out, class In, class Convert>
void convert_list_presized(Out& out, const In& list, Convert convert) {
  out.clear();
  if (list.empty()) return;
  // When there is no memory for the slots, the caller gets an empty list instead of an exception.
  try {
    out.resize(list.size());
  } catch (const std::bad_alloc&) {
    out.clear();
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) out[i] = convert(list[i]);
}

}  // namespace

int utf16_to_wide(const ushort16* p, std::wstring& out, int byte_count) {
  out.clear();
  if (!p || byte_count == 0) return 0;
  // An odd last byte is dropped: 7 bytes give 3 units. A negative count other than -1 gives a
  // limit below 1, so nothing is read.
  const int limit = byte_count == unknown_length ? 500 : byte_count / 2;
  std::vector<ushort16> units;
  for (int i = 0; i < limit; ++i) {
    ushort16 u = unit_at(p, static_cast<size_t>(i));
    if (u == 0) break;
    units.push_back(u);
  }
  if (units.empty()) return 0;
  decode_units(units, out);
  // Counted in units read, not in characters of out, because joining a surrogate pair can make two
  // units (4 bytes) into one character.
  return static_cast<int>(units.size()) * 2;
}

int utf16_to_utf8(const ushort16* p, std::string& out, int byte_count, bool terminator) {
  out.clear();
  std::wstring wide;
  int r = utf16_to_wide(p, wide, byte_count);
  if (!wide.empty()) out = wide_to_utf8(wide);
  // Two more bytes within byte_count mean the reading stopped at a zero unit, not at the limit.
  // For "ab" and its zero unit, r is 4: a byte_count of 6 returns 6, one of 4 returns 4. With -1
  // the test fails and the terminator is not added.
  if (terminator && r > 0 && r + 2 <= byte_count) return r + 2;
  return r;
}

void utf16_to_utf8_counted(const ushort16* p, std::string& out, int& count, int byte_count) {
  count = 0;
  count = utf16_to_utf8(p, out, byte_count, false);
}

std::wstring utf16_to_lower_w(const ushort16* p) {
  std::wstring out;
  if (!p) return out;
  // The units are taken singly and pairs are not joined, unlike in utf16_to_wide.
  for (size_t i = 0; i < 768; ++i) {
    ushort16 u = unit_at(p, i);
    if (u == 0) break;
    out += static_cast<wchar_t>(u);
  }
  return to_lower_w(out);
}

void widen_bytes(const std::string& text, std::wstring& out) {
  out.clear();
  out.reserve(text.size());
  for (char c : text) out += static_cast<wchar_t>(static_cast<signed char>(c));
}

void widen_cstr(const char* text, std::wstring& out) {
  if (!text || !*text) return;
  widen_bytes(text, out);
}

std::string wide_cstr_to_utf8(const wchar_t* text) { return text ? wide_to_utf8(text) : std::string(); }

std::string& wide_cstr_to_utf8_into(std::string& out, const wchar_t* text) {
  out = wide_cstr_to_utf8(text);
  return out;
}

bool wide_cstr_to_float(const wchar_t* text, float& value) {
  if (!text) return false;
  // Text that does not start with a number reads as 0 and still returns true; false is kept for a
  // null pointer.
  value = static_cast<float>(std::atof(wide_to_utf8(text).c_str()));
  return true;
}

ushort16* to_utf16_crlf(std::vector<ushort16>& out, const char* text) {
  out.clear();
  if (!text || !*text) return nullptr;
  const size_t n = std::strlen(text);
  out.reserve(n + 30);
  for (size_t i = 0; i < n; ++i) {
    // "a\nb" becomes a, 0x0D, 0x0A, b and the final 0, so out can be longer than the text; beyond
    // the spare 30 units the vector grows by itself.
    if (text[i] == '\n') out.push_back(0x0D);
    out.push_back(static_cast<ushort16>(static_cast<signed char>(text[i])));
  }
  out.push_back(0);
  return out.data();
}

ushort16* to_utf16_crlf_w_into(std::vector<ushort16>& out, const wchar_t* text) {
  out.clear();
  if (!text) return nullptr;
  const size_t n = std::wcslen(text);
  out.reserve(n + 30);
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == L'\n') out.push_back(0x0D);
    out.push_back(static_cast<ushort16>(text[i] & 0xFFFF));
  }
  // As no zero unit is written, the caller must take the length from out.size(). The pointer holds
  // until out is next changed in size.
  return out.empty() ? nullptr : out.data();
}

ushort16* to_utf16_crlf_w(std::vector<ushort16>& out, const std::wstring& text) {
  out.clear();
  // Passing a plain pointer makes a zero character inside text end it there.
  return to_utf16_crlf_w_into(out, text.c_str());
}

int utf16_vector_length(const std::vector<ushort16>& units) {
  if (units.empty()) return 0;
  // One zero is taken off at most: a, 0, 0 counts as 2 units here, while utf16_vector_byte_length
  // drops both zeros and gives 2 bytes.
  return static_cast<int>(units.size()) - (units.back() == 0 ? 1 : 0);
}

int utf16_vector_byte_length(const std::vector<ushort16>& units) {
  size_t n = units.size();
  while (n > 0 && units[n - 1] == 0) --n;
  return static_cast<int>(n * 2);
}

int utf16_length(const ushort16* p) {
  if (!p) return 0;
  // There is no limit here, so the text must have a zero unit; utf16_length_capped is the bounded
  // form.
  int n = 0;
  while (unit_at(p, static_cast<size_t>(n)) != 0) ++n;
  return n;
}

int utf16_length_capped(const ushort16* p) {
  if (!p) return 0;
  // The bound includes 512, so a text of exactly 512 units is still measured, by looking at the
  // unit after it.
  for (int n = 0; n <= 512; ++n)
    if (unit_at(p, static_cast<size_t>(n)) == 0) return n;
  return 0;
}

int escape_utf16_units(std::vector<ushort16>& units, const std::wstring& specials) {
  std::vector<ushort16> out;
  out.reserve(units.size() + 16);
  int inserted = 0;
  for (ushort16 u : units) {
    if (specials.find(static_cast<wchar_t>(u)) != std::wstring::npos) {
      out.push_back(0x5C);
      ++inserted;
    }
    out.push_back(u);
  }
  units.swap(out);
  return inserted;
}

bool wide_list_to_multi_utf16(const std::vector<std::wstring>& list, byte_array& out) {
  out.clear();
  if (list.empty()) return false;
  // Writes the low byte first by shifting, so the output is little-endian whatever the machine's
  // own order.
  auto put = [&out](uint32 c) {
    out.push_back(static_cast<byte>(c & 0xFF));
    out.push_back(static_cast<byte>((c >> 8) & 0xFF));
  };
  for (const std::wstring& item : list) {
    for (wchar_t c : item) put(static_cast<uint32>(c));
    put(0);
  }
  put(0);
  return !out.empty();
}

void to_wide_list(const std::vector<std::string>& list, std::vector<std::wstring>& out) {
  convert_list(out, list, [](const std::string& s) { return utf8_to_wide(s); });
}

void to_wide_list_presized(std::vector<std::wstring>& out, const std::vector<std::string>& list) {
  convert_list_presized(out, list, [](const std::string& s) { return utf8_to_wide(s); });
}

void to_narrow_list(const std::vector<std::wstring>& list, std::vector<std::string>& out) {
  convert_list(out, list, [](const std::wstring& s) { return wide_to_utf8(s); });
}

void to_narrow_list_presized(std::vector<std::string>& out, const std::vector<std::wstring>& list) {
  convert_list_presized(out, list, [](const std::wstring& s) { return wide_to_utf8(s); });
}

bool argv_to_wide_list(std::vector<std::wstring>& out, int argc, const char* const* argv) {
  if (argv)
    for (int i = 0; i < argc; ++i) out.push_back(argv[i] ? utf8_to_wide(argv[i]) : std::wstring());
  // out is not cleared first, so this is also true when it held items before the call and argv
  // added none.
  return !out.empty();
}

bool take_prefixed_item_w(const char* prefix, std::wstring& out, std::vector<std::wstring>& list) {
  if (!prefix) return false;
  const std::wstring wide_prefix = utf8_to_wide(prefix);
  if (*prefix && wide_prefix.empty()) return false;  // a prefix that is not UTF-8 matches nothing
  for (size_t i = 0; i < list.size(); ++i) {
    if (!starts_equal_ignore_case_w(list[i], wide_prefix, static_cast<int>(wide_prefix.size()))) continue;
    // The copy must come before the removal, after which index i no longer names this item.
    out = list[i];
    return remove_list_item_w(static_cast<int>(i), list);
  }
  return false;
}

bool utf16_multi_to_wide_list(std::vector<std::wstring>& out, const ushort16* p, uint32 byte_count) {
  out.clear();
  if (!p || byte_count == 0) return false;
  // 0xFFFFFFFF is the unsigned form of -1. The capped length gives 0 for a first string of more
  // than 512 units, so the list then stays empty and the result is false.
  size_t n = byte_count == 0xFFFFFFFFu ? static_cast<size_t>(utf16_length_capped(p)) : byte_count / 2;
  collect_pieces(p, n, out, true, false, false);
  return !out.empty();
}

void utf16_pieces_to_wide_list(const ushort16* p, std::vector<std::wstring>& out, int byte_count,
                               bool stop_at_double_zero) {
  out.clear();
  if (!p || byte_count == 0) return;
  int n = byte_count == unknown_length ? utf16_length_capped(p) : byte_count / 2;
  if (n <= 0) return;
  // One of the two flags is set on each call: a, 0, 0, b gives "a" when stopping and "a", "b" when
  // skipping.
  collect_pieces(p, static_cast<size_t>(n), out, true, stop_at_double_zero, !stop_at_double_zero);
}

int decode_utf16_multi(const ushort16* p, std::vector<std::wstring>& out, int byte_count) {
  out.clear();
  if (!p || byte_count <= 0) return 0;
  int n = byte_count / 2;
  // Each run once: decoded, or unit by unit when it does not decode.
  collect_pieces(p, static_cast<size_t>(n), out, false, false, false);
  return n * 2;
}

std::string read_utf16_line(const ushort16*& cursor, int& remaining, bool join_continued) {
  std::wstring line;
  if (!cursor || remaining <= 0) return std::string();
  const ushort16* p = cursor;
  const int n = remaining;
  bool ended = false;
  int i = 0;
  while (i < n) {
    ushort16 u = unit_at(p, i);
    if (u == '\\' && join_continued && i + 1 < n) {
      ushort16 next = unit_at(p, i + 1);
      // The backslash is passed over without being added to the line; the break itself is handled
      // on the next turn of the loop.
      if (next == 0x0D || next == 0x0A) {
        ++i;
        continue;
      }
    }
    if (u == 0x0D) {
      bool continued = join_continued && i > 0 && unit_at(p, i - 1) == '\\';
      ++i;
      if (i < n && unit_at(p, i) == 0x0A) ++i;
      ended = true;
      if (continued) continue;
      break;
    }
    if (u == 0x0A) {
      ++i;
      ended = true;
      break;
    }
    line += static_cast<wchar_t>(u);
    ++i;
  }
  // A joined break counts too, so the cursor also moves when the text runs out after one. With no
  // break at all the rest is returned but cursor and remaining stay, and a caller looping until
  // remaining is 0 must notice that or it gets the same text again.
  if (ended) {
    cursor = p + i;
    remaining = n - i;
  }
  return wide_to_utf8(line);
}
