/*
 * Turns bytes into Base64 text and back, and tests whether a buffer has the shape of such text.
 * The encoder looks up each six-bit value in one 64-character string, and the decoder inverts that
 * lookup with range tests, so the two must stay in step. Both directions catch a failed allocation
 * and report false.
 */
#include "util/base64.h"

#include <new>
#include <string>

namespace {

const std::string& alphabet() {
  static const std::string k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return k_alphabet;
}

bool is_alphabet_char(byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// One line of wrapped output holds 19 groups.
const int k_line_chars = 76;

}  // namespace

bool base64_encode(const byte* data, int32 len, byte_array& out, bool wrap, bool terminate, bool crlf) {
  out.clear();
  // data must not point into out, which is emptied before the input is read.
  if (!data || len <= 0) return false;
  try {
    const size_t groups = (size_t(len) + 2) / 3;
    // Each wrapped line is 19 groups, or 76 characters, plus two break bytes, hence 8 * groups /
    // 76; the last 3 leave room for the closing CR LF and the zero byte.
    out.reserve(4 * groups + (8 * groups) / k_line_chars + 3);
    const std::string& abc = alphabet();
    const size_t whole = size_t(len) / 3 * 3;
    int column = 0;
    for (size_t i = 0; i < whole; i += 3) {
      const byte b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
      out.push_back(byte(abc[b0 >> 2]));
      // The mask drops the bits already used: 4D 61 6E gives the indexes 19, 22, 5 and 46, which
      // is "TWFu".
      out.push_back(byte(abc[((b0 << 4) & 0x3F) | (b1 >> 4)]));
      out.push_back(byte(abc[((b1 << 2) & 0x3F) | (b2 >> 6)]));
      out.push_back(byte(abc[b2 & 0x3F]));
      column += 4;
      if (wrap && column > k_line_chars - 4) {
        column = 0;
        if (crlf) {
          out.push_back('\r');
          out.push_back('\n');
        }
      }
    }
    const size_t rest = size_t(len) - whole;
    if (rest == 1) {
      const byte b0 = data[whole];
      out.push_back(byte(abc[b0 >> 2]));
      out.push_back(byte(abc[(b0 & 3) << 4]));
      out.push_back('=');
      out.push_back('=');
    } else if (rest == 2) {
      const byte b0 = data[whole], b1 = data[whole + 1];
      out.push_back(byte(abc[b0 >> 2]));
      out.push_back(byte(abc[((b0 << 4) & 0x3F) | (b1 >> 4)]));
      out.push_back(byte(abc[(b1 & 0x0F) << 2]));
      out.push_back('=');
    }
    if (crlf) {
      out.push_back('\r');
      out.push_back('\n');
    }
    if (terminate) out.push_back(0);
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return true;
}

int base64_char_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  return 63;
}

bool base64_decode(const char* text, int32 len, byte_array& out) {
  if (!text || len <= 0) return false;
  try {
    std::string kept;
    kept.reserve(size_t(len));
    for (int32 i = 0; i < len && text[i] != 0; ++i) {
      const byte c = byte(text[i]);
      if (is_alphabet_char(c) || c == '=') kept.push_back(char(c));
    }
    byte_array bytes;
    bytes.reserve(kept.size() / 4 * 3 + 3);
    for (size_t i = 0; i < kept.size(); i += 4) {
      // Characters missing from a short last group count as padding.
      const char c0 = kept[i];
      const char c1 = i + 1 < kept.size() ? kept[i + 1] : '=';
      const char c2 = i + 2 < kept.size() ? kept[i + 2] : '=';
      const char c3 = i + 3 < kept.size() ? kept[i + 3] : '=';
      const int a = base64_char_value(c0), b = base64_char_value(c1);
      const int c = base64_char_value(c2), d = base64_char_value(c3);
      bytes.push_back(byte((a << 2) | (b >> 4)));
      // Padding is tested on the characters because '=' and '/' both map to 63.
      if (c2 != '=') bytes.push_back(byte(((b << 4) | (c >> 2)) & 0xFF));
      if (c3 != '=') bytes.push_back(byte(((c << 6) | d) & 0xFF));
    }
    // out changes only here, so a failed allocation leaves the caller's data as it was; text with
    // no usable character still succeeds and gives an empty out.
    out.swap(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool looks_like_base64(const byte* p, int32 len, bool check_chars) {
  if (!p || len < 4 || len % 4 != 0) return false;
  if (!check_chars) return true;
  // Strips two '=' at most; a third stays in the body and fails the alphabet test.
  int32 body = len;
  while (body > len - 2 && p[body - 1] == '=') --body;
  for (int32 i = 0; i < body; ++i) {
    if (!is_alphabet_char(p[i])) return false;
  }
  return true;
}
