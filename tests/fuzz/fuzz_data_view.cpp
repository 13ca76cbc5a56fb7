// Fuzzes the viewers' arithmetic over a memory-held stream: reads of random
// ranges against a random claimed size, the four line writers, the windowed
// search, the navigation steps and the 64-bit scroll bar's model. The input
// starts with a fixed header (sizes, offsets, pattern length, bar values);
// the rest is the resident value, whose last pattern-length bytes are also
// the search pattern. The value sits in a buffer of exactly its size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "gui/data_view_steps.h"
#include "gui/view_data_source.h"
#include "util/le_bytes.h"
#include "widgets/scroll_model.h"

namespace {

const size_t HEADER = 64;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void fuzz_bar(const uint8_t* h) {
  jx_fox::scroll_model bar(long64(h[0] % 40));
  bar.set_geometry(long64(le16_at(h + 1)) - 100, long64(h[3]) - 10);
  bar.set_range(long64(le64_at(h + 4)));
  bar.set_page(long64(le64_at(h + 12)));
  bar.set_line(long64(le32_at(h + 20)) - 1000);
  bar.set_position(long64(le64_at(h + 24)));
  auto sound = [&bar] {
    check(bar.range() >= 1);
    check(bar.page() >= 1 && bar.page() <= bar.range());
    check(bar.line() >= 1);
    check(bar.position() >= 0 && bar.position() <= bar.range() - bar.page());
  };
  sound();
  bar.press(long64(le16_at(h + 32)) - 50, h[34] & 1);
  bar.step_by(long64(int32_t(le32_at(h + 35))));
  sound();
  bar.motion(long64(le16_at(h + 39)), long64(le16_at(h + 41)), h[43]);
  bar.release();
  sound();
  const jx_fox::wheel_decision w = bar.wheel(long64(int16_t(le16_at(h + 44))), h[46], h[47] % 10, h[46] & 0x80);
  if (w.kind == jx_fox::wheel_decision::smooth) {
    for (int i = 0; i < 64; ++i) {
      if (bar.wheel_step(w.step).finished) break;
    }
  }
  sound();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER || size > 0x20000 + HEADER) return 0;
  const uint8_t* h = data;
  fuzz_bar(h);

  const byte_array value(data + HEADER, data + size);
  view_data_source source;
  source.m_resident_value = value;
  // The claimed size: near the value's size or anywhere up to 2^64 - 1.
  const ulong64 claim = le64_at(h + 48);
  source.m_data_size = source.m_allocated_size = (h[56] & 1) ? claim : value.size() + (claim & 0xFF) - 0x80;
  source.m_valid_size = claim >> 3;
  source.m_valid = !value.empty();
  const ulong64 limit = std::min<ulong64>(source.m_data_size, value.size());

  // A read inside the buffer's capacity gives the value's bytes.
  const ulong64 offset = (h[57] & 1) ? le64_at(h + 24) : le16_at(h + 58);
  uint32 length = le16_at(h + 60) + 1;
  byte_array buffer(length);
  if (source.read_range(buffer.data(), offset, length)) {
    check(length > 0 && length <= buffer.size());
    check(offset < limit && length <= limit - offset);
    check(std::equal(buffer.begin(), buffer.begin() + length, value.begin() + offset));
  }
  for (uint32 row : {VIEW_ROW_HEX, VIEW_ROW_ASCII, VIEW_ROW_WIDE_ASCII, VIEW_ROW_UTF16}) {
    std::ostringstream out;
    uint32 n = le16_at(h + 60) + 1;
    if (source.write_lines(row, out, offset, n)) check(!out.str().empty() && source.m_current_offset == offset);
  }

  // The search finds the first occurrence at or after its start.
  const size_t m = std::min<size_t>(h[62] % 24 + 1, value.size());
  if (m > 0) {
    const byte_array pattern(value.end() - m, value.end());
    const ulong64 start = le16_at(h + 58) % (value.size() + 2);
    ulong64 hit = 0;
    const bool found = source.find(hit, pattern, start);
    ulong64 expected = ~0ull;
    if (start < limit) {
      auto it = std::search(value.begin() + start, value.begin() + limit, pattern.begin(), pattern.end());
      if (it != value.begin() + limit) expected = ulong64(it - value.begin());
    }
    check(found == (expected != ~0ull));
    if (found) check(hit == expected);
  }

  // Every step lands inside the data (or at its end).
  const ulong64 current = (h[63] & 1) ? le64_at(h + 4) : le16_at(h + 1);
  for (view_move move : {view_move::start, view_move::end, view_move::page_forward, view_move::page_back,
                         view_move::row_forward, view_move::row_back}) {
    view_target to{};
    if (view_step_target(move, current, source.m_data_size, h[63] % 100, h[47], to))
      check(to.offset <= source.m_data_size);
  }
  view_target by{};
  if (view_step_by(current, source.m_data_size, long64(le64_at(h + 12)), by))
    check(by.offset <= source.m_data_size || by.offset == 0);
  return 0;
}
