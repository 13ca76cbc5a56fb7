// A scroll bar whose range, page, line and position are signed 64-bit
// values, for views over data far larger than the toolkit's 32-bit bar can
// address. Arrows at both ends, a trough and a thumb as long as the page is
// in proportion to the range. Its arithmetic lives in scroll_model.
//
// Messages to the target: SEL_CHANGED while the position moves, SEL_COMMAND
// when a movement ends (and from the idle refresh when the position changed
// since it last reported); the data is the low 32 bits of the position, so a
// target reads the full position with getPosition or ID_GETINTVALUE.
#pragma once

#include <fx.h>

#include "util/jx_types.h"
#include "widgets/scroll_model.h"

namespace jx_fox {

// Option bits of the bar (in the window's option word).
enum : FX::FXuint {
  SCROLLBAR_VERTICAL_64 = 0,
  SCROLLBAR_HORIZONTAL_64 = 0x20000,
  SCROLLBAR_WHEELJUMP_64 = 0x40000,
  SCROLLBAR_MASK_64 = 0x60000
};

// Where the bar's timers go: the application unless a hook is set (tests
// set one to run the timers by hand).
class scroll_timer_hook {
 public:
  virtual ~scroll_timer_hook();
  virtual void start(FX::FXObject* target, FX::FXSelector sel, FX::FXuint ms, void* data) = 0;
  virtual void stop(FX::FXObject* target, FX::FXSelector sel) = 0;
};

class FXScrollBar_ulong64 : public FX::FXWindow {
  FXDECLARE(FXScrollBar_ulong64)

 public:
  enum {
    ID_TIMEWHEEL = FX::FXWindow::ID_LAST,  // 54: one smooth wheel step
    ID_AUTOSCROLL,                         // 55: repeat while a button is held
    ID_LAST
  };

  FXScrollBar_ulong64(FX::FXComposite* p, FX::FXObject* target = nullptr, FX::FXSelector sel = 0,
                      FX::FXuint opts = SCROLLBAR_VERTICAL_64, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
                      FX::FXint h = 0);
  virtual ~FXScrollBar_ulong64();

  virtual FX::FXint getDefaultWidth();
  virtual FX::FXint getDefaultHeight();
  virtual void layout();

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onUpdate(FX::FXObject*, FX::FXSelector, void*);
  long onMotion(FX::FXObject*, FX::FXSelector, void*);
  long onMouseWheel(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnRelease(FX::FXObject*, FX::FXSelector, void*);
  long onMiddleBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onMiddleBtnRelease(FX::FXObject*, FX::FXSelector, void*);
  long onRightBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onRightBtnRelease(FX::FXObject*, FX::FXSelector, void*);
  long onUngrabbed(FX::FXObject*, FX::FXSelector, void*);
  long onTimeWheel(FX::FXObject*, FX::FXSelector, void*);
  long onAutoScroll(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetIntValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdGetIntValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetIntRange(FX::FXObject*, FX::FXSelector, void*);
  long onCmdGetIntRange(FX::FXObject*, FX::FXSelector, void*);

  // Range never below 1; a new range re-applies the page.
  void setRange(long64 r);
  // Page between 1 and the range; a new page re-applies the position.
  void setPage(long64 p);
  // Step of the arrows, never below 1.
  void setLine(long64 l);
  // Position between 0 and range - page; the thumb follows.
  void setPosition(long64 p);
  // Position 0, range 10000, line 16, nothing reported yet.
  void reset();

  long64 getRange() const { return m_model.range(); }
  long64 getPage() const { return m_model.page(); }
  long64 getLine() const { return m_model.line(); }
  long64 getPosition() const { return m_model.position(); }

  void setBarSize(long64 size);
  long64 getBarSize() const { return m_model.bar_size(); }
  void setScrollBarStyle(FX::FXuint style);
  FX::FXuint getScrollBarStyle() const;
  void setHiliteColor(FX::FXColor c);
  void setShadowColor(FX::FXColor c);
  void setBorderColor(FX::FXColor c);
  void setArrowColor(FX::FXColor c);
  FX::FXColor getHiliteColor() const { return m_hilite; }
  FX::FXColor getShadowColor() const { return m_shadow; }
  FX::FXColor getBorderColor() const { return m_border; }
  FX::FXColor getArrowColor() const { return m_arrow; }

  // The bar's arithmetic as it stands (thumb place and size, mode).
  const scroll_model& model() const { return m_model; }
  // Null puts the application's timers back.
  void setTimerHook(scroll_timer_hook* hook) { m_timers = hook; }

 protected:
  FXScrollBar_ulong64();

 private:
  scroll_model m_model;
  FX::FXColor m_hilite = 0;
  FX::FXColor m_shadow = 0;
  FX::FXColor m_border = 0;
  FX::FXColor m_arrow = 0;
  scroll_timer_hook* m_timers = nullptr;

  FXScrollBar_ulong64(const FXScrollBar_ulong64&) = delete;
  FXScrollBar_ulong64& operator=(const FXScrollBar_ulong64&) = delete;

  bool horizontal() const;
  void sync_geometry();
  void repaint_span(const thumb_span& span);
  void start_timer(FX::FXSelector id, FX::FXuint ms, void* data);
  void stop_timers();
  void notify(FX::FXuint type);
  long begin_press(FX::FXuint type, void* ptr);
  long end_press(FX::FXuint type, void* ptr);
  void apply_step(long64 step);
  void draw_button(FX::FXDCWindow& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, bool down);
  void draw_arrow(FX::FXDCWindow& dc, FX::FXint x, FX::FXint y, FX::FXint size, bool forward, bool down);
};

// A plain filler window painted in its back colour.
class FXScrollCorner : public FX::FXWindow {
  FXDECLARE(FXScrollCorner)

 public:
  explicit FXScrollCorner(FX::FXComposite* p);
  long onPaint(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXScrollCorner();

 private:
  FXScrollCorner(const FXScrollCorner&) = delete;
  FXScrollCorner& operator=(const FXScrollCorner&) = delete;
};

}  // namespace jx_fox
