// The arithmetic of the 64-bit scroll bar, without a display: range, page,
// line and position, where the thumb goes and how long it is, what a press at
// a pixel does, and the steps of auto-scrolling, wheel scrolling and drags.
// The widget (FXScrollBar_ulong64) keeps one of these and turns its answers
// into repaints, timers and messages.
#pragma once

#include <cstdint>

#include "util/jx_types.h"

namespace jx_fox {

// What the bar is doing.
enum scroll_mode : uint8_t {
  scroll_idle = 0,
  scroll_inc = 1,       // forward arrow held (or forward unit step)
  scroll_dec = 2,       // back arrow held
  scroll_page_inc = 3,  // stepping forward through the trough
  scroll_page_dec = 4,  // stepping back through the trough
  scroll_drag = 5,      // dragging the thumb
  scroll_fine_drag = 6  // dragging one unit per pixel
};

// Pointer state bits the model looks at (the toolkit's event state word).
enum scroll_state_bits : uint32_t {
  scroll_shift_mask = 0x1,
  scroll_control_mask = 0x4,
  scroll_alt_mask = 0x8,
  scroll_right_button_mask = 0x400,
  scroll_any_button_mask = 0x700
};

// A stretch along the bar, in pixels, whose look changed (repaint it across
// the bar's whole thickness). Empty when nothing moved.
struct thumb_span {
  bool dirty = false;
  long64 from = 0;
  long64 to = 0;  // one past the last pixel
};

// The outcome of a change of position.
struct scroll_move {
  bool moved = false;  // the position changed (send SEL_CHANGED)
  thumb_span span;     // pixels to repaint
};

// What a left or right press at a point of the bar does.
struct press_decision {
  scroll_mode mode = scroll_idle;
  bool is_step = false;   // a step (arrow or trough), else a thumb drag
  long64 step = 0;        // the signed step when is_step
  long64 drag_point = 0;  // pointer offset into the thumb when dragging
};

// One tick of a repeating timer.
struct timer_tick {
  bool moved = false;       // position changed (send SEL_CHANGED)
  bool keep_timer = false;  // start the timer again
  bool finished = false;    // the movement is over (send SEL_COMMAND)
  thumb_span span;
};

// What a wheel turn does.
struct wheel_decision {
  enum kind_t { nothing, jumped, smooth } kind = nothing;
  long64 step = 0;  // smooth: the step of each timer tick (positive)
  thumb_span span;  // jumped: pixels to repaint
};

class scroll_model {
 public:
  static constexpr long64 default_bar_size = 15;
  // Milliseconds between two smooth wheel steps.
  static constexpr unsigned wheel_interval_ms = 5;

  explicit scroll_model(long64 bar_size = default_bar_size);

  // The bar's size in pixels: length along it and thickness across it (the
  // thickness is also each arrow button's side). The trough is what lies
  // between the two buttons.
  void set_geometry(long64 length, long64 thickness);
  long64 length() const { return m_length; }
  long64 thickness() const { return m_thickness; }
  long64 trough() const { return m_length - 2 * m_thickness; }

  // Range never below 1; page between 1 and the range; line never below 1;
  // position between 0 and range - page. A new range re-applies the page, a
  // new page re-applies the position.
  thumb_span set_range(long64 r);
  thumb_span set_page(long64 p);
  void set_line(long64 l);
  thumb_span set_position(long64 p);
  // Position 0, range 10000, line 16, nothing reported yet.
  thumb_span reset();

  long64 range() const { return m_range; }
  long64 page() const { return m_page; }
  long64 line() const { return m_line; }
  long64 position() const { return m_pos; }
  long64 last_reported() const { return m_last_reported; }
  long64 bar_size() const { return m_bar_size; }
  void set_bar_size(long64 s) { m_bar_size = s; }
  long64 thumb_size() const { return m_thumb_size; }
  long64 thumb_pos() const { return m_thumb_pos; }
  long64 drag_point() const { return m_drag_point; }
  scroll_mode mode() const { return m_mode; }
  // The largest position: range - page.
  long64 max_position() const { return m_range - m_page; }

  // The thumb's pixel start for a position (A when range <= page).
  long64 thumb_pos_for(long64 pos) const;
  // The position a thumb starting at pixel t stands for (truncating, or
  // rounding to nearest for a drag).
  long64 position_for_thumb(long64 t, bool round_nearest) const;

  // Left (right = false) or right button press at coordinate c along the
  // bar: decides and records mode and drag point. Does not move.
  press_decision press(long64 c, bool right);
  // Moves the position by a step at once (clamped).
  scroll_move step_by(long64 step);
  // The auto-scroll timer fired with the step it was started with (the low
  // 32 bits of the press step).
  timer_tick auto_scroll(int32_t step);
  // Middle press: the thumb jumps under the pointer, dragging starts.
  scroll_move middle_press(long64 c);
  // Pointer moved to c (previous coordinate prev) with the given event state
  // while dragging; nothing outside the drag modes.
  scroll_move motion(long64 c, long64 prev, uint32_t state);
  // A button went up: idle again, thumb re-placed.
  thumb_span release();
  // The grab was lost: idle again.
  void ungrabbed();

  // A wheel turn of code (multiples of 120, positive toward the start) with
  // the event state; wheel_lines is the application's lines per notch and
  // jump_at_once the bar's wheel-jump option.
  wheel_decision wheel(long64 code, uint32_t state, long64 wheel_lines, bool jump_at_once);
  // One tick of smooth wheel scrolling.
  timer_tick wheel_step(long64 step);

  // The idle refresh asks: true (and remembered) when the position is above
  // 0 and not the one last reported.
  bool take_update();

 private:
  long64 m_range = 100;
  long64 m_page = 1;
  long64 m_line = 1;
  long64 m_pos = 0;
  long64 m_last_reported = 0;
  long64 m_bar_size;
  long64 m_thumb_size;
  long64 m_thumb_pos;
  long64 m_drag_point = 0;
  scroll_mode m_mode = scroll_idle;
  long64 m_length = 0;
  long64 m_thickness = 0;

  long64 clamp_position(long64 p) const;
  void place_thumb();
  thumb_span move_thumb_to(long64 t);
};

}  // namespace jx_fox
