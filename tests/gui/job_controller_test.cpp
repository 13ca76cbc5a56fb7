// The job runner's decisions without a display: a scripted worker and a
// clock that only moves when the runner sleeps.
#include "gui/job_controller.h"

#include <gtest/gtest.h>

namespace {

class fake_clock : public job_clock {
 public:
  ulong64 now = 1000;
  ulong64 slept = 0;
  ulong64 now_us() override { return now; }
  void sleep_us(uint32 us) override {
    now += us;
    slept += us;
  }
};

// A worker whose thread does what the test says: it may fail to start, and
// its job "returns" when the test sets returned (or after a number of looks
// at it, to model a job that ends during the first look).
class fake_worker : public job_worker {
 public:
  bool can_start = true;
  bool returned = false;
  int returns_after_looks = -1;
  int starts = 0, runs_here = 0, joins = 0, stops = 0;
  bool stop_asked = false;
  std::atomic<ulong64>* current = nullptr;
  ulong64 run_here_sets = 0;

  bool start_thread() override {
    ++starts;
    return can_start;
  }
  bool job_returned() override {
    if (returns_after_looks >= 0 && returns_after_looks-- == 0) returned = true;
    return returned;
  }
  void run_here() override {
    ++runs_here;
    if (current) *current = run_here_sets;
    returned = true;
  }
  void request_stop() override {
    ++stops;
    stop_asked = true;
  }
  void join() override { ++joins; }
};

struct JobController : ::testing::Test {
  fake_clock clock;
  fake_worker worker;
  job_controller control{clock};
};

TEST_F(JobController, StartIsRefusedUnlessIdleWithAWorkerAndARange) {
  struct refusal {
    const char* what;
    bool with_worker;
    ulong64 start, total;
  } cases[] = {
      {"no worker", false, 1, 10},
      {"start equals total (a one-record $MFT)", true, 1, 1},
      {"start above total", true, 5, 2},
      {"empty range from 0", true, 0, 0},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(control.start(c.with_worker ? &worker : nullptr, c.start, c.total, false),
              job_controller::start_result::refused);
    EXPECT_TRUE(control.idle());
  }
  EXPECT_EQ(worker.starts, 0);

  ASSERT_EQ(control.start(&worker, 1, 2, false), job_controller::start_result::on_thread);
  fake_worker second;
  EXPECT_EQ(control.start(&second, 0, 10, false), job_controller::start_result::refused);
  EXPECT_EQ(second.starts, 0);
  EXPECT_EQ(control.m_current.load(), 1u);
  EXPECT_EQ(control.m_total.load(), 2u);
}

TEST_F(JobController, EndsOnlyWhenTheThreadSaysSoOrTheCounterReachesTheTotal) {
  ASSERT_EQ(control.start(&worker, 1, 100, false), job_controller::start_result::on_thread);
  EXPECT_FALSE(control.idle());
  // A counter that stands still, tick after tick, does not end the job.
  for (int tick = 0; tick < 5; ++tick) {
    SCOPED_TRACE(tick);
    control.m_current = 40;
    EXPECT_FALSE(control.tick().finished);
    EXPECT_FALSE(control.job_finished());
  }
  EXPECT_EQ(worker.joins, 0);
  // The counter at the total ends it.
  control.m_current = 100;
  EXPECT_TRUE(control.tick().finished);
  control.end();
  EXPECT_TRUE(control.idle());
  EXPECT_EQ(worker.joins, 1);
  EXPECT_FALSE(control.cancelled());

  // A thread that returned ends it whatever the counter says.
  fake_worker early;
  ASSERT_EQ(control.start(&early, 1, 100, false), job_controller::start_result::on_thread);
  control.m_current = 7;
  EXPECT_FALSE(control.tick().finished);
  early.returned = true;
  EXPECT_TRUE(control.job_finished());
  EXPECT_TRUE(control.tick().finished);
  control.end();
  EXPECT_EQ(early.joins, 1);
}

TEST_F(JobController, TheSeenValueBelongsToOneJob) {
  ASSERT_EQ(control.start(&worker, 1, 100, false), job_controller::start_result::on_thread);
  control.m_current = 50;
  EXPECT_TRUE(control.tick().repaint);
  EXPECT_FALSE(control.tick().repaint);  // no move since the last tick
  worker.returned = true;
  ASSERT_TRUE(control.tick().finished);
  control.end();

  // The next job's counter stands at the last job's value at its first
  // tick: that is news for this job, and it does not end it.
  fake_worker next;
  ASSERT_EQ(control.start(&next, 50, 200, false), job_controller::start_result::on_thread);
  const job_controller::tick_view first = control.tick();
  EXPECT_FALSE(first.finished);
  EXPECT_TRUE(first.repaint);
  EXPECT_FALSE(control.tick().finished);
  EXPECT_EQ(next.joins, 0);
}

TEST_F(JobController, AThreadThatCannotStartRunsTheJobHereOnce) {
  worker.can_start = false;
  worker.current = &control.m_current;
  worker.run_here_sets = 9;
  EXPECT_EQ(control.start(&worker, 1, 9, false), job_controller::start_result::ran_here);
  EXPECT_EQ(worker.starts, 1);
  EXPECT_EQ(worker.runs_here, 1);
  EXPECT_TRUE(control.idle());
  EXPECT_FALSE(control.show_at_start());
  EXPECT_EQ(clock.slept, 0u);
  // Nothing is left to watch.
  EXPECT_FALSE(control.tick().finished);
}

TEST_F(JobController, ASlowThreadIsNeverRunASecondTime) {
  // The thread started but its job has not returned within the first look:
  // it keeps the job; the window shows.
  ASSERT_EQ(control.start(&worker, 1, 10, false), job_controller::start_result::on_thread);
  EXPECT_EQ(worker.runs_here, 0);
  EXPECT_TRUE(control.show_at_start());
  EXPECT_GE(clock.slept, ulong64(job_controller::first_look_waits) * job_controller::first_look_wait_us);
  EXPECT_LE(clock.slept, ulong64(job_controller::first_look_waits + 1) * job_controller::first_look_wait_us);
  worker.returned = true;
  ASSERT_TRUE(control.tick().finished);
  control.end();

  // A job over within the first look needs no window; no_show keeps it
  // hidden until the counter moves.
  fake_worker quick;
  quick.returns_after_looks = 2;
  ASSERT_EQ(control.start(&quick, 1, 10, false), job_controller::start_result::on_thread);
  EXPECT_FALSE(control.show_at_start());
  EXPECT_EQ(quick.runs_here, 0);
  ASSERT_TRUE(control.tick().finished);
  control.end();

  fake_worker quiet;
  ASSERT_EQ(control.start(&quiet, 1, 10, true), job_controller::start_result::on_thread);
  EXPECT_FALSE(control.show_at_start());
  EXPECT_FALSE(control.tick().show);  // still at its start
  control.m_current = 3;
  EXPECT_TRUE(control.tick().show);
  control.m_current = 4;
  EXPECT_FALSE(control.tick().show);  // once
}

TEST_F(JobController, CancelStopsTheJobAndJoins) {
  ASSERT_EQ(control.start(&worker, 1, 100, false), job_controller::start_result::on_thread);
  control.cancel();
  EXPECT_TRUE(worker.stop_asked);
  EXPECT_EQ(worker.joins, 1);
  EXPECT_TRUE(control.idle());
  EXPECT_TRUE(control.cancelled());
  control.cancel();  // idle: nothing more
  EXPECT_EQ(worker.stops, 1);
  // The next job starts uncancelled.
  fake_worker next;
  ASSERT_EQ(control.start(&next, 0, 5, false), job_controller::start_result::on_thread);
  EXPECT_FALSE(control.cancelled());
}

TEST(JobControllerBar, ValuesFitTheBarTogether) {
  struct bar_case {
    ulong64 current, total;
    uint32 position, bar_total;
  } cases[] = {
      {0, 100, 0, 100},
      {50, 100, 50, 100},
      {150, 100, 100, 100},  // past the total: full
      {0x100000000ull, 0x200000000ull, 0x20000000u, 0x40000000u},
      {~0ULL, ~0ULL, 0x7FFFFFFFu, 0x7FFFFFFFu},
  };
  for (const bar_case& c : cases) {
    SCOPED_TRACE(c.total);
    uint32 position = 1, total = 1;
    job_controller::bar_values(c.current, c.total, position, total);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(total, c.bar_total);
  }
}

}  // namespace
