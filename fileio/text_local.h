// Minimal UTF-8 <-> wide conversions used inside the file layer until the
// shared conversions are linked in. Strict: malformed UTF-8 gives an empty
// string; wide values that are not code points stop the encoding.
#pragma once

#include <string>

namespace uni {
namespace local_text {

// Takes from each lead byte the number of continuation bytes and the smallest value that length
// may carry, then checks the finished value. On false, out still holds the characters decoded
// before the fault.
inline bool decode_utf8(const std::string& in, std::wstring& out) {
  out.clear();
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    unsigned need = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) { cp = b; }
    else if (b >= 0xC2 && b <= 0xDF) { need = 1; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { need = 2; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { need = 3; cp = b & 0x07; min = 0x10000; }
    else return false;
    // Since i < n the subtraction cannot wrap, and passing this test keeps in[i + k] below inside
    // the text.
    if (n - i - 1 < need) return false;
    for (unsigned k = 1; k <= need; ++k) {
      unsigned char c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Catches what the lead byte ranges let through: E0 80 80 gives 0, below min 0x800; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (need && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    out.push_back(static_cast<wchar_t>(cp));
    i += need + 1;
  }
  return true;
}

inline std::wstring utf8_to_wide(const std::string& in) {
  std::wstring out;
  // Drops the decoded prefix, so malformed text and empty text look the same to the caller.
  if (!decode_utf8(in, out)) out.clear();
  return out;
}

inline std::string wide_to_utf8(const std::wstring& in) {
  std::string out;
  for (wchar_t wc : in) {
    // A negative wchar_t becomes a huge value here and ends at the last branch.
    uint32_t v = static_cast<uint32_t>(wc);
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      // Leaves the whole loop: the text before the surrogate is returned, with no sign that it was
      // cut short.
      if (v >= 0xD800 && v <= 0xDFFF) break;
      // For example 0x20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | (v >> 18)));
      out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      break;
    }
  }
  return out;
}

}  // namespace local_text
}  // namespace uni
