// The scroll bar's arithmetic without a display: clamps of range, page, line
// and position, the thumb's size and place (also beyond 32 bits), what a
// press decides, auto-scroll, wheel steps driven by a hand-run timer, drags
// and the idle refresh's reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "widgets/scroll_model.h"

using jx_fox::scroll_model;
using jx_fox::timer_tick;
using jx_fox::wheel_decision;

namespace {

// The bar size given to the constructor. Half of it, rounded down to 7, is the least length of the
// thumb.
constexpr long64 k_bar = 15;
// The length of each arrow along the bar and so the place where the trough starts.
constexpr long64 k_thick = 15;
constexpr long64 k_len = 230;  // trough of 200 pixels

// Builds a model ready for use. The range is set before the page and both before the position,
// because each is cut to fit what is already there; in another order a large page or position
// would be cut to the default range of 100.
scroll_model make(long64 range, long64 page, long64 pos = 0, long64 line = 1) {
  scroll_model m(k_bar);
  m.set_geometry(k_len, k_thick);
  m.set_range(range);
  m.set_page(page);
  m.set_line(line);
  m.set_position(pos);
  return m;
}

// The thumb's start for a position, with exact integers.
long64 exact_thumb_pos(const scroll_model& m, long64 pos) {
  // The product is taken in 128 bits because a large position times the travel can pass 64 bits.
  // The range must be larger than the page, or the divisor is 0. For position 450 of range 1000
  // and page 100 this gives 15 + 450 * 180 / 900 = 105.
  return m.thickness() +
         static_cast<long64>(static_cast<__int128>(pos) * (m.trough() - m.thumb_size()) / (m.range() - m.page()));
}

TEST(ScrollModel, Defaults) {
  scroll_model m;
  EXPECT_EQ(m.range(), 100);
  EXPECT_EQ(m.page(), 1);
  EXPECT_EQ(m.line(), 1);
  EXPECT_EQ(m.position(), 0);
  EXPECT_EQ(m.bar_size(), 15);
  // A model that was given no geometry still answers with the least thumb, 15 / 2 = 7, placed
  // right after the arrow.
  EXPECT_EQ(m.thumb_size(), 7);
  EXPECT_EQ(m.thumb_pos(), 15);
  EXPECT_EQ(m.mode(), jx_fox::scroll_idle);
}

TEST(ScrollModel, RangePageLineAndPositionClamps) {
  struct row {
    const char* what;
    long64 range, page, line, pos;
    long64 want_range, want_page, want_line, want_pos;
  };
  const long64 big = std::numeric_limits<long64>::max();
  // A position may be at most range - page, so that the last page is still full: with 1000 and 10,
  // a position of 995 becomes 990. The last row checks that this subtraction holds at the top of
  // the type.
  const row rows[] = {
      {"range 0 becomes 1", 0, 1, 1, 0, 1, 1, 1, 0},
      {"negative range becomes 1", -5, 1, 1, 0, 1, 1, 1, 0},
      {"page 0 becomes 1", 1000, 0, 1, 0, 1000, 1, 1, 0},
      {"negative page becomes 1", 1000, -3, 1, 0, 1000, 1, 1, 0},
      {"page above the range becomes the range", 1000, 5000, 1, 0, 1000, 1000, 1, 0},
      {"line 0 becomes 1", 1000, 10, 0, 0, 1000, 10, 1, 0},
      {"negative line becomes 1", 1000, 10, -7, 0, 1000, 10, 1, 0},
      {"negative position becomes 0", 1000, 10, 1, -1, 1000, 10, 1, 0},
      {"position past range - page stops there", 1000, 10, 1, 995, 1000, 10, 1, 990},
      {"range = page holds the position at 0", 1000, 1000, 1, 500, 1000, 1000, 1, 0},
      {"largest range", big, 100, 16, big, big, 100, 16, big - 100},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // make() takes the position before the line, the other way round than the rows list them.
    scroll_model m = make(r.range, r.page, r.pos, r.line);
    EXPECT_EQ(m.range(), r.want_range);
    EXPECT_EQ(m.page(), r.want_page);
    EXPECT_EQ(m.line(), r.want_line);
    EXPECT_EQ(m.position(), r.want_pos);
  }
}

TEST(ScrollModel, ShrinkingTheRangeShrinksThePageAndPullsThePositionBack) {
  scroll_model m = make(1000, 100, 900);
  // The range falls below the page of 100, so the page becomes 50 as well, and range - page leaves
  // 0 as the only position.
  m.set_range(50);
  EXPECT_EQ(m.page(), 50);
  EXPECT_EQ(m.position(), 0);
  // A new range with the same page does not move the position...
  scroll_model n = make(1000, 100, 900);
  // The position now lies past the new end, 500 - 100 = 400. Code that shrinks a range has to set
  // the position again before relying on that limit.
  n.set_range(500);
  EXPECT_EQ(n.position(), 900);
  // ...until it is applied again (as the widget's layout does).
  n.set_position(n.position());
  EXPECT_EQ(n.position(), 400);
}

TEST(ScrollModel, ThumbSizeFollowsThePageWithAFloor) {
  struct row {
    const char* what;
    long64 range, page, want_size;
  };
  // The size is trough * page / range: 200 * 100 / 1000 = 20 and 200 * 500 / 1000 = 100. In the
  // first row it would be 2, too small to grab, so the floor of 7 applies.
  const row rows[] = {
      {"2-pixel thumb grows to half the bar", 10000, 100, 7},
      {"proportional", 1000, 100, 20},
      {"half", 1000, 500, 100},
      {"range = page fills the trough", 1000, 1000, 200},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    scroll_model m = make(r.range, r.page);
    EXPECT_EQ(m.thumb_size(), r.want_size);
  }
}

TEST(ScrollModel, RangeEqualToPageKeepsTheThumbAtTheStart) {
  scroll_model m = make(4096, 4096);
  // With range - page at 0 the usual formula for the thumb's place would divide by zero, so the
  // model has to answer with the start of the trough by itself.
  m.set_position(100);
  EXPECT_EQ(m.position(), 0);
  EXPECT_EQ(m.thumb_pos(), k_thick);
  EXPECT_EQ(m.thumb_size(), 200);
}

TEST(ScrollModel, RangeBeyond32BitsPlacesTheThumbProportionally) {
  const long64 range = 6LL << 30;
  const long64 page = 1024;
  scroll_model m = make(range, page);
  // A page of 1024 in 6 * 2^30 is far less than a pixel, so the floor sets the size and the travel
  // is 200 - 7 = 193.
  EXPECT_EQ(m.thumb_size(), 7);
  const long64 travel = m.trough() - m.thumb_size();  // 193
  struct row {
    long64 pos;
    long64 want;
  };
  // The thumb's place is rounded down: a third of 193 gives 64, a half 96 and two thirds 128. 4 *
  // 2^30 is two thirds of the whole range and no longer fits 32 bits.
  const row rows[] = {
      {0, k_thick},
      {(range - page) / 3, k_thick + travel / 3},
      {(range - page) / 2, k_thick + travel / 2},
      {4LL << 30, k_thick + travel * 2 / 3},
      {range - page, k_thick + travel},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.pos);
    m.set_position(r.pos);
    EXPECT_EQ(m.position(), r.pos);
    // Checked against the exact formula and then against the row's number, so that a mistake
    // shared by model and formula would still show.
    EXPECT_EQ(m.thumb_pos(), exact_thumb_pos(m, r.pos));
    EXPECT_EQ(m.thumb_pos(), r.want);
  }
  // A position above 2^32 is kept whole.
  m.set_position((4LL << 30) + 0x100);
  EXPECT_EQ(m.position(), 0x100000100LL);
}

TEST(ScrollModel, MovingTheThumbReportsTheSpanToRepaint) {
  scroll_model m = make(1000, 100);
  ASSERT_EQ(m.thumb_pos(), 15);
  ASSERT_EQ(m.thumb_size(), 20);
  jx_fox::thumb_span s = m.set_position(450);  // thumb to 15 + 450 * 180 / 900 = 105
  EXPECT_TRUE(s.dirty);
  // The span runs from the start of the old thumb, 15 to 35, to the end of the new one, 105 to
  // 125, so one repaint both clears and draws. Setting the same position again asks for none.
  EXPECT_EQ(s.from, 15);
  EXPECT_EQ(s.to, 125);
  EXPECT_FALSE(m.set_position(450).dirty);
}

TEST(ScrollModel, PressDecidesByWhereThePointerIs) {
  // Range 1000, page 100, line 10, at 450: thumb from 105 to 125.
  struct row {
    const char* what;
    long64 c;
    bool right;
    jx_fox::scroll_mode mode;
    bool is_step;
    long64 step;
    long64 drag_point;
  };
  // The borders are the back arrow up to 14, the trough from 15 to 104, the thumb from 105 to 124,
  // the trough again to 214 and the forward arrow from 215 to 229. Most rows press on the first or
  // last pixel of a part, where an error by one would pick its neighbour. The drag point is the
  // distance into the thumb, 124 - 105 = 19 in the last row.
  const row rows[] = {
      {"back arrow, left", 3, false, jx_fox::scroll_dec, true, -10, 0},
      {"back arrow, right", 14, true, jx_fox::scroll_dec, true, -1, 0},
      {"forward arrow, left", 215, false, jx_fox::scroll_inc, true, 10, 0},
      {"forward arrow, right", 229, true, jx_fox::scroll_inc, true, 1, 0},
      {"trough before the thumb, left", 15, false, jx_fox::scroll_page_dec, true, -100, 0},
      {"trough before the thumb, right", 104, true, jx_fox::scroll_page_dec, true, -10, 0},
      {"trough after the thumb, left", 125, false, jx_fox::scroll_page_inc, true, 100, 0},
      {"trough after the thumb, right", 214, true, jx_fox::scroll_page_inc, true, 10, 0},
      {"thumb start, left", 105, false, jx_fox::scroll_drag, false, 0, 0},
      {"thumb end, right", 124, true, jx_fox::scroll_fine_drag, false, 0, 19},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh model for each row, since a press changes the mode and the drag point.
    scroll_model m = make(1000, 100, 450, 10);
    ASSERT_EQ(m.thumb_pos(), 105);
    const jx_fox::press_decision d = m.press(r.c, r.right);
    EXPECT_EQ(d.mode, r.mode);
    EXPECT_EQ(m.mode(), r.mode);
    EXPECT_EQ(d.is_step, r.is_step);
    EXPECT_EQ(d.step, r.step);
    EXPECT_EQ(d.drag_point, r.drag_point);
    EXPECT_EQ(m.drag_point(), r.drag_point);
    EXPECT_EQ(m.position(), 450) << "a press decides, it does not move";
  }
}

TEST(ScrollModel, StepsClampAtBothEnds) {
  struct row {
    long64 pos, step, want;
    bool moved;
  };
  const long64 big = std::numeric_limits<long64>::max();
  // Adding the largest step to 450 would overflow, and the smallest one, -big - 1, cannot even be
  // negated, so the clamp has to work without computing the raw sum. moved is false when the
  // position was already at the end.
  const row rows[] = {
      {450, 100, 550, true}, {450, -100, 350, true}, {50, -100, 0, true},   {0, -100, 0, false},
      {850, 100, 900, true}, {900, 1, 900, false},   {450, big, 900, true}, {450, -big - 1, 0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pos << " by " << r.step);
    scroll_model m = make(1000, 100, r.pos);
    const jx_fox::scroll_move mv = m.step_by(r.step);
    EXPECT_EQ(m.position(), r.want);
    EXPECT_EQ(mv.moved, r.moved);
  }
}

TEST(ScrollModel, AutoScrollRepeatsUntilAnEnd) {
  scroll_model m = make(1000, 100, 700);
  std::vector<long64> seen;
  timer_tick t;
  // The body runs before the test because the tick that reaches the end still moves and must be
  // recorded: 880 + 90 is cut to 900, and that same tick lets the timer go.
  do {
    t = m.auto_scroll(90);
    seen.push_back(m.position());
  } while (t.keep_timer);
  EXPECT_EQ(seen, (std::vector<long64>{790, 880, 900}));
  EXPECT_TRUE(t.moved);
  // At the end the timer tick changes nothing and stops.
  t = m.auto_scroll(90);
  EXPECT_FALSE(t.moved);
  EXPECT_FALSE(t.keep_timer);
  // Backward to 0.
  seen.clear();
  // From 900 back by 400 at a time: 500, 100, and then 0 instead of -300.
  do {
    t = m.auto_scroll(-400);
    seen.push_back(m.position());
  } while (t.keep_timer);
  EXPECT_EQ(seen, (std::vector<long64>{500, 100, 0}));
}

// Runs the wheel's timer by hand: every tick is recorded with the interval
// it was started with, until the model lets the timer go.
struct hand_timer {
  struct tick {
    unsigned ms;
    long64 pos;
  };
  std::vector<tick> ticks;
  // Taken from the last tick: it tells that the wheel reached its target, and not merely that the
  // timer stopped.
  bool finished = false;

  // Returns nothing because the fatal checks inside leave the function with a plain return. Such a
  // failure ends run() only, so the calling test goes on to its own checks.
  void run(scroll_model& m, const wheel_decision& w) {
    ASSERT_EQ(w.kind, wheel_decision::smooth);
    unsigned ms = scroll_model::wheel_interval_ms;
    // The bound turns a timer that would run forever into a failed test.
    for (int guard = 0; guard < 100000; ++guard) {
      // The step decided at the start is passed again on each tick, as the widget does through its
      // timer data.
      const timer_tick t = m.wheel_step(w.step);
      ticks.push_back({ms, m.position()});
      if (!t.keep_timer) {
        finished = t.finished;
        return;
      }
      ms = scroll_model::wheel_interval_ms;
    }
    FAIL() << "the wheel timer never stopped";
  }
};

TEST(ScrollModel, WheelTowardTheStartLandsInOneStep) {
  // Jump = min(page, wheel lines x line) = 40.
  scroll_model m = make(1000, 100, 500, 40);
  // The step is 40 / 16 = 2, yet toward the start the first tick goes the whole way to 460. Only
  // turns toward the end are spread over several ticks.
  const wheel_decision w = m.wheel(120, 0, 1, false);
  EXPECT_EQ(w.step, 2);
  // While the wheel runs, the drag point holds its target position. It goes back to 0 at the end,
  // so that a later turn does not start from an old target.
  EXPECT_EQ(m.drag_point(), 460);
  hand_timer timer;
  timer.run(m, w);
  ASSERT_EQ(timer.ticks.size(), 1u);
  EXPECT_EQ(m.position(), 460);
  EXPECT_TRUE(timer.finished);
  EXPECT_EQ(m.drag_point(), 0);
}

TEST(ScrollModel, WheelTowardTheEndMovesInStepsEvery5ms) {
  scroll_model m = make(1000, 100, 500, 40);
  const wheel_decision w = m.wheel(-120, 0, 1, false);
  ASSERT_EQ(w.step, 2);
  hand_timer timer;
  timer.run(m, w);
  // A distance of 40 in steps of 2 takes 20 ticks, with the first at 502 and the last exactly on
  // 540.
  ASSERT_EQ(timer.ticks.size(), 20u);
  for (size_t i = 0; i < timer.ticks.size(); ++i) {
    EXPECT_EQ(timer.ticks[i].ms, 5u);
    EXPECT_EQ(timer.ticks[i].pos, 502 + 2 * static_cast<long64>(i));
  }
  EXPECT_EQ(m.position(), 540);
  EXPECT_TRUE(timer.finished);
  EXPECT_EQ(m.drag_point(), 0);
}

TEST(ScrollModel, WheelStepIsTheDistanceOverSixteenAboveSixteen) {
  struct row {
    long64 distance, want_step;
    size_t want_ticks;
  };
  // Up to 16 the step is the whole distance, so one tick is enough. 17 / 16 gives a step of 1 and
  // so 17 ticks; 100 / 16 gives 6, which makes 16 full steps to 96 and a shorter last one of 4.
  const row rows[] = {{16, 16, 1}, {17, 1, 17}, {40, 2, 20}, {100, 6, 17}, {1, 1, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.distance);
    // With one wheel line the line size is the jump itself, and the page of 200 is large enough
    // not to cap it.
    scroll_model m = make(1000, 200, 300, r.distance);
    const wheel_decision w = m.wheel(-120, 0, 1, false);
    EXPECT_EQ(w.step, r.want_step);
    hand_timer timer;
    timer.run(m, w);
    EXPECT_EQ(timer.ticks.size(), r.want_ticks);
    EXPECT_EQ(m.position(), 300 + r.distance);
  }
}

TEST(ScrollModel, WheelJumpSizes) {
  struct row {
    const char* what;
    uint32_t state;
    long64 wheel_lines;
    long64 code;
    long64 want_target;
  };
  // Range 10000, page 300, line 16, at 5000.
  const row rows[] = {
      {"wheel lines x line", 0, 3, -120, 5048},
      {"capped at the page", 0, 100, -120, 5300},
      {"Alt: one line", jx_fox::scroll_alt_mask, 3, -120, 5016},
      {"Control: one page", jx_fox::scroll_control_mask, 3, -120, 5300},
      {"two notches toward the start", 0, 3, 240, 4904},
      {"half a notch truncates", 0, 3, -60, 5024},
      {"clamped at 0", jx_fox::scroll_control_mask, 3, 120 * 100, 0},
      {"clamped at the end", jx_fox::scroll_control_mask, 3, -120 * 100, 9700},
  };
  // A notch is a code of 120 and worth 3 * 16 = 48 units, so two notches toward the start give
  // 5000 - 96 = 4904 and half a notch toward the end gives 5024. A hundred lines would be 1600 and
  // are capped at the page of 300. The far end is 10000 - 300 = 9700.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    scroll_model m = make(10000, 300, 5000, 16);
    m.wheel(r.code, r.state, r.wheel_lines, false);
    EXPECT_EQ(m.drag_point(), r.want_target);
    EXPECT_EQ(m.position(), 5000) << "smooth scrolling waits for the timer";
    // The same turn with jumping on moves at once and leaves no target for a timer.
    scroll_model j = make(10000, 300, 5000, 16);
    const wheel_decision w = j.wheel(r.code, r.state, r.wheel_lines, true);
    EXPECT_EQ(w.kind, wheel_decision::jumped);
    EXPECT_EQ(j.position(), r.want_target);
    EXPECT_EQ(j.drag_point(), 0);
  }
}

TEST(ScrollModel, WheelAtAnEndDoesNothing) {
  scroll_model m = make(1000, 100, 0, 16);
  // The target is cut to 0, where the position already is, so no timer may be started for it.
  const wheel_decision w = m.wheel(120, 0, 3, false);
  EXPECT_EQ(w.kind, wheel_decision::nothing);
  EXPECT_EQ(m.drag_point(), 0);
  EXPECT_EQ(m.position(), 0);
}

TEST(ScrollModel, WheelTurnsAddUpWhileScrolling) {
  scroll_model m = make(10000, 300, 5000, 16);
  m.wheel(-120, 0, 3, false);
  // One tick goes from 5000 to 5003 on the way to 5048. The second notch counts from that target,
  // not from 5003, so fast turning loses no distance: 5048 + 48 = 5096.
  m.wheel_step(3);
  m.wheel(-120, 0, 3, false);
  EXPECT_EQ(m.drag_point(), 5096) << "the second notch adds to the first target";
}

TEST(ScrollModel, DragFollowsThePointerAndShiftMovesOneUnitPerPixel) {
  // Range 1000, page 100, at 450: thumb from 105 to 125, travel 180.
  scroll_model m = make(1000, 100, 450, 10);
  // The thumb starts at 105, so the pointer holds it 5 pixels in.
  m.press(110, false);
  ASSERT_EQ(m.drag_point(), 5);
  // Plain drag: thumb start = pointer - 5, position rounded to nearest.
  jx_fox::scroll_move mv = m.motion(150, 110, 0);
  EXPECT_TRUE(mv.moved);
  EXPECT_EQ(m.thumb_pos(), 145);
  // Adding half the travel, 90, before dividing rounds to the nearest unit. The thumb has gone 145
  // - 15 = 130 pixels.
  EXPECT_EQ(m.position(), (130 * 900 + 90) / 180);  // 650
  // Pointers far outside the bar stop the thumb at the ends of its travel, 195 and 15, and give
  // exactly 900 and 0.
  mv = m.motion(1000, 150, 0);
  EXPECT_EQ(m.thumb_pos(), 230 - 15 - 20);
  EXPECT_EQ(m.position(), 900);
  mv = m.motion(-50, 1000, 0);
  EXPECT_EQ(m.thumb_pos(), 15);
  EXPECT_EQ(m.position(), 0);

  // Each of these in the event's state turns a drag into a fine one, whatever button started it.
  const uint32_t fine_states[] = {jx_fox::scroll_shift_mask, jx_fox::scroll_control_mask, jx_fox::scroll_alt_mask,
                                  jx_fox::scroll_right_button_mask};
  for (uint32_t state : fine_states) {
    SCOPED_TRACE(state);
    scroll_model f = make(1000, 100, 450, 10);
    f.press(110, false);
    long64 c = 110;
    // A fine drag adds the difference of the two places passed in, so each call needs the place of
    // the call before. Five pixels lead to 455, and going back 3 gives 452.
    for (int i = 1; i <= 5; ++i) {
      f.motion(c + 1, c, state);
      ++c;
      EXPECT_EQ(f.position(), 450 + i);
      EXPECT_EQ(f.mode(), jx_fox::scroll_fine_drag);
    }
    f.motion(c - 3, c, state);
    EXPECT_EQ(f.position(), 452);
    // Back to a plain drag without the modifier.
    f.motion(c, c - 3, 0);
    EXPECT_EQ(f.mode(), jx_fox::scroll_drag);
  }
}

TEST(ScrollModel, MotionOutsideADragDoesNothing) {
  scroll_model m = make(1000, 100, 450, 10);
  EXPECT_FALSE(m.motion(150, 110, 0).moved);
  // An arrow press sets a mode too, but not one that follows the pointer, so the motion after it
  // must change nothing either.
  m.press(3, false);  // arrow
  EXPECT_FALSE(m.motion(150, 110, 0).moved);
  EXPECT_EQ(m.position(), 450);
}

TEST(ScrollModel, MiddlePressCentresTheThumbUnderThePointer) {
  struct row {
    long64 c;
    long64 want_thumb, want_pos;
  };
  // Thumb 20 long, travel 180, range - page 900.
  const row rows[] = {{115, 105, 450}, {25, 15, 0}, {0, 15, 0}, {224, 195, 900}, {500, 195, 900}, {61, 51, 180}};
  // The thumb starts at c - 10, kept within 15 to 195, and the position is (start - 15) * 900 /
  // 180. So 61 gives 51 and 180, while 224 would give 214 and is cut to 195. The drag point stays
  // 10 even when the thumb could not be centred.
  for (const row& r : rows) {
    SCOPED_TRACE(r.c);
    scroll_model m = make(1000, 100, 300);
    m.middle_press(r.c);
    EXPECT_EQ(m.mode(), jx_fox::scroll_drag);
    EXPECT_EQ(m.drag_point(), 10);
    EXPECT_EQ(m.thumb_pos(), r.want_thumb);
    EXPECT_EQ(m.position(), r.want_pos);
  }
}

TEST(ScrollModel, ReleaseAndUngrabGoIdle) {
  scroll_model m = make(1000, 100, 450, 10);
  m.press(110, false);
  m.motion(150, 110, 0);
  m.release();
  EXPECT_EQ(m.mode(), jx_fox::scroll_idle);
  EXPECT_EQ(m.drag_point(), 0);
  // A drag places the thumb by the pointer; after the release its place must again be the one that
  // follows from the position.
  EXPECT_EQ(m.thumb_pos(), exact_thumb_pos(m, m.position()));
  // The drag left the position at 650 and the thumb at 145, so 110 is now in the trough before it.
  // Losing the grab thus has to end a paging mode here, not a drag.
  m.press(110, true);
  m.ungrabbed();
  EXPECT_EQ(m.mode(), jx_fox::scroll_idle);
  EXPECT_EQ(m.drag_point(), 0);
}

TEST(ScrollModel, UpdateNeverReportsZero) {
  scroll_model m = make(1000, 100);
  struct row {
    long64 pos;
    bool want;
  };
  // A position is reported when it is neither 0 nor the last one reported. 0 is not remembered, so
  // 16 after a visit to 0 counts as old and only 32 is new.
  const row rows[] = {{0, false}, {0, false}, {16, true}, {16, false}, {0, false}, {16, false}, {32, true}, {0, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.pos);
    m.set_position(r.pos);
    EXPECT_EQ(m.take_update(), r.want);
  }
  EXPECT_EQ(m.last_reported(), 32);
  m.reset();
  EXPECT_EQ(m.last_reported(), 0);
  EXPECT_EQ(m.range(), 10000);
  EXPECT_EQ(m.line(), 16);
  EXPECT_EQ(m.position(), 0);
}

TEST(ScrollModel, ExtremeValuesStayInRange) {
  const long64 big = std::numeric_limits<long64>::max();
  // The position asked for is cut to big - big / 2. The products for the thumb's size and place
  // pass 64 bits here, which is why the checks below hold the thumb to the trough.
  scroll_model m = make(big, big / 2, big, big);
  EXPECT_EQ(m.position(), big - big / 2);
  EXPECT_GE(m.thumb_pos(), k_thick);
  EXPECT_LE(m.thumb_pos() + m.thumb_size(), k_len - k_thick);
  // The plain sum would overflow and could wrap to a negative position; it has to stay at the end.
  m.step_by(big);
  EXPECT_EQ(m.position(), big - big / 2);
  // Already at the end: a huge turn toward it does nothing.
  EXPECT_EQ(m.wheel(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), false).kind,
            wheel_decision::nothing);
  EXPECT_EQ(m.drag_point(), 0);
  // A huge turn toward the start, a page per notch, must stop at 0 instead of wrapping.
  m.wheel(std::numeric_limits<int32_t>::max(), jx_fox::scroll_control_mask, 1, true);
  EXPECT_EQ(m.position(), 0);
  // The page is about half the range, so the thumb covers about half the trough from 15 on, and 20
  // lies on it.
  ASSERT_EQ(m.press(20, false).mode, jx_fox::scroll_drag);
  // The distance between the two places is 2^32 - 1, which fits only if the difference is taken in
  // 64 bits.
  m.motion(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), jx_fox::scroll_shift_mask);
  EXPECT_EQ(m.position(),
            static_cast<long64>(std::numeric_limits<int32_t>::max()) - std::numeric_limits<int32_t>::min());
  // A bar too small for its arrows still answers.
  scroll_model tiny(15);
  // Two arrows of 15 do not fit into 10 pixels, so there is no trough left and no way for the
  // thumb to travel.
  tiny.set_geometry(10, 15);
  tiny.set_range(1000);
  tiny.set_page(10);
  tiny.set_position(500);
  EXPECT_EQ(tiny.position(), 500);
  // With no travel to divide by, a pointer place cannot be turned into a position, and the answer
  // is 0.
  tiny.middle_press(5);
  EXPECT_EQ(tiny.position(), 0);
}

}  // namespace
