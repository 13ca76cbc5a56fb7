/*
 * Turns binary network addresses into text and parses address texts back. The byte count alone
 * picks the output format, and an IPv4 integer is first spread into four bytes so that it goes
 * through the same formatter. The parsers work on separators: IPv6 text is padded with colons
 * before it is cut into groups, IPv4 text is cut at one separator and assembled from the top byte
 * down.
 */
#include "util/address_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "util/number_text.h"
#include "util/text_split.h"

bool address_bytes_to_text(const byte* bytes, int len, std::string& out) {
  out.clear();
  if (!bytes) return false;
  // The longest form, eight bytes, takes 23 characters and the terminator.
  char buf[32];
  const byte* b = bytes;
  switch (len) {
    case 4:
      std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
      break;
    case 6:
      std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
      break;
    case 8:
      std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5],
                    b[6], b[7]);
      break;
    default:
      return false;
  }
  out = buf;
  return true;
}

bool ipv4_to_text(uint32 value, std::string& out) {
  byte b[4] = {byte(value >> 24), byte(value >> 16), byte(value >> 8), byte(value)};
  return address_bytes_to_text(b, 4, out);
}

namespace {

// The group as hexadecimal, its low 16 bits; 0 when empty or not hex.
uint32 ipv6_group(const std::string& group) {
  uint32 v = 0;
  for (char c : group) {
    const int d = hex_digit_value(c);
    if (d < 0) return 0;
    // The mask keeps the last four digits: "12345" gives 0x2345.
    v = ((v << 4) | static_cast<uint32>(d)) & 0xFFFF;
  }
  return v;
}

}  // namespace

bool parse_ipv6_text(const std::string& text, byte_array& out) {
  out.clear();
  size_t colons = 0;
  for (char c : text)
    if (c == ':') ++colons;
  if (text.empty() || colons > 7) {
    out.assign(16, 0);
    return text.empty();
  }
  std::string t(text);
  if (colons <= 6) {
    const size_t dbl = t.find("::");
    // "fe80::1" has 2 colons, so 5 more go in. The resulting 7 colons cut the text into eight
    // groups: fe80, six empty ones that read as 0, and 1.
    if (dbl != std::string::npos) t.insert(dbl + 2, 7 - colons, ':');
  }
  size_t from = 0;
  for (;;) {
    const size_t colon = t.find(':', from);
    const uint32 v = ipv6_group(t.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
    out.push_back(static_cast<byte>(v >> 8));
    out.push_back(static_cast<byte>(v));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return true;
}

bool parse_ipv4_text(const char* text, uint32* out, bool reverse) {
  if (!out) return false;
  *out = 0;
  if (!text) return false;
  char sep = 0;
  // The order decides when a text holds several of these: with both '.' and ':' it is split at
  // '.'.
  for (char c : {'.', ':', '-'})
    if (std::strchr(text, c)) {
      sep = c;
      break;
    }
  if (!sep) return false;
  std::vector<std::string> parts;
  split_by_char(text, sep, parts, false, false);
  if (parts.size() != 4) return false;
  uint32 value = 0;
  for (size_t i = 0; i < 4; ++i) {
    uint32 part = 0;
    if (!parse_uint(parts[i].c_str(), part)) return false;
    if (part > 255) {
      *out = 0;
      return false;
    }
    value |= part << (8 * (3 - i));
    *out = value;
  }
  // 0xC0A80001 becomes 0x0100A8C0.
  if (reverse) *out = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
  return true;
}
