/*
 * Turns toolkit events into calls on scroll_model, then repaints the strip of the bar the model
 * reports and tells the target. A press grabs the mouse and may start the auto-scroll timer,
 * motion drags, and release ends the movement; the wheel either jumps or runs on its own timer.
 * Pixel sizes are handed to the model by sync_geometry before calls that need them. FLAG_CHANGED
 * remembers between press and release that the position moved, and FLAG_UPDATE is off meanwhile to
 * hold back idle refreshes. A small filler window for the corner follows at the end.
 */
#include "widgets/jx_scroll_bar.h"

#include <algorithm>
#include <limits>

using namespace FX;

namespace jx_fox {

scroll_timer_hook::~scroll_timer_hook() {}

FXDEFMAP(FXScrollBar_ulong64)
FXScrollBar_ulong64Map[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXScrollBar_ulong64::onPaint),
    FXMAPFUNC(SEL_UPDATE, 0, FXScrollBar_ulong64::onUpdate),
    FXMAPFUNC(SEL_MOTION, 0, FXScrollBar_ulong64::onMotion),
    FXMAPFUNC(SEL_MOUSEWHEEL, 0, FXScrollBar_ulong64::onMouseWheel),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXScrollBar_ulong64::onLeftBtnPress),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, 0, FXScrollBar_ulong64::onLeftBtnRelease),
    FXMAPFUNC(SEL_MIDDLEBUTTONPRESS, 0, FXScrollBar_ulong64::onMiddleBtnPress),
    FXMAPFUNC(SEL_MIDDLEBUTTONRELEASE, 0, FXScrollBar_ulong64::onMiddleBtnRelease),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, FXScrollBar_ulong64::onRightBtnPress),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, 0, FXScrollBar_ulong64::onRightBtnRelease),
    FXMAPFUNC(SEL_UNGRABBED, 0, FXScrollBar_ulong64::onUngrabbed),
    FXMAPFUNC(SEL_TIMEOUT, FXScrollBar_ulong64::ID_TIMEWHEEL, FXScrollBar_ulong64::onTimeWheel),
    FXMAPFUNC(SEL_TIMEOUT, FXScrollBar_ulong64::ID_AUTOSCROLL, FXScrollBar_ulong64::onAutoScroll),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETVALUE, FXScrollBar_ulong64::onCmdSetValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETINTVALUE, FXScrollBar_ulong64::onCmdSetIntValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_GETINTVALUE, FXScrollBar_ulong64::onCmdGetIntValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETINTRANGE, FXScrollBar_ulong64::onCmdSetIntRange),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_GETINTRANGE, FXScrollBar_ulong64::onCmdGetIntRange),
};

FXIMPLEMENT(FXScrollBar_ulong64, FXWindow, FXScrollBar_ulong64Map, ARRAYNUMBER(FXScrollBar_ulong64Map))

static_assert(FXScrollBar_ulong64::ID_TIMEWHEEL == 54, "wheel timer id");
// Both ids count on from FXWindow::ID_LAST, so a toolkit whose window ids end elsewhere stops the
// build here.
static_assert(FXScrollBar_ulong64::ID_AUTOSCROLL == 55, "auto-scroll timer id");

namespace {

// Clamps instead of wrapping, so a huge value stays huge with the same sign: 3000000000 becomes
// 2147483647.
FXint to_int(long64 v) {
  if (v > std::numeric_limits<FXint>::max()) return std::numeric_limits<FXint>::max();
  if (v < std::numeric_limits<FXint>::min()) return std::numeric_limits<FXint>::min();
  return static_cast<FXint>(v);
}

// The message data of SEL_CHANGED and SEL_COMMAND: the position's low 32 bits.
void* position_data(long64 pos) { return reinterpret_cast<void*>(static_cast<FXival>(static_cast<FXint>(pos))); }

}  // namespace

// For the toolkit's object factory: there is no parent whose application could give the bar size,
// so 15 is used and the colours stay 0.
FXScrollBar_ulong64::FXScrollBar_ulong64() : m_model(15) { flags |= FLAG_ENABLED | FLAG_SHOWN; }

// The parent must not be null, since its application is asked for the bar size before the body
// runs.
FXScrollBar_ulong64::FXScrollBar_ulong64(FXComposite* p, FXObject* tgt, FXSelector sel, FXuint opts, FXint x, FXint y,
                                         FXint w, FXint h)
    : FXWindow(p, opts, x, y, w, h), m_model(p->getApp()->getScrollBarSize()) {
  flags |= FLAG_ENABLED | FLAG_SHOWN;
  backColor = getApp()->getBaseColor();
  m_hilite = getApp()->getHiliteColor();
  m_shadow = getApp()->getShadowColor();
  m_border = getApp()->getBorderColor();
  m_arrow = getApp()->getForeColor();
  target = tgt;
  message = sel;
}

// The application's timers are removed even with a hook set, as one may have been started before
// the hook. A timeout left behind would reach a destroyed object. The hook itself must still exist
// here.
FXScrollBar_ulong64::~FXScrollBar_ulong64() {
  getApp()->removeTimeout(this, ID_TIMEWHEEL);
  getApp()->removeTimeout(this, ID_AUTOSCROLL);
  if (m_timers) {
    m_timers->stop(this, ID_TIMEWHEEL);
    m_timers->stop(this, ID_AUTOSCROLL);
  }
}

bool FXScrollBar_ulong64::horizontal() const { return (options & SCROLLBAR_HORIZONTAL_64) != 0; }

// The model knows one axis: the size along the bar comes first, the size across second. A 300 by
// 15 horizontal bar and a 15 by 300 vertical one both give (300, 15).
void FXScrollBar_ulong64::sync_geometry() {
  if (horizontal())
    m_model.set_geometry(width, height);
  else
    m_model.set_geometry(height, width);
}

// The span runs along the bar with its end excluded, so 20 to 50 repaints 30 pixels over the full
// thickness.
void FXScrollBar_ulong64::repaint_span(const thumb_span& span) {
  if (!span.dirty) return;
  const FXint from = to_int(span.from);
  const FXint len = to_int(span.to - span.from);
  if (horizontal())
    update(from, 0, len, height);
  else
    update(0, from, width, len);
}

// An application timeout fires once; the timer handlers call this again to keep a movement going.
void FXScrollBar_ulong64::start_timer(FXSelector id, FXuint ms, void* data) {
  if (m_timers)
    m_timers->start(this, id, ms, data);
  else
    getApp()->addTimeout(this, id, ms, data);
}

void FXScrollBar_ulong64::stop_timers() {
  if (m_timers) {
    m_timers->stop(this, ID_TIMEWHEEL);
    m_timers->stop(this, ID_AUTOSCROLL);
  } else {
    getApp()->removeTimeout(this, ID_TIMEWHEEL);
    getApp()->removeTimeout(this, ID_AUTOSCROLL);
  }
}

// The selector joins the event type with the target's own message id. A position of 0x100000005
// arrives as 5 in the data.
void FXScrollBar_ulong64::notify(FXuint type) {
  if (target) target->tryHandle(this, FXSEL(type, message), position_data(m_model.position()));
}

// Along the bar there is room for two square arrow buttons and half a button of trough: a bar size
// of 15 gives 30 + 7 = 37.
FXint FXScrollBar_ulong64::getDefaultWidth() {
  const long64 b = m_model.bar_size();
  return to_int(horizontal() ? 2 * b + b / 2 : b);
}

FXint FXScrollBar_ulong64::getDefaultHeight() {
  const long64 b = m_model.bar_size();
  return to_int(horizontal() ? b : 2 * b + b / 2);
}

// A resize changes the thumb's pixels but not the position, so applying the same position again is
// enough to place the thumb.
void FXScrollBar_ulong64::layout() {
  setPosition(m_model.position());
  flags &= ~FLAG_DIRTY;
}

void FXScrollBar_ulong64::setRange(long64 r) {
  sync_geometry();
  repaint_span(m_model.set_range(r));
}

void FXScrollBar_ulong64::setPage(long64 p) {
  sync_geometry();
  repaint_span(m_model.set_page(p));
}

// The line size plays no part in painting, so nothing is repainted.
void FXScrollBar_ulong64::setLine(long64 l) { m_model.set_line(l); }

void FXScrollBar_ulong64::setPosition(long64 p) {
  sync_geometry();
  repaint_span(m_model.set_position(p));
}

void FXScrollBar_ulong64::reset() {
  sync_geometry();
  repaint_span(m_model.reset());
}

void FXScrollBar_ulong64::setBarSize(long64 size) {
  if (size == m_model.bar_size()) return;
  m_model.set_bar_size(size);
  // The default width and height derive from the bar size, so the parent has to lay out again.
  recalc();
}

void FXScrollBar_ulong64::setScrollBarStyle(FXuint style) {
  // Both style bits are replaced together: a horizontal bar (0x20000) given 0x40000 alone turns
  // vertical. Pass 0x60000 to keep it horizontal with wheel jumps.
  const FXuint opts = (options & ~SCROLLBAR_MASK_64) | (style & SCROLLBAR_MASK_64);
  if (opts == options) return;
  options = opts;
  recalc();
  update();
}

FXuint FXScrollBar_ulong64::getScrollBarStyle() const { return options & SCROLLBAR_MASK_64; }

void FXScrollBar_ulong64::setHiliteColor(FXColor c) {
  if (c == m_hilite) return;
  m_hilite = c;
  update();
}

void FXScrollBar_ulong64::setShadowColor(FXColor c) {
  if (c == m_shadow) return;
  m_shadow = c;
  update();
}

void FXScrollBar_ulong64::setBorderColor(FXColor c) {
  if (c == m_border) return;
  m_border = c;
  update();
}

void FXScrollBar_ulong64::setArrowColor(FXColor c) {
  if (c == m_arrow) return;
  m_arrow = c;
  update();
}

// Applies the first step of a held press. A step that moves nothing sends nothing and leaves
// FLAG_CHANGED alone, so by itself it causes no SEL_COMMAND on release.
void FXScrollBar_ulong64::apply_step(long64 step) {
  const scroll_move move = m_model.step_by(step);
  if (!move.moved) return;
  repaint_span(move.span);
  flags |= FLAG_CHANGED;
  notify(SEL_CHANGED);
}

// Shared start of the three button presses. The mouse is grabbed first so that motion and release
// arrive even outside the bar, and a running wheel movement is stopped.
long FXScrollBar_ulong64::begin_press(FXuint type, void* ptr) {
  const FXEvent* ev = static_cast<const FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  grab();
  stop_timers();
  // A target that returns non-zero takes the press over: the model is not told of it, so no step
  // follows.
  if (target && target->tryHandle(this, FXSEL(type, message), ptr)) return 1;
  // Holds back SEL_UPDATE while the button is down, so the idle refresh cannot interfere;
  // end_press and onUngrabbed turn it on again.
  flags &= ~FLAG_UPDATE;
  sync_geometry();
  const long64 c = horizontal() ? ev->win_x : ev->win_y;
  // A middle press can move the position at once and starts no repeat timer.
  if (type == SEL_MIDDLEBUTTONPRESS) {
    const scroll_move move = m_model.middle_press(c);
    repaint_span(move.span);
    if (move.moved) {
      flags |= FLAG_CHANGED;
      notify(SEL_CHANGED);
    }
    return 1;
  }
  const press_decision d = m_model.press(c, type == SEL_RIGHTBUTTONPRESS);
  if (d.is_step) {
    // The pressed arrow or trough side is drawn differently, which lies outside the thumb's span,
    // so the whole bar is repainted.
    update();
    const FXint low = static_cast<FXint>(d.step);
    // Started before the target hears of the step: if its handler makes the bar lose the grab,
    // onUngrabbed can still stop the timer. This first wait is the scroll delay; repeats use the
    // scroll speed.
    start_timer(ID_AUTOSCROLL, getApp()->getScrollDelay(), reinterpret_cast<void*>(static_cast<FXival>(low)));
    apply_step(d.step);
  }
  return 1;
}

long FXScrollBar_ulong64::end_press(FXuint type, void* ptr) {
  if (!isEnabled()) return 0;
  // Read before the flag is cleared below, as it decides whether SEL_COMMAND is sent.
  const bool changed = (flags & FLAG_CHANGED) != 0;
  ungrab();
  flags &= ~FLAG_CHANGED;
  flags |= FLAG_UPDATE;
  sync_geometry();
  m_model.release();
  update();
  stop_timers();
  // Timers, mode and flags are already back at rest, so a target may take the release over; the
  // closing SEL_COMMAND is then not sent.
  if (target && target->tryHandle(this, FXSEL(type, message), ptr)) return 1;
  if (changed) notify(SEL_COMMAND);
  return 1;
}

// The six button handlers differ in the type they pass on, which is also the type offered to the
// target.
long FXScrollBar_ulong64::onLeftBtnPress(FXObject*, FXSelector, void* ptr) {
  return begin_press(SEL_LEFTBUTTONPRESS, ptr);
}

long FXScrollBar_ulong64::onRightBtnPress(FXObject*, FXSelector, void* ptr) {
  return begin_press(SEL_RIGHTBUTTONPRESS, ptr);
}

long FXScrollBar_ulong64::onMiddleBtnPress(FXObject*, FXSelector, void* ptr) {
  return begin_press(SEL_MIDDLEBUTTONPRESS, ptr);
}

long FXScrollBar_ulong64::onLeftBtnRelease(FXObject*, FXSelector, void* ptr) {
  return end_press(SEL_LEFTBUTTONRELEASE, ptr);
}

long FXScrollBar_ulong64::onMiddleBtnRelease(FXObject*, FXSelector, void* ptr) {
  return end_press(SEL_MIDDLEBUTTONRELEASE, ptr);
}

long FXScrollBar_ulong64::onRightBtnRelease(FXObject*, FXSelector, void* ptr) {
  return end_press(SEL_RIGHTBUTTONRELEASE, ptr);
}

// The grab was lost without a release: the movement is dropped and no SEL_COMMAND is sent from
// here.
long FXScrollBar_ulong64::onUngrabbed(FXObject* sender, FXSelector sel, void* ptr) {
  FXWindow::onUngrabbed(sender, sel, ptr);
  stop_timers();
  m_model.ungrabbed();
  flags &= ~FLAG_CHANGED;
  flags |= FLAG_UPDATE;
  return 1;
}

long FXScrollBar_ulong64::onMotion(FXObject*, FXSelector, void* ptr) {
  const FXEvent* ev = static_cast<const FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  const scroll_mode mode = m_model.mode();
  if (mode != scroll_drag && mode != scroll_fine_drag) return 0;
  sync_geometry();
  const long64 c = horizontal() ? ev->win_x : ev->win_y;
  const long64 prev = horizontal() ? ev->last_x : ev->last_y;
  const scroll_move move = m_model.motion(c, prev, static_cast<uint32_t>(ev->state));
  // Repainted before the test below, so a dirty span is drawn even if the position stayed the
  // same.
  repaint_span(move.span);
  if (!move.moved) return 0;
  flags |= FLAG_CHANGED;
  notify(SEL_CHANGED);
  return 1;
}

long FXScrollBar_ulong64::onMouseWheel(FXObject*, FXSelector, void* ptr) {
  const FXEvent* ev = static_cast<const FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  // While a button is held the wheel is ignored; otherwise stop_timers would end the repeat of a
  // held arrow.
  if (ev->state & scroll_any_button_mask) return 0;
  stop_timers();
  sync_geometry();
  const wheel_decision w = m_model.wheel(ev->code, static_cast<uint32_t>(ev->state), getApp()->getWheelLines(),
                                         (options & SCROLLBAR_WHEELJUMP_64) != 0);
  // A jump is complete at once and ends with SEL_COMMAND. A smooth movement sends nothing yet: its
  // steps and messages come from onTimeWheel.
  if (w.kind == wheel_decision::jumped) {
    repaint_span(w.span);
    notify(SEL_COMMAND);
  } else if (w.kind == wheel_decision::smooth) {
    start_timer(ID_TIMEWHEEL, scroll_model::wheel_interval_ms, reinterpret_cast<void*>(static_cast<FXival>(w.step)));
  }
  return 1;
}

long FXScrollBar_ulong64::onTimeWheel(FXObject*, FXSelector, void* ptr) {
  const long64 step = static_cast<long64>(reinterpret_cast<FXival>(ptr));
  sync_geometry();
  const timer_tick tick = m_model.wheel_step(step);
  repaint_span(tick.span);
  // Steps with more to come report SEL_CHANGED, the last one SEL_COMMAND. The same step travels on
  // in ptr.
  if (tick.keep_timer) {
    start_timer(ID_TIMEWHEEL, scroll_model::wheel_interval_ms, ptr);
    notify(SEL_CHANGED);
  } else {
    notify(SEL_COMMAND);
  }
  return 1;
}

long FXScrollBar_ulong64::onAutoScroll(FXObject*, FXSelector, void* ptr) {
  // The step is stored in the pointer value itself; the signed casts both ways keep its direction,
  // so -16 comes back as -16.
  const FXint step = static_cast<FXint>(reinterpret_cast<FXival>(ptr));
  sync_geometry();
  const timer_tick tick = m_model.auto_scroll(step);
  // Re-armed before the test for movement, so a tick that moves nothing does not end the repeat
  // while the model wants it.
  if (tick.keep_timer) start_timer(ID_AUTOSCROLL, getApp()->getScrollSpeed(), ptr);
  if (!tick.moved) return 0;
  repaint_span(tick.span);
  flags |= FLAG_CHANGED;
  notify(SEL_CHANGED);
  return 1;
}

long FXScrollBar_ulong64::onUpdate(FXObject*, FXSelector sel, void* ptr) {
  if (!m_model.take_update()) return 1;
  if (!target) return 0;
  (void)sel;
  // The update's own ptr is passed on, not the position, so a target must ask the bar for the
  // position here.
  return target->tryHandle(this, FXSEL(SEL_COMMAND, message), ptr);
}

long FXScrollBar_ulong64::onCmdSetValue(FXObject*, FXSelector, void* ptr) {
  // The value is the pointer itself, read as a signed 32-bit number; larger positions need
  // ID_SETINTVALUE or setPosition.
  setPosition(static_cast<FXint>(reinterpret_cast<FXival>(ptr)));
  return 1;
}

long FXScrollBar_ulong64::onCmdSetIntValue(FXObject*, FXSelector, void* ptr) {
  // ptr must point to a 64-bit value, unlike the toolkit's own bars, which take an FXint here. The
  // same holds for the three handlers below.
  if (ptr) setPosition(*static_cast<const long64*>(ptr));
  return 1;
}

long FXScrollBar_ulong64::onCmdGetIntValue(FXObject*, FXSelector, void* ptr) {
  if (ptr) *static_cast<long64*>(ptr) = m_model.position();
  return 1;
}

long FXScrollBar_ulong64::onCmdSetIntRange(FXObject*, FXSelector, void* ptr) {
  // The lower bound is ignored because the range starts at 0: {100, 5000} sets 5000.
  if (ptr) setRange(static_cast<const long64*>(ptr)[1]);
  return 1;
}

long FXScrollBar_ulong64::onCmdGetIntRange(FXObject*, FXSelector, void* ptr) {
  if (ptr) {
    static_cast<long64*>(ptr)[0] = 0;
    static_cast<long64*>(ptr)[1] = m_model.range();
  }
  return 1;
}

// Paints trough, thumb and arrow buttons from the model's current numbers, with one set of
// coordinates along the bar for both directions.
long FXScrollBar_ulong64::onPaint(FXObject*, FXSelector, void* ptr) {
  FXEvent* ev = static_cast<FXEvent*>(ptr);
  FXDCWindow dc(this, ev);
  sync_geometry();
  const bool hor = horizontal();
  const FXint a = to_int(m_model.thickness());
  const FXint l = to_int(m_model.length());
  const long64 trough = m_model.trough();
  const scroll_mode mode = m_model.mode();
  // A rectangle along the bar from `along` for `len` pixels, across the full thickness.
  auto fill_along = [&](FXint along, FXint len) {
    // A thumb touching an arrow button leaves nothing to fill on that side.
    if (len <= 0) return;
    if (hor)
      dc.fillRectangle(along, 0, len, a);
    else
      dc.fillRectangle(0, along, a, len);
  };
  auto stipple = [&](FXColor fore, FXColor back, FXint along, FXint len) {
    dc.setStipple(STIPPLE_GRAY);
    dc.setFillStyle(FILL_OPAQUESTIPPLED);
    dc.setForeground(fore);
    dc.setBackground(back);
    fill_along(along, len);
    // Back to solid, or the buttons drawn next with the same dc would be stippled.
    dc.setFillStyle(FILL_SOLID);
  };
  // The thumb would fill the trough, so there is nothing to scroll: the trough is drawn plain,
  // without a thumb.
  if (m_model.thumb_size() >= trough) {
    stipple(m_hilite, backColor, a, to_int(trough));
  } else {
    // The thumb position counts from the bar's start, not the trough's. With thickness 15, length
    // 300 and a 40-pixel thumb at 100, the sides are 85 pixels from 15 and 300 - 15 - 140 = 145
    // pixels from 140.
    const FXint tp = to_int(m_model.thumb_pos());
    const FXint ts = to_int(m_model.thumb_size());
    if (mode == scroll_page_dec)
      stipple(backColor, m_shadow, a, tp - a);
    else
      stipple(m_hilite, backColor, a, tp - a);
    if (mode == scroll_page_inc)
      stipple(backColor, m_shadow, tp + ts, l - a - (tp + ts));
    else
      stipple(m_hilite, backColor, tp + ts, l - a - (tp + ts));
    if (hor)
      draw_button(dc, tp, 0, ts, a, false);
    else
      draw_button(dc, 0, tp, a, ts, false);
  }
  const bool back_down = mode == scroll_dec;
  const bool fwd_down = mode == scroll_inc;
  if (hor) {
    draw_button(dc, 0, 0, a, a, back_down);
    draw_arrow(dc, 0, 0, a, false, back_down);
    draw_button(dc, l - a, 0, a, a, fwd_down);
    draw_arrow(dc, l - a, 0, a, true, fwd_down);
  } else {
    draw_button(dc, 0, 0, a, a, back_down);
    draw_arrow(dc, 0, 0, a, false, back_down);
    draw_button(dc, 0, l - a, a, a, fwd_down);
    draw_arrow(dc, 0, l - a, a, true, fwd_down);
  }
  return 1;
}

// A 2-pixel frame around a face of the back colour: raised (light from the
// top left) or sunken.
void FXScrollBar_ulong64::draw_button(FXDCWindow& dc, FXint x, FXint y, FXint w, FXint h, bool down) {
  if (w <= 0 || h <= 0) return;
  dc.setForeground(backColor);
  dc.fillRectangle(x, y, w, h);
  // Below 4 pixels the two frame lines of opposite sides would overlap, so the face stays flat.
  if (w < 4 || h < 4) return;
  const FXColor outer_tl = down ? m_shadow : backColor;
  const FXColor inner_tl = down ? m_border : m_hilite;
  const FXColor outer_br = down ? m_hilite : m_border;
  const FXColor inner_br = down ? backColor : m_shadow;
  dc.setForeground(outer_tl);
  dc.fillRectangle(x, y, w - 1, 1);
  dc.fillRectangle(x, y, 1, h - 1);
  dc.setForeground(inner_tl);
  dc.fillRectangle(x + 1, y + 1, w - 2, 1);
  dc.fillRectangle(x + 1, y + 1, 1, h - 2);
  // Drawn after the top and left lines, so the bottom and right colours win the corners they
  // share; the inner pair follows the same order.
  dc.setForeground(outer_br);
  dc.fillRectangle(x, y + h - 1, w, 1);
  dc.fillRectangle(x + w - 1, y, 1, h);
  dc.setForeground(inner_br);
  dc.fillRectangle(x + 1, y + h - 2, w - 2, 1);
  dc.fillRectangle(x + w - 2, y + 1, 1, h - 2);
}

// A filled triangle pointing toward the end (forward) or the start, centred
// in the square button at x, y; moved one pixel right and down while pressed.
void FXScrollBar_ulong64::draw_arrow(FXDCWindow& dc, FXint x, FXint y, FXint size, bool forward, bool down) {
  // Leaves a margin around the arrow and makes its base odd, so the tip has a middle pixel. Size
  // 15 gives 8, then base 9 and depth 4; size 7 or less draws no arrow.
  FXint base = size - 7;
  if (base < 1) return;
  base |= 1;
  const FXint depth = base / 2;
  const FXint shift = down ? 1 : 0;
  FXPoint pts[3];
  if (horizontal()) {
    const FXint ax = x + (size - depth) / 2 + shift;
    const FXint ay = y + (size - base) / 2 + shift;
    // For size 15 at 0, 0 and not pressed, ax is 5 and ay is 3: the forward tip is (9, 7) and the
    // base corners are (5, 2) and (5, 12).
    if (forward) {
      pts[0].x = ax + depth, pts[0].y = ay + base / 2;
      pts[1].x = ax, pts[1].y = ay - 1;
      pts[2].x = ax, pts[2].y = ay + base;
    } else {
      pts[0].x = ax - 1, pts[0].y = ay + base / 2;
      pts[1].x = ax + depth, pts[1].y = ay - 1;
      pts[2].x = ax + depth, pts[2].y = ay + base;
    }
  } else {
    // The same construction with the axes exchanged: size 15 gives a forward tip at (7, 9) and
    // corners at (2, 5) and (12, 5).
    const FXint ax = x + (size - base) / 2 + shift;
    const FXint ay = y + (size - depth) / 2 + shift;
    if (forward) {
      pts[0].x = ax + base / 2, pts[0].y = ay + depth;
      pts[1].x = ax - 1, pts[1].y = ay;
      pts[2].x = ax + base, pts[2].y = ay;
    } else {
      pts[0].x = ax + base / 2, pts[0].y = ay - 1;
      pts[1].x = ax, pts[1].y = ay + depth;
      pts[2].x = ax + base, pts[2].y = ay + depth;
    }
  }
  dc.setForeground(m_arrow);
  dc.fillPolygon(pts, 3);
}

}  // namespace jx_fox

FXDEFMAP(jx_fox::FXScrollCorner)
FXScrollCornerMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, jx_fox::FXScrollCorner::onPaint),
};

// Registered under its full name: the toolkit has a class of the same short name.
FXIMPLEMENT(jx_fox::FXScrollCorner, FXWindow, FXScrollCornerMap, ARRAYNUMBER(FXScrollCornerMap))

namespace jx_fox {

FXScrollCorner::FXScrollCorner() {}

FXScrollCorner::FXScrollCorner(FXComposite* p) : FXWindow(p) {
  // Marks the window as shown from the start, so no call to show is needed.
  flags |= FLAG_SHOWN;
  backColor = getApp()->getBaseColor();
}

long FXScrollCorner::onPaint(FXObject*, FXSelector, void* ptr) {
  const FXEvent* ev = static_cast<const FXEvent*>(ptr);
  FXDCWindow dc(this, const_cast<FXEvent*>(ev));
  dc.setForeground(backColor);
  // Filling the exposed rectangle is enough, since the window has a single colour.
  dc.fillRectangle(ev->rect.x, ev->rect.y, ev->rect.w, ev->rect.h);
  return 1;
}

}  // namespace jx_fox
