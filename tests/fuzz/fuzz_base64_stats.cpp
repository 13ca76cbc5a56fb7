// Hostile bytes through the Base64 decoder and shape test, the byte
// statistics and searches of FILE_STATS over the bytes as a file, and the
// dictionary store with keys cut from them: no crash, no read outside the
// input, results that agree with the bytes.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "util/base64.h"
#include "util/dict_store.h"
#include "util/file_stats.h"
#include "util/le_bytes.h"

namespace {

// The input as a file: one temporary file for the whole run, rewritten per
// input and removed at exit.
std::string g_path;

void remove_input_file() { unlink(g_path.c_str()); }

const std::string& input_file(const uint8_t* data, size_t size) {
  static int fd = -1;
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_base64_stats_XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back(0);
    fd = mkstemp(name.data());
    if (fd < 0) abort();
    g_path = name.data();
    atexit(remove_input_file);
  }
  if (ftruncate(fd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) abort();
    done += size_t(n);
  }
  return g_path;
}

// First offset of pat in [start, end) of data, or -1.
long64 naive_find(const uint8_t* data, size_t start, size_t end, const byte_array& pat) {
  for (size_t i = start; i + pat.size() <= end; ++i) {
    if (std::memcmp(data + i, pat.data(), pat.size()) == 0) return long64(i);
  }
  return -1;
}

void fuzz_base64(const uint8_t* data, size_t size) {
  // An exact-size copy so the sanitizer sees any read past the text.
  std::vector<char> text(data, data + size);
  const char* p = text.empty() ? nullptr : text.data();
  byte_array out{1, 2, 3};
  if (base64_decode(p, int32(size), out) && out.size() > size / 4 * 3 + 3) abort();
  std::vector<byte> bytes(data, data + size);
  const byte* b = bytes.empty() ? nullptr : bytes.data();
  looks_like_base64(b, int32(size), false);
  looks_like_base64(b, int32(size), true);
  if (size == 0) return;
  // Whatever the flags, the decoder gives the bytes back.
  byte_array enc, back;
  if (!base64_encode(b, int32(size), enc, data[0] & 1, data[0] & 2, data[0] & 4)) abort();
  std::vector<char> enc_text(enc.begin(), enc.end());
  if (!base64_decode(enc_text.data(), int32(enc_text.size()), back)) abort();
  if (back.size() != size || std::memcmp(back.data(), data, size) != 0) abort();
}

void chunk_count(FILE_STATS&, uint32 user, const byte*, int32 len, int32 overlap, ulong64) {
  if (len <= 0 || overlap < 0 || overlap >= len || user != 5) abort();
}

void fuzz_stats(const uint8_t* data, size_t size) {
  const std::string& path = input_file(data, size);
  FILE_STATS fs(path, true);
  if (!fs.m_valid || fs.m_size != size) abort();
  if (size == 0) return;
  if (!fs.m_has_stats) abort();
  ulong64 total = 0;
  for (ulong64 c : fs.m_histogram) total += c;
  if (total != size || fs.m_entropy < 0 || fs.m_entropy > 1.0 + 1e-9) abort();
  std::ostringstream os;
  fs.print(os);
  fs.print_histogram(os, int(data[0]) + 1);
  fs.word_sum();

  // A range and a pattern cut from the input.
  const size_t a = size > 1 ? le16_at(data) % size : 0;
  const size_t len = size > 2 ? data[size - 1] % (size - a) + 1 : 1;
  STATS s;
  if (!fs.compute_stats(a, len, s)) abort();
  if (fs.compute_stats(a, size - a + 1, s)) abort();
  const byte_array pat(data + a, data + a + len);
  const size_t start = size > 3 ? data[2] % size : 0;
  const long64 end = size > 4 && (data[3] & 1) ? long64(data[3] % (size + 1)) : -1;
  ulong64 r = 0;
  const bool found = fs.find(pat, r, start, end);
  size_t from = start, to = end < 0 ? size : size_t(end);
  if (to < from) from = 0;
  const long64 want = naive_find(data, from, to, pat);
  if (found != (want >= 0) || (found && r != ulong64(want))) abort();

  // A masked pattern: bytes with the top bit set are wild.
  std::vector<pattern_byte> mask;
  for (size_t i = a; i < a + len && i < a + 64; ++i) mask.push_back(pattern_byte{data[i], data[i] >= 0x80, 0});
  if (fs.find_masked(mask, r)) {
    size_t first = 0;
    while (mask[first].m_wild) ++first;
    for (size_t i = first; i < mask.size(); ++i) {
      if (mask[i].m_wild) continue;
      const ulong64 at = r + (i - first);
      if (at >= size || data[at] != mask[i].m_value) abort();
    }
  }
  fs.for_each_chunk(chunk_count, 5, uint32(len), uint32(data[0] % (len + 1)));
}

void fuzz_store(const uint8_t* data, size_t size) {
  dict_store store({DICT_TEXT, DICT_TEXT_1, DICT_U64, DICT_DOUBLE}, true);
  std::vector<int> out;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const ulong64 key = le64_at(data + i);
    const int value = int(data[i] % 16);
    const std::string text(reinterpret_cast<const char*>(data + i), data[i + 1] % 9);
    double d = 0;
    std::memcpy(&d, data + i, 8);
    store.insert_text(data[i + 2] & 1, text, value);
    store.insert(2, uint32(key), uint32(key >> 32), value);
    store.insert_double(3, d, value);
    store.lookup_text(text, out);
    store.search_text(text, out);
    store.nearest_u64(key, out);
    store.range_u64(key >> 1, key, out);
    store.lookup_double(d, out);
    store.dict_range_collect(d, d + 1, out);
    if (!std::isnan(d) && store.find_double(d) != value && !store.lookup_double(d, out)) abort();
    if (data[i + 3] % 5 == 0) store.remove_value(value);
  }
  std::ostringstream os;
  for (int n = 0; n < 4; ++n) store.dump(n, os);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz_base64(data, size);
  fuzz_stats(data, size);
  fuzz_store(data, size);
  return 0;
}
