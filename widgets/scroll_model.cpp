/*
 * Turns presses, drags, wheel turns and timer ticks into a clamped position and a thumb in pixels,
 * and reports which pixels to repaint. The geometry has to be set first, since the pixel results
 * depend on it. Steps, wheel moves and timer ticks go through set_position, which recomputes the
 * thumb from the position; middle_press and motion set the position directly, leaving the thumb
 * where the drag put it until release re-places it. m_drag_point has two uses: the pointer's
 * offset into the thumb during a drag, and the target position during a wheel movement.
 */
#include "widgets/scroll_model.h"

#include <algorithm>
#include <limits>

namespace jx_fox {

namespace {

constexpr long64 k_max = std::numeric_limits<long64>::max();
constexpr long64 k_min = std::numeric_limits<long64>::min();

long64 add_sat(long64 a, long64 b) {
  long64 r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? k_max : k_min;
  return r;
}

long64 sub_sat(long64 a, long64 b) {
  long64 r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? k_max : k_min;
  return r;
}

// a * b / c truncated toward zero in extended precision, saturated to 64 bits.
long64 mul_div_ext(long64 a, long64 b, long64 c) {
  // c must not be 0: place_thumb passes a range of at least 1, and thumb_pos_for returns early
  // when range and page are equal.
  const long double q = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
  if (q >= 9223372036854775807.0L) return k_max;
  if (q <= -9223372036854775808.0L) return k_min;
  return static_cast<long64>(q);
}

thumb_span span_of(long64 old_from, long64 old_to, long64 new_from, long64 new_to) {
  thumb_span s;
  if (old_from == new_from && old_to == new_to) return s;
  s.dirty = true;
  s.from = std::min(old_from, new_from);
  s.to = std::max(old_to, new_to);
  return s;
}

}  // namespace

scroll_model::scroll_model(long64 bar_size)
    : m_bar_size(bar_size), m_thumb_size(bar_size >> 1), m_thumb_pos(bar_size) {}

void scroll_model::set_geometry(long64 length, long64 thickness) {
  m_length = std::max<long64>(0, length);
  m_thickness = std::max<long64>(0, thickness);
}

long64 scroll_model::clamp_position(long64 p) const {
  if (p < 0) p = 0;
  if (p > max_position()) p = max_position();
  return p;
}

thumb_span scroll_model::set_range(long64 r) {
  if (r <= 0) r = 1;
  if (r == m_range) return thumb_span();
  m_range = r;
  return set_page(m_page);
}

thumb_span scroll_model::set_page(long64 p) {
  if (p <= 0) p = 1;
  if (p > m_range) p = m_range;
  if (p == m_page) return thumb_span();
  m_page = p;
  return set_position(m_pos);
}

void scroll_model::set_line(long64 l) { m_line = l <= 0 ? 1 : l; }

long64 scroll_model::thumb_pos_for(long64 pos) const {
  if (m_range <= m_page) return m_thickness;
  // With length 200, thickness 15, range 100, page 10 and a 17-pixel thumb, position 45 gives 15 +
  // 45 * 153 / 90 = 91.
  return add_sat(m_thickness, mul_div_ext(pos, trough() - m_thumb_size, m_range - m_page));
}

long64 scroll_model::position_for_thumb(long64 t, bool round_nearest) const {
  const long64 travel = trough() - m_thumb_size;
  // A thumb that fills the trough has nowhere to go, and returning here also keeps the divisor
  // below positive.
  if (travel <= 0) return 0;
  // Adding half the travel rounds to nearest. In the example of thumb_pos_for, pixel 91 gives 76 *
  // 90 / 153 = 44 truncated, but 45 with the extra 76, undoing the truncation made there.
  const long double num = static_cast<long double>(t - m_thickness) * static_cast<long double>(m_range - m_page) +
                          (round_nearest ? static_cast<long double>(travel / 2) : 0.0L);
  const long double q = num / static_cast<long double>(travel);
  long64 p;
  if (q >= 9223372036854775807.0L)
    p = k_max;
  else
    p = static_cast<long64>(q);
  if (p < 0) p = 0;
  return std::min(p, max_position());
}

void scroll_model::place_thumb() {
  const long64 t = trough();
  long64 size = mul_div_ext(m_page, t, m_range);
  // Keeps the thumb big enough to grab: page 1 of 10000 in a trough of 170 would give 0, and
  // becomes 7 for a bar size of 15.
  if (size < (m_bar_size >> 1)) size = m_bar_size >> 1;
  m_thumb_size = size;
  m_thumb_pos = thumb_pos_for(m_pos);
}

thumb_span scroll_model::set_position(long64 p) {
  m_pos = clamp_position(p);
  const long64 old_from = m_thumb_pos;
  const long64 old_to = m_thumb_pos + m_thumb_size;
  place_thumb();
  return span_of(old_from, old_to, m_thumb_pos, m_thumb_pos + m_thumb_size);
}

thumb_span scroll_model::reset() {
  m_last_reported = 0;
  thumb_span a = set_position(0);
  thumb_span b = set_range(10000);
  set_line(16);
  if (!b.dirty) return a;
  if (!a.dirty) return b;
  a.from = std::min(a.from, b.from);
  a.to = std::max(a.to, b.to);
  return a;
}

thumb_span scroll_model::move_thumb_to(long64 t) {
  if (t == m_thumb_pos) return thumb_span();
  thumb_span s = span_of(m_thumb_pos, m_thumb_pos + m_thumb_size, t, t + m_thumb_size);
  m_thumb_pos = t;
  return s;
}

press_decision scroll_model::press(long64 c, bool right) {
  press_decision d;
  const long64 a = m_thickness;
  // Tested from the outside in: arrows, then the trough on either side of the thumb, and what
  // remains is the thumb. With the thumb on pixels 91 to 107, a left press at 60 goes back a page,
  // a right press there a line.
  if (c < a) {
    d.is_step = true;
    d.step = right ? -1 : -m_line;
    d.mode = scroll_dec;
  } else if (c >= m_length - a) {
    d.is_step = true;
    d.step = right ? 1 : m_line;
    d.mode = scroll_inc;
  } else if (c < m_thumb_pos) {
    d.is_step = true;
    d.step = right ? -m_line : -m_page;
    d.mode = scroll_page_dec;
  } else if (c >= m_thumb_pos + m_thumb_size) {
    d.is_step = true;
    d.step = right ? m_line : m_page;
    d.mode = scroll_page_inc;
  } else {
    d.drag_point = c - m_thumb_pos;
    d.mode = right ? scroll_fine_drag : scroll_drag;
    m_drag_point = d.drag_point;
  }
  m_mode = d.mode;
  return d;
}

scroll_move scroll_model::step_by(long64 step) {
  scroll_move m;
  const long64 p = clamp_position(add_sat(m_pos, step));
  if (p == m_pos) return m;
  m.span = set_position(p);
  m.moved = true;
  return m;
}

timer_tick scroll_model::auto_scroll(int32_t step) {
  timer_tick t;
  const long64 p = add_sat(m_pos, step);
  long64 target;
  if (p <= 0) {
    target = 0;
  } else if (p >= max_position()) {
    target = max_position();
  } else {
    target = p;
    // Strictly inside the limits only: with a maximum of 90, position 85 and step 10 land on 90
    // and the timer stops.
    t.keep_timer = true;
  }
  if (target == m_pos) return t;
  t.span = set_position(target);
  t.moved = true;
  return t;
}

scroll_move scroll_model::middle_press(long64 c) {
  scroll_move m;
  m_mode = scroll_drag;
  m_drag_point = m_thumb_size / 2;
  long64 t = sub_sat(c, m_drag_point);
  t = std::min(t, m_length - m_thickness - m_thumb_size);
  // Applied last, so in a bar too short for its thumb the start edge wins.
  t = std::max(t, m_thickness);
  m.span = move_thumb_to(t);
  const long64 p = position_for_thumb(m_thumb_pos, false);
  if (p != m_pos) {
    m_pos = p;
    m.moved = true;
  }
  return m;
}

scroll_move scroll_model::motion(long64 c, long64 prev, uint32_t state) {
  scroll_move m;
  if (m_mode != scroll_drag && m_mode != scroll_fine_drag) return m;
  long64 p;
  // Read on each motion, so pressing or letting go of a modifier switches between fine and plain
  // drag midway.
  if (state & (scroll_shift_mask | scroll_control_mask | scroll_alt_mask | scroll_right_button_mask)) {
    m_mode = scroll_fine_drag;
    p = add_sat(m_pos, sub_sat(c, prev));
    if (p < 0) p = 0;
    m.span = move_thumb_to(thumb_pos_for(m_pos));
  } else {
    m_mode = scroll_drag;
    long64 t = sub_sat(c, m_drag_point);
    t = std::min(t, m_length - m_thickness - m_thumb_size);
    t = std::max(t, m_thickness);
    m.span = move_thumb_to(t);
    p = position_for_thumb(m_thumb_pos, true);
  }
  p = std::min(p, max_position());
  if (p == m_pos) return m;
  m_pos = p;
  m.moved = true;
  return m;
}

thumb_span scroll_model::release() {
  m_drag_point = 0;
  m_mode = scroll_idle;
  // Snaps the thumb to the exact pixel of the position, which a drag does not do.
  return set_position(m_pos);
}

void scroll_model::ungrabbed() {
  m_drag_point = 0;
  m_mode = scroll_idle;
}

wheel_decision scroll_model::wheel(long64 code, uint32_t state, long64 wheel_lines, bool jump_at_once) {
  wheel_decision w;
  long64 jump;
  if (state & scroll_alt_mask) {
    jump = m_line;
  } else if (state & scroll_control_mask) {
    jump = m_page;
  } else {
    long64 lines;
    if (__builtin_mul_overflow(wheel_lines, m_line, &lines)) lines = k_max;
    jump = std::min(m_page, lines);
  }
  // A target still pending is extended, so quick notches add up; 0 means none is pending.
  if (m_drag_point == 0) m_drag_point = m_pos;
  // 128 bits hold the full product, and dividing last keeps partial notches: code 60 with a jump
  // of 48 moves 24.
  const __int128 delta = static_cast<__int128>(code) * jump / 120;
  __int128 target = static_cast<__int128>(m_drag_point) - delta;
  if (target < 0) target = 0;
  if (target > max_position()) target = max_position();
  m_drag_point = static_cast<long64>(target);
  if (m_drag_point == m_pos) {
    m_drag_point = 0;
    return w;
  }
  if (jump_at_once) {
    w.span = set_position(m_drag_point);
    m_drag_point = 0;
    w.kind = wheel_decision::jumped;
    return w;
  }
  long64 distance = m_drag_point > m_pos ? m_drag_point - m_pos : m_pos - m_drag_point;
  // A forward distance of 160 becomes steps of 10, done in sixteen ticks; 16 or less is covered in
  // one.
  if (distance > 16) distance >>= 4;
  w.kind = wheel_decision::smooth;
  w.step = std::min<long64>(distance, std::numeric_limits<int32_t>::max());
  return w;
}

timer_tick scroll_model::wheel_step(long64 step) {
  timer_tick t;
  const long64 target = m_drag_point;
  const long64 p = add_sat(m_pos, step);
  // Short of the target the timer goes on; the tick that would reach or pass it lands on it
  // exactly and clears it.
  if (target > m_pos && p < target) {
    t.span = set_position(p);
    t.moved = true;
    t.keep_timer = true;
    return t;
  }
  t.span = set_position(target);
  m_drag_point = 0;
  t.finished = true;
  return t;
}

bool scroll_model::take_update() {
  if (m_pos > 0 && m_pos != m_last_reported) {
    m_last_reported = m_pos;
    return true;
  }
  return false;
}

}  // namespace jx_fox
