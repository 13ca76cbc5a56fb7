// Fuzzes the hex writers with random ranges and bases. The input's first 18
// bytes are the start (32 bits), the count (32 bits), the base offset (64
// bits) and the display flags (16 bits); the rest is the viewed data, held in
// a buffer of exactly its size so that a read past it is seen. Each writer
// must stay inside the view, and the line-based ones must write one line per
// 16 bytes of the clamped range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "util/le_bytes.h"
#include "widgets/jx_hex_view.h"

namespace {

const size_t HEADER = 18;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

size_t lines_of(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Lines a hex dump of start..end (end cut at the count) must have.
size_t hex_lines_for(uint32 n, uint32 start, uint32 end) {
  end = std::min(end, n);
  return start < end ? (static_cast<size_t>(end - start) + 15) / 16 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER || size > 0x10000 + HEADER) return 0;
  const uint32 start = le32_at(data);
  const uint32 count = le32_at(data + 4);
  const ulong64 base = le64_at(data + 8);
  const uint16_t flags = le16_at(data + 16);
  const byte_array bytes(data + HEADER, size - HEADER);
  const uint32 n = static_cast<uint32>(bytes.size());
  const uint32 end = static_cast<uint32>(static_cast<ulong64>(start) + count);  // may wrap, on purpose

  jx::binary_data view(bytes, false);
  view.set_display_flags(flags);

  std::ostringstream out;
  write_binary_data_range(view, out, start, count, base);
  write_binary_data(out, view);
  write_bare_hex(out, view, start, count);
  write_raw_bytes(out, view, start, count);
  write_text_lines(out, view, start, count, base, flags & 1);
  hex_dump_or_fill_summary(bytes, out, start, base);
  hex_dump_utf16(out, view, start, end, base);

  std::ostringstream lines;
  write_hex_lines(lines, view, start, end, base, flags & 4, nullptr, nullptr);
  check(lines_of(lines.str()) == hex_lines_for(n, start, end));

  std::string text;
  hex_dump_to_string(text, view, start, end, base, flags & 4, nullptr, nullptr);
  check(lines_of(text) == hex_lines_for(n, start, end));

  std::ostringstream dump;
  hex_dump_buffer(bytes.data(), n, dump, start, base);
  check(lines_of(dump.str()) == hex_lines_for(n, start, n));
  hex_dump_byte_array(bytes, dump, start % (n + 1), base);

  // Editing an owned copy by the same numbers.
  jx::binary_data own(bytes.data(), n, true);
  own.erase_range(start, count);
  own.append_bytes(bytes.data(), std::min<uint32>(count, n));
  check(own.size() <= 2 * n);
  return 0;
}
