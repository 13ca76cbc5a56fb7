/*
 * Holds small helpers that mostly stand alone: shared objects, byte order, NetBIOS name coding,
 * length-and-pointer records, file mode tests and text parsing. The shared objects are
 * function-local statics, built on first use, so they are ready even for code that runs during
 * static initialisation. The wide-character parsers convert to UTF-8 and hand over to the narrow
 * ones.
 */
#include "util/small_ops.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "fileio/text_conversions.h"
#include "util/byte_integers.h"
#include "util/hex_text.h"
#include "util/null_streams.h"
#include "util/number_text.h"

const std::string& newline_string() {
  static const std::string s("\n");
  return s;
}

const std::string& empty_string() {
  static const std::string s;
  return s;
}

// Every caller gets the same stream, including text and format state left by earlier ones.
std::ostringstream& scratch_stream() {
  static std::ostringstream s;
  return s;
}

null_out_stream& null_out() {
  static null_out_stream s;
  return s;
}

bool is_little_endian_host() {
  // The low byte is FF, so finding FF first in memory means the host is little-endian.
  const uint16_t v = 0xFEFF;
  byte first;
  std::memcpy(&first, &v, 1);
  return first == 0xFF;
}

// Swapping twice restores the value, so these also convert from big-endian to host order.
ulong64 to_big_endian64(ulong64 v) { return is_little_endian_host() ? __builtin_bswap64(v) : v; }
uint32 to_big_endian32(uint32 v) { return is_little_endian_host() ? __builtin_bswap32(v) : v; }
uint16_t to_big_endian16(uint16_t v) { return is_little_endian_host() ? __builtin_bswap16(v) : v; }

// The sum wraps modulo 2^64. Bytes after the last full word are added one by one, not as a partial
// word: 17 bytes give two words plus one byte.
ulong64 sum_u64_words(const byte* p, uint32 n) {
  if (!p || n == 0) return 0;
  ulong64 sum = 0;
  uint32 words = n / 8;
  for (uint32 w = 0; w < words; ++w) sum += bytes_to_u64_le(p + 8 * static_cast<size_t>(w), 8);
  for (uint32 i = words * 8; i < n; ++i) sum += p[i];
  return sum;
}

// Writes exactly 32 characters and no terminator. Each byte becomes two letters, high half first:
// 0x46 gives "EG". A null name or a negative n yields padding alone.
bool netbios_encode_name(const byte* name, int n, byte suffix, char* out) {
  if (n > 15 || !out) return false;
  int i = 0;
  for (; name && i < n && i < 15; ++i) {
    out[2 * i] = static_cast<char>('A' + (name[i] >> 4));
    out[2 * i + 1] = static_cast<char>('A' + (name[i] & 0x0F));
  }
  for (; i < 15; ++i) {
    // "CA" encodes 0x20, the space that pads names to 15 bytes.
    out[2 * i] = 'C';
    out[2 * i + 1] = 'A';
  }
  out[30] = static_cast<char>('A' + (suffix >> 4));
  out[31] = static_cast<char>('A' + (suffix & 0x0F));
  return true;
}

// Reads 32 characters without looking for a terminator. The name comes back as 15 bytes with its
// padding spaces still on.
bool netbios_decode_name(const char* in, std::string& name, byte* suffix) {
  name.clear();
  if (!in) return false;
  auto pair = [](char hi, char lo) { return static_cast<byte>(((hi - 'A') << 4) | ((lo - 'A') & 0x0F)); };
  for (int i = 0; i < 15; ++i) name += static_cast<char>(pair(in[2 * i], in[2 * i + 1]));
  if (suffix) *suffix = pair(in[30], in[31]);
  return true;
}

// p must have 32 readable characters; a zero among them does not end the copy.
void assign_32_chars(std::string& out, const char* p) {
  out.clear();
  if (p) out.assign(p, 32);
}

long64 set_counted_ref(const void* p, int n, int* length, const void** pointer) {
  if (length) *length = n;
  if (pointer) *pointer = p;
  return static_cast<long64>(n);
}

// Going through 32 bits keeps the upper half zero: n of -1 returns 0xFFFFFFFF here, but -1 from
// set_counted_ref.
ulong64 set_counted_ref_u(const void* p, int n, int* length, const void** pointer) {
  if (length) *length = n;
  if (pointer) *pointer = p;
  return static_cast<ulong64>(static_cast<uint32>(n));
}

void init_counted_ref(const void* p, int n, counted_ref& ref) {
  ref.length = static_cast<uint32>(n);
  ref.pointer = p;
}

word_record& set_word2(word_record& r, uint16_t value) {
  r.words[2] = value;
  return r;
}

word_record& set_word3(word_record& r, uint16_t value) {
  r.words[3] = value;
  return r;
}

// The top four bits of the mode hold the file type; the mask drops the permission bits.
bool is_fifo_mode(uint32 mode) { return (mode & 0xF000) == 0x1000; }
bool is_socket_mode(uint32 mode) { return (mode & 0xF000) == 0xC000; }

std::string host_name() {
  std::vector<char> buf(4096, 0);
  // The last byte is held back and stays zero, so the name is terminated even if it was cut to
  // fit.
  if (gethostname(buf.data(), buf.size() - 1) != 0 || buf[0] == 0) return "<unk>";
  return std::string(buf.data());
}

bool parse_int_wcstr(const wchar_t* text, int32* value) {
  if (!text || !value) return false;
  return parse_int_str(wide_to_utf8(std::wstring(text)), *value);
}

bool parse_int_wstr(const std::wstring& text, int32* value) { return parse_int_wcstr(text.c_str(), value); }

bool parse_hex_bytes_wcstr(const wchar_t* text, byte* out, int n) {
  if (!text || !out || n < 0) return false;
  return address_text_to_buffer(wide_to_utf8(std::wstring(text)), out, static_cast<size_t>(n));
}

bool parse_hex_text(const std::string& text, byte_array& out) {
  out.clear();
  if (text.empty()) return false;
  // The list reader gets separated bytes, so a space goes after every second character except at
  // the end: "4d5a90" becomes "4d 5a 90".
  std::string spaced;
  for (size_t i = 0; i < text.size(); ++i) {
    spaced += text[i];
    if (i % 2 == 1 && i + 1 < text.size()) spaced += ' ';
  }
  std::string why;
  return read_hex_byte_list(spaced, out, why);
}
