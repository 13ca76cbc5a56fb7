/*
 * Packs strings and string lists into a byte buffer and reads them back. A string is a length
 * prefix followed by its bytes; a list is a count in the same prefix form followed by its strings.
 * Readers return the number of bytes consumed, which callers use to step to the next item, and 0
 * when no prefix could be read.
 */
#include "util/counted_string.h"

#include <exception>

namespace {

// The high bit of the first byte marks the two-byte form, high part first: 300 (0x12C) becomes
// 0x81 0x2C. n must fit in 15 bits.
void append_prefix(byte_array& buf, size_t n) {
  if (n < 0x80) {
    buf.push_back(static_cast<byte>(n));
  } else {
    buf.push_back(static_cast<byte>(0x80 | (n >> 8)));
    buf.push_back(static_cast<byte>(n & 0xFF));
  }
}

// Reads a length prefix; returns its size (1 or 2), or 0 when it is cut off.
unsigned read_prefix(const byte* p, unsigned size, unsigned& length) {
  length = 0;
  if (size == 0) return 0;
  if (p[0] < 0x80) {
    length = p[0];
    return 1;
  }
  if (size < 2) return 0;
  length = (static_cast<unsigned>(p[0] & 0x7F) << 8) | p[1];
  return 2;
}

}  // namespace

bool append_counted_string(byte_array& buf, const std::string& s, bool append) {
  // Happens before the size check, so a refused string still empties the buffer.
  if (!append) buf.clear();
  if (s.size() > counted_string_max) return false;
  append_prefix(buf, s.size());
  buf.insert(buf.end(), s.begin(), s.end());
  return true;
}

bool append_counted_string_list(byte_array& buf, const std::vector<std::string>& list, bool append) {
  if (!append) buf.clear();
  if (list.size() > counted_string_max) return false;
  // Refuse the whole list rather than write a count that the items do not
  // match: a reader would then take the next item's bytes for this one.
  for (const std::string& s : list)
    if (s.size() > counted_string_max) return false;
  append_prefix(buf, list.size());
  for (const std::string& s : list) append_counted_string(buf, s, true);
  return true;
}

size_t byte_array_read_counted_string(std::string& out, const byte_array& buf) {
  out.clear();
  if (buf.empty()) return 0;
  unsigned size = buf.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(buf.size());
  return read_counted_string(out, buf.data(), size);
}

unsigned read_counted_string(std::string& out, const byte* p, unsigned size) {
  out.clear();
  if (p == nullptr || size == 0) return 0;
  unsigned length = 0;
  unsigned header = read_prefix(p, size, length);
  if (header == 0) return 0;
  unsigned rest = size - header;
  // A string cut short leaves out empty and consumes only the prefix, the same result as a real
  // empty string.
  if (rest == 0 || rest < length) return header;
  out.assign(reinterpret_cast<const char*>(p + header), length);
  return header + length;
}

unsigned read_counted_string_list(std::vector<std::string>& list, const byte* p, unsigned size) {
  list.clear();
  if (p == nullptr || size == 0) return 0;
  unsigned count = 0;
  unsigned header = read_prefix(p, size, count);
  if (header == 0) return 0;
  unsigned rest = size - header;
  // Each item needs at least one prefix byte, so a larger count cannot be genuine and is rejected
  // before resize allocates for it.
  if (rest == 0 || rest < count) return header;
  try {
    list.resize(count);
  } catch (const std::exception&) {
    list.clear();
    return header;
  }
  unsigned used = header;
  // Items not reached stay in the list as empty strings.
  for (unsigned i = 0; i < count && used < size; ++i) {
    unsigned n = read_counted_string(list[i], p + used, size - used);
    if (n == 0) break;  // a 2-byte prefix cut off by the end
    used += n;
  }
  return used;
}
