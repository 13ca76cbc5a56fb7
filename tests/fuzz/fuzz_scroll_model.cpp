// Fuzzes the scroll bar's arithmetic with random sizes and actions. The input
// is a list of 17-byte steps: an action byte and two 64-bit values. After
// every step the bar must keep its invariants: range and page at least 1,
// page at most the range, position between 0 and range - page, line at least
// 1, a thumb at least half the bar thick and, when the trough has room, the
// thumb inside it; a wheel target stays in range.
#include <cstddef>
#include <cstdint>

#include "util/le_bytes.h"
#include "widgets/scroll_model.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_invariants(const jx_fox::scroll_model& m) {
  check(m.range() >= 1);
  check(m.page() >= 1 && m.page() <= m.range());
  check(m.line() >= 1);
  check(m.position() >= 0 && m.position() <= m.range() - m.page());
  check(m.thumb_size() >= (m.bar_size() >> 1));
  check(m.drag_point() >= 0);
  const long64 t = m.trough();
  if (m.mode() == jx_fox::scroll_idle && t >= m.thumb_size() && m.range() > m.page()) {
    check(m.thumb_pos() >= m.thickness());
    check(m.thumb_pos() + m.thumb_size() <= m.length() - m.thickness());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 17 * 256) return 0;
  jx_fox::scroll_model m(15);
  m.set_geometry(230, 15);
  for (size_t off = 0; off + 17 <= size; off += 17) {
    const uint8_t op = data[off];
    const long64 a = static_cast<long64>(le64_at(data + off + 1));
    const long64 b = static_cast<long64>(le64_at(data + off + 9));
    const int32_t a32 = static_cast<int32_t>(a);
    const int32_t b32 = static_cast<int32_t>(b);
    switch (op % 14) {
      case 0:
        // A new range alone leaves the position until the widget's next
        // layout applies it again.
        m.set_range(a);
        m.set_position(m.position());
        break;
      case 1:
        m.set_page(a);
        break;
      case 2:
        m.set_line(a);
        break;
      case 3:
        m.set_position(a);
        break;
      case 4:
        // Window sizes as the toolkit gives them: 16-bit.
        // Window sizes as the toolkit gives them (16-bit); the widget's
        // layout then places the thumb again.
        m.set_geometry(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
        m.set_position(m.position());
        break;
      case 5: {
        const jx_fox::press_decision d = m.press(a32, b & 1);
        if (d.is_step) m.step_by(d.step);
        break;
      }
      case 6:
        m.auto_scroll(a32);
        break;
      case 7:
        m.middle_press(a32);
        break;
      case 8:
        m.motion(a32, b32, static_cast<uint32_t>(b >> 32));
        break;
      case 9:
        m.release();
        break;
      case 10:
        m.ungrabbed();
        break;
      case 11: {
        const jx_fox::wheel_decision w = m.wheel(a32, static_cast<uint32_t>(b), b32 >> 16, (b >> 63) != 0);
        // The wheel's target (held in the drag point) is a position.
        check(m.drag_point() <= m.range() - m.page());
        if (w.kind == jx_fox::wheel_decision::smooth) {
          check(w.step > 0);
          // Toward the start it lands at once; toward the end the distance
          // over sixteen (at most 17 ticks unless the step was capped).
          int ticks = 0;
          while (m.wheel_step(w.step).keep_timer && ++ticks < 64) {
            check_invariants(m);
          }
        }
        break;
      }
      case 12:
        m.take_update();
        break;
      case 13:
        m.reset();
        break;
    }
    check_invariants(m);
  }
  return 0;
}
