// Throughput of the hot text and byte helpers: UTF-16 names to UTF-8 (every
// directory entry), UTF-8 to wide, ASCII lower-casing and the zero test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "util/jx_string.h"

namespace {

template <class F>
void measure(const char* name, int rounds, F f) {
  auto t0 = std::chrono::steady_clock::now();
  // The sum of what the calls return is printed through its last digit, so the compiler cannot
  // drop the timed calls as unused.
  size_t sink = 0;
  for (int i = 0; i < rounds; ++i) sink += f();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Seconds become nanoseconds per call: 0.2 s over 1,000,000 rounds prints 200.0 ns/op.
  std::printf("%-28s %10.1f ns/op (%zu)\n", name, s * 1e9 / rounds, sink % 10);
}

}  // namespace

int main() {
  std::vector<ushort16> name;
  for (const char* p = "Quarterly report 2021 - final (2).docx"; *p; ++p) name.push_back(static_cast<ushort16>(*p));
  name.push_back(0x540D);
  std::string utf8;
  utf8_from_utf16_vector(utf8, name);
  // With the three-byte 0x540D already in utf8, the added two-byte and four-byte sequences make
  // mixed hold every UTF-8 length.
  std::string mixed = utf8 + "\xC3\xA9\xF0\x9F\x98\x80";
  byte_array cluster(4096);

  measure("utf8_from_utf16_vector", 1000000, [&] {
    std::string out;
    utf8_from_utf16_vector(out, name);
    return out.size();
  });
  measure("utf8_to_wide", 1000000, [&] { return utf8_to_wide(mixed).size(); });
  measure("wide_to_utf8", 1000000, [&] {
    // Converted once, in the first timed round, so its cost is spread over all the rounds.
    static const std::wstring w = utf8_to_wide(mixed);
    return wide_to_utf8(w).size();
  });
  measure("to_lower (40 bytes)", 1000000, [&] {
    // A fresh copy each round starts from the same mixed-case text; the copying counts in the
    // time.
    std::string s = utf8;
    return to_lower(s).size();
  });
  measure("byte_array_is_zero (4 KiB)", 200000, [&] { return size_t(byte_array_is_zero(cluster)); });
  return 0;
}
