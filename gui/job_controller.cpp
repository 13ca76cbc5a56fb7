/*
 * Runs one background job at a time for a progress window. start() launches the worker, tick() is
 * polled to learn whether to finish, show or repaint, and end() or cancel() joins the worker and
 * makes the controller idle again; until then another start is refused. The counters are atomics
 * shared with the job, while the private state has no lock, so these methods belong on one thread.
 */
#include "gui/job_controller.h"

#include <chrono>
#include <thread>

job_clock::~job_clock() = default;
job_worker::~job_worker() = default;

namespace {

class steady_job_clock : public job_clock {
 public:
  ulong64 now_us() override {
    return ulong64(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void sleep_us(uint32 us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
};

}  // namespace

job_clock& system_job_clock() {
  static steady_job_clock clock;
  return clock;
}

job_controller::job_controller(job_clock& clock)
    : m_current(0),
      m_total(100),
      m_start(0),
      m_step(1),
      m_clock(clock),
      m_worker(nullptr),
      m_idle(true),
      m_cancelled(false),
      m_shown(false),
      m_show_at_start(false),
      m_seen(~0ULL) {}

void job_controller::bar_values(ulong64 current, ulong64 total, uint32& position, uint32& bar_total) {
  // Clamping first keeps the position within the bar. Equal shifts then keep the ratio: 0x80000000
  // of 0x100000000 becomes 0x20000000 of 0x40000000 after two.
  if (current > total) current = total;
  while (total > 0x7FFFFFFFull) {
    total >>= 1;
    current >>= 1;
  }
  position = uint32(current);
  bar_total = uint32(total);
}

job_controller::start_result job_controller::start(job_worker* worker, ulong64 start, ulong64 total, bool no_show) {
  if (!m_idle || !worker || start >= total) return start_result::refused;
  m_worker = worker;
  m_start = start;
  m_current = start;
  m_total = total;
  const ulong64 step = (total - start) / 100;
  // A range of 250 gives a step of 2, and a range of 50 gives 0, raised to 1.
  m_step = step < 1 ? 1 : (step > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32(step));
  m_seen = ~0ULL;
  m_cancelled = false;
  m_shown = false;
  m_show_at_start = false;
  m_idle = false;
  if (!worker->start_thread()) {
    // No thread: the job runs here to its end; nothing is left to watch.
    worker->run_here();
    m_worker = nullptr;
    m_idle = true;
    return start_result::ran_here;
  }
  // A job that is over within the first look needs no window.
  const ulong64 began = m_clock.now_us();
  // Blocks the caller for about 500 microseconds at most, five waits of 100.
  while (!worker->job_returned() && m_clock.now_us() - began < ulong64(first_look_waits) * first_look_wait_us)
    m_clock.sleep_us(first_look_wait_us);
  m_show_at_start = !no_show && !worker->job_returned();
  m_shown = m_show_at_start;
  return start_result::on_thread;
}

bool job_controller::job_finished() const {
  if (m_idle) return false;
  return !m_worker || m_worker->job_returned() || m_current.load() >= m_total.load();
}

job_controller::tick_view job_controller::tick() {
  tick_view view;
  if (m_idle || !m_worker) {
    view.finished = !m_idle;
    return view;
  }
  const ulong64 current = m_current.load(), total = m_total.load();
  view.finished = m_worker->job_returned() || current >= total;
  bar_values(current, total, view.bar_position, view.bar_total);
  if (view.finished) return view;
  view.repaint = current != m_seen;
  m_seen = current;
  // A window kept hidden at start, also by no_show, appears at the first tick that finds the
  // counter moved.
  if (!m_shown && current != m_start) {
    m_shown = true;
    view.show = true;
  }
  return view;
}

void job_controller::end() {
  if (m_worker) m_worker->join();
  m_worker = nullptr;
  m_idle = true;
}

void job_controller::cancel() {
  if (m_idle) return;
  m_cancelled = true;
  // The stop request must precede the join in end(), which would otherwise wait for the whole job.
  if (m_worker) m_worker->request_stop();
  end();
}
