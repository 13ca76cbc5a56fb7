#include "fileio/path_text.h"

namespace {

const wchar_t ESCAPE_BASE = 0xDC00;

// The length of the well-formed UTF-8 sequence at p (n bytes left) and its
// value; 0 when the bytes there do not form one.
size_t utf8_sequence(const unsigned char* p, size_t n, unsigned& value) {
  unsigned c = p[0];
  if (c < 0x80) {
    value = c;
    return 1;
  }
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned b = p[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  return len;
}

void put_utf8(std::string& out, unsigned v) {
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (v >> 18)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

}  // namespace

std::wstring wide_from_path_bytes(const std::string& path) {
  std::wstring out;
  out.reserve(path.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path.data());
  size_t n = path.size();
  size_t i = 0;
  while (i < n) {
    unsigned v = 0;
    size_t len = utf8_sequence(p + i, n - i, v);
    if (len == 0) {
      out.push_back(static_cast<wchar_t>(ESCAPE_BASE + p[i]));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(v));
      i += len;
    }
  }
  return out;
}

std::string path_bytes_from_wide(const std::wstring& path) {
  std::string out;
  out.reserve(path.size());
  for (wchar_t wc : path) {
    unsigned v = static_cast<unsigned>(wc);
    if (v >= ESCAPE_BASE + 0x80u && v <= ESCAPE_BASE + 0xFFu)
      out.push_back(static_cast<char>(v - ESCAPE_BASE));
    else if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
      put_utf8(out, 0xFFFD);
    else
      put_utf8(out, v);
  }
  return out;
}
