// The decisions of the background-job runner, without a display: whether a
// job may start, whether it runs on its own thread or on the caller's, when
// it counts as finished, when the progress window shows and what its bar
// says. The progress window drives it from its timers; the worker thread
// and the clock are behind small interfaces so that both can be replaced.
#pragma once

#include <atomic>

#include "util/jx_types.h"

// Time for the runner: a monotonic clock and a short sleep, in microseconds.
class job_clock {
 public:
  virtual ~job_clock();
  virtual ulong64 now_us() = 0;
  virtual void sleep_us(uint32 us) = 0;
};

// The steady clock of the system.
job_clock& system_job_clock();

// One job's worker as the runner sees it.
class job_worker {
 public:
  virtual ~job_worker();
  // Starts the job on a thread of its own; false when no thread was made.
  virtual bool start_thread() = 0;
  // The job function has returned (on whichever thread ran it).
  virtual bool job_returned() = 0;
  // Runs the job to its end on the calling thread (after a failed start).
  virtual void run_here() = 0;
  // Clears the job's running flag: it stops at its next record.
  virtual void request_stop() = 0;
  // Waits for the started thread to end; nothing when none was started.
  virtual void join() = 0;
};

class job_controller {
 public:
  explicit job_controller(job_clock& clock);

  enum class start_result { refused, on_thread, ran_here };
  // Refused unless idle, a worker is given and start < total. The counters
  // are set to (start, total) before the worker starts. When no thread can
  // be made the job runs here, to its end, and the controller is idle again
  // on return; a started thread is never run a second time.
  start_result start(job_worker* worker, ulong64 start, ulong64 total, bool no_show);

  // What one timer tick decided.
  struct tick_view {
    bool finished = false;  // the worker must be joined (end() does it)
    bool show = false;      // show the window now
    bool repaint = false;   // the counter moved since the last tick
    uint32 bar_position = 0;
    uint32 bar_total = 0;
  };
  // Looks at the running job. It is finished when its worker says the job
  // returned or the counter reached the total; a counter that stands still
  // between ticks does not end it.
  tick_view tick();
  // The same finish rule, without touching what the ticks remember.
  bool job_finished() const;
  // Joins the worker and returns to idle (the counters keep their last
  // values until the next start).
  void end();
  // Asks the job to stop at its next record, joins it and returns to idle;
  // cancelled() then says so until the next start.
  void cancel();

  bool idle() const { return m_idle; }
  bool cancelled() const { return m_cancelled; }
  // Whether the window was asked to show at start (it is still hidden while
  // the job ran here or returned within the first look).
  bool show_at_start() const { return m_show_at_start; }

  // The bar's scale: both values brought below 2^31 together.
  static void bar_values(ulong64 current, ulong64 total, uint32& position, uint32& bar_total);

  // Shared with the job: written by it, read by the ticks.
  std::atomic<ulong64> m_current;
  std::atomic<ulong64> m_total;
  ulong64 m_start;
  // One hundredth of the range, at least 1.
  uint32 m_step;

  // How long start() looks for a quick end before it shows the window.
  static const uint32 first_look_waits = 5;
  static const uint32 first_look_wait_us = 100;

 private:
  job_clock& m_clock;
  job_worker* m_worker;
  bool m_idle;
  bool m_cancelled;
  bool m_shown;
  bool m_show_at_start;
  // The counter at the previous tick of this job (all ones at its start).
  ulong64 m_seen;
};
