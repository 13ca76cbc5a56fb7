// The 64-bit scroll bar on a real display: presses on the arrows, the trough
// and the thumb, drags, the wheel and the repeat timers (run by hand through
// the timer hook) move the position as the bar's model says and tell the
// target; pictures of the bar taken from the server show the thumb's raised
// edges where the model puts it.
#include <fx.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tests/widgets/widgets_gui_env.h"
#include "widgets/jx_scroll_bar.h"

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using jx_fox::FXScrollBar_ulong64;
using jx_fox::scroll_model;
using widgets_gui_test::widgets_env;

namespace {

// The bar sends this id with its messages to the target; PressesMoveThePositionAsTheModelSays
// checks that the final command carries it.
constexpr FX::FXSelector k_bar_id = 118;
// The bar's size across and also the place where its trough starts: the upper arrow covers pixels
// 0 to 14, the trough 15 to 214 and the lower arrow 215 to 229. The pointer places in the tests
// depend on these borders.
constexpr int k_thick = 15;
constexpr int k_len = 230;  // trough of 200 pixels

// One message as the target got it, with the selector split into its type and id.
struct heard {
  FX::FXuint type;
  FX::FXuint id;
  // The message's pointer read as a number, since the bar passes positions in the pointer itself.
  // For button events it is stored as 0: there the pointer is the address of an event that is gone
  // after the call.
  FX::FXival data;
};

// The bar's target: records what it hears; can take a press or release for
// itself.
class recorder : public FX::FXObject {
 public:
  std::vector<heard> messages;
  // 0 lies outside the button types that handle() compares it with, so a fresh recorder takes no
  // press or release.
  FX::FXuint take_type = 0;

  // Overriding handle() itself instead of using a message map lets the recorder see each message,
  // whatever its type or id.
  long handle(FX::FXObject*, FX::FXSelector sel, void* ptr) override {
    const FX::FXuint type = FXSELTYPE(sel);
    // This relies on the toolkit numbering the press and release types of the left, middle and
    // right button in one unbroken run.
    const bool event = type >= FX::SEL_LEFTBUTTONPRESS && type <= FX::SEL_RIGHTBUTTONRELEASE;
    messages.push_back({type, FXSELID(sel), event ? 0 : reinterpret_cast<FX::FXival>(ptr)});
    // 0 tells the bar that the target left the event alone, so the bar acts on it; 1 makes the bar
    // keep its hands off.
    if (event) return type == take_type ? 1 : 0;
    return 1;
  }
  // Returns copies in order of arrival, so a result stays valid after messages is cleared.
  std::vector<heard> of_type(FX::FXuint type) const {
    std::vector<heard> out;
    for (const heard& h : messages)
      if (h.type == type) out.push_back(h);
    return out;
  }
};

// Holds the bar's timers until the test fires them.
class hand_timers : public jx_fox::scroll_timer_hook {
 public:
  struct pending {
    FX::FXuint ms;
    void* data;
  };
  // Keyed by timer id alone: starting a timer that is already pending replaces its entry, and the
  // object is not kept, so one hook serves one bar.
  std::map<FX::FXSelector, pending> timers;

  void start(FX::FXObject*, FX::FXSelector sel, FX::FXuint ms, void* data) override { timers[sel] = {ms, data}; }
  void stop(FX::FXObject*, FX::FXSelector sel) override { timers.erase(sel); }

  // Fires a pending timer; false when none is pending.
  bool fire(FX::FXObject* bar, FX::FXSelector id) {
    auto it = timers.find(id);
    if (it == timers.end()) return false;
    // The data is copied and the entry erased before the bar is called, because the handler may
    // start the same timer again. Erasing afterwards would throw away that new entry and end a
    // repeat after one tick.
    void* data = it->second.data;
    timers.erase(it);
    bar->handle(bar, FXSEL(FX::SEL_TIMEOUT, id), data);
    return true;
  }
};

// Builds a pointer event for the vertical bar: along runs down the bar, and x stays at 7, the
// middle of its 15 pixels. Each field is filled in by hand so that no handler reads a leftover
// value.
FX::FXEvent event_at(FX::FXuint type, int along, int prev_along = 0, FX::FXuint state = 0, int code = 0) {
  FX::FXEvent ev;
  ev.type = type;
  ev.time = 0;
  ev.win_x = 7;
  ev.win_y = along;
  ev.root_x = 7;
  ev.root_y = along;
  ev.state = static_cast<FX::FXint>(state);
  ev.code = code;
  ev.last_x = 7;
  // The place before this event. A shifted drag moves by the difference between win_y and last_y,
  // so motion() has to pass a true previous place.
  ev.last_y = prev_along;
  ev.click_x = 7;
  ev.click_y = along;
  ev.rootclick_x = 7;
  ev.rootclick_y = along;
  ev.click_time = 0;
  ev.click_button = 0;
  ev.click_count = 1;
  ev.moved = false;
  ev.rect = FX::FXRectangle(0, 0, 0, 0);
  ev.synthetic = false;
  ev.target = 0;
  return ev;
}

class ScrollBarGui : public ::testing::Test {
 protected:
  // The window owns the bar, so only the window is deleted. The target and the timers are members
  // of the fixture and outlive both.
  FX::FXMainWindow* shell = nullptr;
  FXScrollBar_ulong64* bar = nullptr;
  recorder target;
  hand_timers timers;

  void SetUp() override {
    shell = new FX::FXMainWindow(widgets_env::app, "bar", nullptr, nullptr, FX::DECOR_NONE, 0, 0, 40, 260);
    bar = new FXScrollBar_ulong64(shell, &target, k_bar_id,
                                  jx_fox::SCROLLBAR_VERTICAL_64 | FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y |
                                      FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT,
                                  10, 10, k_thick, k_len);
    // Set before the window exists, so that the bar's timers go to the hook from the start and no
    // tick arrives by the clock in the middle of a test.
    bar->setTimerHook(&timers);
    shell->create();
    shell->show(FX::PLACEMENT_DEFAULT);
    widgets_env::pump();
    // The pointer places in the tests are fixed pixels, so a bar of another size would make the
    // later checks meaningless.
    ASSERT_EQ(bar->getWidth(), k_thick);
    ASSERT_EQ(bar->getHeight(), k_len);
  }

  void TearDown() override {
    // Deletes the bar with its parent while the target and the hook it points to are still alive.
    delete shell;
    widgets_env::pump();
  }

  // The order matters: the page is cut to the range and the position to range - page, so each
  // value needs the ones before it in place. Clearing the messages last keeps those caused by the
  // setup out of the counts.
  void setup(long64 range, long64 page, long64 line, long64 pos) {
    bar->setRange(range);
    bar->setPage(page);
    bar->setLine(line);
    bar->setPosition(pos);
    target.messages.clear();
  }

  // The event is taken by value, so its address holds for the whole call. Handling is direct and
  // does not pass through the display's event queue, which makes the result ready on return.
  long send(FX::FXuint type, FX::FXEvent ev) { return bar->handle(bar, FXSEL(type, 0), &ev); }
  long press(FX::FXuint type, int along, FX::FXuint state = 0) { return send(type, event_at(type, along, 0, state)); }
  // The release is placed at 0, far from most presses; the tests expect the position to stay where
  // the press or drag left it.
  long release(FX::FXuint type) { return send(type, event_at(type, 0)); }
  long motion(int along, int prev, FX::FXuint state = 0) {
    return send(FX::SEL_MOTION, event_at(FX::SEL_MOTION, along, prev, state));
  }
};

TEST_F(ScrollBarGui, PressesMoveThePositionAsTheModelSays) {
  // Range 1000, page 100, line 10, at 450: thumb from 105 to 125.
  struct row {
    const char* what;
    FX::FXuint press, release;
    int along;
    long64 want;
  };
  // The thumb is 200 * 100 / 1000 = 20 pixels long and starts at 15 + 450 * 180 / 900 = 105. For
  // the middle button at 61 the thumb's centre goes there, so it starts at 51 and the position
  // becomes (51 - 15) * 900 / 180 = 180.
  const row rows[] = {
      {"back arrow, left: a line", FX::SEL_LEFTBUTTONPRESS, FX::SEL_LEFTBUTTONRELEASE, 5, 440},
      {"back arrow, right: a unit", FX::SEL_RIGHTBUTTONPRESS, FX::SEL_RIGHTBUTTONRELEASE, 5, 449},
      {"forward arrow, left: a line", FX::SEL_LEFTBUTTONPRESS, FX::SEL_LEFTBUTTONRELEASE, 220, 460},
      {"forward arrow, right: a unit", FX::SEL_RIGHTBUTTONPRESS, FX::SEL_RIGHTBUTTONRELEASE, 229, 451},
      {"trough before the thumb, left: a page", FX::SEL_LEFTBUTTONPRESS, FX::SEL_LEFTBUTTONRELEASE, 50, 350},
      {"trough before the thumb, right: a line", FX::SEL_RIGHTBUTTONPRESS, FX::SEL_RIGHTBUTTONRELEASE, 50, 440},
      {"trough after the thumb, left: a page", FX::SEL_LEFTBUTTONPRESS, FX::SEL_LEFTBUTTONRELEASE, 200, 550},
      {"trough after the thumb, right: a line", FX::SEL_RIGHTBUTTONPRESS, FX::SEL_RIGHTBUTTONRELEASE, 130, 460},
      {"thumb, left: a drag starts, no move", FX::SEL_LEFTBUTTONPRESS, FX::SEL_LEFTBUTTONRELEASE, 110, 450},
      {"middle: the thumb jumps under the pointer", FX::SEL_MIDDLEBUTTONPRESS, FX::SEL_MIDDLEBUTTONRELEASE, 61, 180},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    setup(1000, 100, 10, 450);
    ASSERT_EQ(bar->model().thumb_pos(), 105);
    // A copy of the bar's model gets the same press directly. The widget must then agree with the
    // copy, which shows that it passes the event on rightly, and with the row's number, which
    // guards against both being wrong alike.
    scroll_model want = bar->model();
    if (r.press == FX::SEL_MIDDLEBUTTONPRESS) {
      want.middle_press(r.along);
    } else {
      const jx_fox::press_decision d = want.press(r.along, r.press == FX::SEL_RIGHTBUTTONPRESS);
      // A press on the thumb decides on a drag and gives no step, so the copy stays at 450.
      if (d.is_step) want.step_by(d.step);
    }
    EXPECT_EQ(press(r.press, r.along), 1);
    EXPECT_EQ(bar->getPosition(), want.position());
    EXPECT_EQ(bar->getPosition(), r.want);
    EXPECT_EQ(bar->model().mode(), want.mode());
    // In the thumb row nothing moves, so neither a change on the press nor a command on the
    // release may reach the target.
    const bool moved = r.want != 450;
    EXPECT_EQ(target.of_type(FX::SEL_CHANGED).size(), moved ? 1u : 0u);
    EXPECT_EQ(release(r.release), 1);
    EXPECT_EQ(bar->getPosition(), r.want);
    EXPECT_EQ(bar->model().mode(), jx_fox::scroll_idle);
    const std::vector<heard> commands = target.of_type(FX::SEL_COMMAND);
    ASSERT_EQ(commands.size(), moved ? 1u : 0u);
    if (moved) {
      EXPECT_EQ(commands[0].id, k_bar_id);
      EXPECT_EQ(commands[0].data, r.want);
    }
    EXPECT_TRUE(timers.timers.empty()) << "the release stops the repeat";
  }
}

TEST_F(ScrollBarGui, HeldButtonRepeatsThroughTheAutoScrollTimer) {
  setup(1000, 100, 10, 450);
  press(FX::SEL_LEFTBUTTONPRESS, 200);  // a page forward
  ASSERT_EQ(bar->getPosition(), 550);
  // Checked before the next line, where operator[] would quietly add an entry for a missing timer.
  ASSERT_EQ(timers.timers.count(FXScrollBar_ulong64::ID_AUTOSCROLL), 1u);
  EXPECT_EQ(timers.timers[FXScrollBar_ulong64::ID_AUTOSCROLL].ms, widgets_env::app->getScrollDelay());
  // The loop ends when the bar does not start its timer again. Each tick moves a page from 550 on:
  // 650, 750, 850, and then 950 is cut to 1000 - 100 = 900, where the repeat stops.
  std::vector<long64> seen;
  while (timers.fire(bar, FXScrollBar_ulong64::ID_AUTOSCROLL)) seen.push_back(bar->getPosition());
  EXPECT_EQ(seen, (std::vector<long64>{650, 750, 850, 900}));
  // One change from the press itself and four from the timer.
  EXPECT_EQ(target.of_type(FX::SEL_CHANGED).size(), 5u);
  // The command comes once, on the release, and carries the place where the repeat ended.
  release(FX::SEL_LEFTBUTTONRELEASE);
  ASSERT_EQ(target.of_type(FX::SEL_COMMAND).size(), 1u);
  EXPECT_EQ(target.of_type(FX::SEL_COMMAND)[0].data, 900);
}

TEST_F(ScrollBarGui, ThumbDragAndShiftDrag) {
  setup(1000, 100, 10, 450);
  // The thumb starts at 105, so the pointer holds it 5 pixels in, and the drag keeps that
  // distance.
  press(FX::SEL_LEFTBUTTONPRESS, 110);
  EXPECT_EQ(motion(150, 110), 1);
  // 150 - 5 = 145, and (145 - 15) * 900 / 180 = 650.
  EXPECT_EQ(bar->model().thumb_pos(), 145);
  EXPECT_EQ(bar->getPosition(), 650);
  // With Shift each pixel moves the position by one unit; in a plain drag a pixel is worth 900 /
  // 180 = 5 units.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(motion(150 + i, 150 + i - 1, jx_fox::scroll_shift_mask), 1);
    EXPECT_EQ(bar->getPosition(), 650 + i);
  }
  EXPECT_EQ(target.of_type(FX::SEL_CHANGED).size(), 5u);
  release(FX::SEL_LEFTBUTTONRELEASE);
  ASSERT_EQ(target.of_type(FX::SEL_COMMAND).size(), 1u);
  EXPECT_EQ(target.of_type(FX::SEL_COMMAND)[0].data, 654);
  // Without a drag, motion is left to others.
  EXPECT_EQ(motion(20, 10), 0);
  EXPECT_EQ(bar->getPosition(), 654);
}

TEST_F(ScrollBarGui, TargetThatTakesThePressStopsTheBar) {
  setup(1000, 100, 10, 450);
  target.take_type = FX::SEL_LEFTBUTTONPRESS;
  // The 1 here comes from the target, which took the press: the bar must neither move nor enter a
  // mode, or the next release would end something that never began.
  EXPECT_EQ(press(FX::SEL_LEFTBUTTONPRESS, 200), 1);
  EXPECT_EQ(bar->getPosition(), 450);
  EXPECT_EQ(bar->model().mode(), jx_fox::scroll_idle);
  release(FX::SEL_LEFTBUTTONRELEASE);
  // A target that takes the release gets no final command.
  target.take_type = FX::SEL_LEFTBUTTONRELEASE;
  target.messages.clear();
  // This time the target lets the press through, so the page step to 550 happens; only the release
  // is taken, and with it the command.
  press(FX::SEL_LEFTBUTTONPRESS, 200);
  EXPECT_EQ(bar->getPosition(), 550);
  release(FX::SEL_LEFTBUTTONRELEASE);
  EXPECT_TRUE(target.of_type(FX::SEL_COMMAND).empty());
}

TEST_F(ScrollBarGui, WheelStepsThroughTheHandRunTimer) {
  // The setting belongs to the whole application, so the old value is kept and put back at the end
  // for the tests that follow.
  const FX::FXint lines = widgets_env::app->getWheelLines();
  widgets_env::app->setWheelLines(1);
  struct row {
    const char* what;
    int code;
    std::vector<long64> want;
  };
  std::vector<long64> forward;
  // One wheel line of 40 units makes a jump of 40, below the page of 100. It is covered in steps
  // of 40 / 16 = 2, so the stops are 502, 504 and so on up to 540, twenty in all.
  for (long64 p = 502; p <= 540; p += 2) forward.push_back(p);
  const row rows[] = {{"toward the start: one step", 120, {460}}, {"toward the end: steps of 2", -120, forward}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    setup(1000, 100, 40, 500);
    EXPECT_EQ(send(FX::SEL_MOUSEWHEEL, event_at(FX::SEL_MOUSEWHEEL, 100, 100, 0, r.code)), 1);
    // The wheel event only starts the timer; the position moves with the first tick.
    EXPECT_EQ(bar->getPosition(), 500);
    ASSERT_EQ(timers.timers.count(FXScrollBar_ulong64::ID_TIMEWHEEL), 1u);
    std::vector<long64> seen;
    // Looks at the pending entry before firing it, since fire() removes it. The bar has to start
    // the timer anew for each further step.
    for (;;) {
      auto it = timers.timers.find(FXScrollBar_ulong64::ID_TIMEWHEEL);
      if (it == timers.timers.end()) break;
      EXPECT_EQ(it->second.ms, 5u);
      // The step travels in the timer's data pointer as a plain number, so it must be converted
      // and not followed.
      EXPECT_EQ(reinterpret_cast<FX::FXival>(it->second.data), 2);
      timers.fire(bar, FXScrollBar_ulong64::ID_TIMEWHEEL);
      seen.push_back(bar->getPosition());
    }
    EXPECT_EQ(seen, r.want);
    // The last step is told as a command instead of a change: twenty steps give 19 changes and one
    // command, and the single step toward the start gives no change at all.
    EXPECT_EQ(target.of_type(FX::SEL_CHANGED).size(), r.want.size() - 1);
    ASSERT_EQ(target.of_type(FX::SEL_COMMAND).size(), 1u);
    EXPECT_EQ(target.of_type(FX::SEL_COMMAND)[0].data, r.want.back());
  }
  // The wheel-jump option lands at once; a held button leaves the wheel alone.
  setup(1000, 100, 40, 500);
  // With this option the same notch goes from 500 to 540 inside the call and leaves no timer
  // behind.
  bar->setScrollBarStyle(jx_fox::SCROLLBAR_WHEELJUMP_64);
  send(FX::SEL_MOUSEWHEEL, event_at(FX::SEL_MOUSEWHEEL, 100, 100, 0, -120));
  EXPECT_EQ(bar->getPosition(), 540);
  EXPECT_TRUE(timers.timers.empty());
  EXPECT_EQ(send(FX::SEL_MOUSEWHEEL, event_at(FX::SEL_MOUSEWHEEL, 100, 100, FX::LEFTBUTTONMASK, -120)), 0);
  EXPECT_EQ(bar->getPosition(), 540);
  widgets_env::app->setWheelLines(lines);
}

// Runs the application's events and timers until done() holds or a minute
// has passed: the timers run on the clock, which a busy machine stretches.
template <typename Done>
void run_until(Done done) {
  // The steady clock is used because a change of the system's time must not shorten or stretch the
  // wait. Running out of time is not reported here, so callers check the condition again
  // afterwards.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < end) {
    widgets_env::app->runWhileEvents();
    // A short sleep between rounds keeps the wait from using a whole processor.
    usleep(1000);
  }
}

TEST_F(ScrollBarGui, ApplicationTimersDriveTheWheelAndTheRepeat) {
  // Without a hook the bar uses the application's own timers, so this test has to run the event
  // loop and wait.
  bar->setTimerHook(nullptr);
  const FX::FXint lines = widgets_env::app->getWheelLines();
  widgets_env::app->setWheelLines(1);
  setup(1000, 100, 40, 500);
  send(FX::SEL_MOUSEWHEEL, event_at(FX::SEL_MOUSEWHEEL, 100, 100, 0, -120));
  run_until([&] { return bar->getPosition() == 540; });
  EXPECT_EQ(bar->getPosition(), 540);
  // The wheel's last step ends in a command carrying 540; an idle update the
  // application runs meanwhile forwards a command of its own (its data is the
  // update's, none), so only the commands that carry a position count.
  std::vector<FX::FXival> positions;
  for (const heard& h : target.of_type(FX::SEL_COMMAND))
    if (h.data != 0) positions.push_back(h.data);
  EXPECT_EQ(positions, std::vector<FX::FXival>{540});
  // A held arrow repeats until the end (one step at once, one by the timer).
  bar->setPosition(840);
  // 220 lies on the forward arrow. The press moves a line of 40 from 840 to 880, and the next
  // step, to 920, is cut to the end at 900.
  press(FX::SEL_LEFTBUTTONPRESS, 220);
  EXPECT_EQ(bar->getPosition(), 880);
  run_until([&] { return bar->getPosition() == 900; });
  EXPECT_EQ(bar->getPosition(), 900);
  release(FX::SEL_LEFTBUTTONRELEASE);
  widgets_env::app->setWheelLines(lines);
}

TEST_F(ScrollBarGui, DisabledBarIgnoresThePointer) {
  setup(1000, 100, 10, 450);
  bar->disable();
  // 0 means the event was not handled, which leaves it to others.
  EXPECT_EQ(press(FX::SEL_LEFTBUTTONPRESS, 200), 0);
  EXPECT_EQ(press(FX::SEL_MIDDLEBUTTONPRESS, 200), 0);
  EXPECT_EQ(press(FX::SEL_RIGHTBUTTONPRESS, 5), 0);
  EXPECT_EQ(send(FX::SEL_MOUSEWHEEL, event_at(FX::SEL_MOUSEWHEEL, 100, 100, 0, -120)), 0);
  EXPECT_EQ(release(FX::SEL_LEFTBUTTONRELEASE), 0);
  EXPECT_EQ(bar->getPosition(), 450);
  // Not even the raw button events are passed on while the bar is disabled.
  EXPECT_TRUE(target.messages.empty());
  EXPECT_TRUE(timers.timers.empty());
  bar->enable();
}

TEST_F(ScrollBarGui, PositionsBeyond32BitsReachTheTargetCut) {
  const long64 range = 6LL << 30;
  // Starts one page of 1024 short of 2^32 + 0x100, so that a single page step crosses the 32-bit
  // border.
  setup(range, 1024, 16, (4LL << 30) + 0x100 - 1024);
  // The thumb has its least length of 7 and lies near 143, so 204 is well past it and still before
  // the arrow at 215.
  press(FX::SEL_LEFTBUTTONPRESS, 220 - 16);  // trough after the thumb: a page
  EXPECT_EQ(bar->getPosition(), 0x100000100LL);
  ASSERT_EQ(target.of_type(FX::SEL_CHANGED).size(), 1u);
  EXPECT_EQ(target.of_type(FX::SEL_CHANGED)[0].data, 0x100) << "the data carries the low 32 bits";
  release(FX::SEL_LEFTBUTTONRELEASE);
  // The target of a change can ask for the whole position this way: the bar writes all 64 bits
  // through the pointer.
  long64 got = 0;
  bar->handle(nullptr, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_GETINTVALUE), &got);
  EXPECT_EQ(got, 0x100000100LL);
}

TEST_F(ScrollBarGui, UpdateReportsChangedPositionsButNeverZero) {
  setup(1000, 100, 16, 0);
  struct row {
    long64 pos;
    size_t commands;
  };
  // The counts are running totals, as the messages are not cleared between rows. 16 is reported
  // once and not again when it stays; going back to 0 reports nothing; 32 brings the total to 2.
  const row rows[] = {{0, 0}, {16, 1}, {16, 1}, {0, 1}, {32, 2}, {32, 2}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.pos);
    bar->setPosition(r.pos);
    bar->handle(widgets_env::app, FXSEL(FX::SEL_UPDATE, 0), nullptr);
    EXPECT_EQ(target.of_type(FX::SEL_COMMAND).size(), r.commands);
  }
  // Resetting also clears the last reported position, so earlier reports do not affect later
  // updates.
  bar->reset();
  EXPECT_EQ(bar->getRange(), 10000);
  EXPECT_EQ(bar->getLine(), 16);
  EXPECT_EQ(bar->getPosition(), 0);
  EXPECT_EQ(bar->model().last_reported(), 0);
}

TEST_F(ScrollBarGui, ValueAndRangeCommands) {
  setup(1000, 100, 16, 0);
  const auto cmd = [&](FX::FXSelector id, void* data) {
    return bar->handle(nullptr, FXSEL(FX::SEL_COMMAND, id), data);
  };
  // The pair is low and high end. The bar's range starts at 0, so the 5 is dropped and reading the
  // range back gives 0 and 2^40.
  long64 pair[2] = {5, 1LL << 40};
  EXPECT_EQ(cmd(FX::FXWindow::ID_SETINTRANGE, pair), 1);
  EXPECT_EQ(bar->getRange(), 1LL << 40);
  long64 pos = (1LL << 39) + 3;
  EXPECT_EQ(cmd(FX::FXWindow::ID_SETINTVALUE, &pos), 1);
  EXPECT_EQ(bar->getPosition(), pos);
  // Starts at -1 so that a value the command failed to write would show, above all the expected 0.
  long64 got[2] = {-1, -1};
  EXPECT_EQ(cmd(FX::FXWindow::ID_GETINTRANGE, got), 1);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 1LL << 40);
  // ID_SETVALUE carries the number in the pointer itself, unlike ID_SETINTVALUE above, which
  // passes an address. A negative number is cut to 0.
  EXPECT_EQ(cmd(FX::FXWindow::ID_SETVALUE, reinterpret_cast<void*>(static_cast<FX::FXival>(-5))), 1);
  EXPECT_EQ(bar->getPosition(), 0);
  EXPECT_EQ(cmd(FX::FXWindow::ID_SETVALUE, reinterpret_cast<void*>(static_cast<FX::FXival>(77))), 1);
  long64 one = 0;
  EXPECT_EQ(cmd(FX::FXWindow::ID_GETINTVALUE, &one), 1);
  EXPECT_EQ(one, 77);
  EXPECT_EQ(bar->getDefaultWidth(), bar->getBarSize());
  // Room for two arrows and a thumb of half the bar size, which for a size of 15 is 30 + 7 = 37.
  EXPECT_EQ(bar->getDefaultHeight(), 2 * bar->getBarSize() + bar->getBarSize() / 2);
}

// A picture of the bar as the server holds it.
class bar_picture {
 public:
  explicit bar_picture(FX::FXWindow* w) {
    Display* d = static_cast<Display*>(widgets_env::app->getDisplay());
    // Waits until the server has carried out the drawing requests sent so far; without it the
    // picture could show the bar before its last repaint.
    XSync(d, False);
    image = XGetImage(d, static_cast<Window>(w->id()), 0, 0, static_cast<unsigned>(w->getWidth()),
                      static_cast<unsigned>(w->getHeight()), AllPlanes, ZPixmap);
  }
  // XDestroyImage frees the pixels along with the image. Copying is ruled out below because two
  // owners would free the same image twice.
  ~bar_picture() {
    if (image) XDestroyImage(image);
  }
  bar_picture(const bar_picture&) = delete;
  bar_picture& operator=(const bar_picture&) = delete;

  // Must hold before a pixel is read, as at() uses the image unchecked.
  bool ok() const { return image != nullptr; }
  // The pixel as a toolkit colour (red in the low byte).
  FX::FXColor at(int x, int y) const {
    const unsigned long p = XGetPixel(image, x, y);
    return FXRGB(channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask));
  }
  // Columns from..to (exclusive) whose pixels in rows y0..y1 (exclusive) are
  // all of colour c.
  std::set<int> cols_all(FX::FXColor c, int from, int to, int y0, int y1) const {
    std::set<int> out;
    for (int x = from; x < to; ++x) {
      // Starts true and falls at the first differing pixel, which also ends the inner loop. With
      // an empty span of rows each column would count as matching.
      bool all = true;
      for (int y = y0; y < y1 && all; ++y) all = at(x, y) == c;
      if (all) out.insert(x);
    }
    return out;
  }
  // Rows from..to (exclusive) whose pixels in columns x0..x1 (exclusive) are
  // all of colour c.
  std::set<int> rows_all(FX::FXColor c, int from, int to, int x0, int x1) const {
    std::set<int> out;
    for (int y = from; y < to; ++y) {
      bool all = true;
      for (int x = x0; x < x1 && all; ++x) all = at(x, y) == c;
      if (all) out.insert(y);
    }
    return out;
  }

 private:
  XImage* image = nullptr;
  // Brings one colour channel to 0..255 for whatever depth the display has. With the mask 0xF800
  // the shift is 11 and the largest value 31, so 31 becomes 255 and 16 becomes 131; eight-bit
  // channels come out unchanged.
  static unsigned channel(unsigned long p, unsigned long mask) {
    // A mask without bits would send the loop below past the width of the type and end in a
    // division by zero.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long v = (p & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<unsigned>(v * 255 / max);
  }
};

TEST_F(ScrollBarGui, PictureShowsTheRaisedThumbWhereTheModelPutsIt) {
  // The colours all differ, so a row found in one of them can belong to one part of the bar only.
  const FX::FXColor back = FXRGB(192, 192, 192);
  const FX::FXColor hilite = FXRGB(0, 255, 0);
  const FX::FXColor shadow = FXRGB(128, 0, 0);
  const FX::FXColor border = FXRGB(0, 0, 255);
  bar->setBackColor(back);
  bar->setHiliteColor(hilite);
  bar->setShadowColor(shadow);
  bar->setBorderColor(border);
  bar->setArrowColor(FXRGB(0, 0, 0));
  struct row {
    const char* what;
    long64 range, page, pos;
    int want_thumb, want_size;
  };
  // With a travel of 180 the thumb starts at 15, 105 and 195. In the last row the page is far
  // below a pixel, so the thumb gets its least length of 7 and the travel is 193, two thirds of
  // which is 128.
  const row rows[] = {
      {"start", 1000, 100, 0, 15, 20},
      {"middle", 1000, 100, 450, 105, 20},
      {"end", 1000, 100, 900, 195, 20},
      {"two thirds of 6 GiB", 6LL << 30, 1024, 4LL << 30, 15 + 193 * 2 / 3, 7},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    setup(r.range, r.page, 16, r.pos);
    const int tp = static_cast<int>(bar->model().thumb_pos());
    const int ts = static_cast<int>(bar->model().thumb_size());
    EXPECT_EQ(tp, r.want_thumb);
    EXPECT_EQ(ts, r.want_size);
    // update() only marks the bar for repainting; the events pumped next have to do the drawing
    // before the picture is taken.
    bar->update();
    widgets_env::pump();
    bar_picture pic(bar);
    ASSERT_TRUE(pic.ok());
    // Across the inside of the bar, within the trough: the thumb's inner top
    // edge is the only all-hilite row (the trough is a stipple), its bottom
    // edge the only all-border row, and its face between them back colour.
    const int trough_from = k_thick, trough_to = k_len - k_thick;
    // The columns leave out the thumb's side edges, which have other colours. Comparing with a set
    // of exactly one row also shows that no trace of the thumb's former place is left in the
    // trough.
    EXPECT_EQ(pic.rows_all(hilite, trough_from, trough_to, 2, k_thick - 3), std::set<int>{tp + 1});
    EXPECT_EQ(pic.rows_all(border, trough_from, trough_to, 1, k_thick - 1), std::set<int>{tp + ts - 1});
    EXPECT_EQ(pic.rows_all(shadow, trough_from, trough_to, 2, k_thick - 3), std::set<int>{tp + ts - 2});
    EXPECT_EQ(pic.at(7, tp + ts / 2), back);
    // The trough next to the thumb is the hilite/back stipple.
    if (tp > trough_from + 1) {
      // Which of two neighbouring pixels is the light one depends on where the thumb lies, so both
      // orders are accepted. In the first row the thumb touches the arrow and there is no trough
      // before it to look at.
      const FX::FXColor a = pic.at(7, tp - 1), b = pic.at(8, tp - 1);
      EXPECT_NE(a, b);
      EXPECT_TRUE((a == hilite && b == back) || (a == back && b == hilite));
    }
  }
}

// Builds its own window, as the fixture's bar is vertical. No timer hook is needed: press and
// release follow each other without the event loop running, so no repeat can fire between them.
TEST(ScrollBarGuiHorizontal, PressesAndPictureAlongX) {
  FX::FXMainWindow* shell =
      new FX::FXMainWindow(widgets_env::app, "hbar", nullptr, nullptr, FX::DECOR_NONE, 0, 0, 260, 40);
  recorder target;
  FXScrollBar_ulong64* bar =
      new FXScrollBar_ulong64(shell, &target, k_bar_id,
                              jx_fox::SCROLLBAR_HORIZONTAL_64 | FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y |
                                  FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT,
                              10, 10, k_len, k_thick);
  shell->create();
  shell->show(FX::PLACEMENT_DEFAULT);
  widgets_env::pump();
  EXPECT_EQ(bar->getScrollBarStyle(), jx_fox::SCROLLBAR_HORIZONTAL_64);
  EXPECT_EQ(bar->getDefaultWidth(), 2 * bar->getBarSize() + bar->getBarSize() / 2);
  EXPECT_EQ(bar->getDefaultHeight(), bar->getBarSize());
  bar->setRange(1000);
  bar->setPage(100);
  bar->setLine(10);
  bar->setPosition(450);
  // For a horizontal bar the model's length is the width; had the bar taken its height, the
  // pointer places below would mean nothing.
  ASSERT_EQ(bar->model().length(), k_len);
  ASSERT_EQ(bar->model().thumb_pos(), 105);
  struct row {
    int x;
    long64 want;
  };
  // The pointer's x decides; its y is across the bar and does not matter.
  const row rows[] = {{220, 460}, {5, 450}, {200, 550}, {30, 450}};
  // The bar is not set back between rows, so each one starts where the last ended: 450, a line on
  // to 460, a line back to 450, a page on to 550 and a page back to 450.
  for (const row& r : rows) {
    SCOPED_TRACE(r.x);
    FX::FXEvent ev = event_at(FX::SEL_LEFTBUTTONPRESS, 7);
    // event_at() puts its place into y, so x is set by hand here.
    ev.win_x = r.x;
    ev.win_y = 7;
    bar->handle(bar, FXSEL(FX::SEL_LEFTBUTTONPRESS, 0), &ev);
    FX::FXEvent up = event_at(FX::SEL_LEFTBUTTONRELEASE, 7);
    bar->handle(bar, FXSEL(FX::SEL_LEFTBUTTONRELEASE, 0), &up);
    EXPECT_EQ(bar->getPosition(), r.want);
  }
  const FX::FXColor border = FXRGB(0, 0, 255);
  bar->setBorderColor(border);
  bar->update();
  widgets_env::pump();
  {
    bar_picture pic(bar);
    ASSERT_TRUE(pic.ok());
    const int tp = static_cast<int>(bar->model().thumb_pos());
    const int ts = static_cast<int>(bar->model().thumb_size());
    // The rows above ended at 450 again, which gives 105.
    EXPECT_EQ(tp, 15 + 450 * 180 / 900);
    EXPECT_EQ(pic.cols_all(border, k_thick, k_len - k_thick, 1, k_thick - 1), std::set<int>{tp + ts - 1});
  }
  // The bar goes with its parent here, before the recorder it points to leaves scope.
  delete shell;
  widgets_env::pump();
}

}  // namespace
