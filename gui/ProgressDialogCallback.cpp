/*
 * Runs one background job at a time on a worker thread and shows its progress in a small window.
 * start_worker wraps the job in a RunThread and gives it to the job controller, whose atomic
 * counters the job advances while a timer on the main thread reads them. A job's end is noticed by
 * the timer or by poll, or forced by cancel, and all three go through finish_job, which drops the
 * thread and hides the window. The worker shares only atomics with the window while it runs, so
 * what it reports has to go through them.
 */
#include "gui/ProgressDialogCallback.h"

#include <fxkeys.h>

#include "gui/CVormFX.h"

using namespace FX;

// ---- the worker thread ------------------------------------------------------

RunThread::RunThread(FXApp* app, progress_job job, CVormFX* owner, std::atomic<ulong64>* current,
                     std::atomic<ulong64>* total)
    : m_running(false),
      m_finished(false),
      m_threw(false),
      m_app(app),
      m_job(std::move(job)),
      m_owner(owner),
      m_current(current),
      m_total(total),
      m_started(false) {}

// Stopping twice is harmless, so this also covers a thread that was already joined. Without the
// join, a running job would go on using members that are being destroyed.
RunThread::~RunThread() { stop(); }

// m_finished is stored last, so whoever sees it true also sees the final m_threw. No exception may
// leave this function, since on a worker thread it would end the program.
FXint RunThread::run() {
  try {
    if (m_job) m_job(m_app, m_owner, m_current, m_total, &m_running);
  } catch (...) {
    // A job that threw is over, and failed: its counters show it finished.
    m_threw = true;
    if (m_current && m_total) m_current->store(m_total->load());
  }
  m_finished = true;
  return 1;
}

// On failure m_started stays false, so a later join returns at once, and run_here can still run
// the job.
bool RunThread::start_thread() {
  // Running before the thread exists, so that a stop asked for at once is
  // not lost.
  m_running = true;
  m_started = start() != FALSE;
  return m_started;
}

// Blocks the caller until the job returns. m_started stays false because there is no thread to
// join.
void RunThread::run_here() {
  m_running = true;
  run();
}

// Only asks: the job goes on until it looks at the flag. The exchange lets the trace appear once,
// however often a stop is requested.
void RunThread::request_stop() {
  if (m_running.exchange(false)) fxtrace(0, "RunThread::stop:\n");
}

// m_started is a plain bool, so starting and joining belong to the same thread.
void RunThread::join() {
  if (!m_started) return;
  FXThread::join();
  m_started = false;
}

// The flag must be cleared before the join, or the join would wait for the job to run to its
// natural end.
void RunThread::stop() {
  request_stop();
  join();
}

// ---- the progress window ----------------------------------------------------

FXDEFMAP(ProgressDialogCallback)
ProgressDialogCallbackMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, ProgressDialogCallback::ID_PROGRESS_TIMER, ProgressDialogCallback::on_progress_timeout),
    FXMAPFUNC(SEL_KEYPRESS, 0, ProgressDialogCallback::on_key_press),
};

FXIMPLEMENT(ProgressDialogCallback, FXMainWindow, ProgressDialogCallbackMap, ARRAYNUMBER(ProgressDialogCallbackMap))

ProgressDialogCallback::ProgressDialogCallback() : m_control(system_job_clock()) { clear_members(); }

void ProgressDialogCallback::clear_members() {
  m_frame = nullptr;
  m_bar = nullptr;
  m_ready = false;
  m_job = nullptr;
  m_owner = nullptr;
  m_thread = nullptr;
  m_spare = 0;
  m_failed = false;
}

ProgressDialogCallback::ProgressDialogCallback(FXApp* app, uint32 spare)
    : FXMainWindow(app, "Progress", nullptr, nullptr, DECOR_BORDER, 0, 0, 210, 10, 0, 0, 0, 0, 0, 0),
      m_control(system_job_clock()) {
  clear_members();
  m_spare = spare;
  m_frame = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_frame->setBackColor(FXRGB(255, 255, 255));
  m_bar = new FXProgressBar(m_frame, nullptr, 1, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // Red where the bar is not filled yet.
  m_bar->setBackColor(FXRGB(255, 0, 0));
  m_bar->setBarBGColor(FXRGB(255, 0, 0));
  hide();
  // Set last: until the bar exists, create, start_worker and the drawing methods return early.
  m_ready = true;
}

ProgressDialogCallback::~ProgressDialogCallback() {
  // Removed first, so that no tick can reach a window that is being destroyed.
  if (getApp()) getApp()->removeTimeout(this, ID_PROGRESS_TIMER);
  // A running job is stopped and waited for: no thread outlives the window.
  if (!m_control.idle()) m_control.cancel();
  delete m_thread;
  m_thread = nullptr;
}

void ProgressDialogCallback::create() {
  if (!m_ready) return;
  FXMainWindow::create();
  place(PLACEMENT_SCREEN);
  hide();
}

// The checks come before any change, so a call made while a job runs does not disturb it. Equal
// counters, such as 5 of 5, are refused too. The worker holds pointers into m_control, which
// therefore has to outlive the thread.
bool ProgressDialogCallback::start_worker(progress_job job, CVormFX* owner, const FXString& title, ulong64 start,
                                          ulong64 total, bool no_show) {
  if (!m_ready || !m_control.idle() || !job || !owner || start >= total) return false;
  setTitle(title);
  m_failed = false;
  m_job = job;
  m_owner = owner;
  delete m_thread;
  m_thread = new RunThread(getApp(), job, owner, &m_control.m_current, &m_control.m_total);
  const job_controller::start_result started = m_control.start(m_thread, start, total, no_show);
  if (started == job_controller::start_result::refused) {
    delete m_thread;
    m_thread = nullptr;
    return false;
  }
  if (started == job_controller::start_result::ran_here) {
    // Over already: nothing to show or to watch.
    finish_job();
    return true;
  }
  set_range(m_control.m_current, m_control.m_total);
  // id() is zero until create() has run, and a window not yet created is not shown.
  if (m_control.show_at_start() && id()) show(PLACEMENT_SCREEN);
  getApp()->addTimeout(this, ID_PROGRESS_TIMER, tick_ms);
  return true;
}

void ProgressDialogCallback::set_range(ulong64 current, ulong64 total) { show_position(current, total, true); }

void ProgressDialogCallback::show_position(ulong64 current, ulong64 total, bool repaint) {
  if (!m_ready || !m_bar) return;
  uint32 position = 0, bar_total = 0;
  job_controller::bar_values(current, total, position, bar_total);
  // The total goes first because the bar clips its progress to the total it has; an old, smaller
  // total would cut the new position.
  m_bar->setTotal(bar_total);
  m_bar->setProgress(position);
  if (repaint && m_bar->id()) m_bar->repaint();
}

// The common end of a job. m_threw is read before the thread that holds it is deleted, and the
// controller ends its job while the worker still exists. Removing the timer matters when poll or
// cancel gets here between two ticks.
void ProgressDialogCallback::finish_job() {
  if (getApp()) getApp()->removeTimeout(this, ID_PROGRESS_TIMER);
  if (!m_control.idle()) m_control.end();
  if (m_thread && m_thread->m_threw) m_failed = true;
  delete m_thread;
  m_thread = nullptr;
  m_job = nullptr;
  if (id()) hide();
}

// Lets a caller complete a finished job without waiting up to 800 ms for the next tick. It is also
// true when no job was ever started.
bool ProgressDialogCallback::poll() {
  if (m_control.idle()) return true;
  if (m_control.job_finished()) {
    finish_job();
    return true;
  }
  return false;
}

// Blocks until the job has noticed the stop and returned. The bar is emptied so that the next job
// does not open on the old position.
void ProgressDialogCallback::cancel() {
  if (m_control.idle()) return;
  m_control.cancel();
  finish_job();
  if (m_bar) m_bar->setProgress(0);
}

// A timeout fires once, so each tick adds the next one. Returning without doing so, when idle or
// finished, is what ends the ticking.
long ProgressDialogCallback::on_progress_timeout(FXObject*, FXSelector, void*) {
  if (!m_ready) {
    getApp()->removeTimeout(this, ID_PROGRESS_TIMER);
    return 1;
  }
  if (m_control.idle()) return 1;
  const job_controller::tick_view view = m_control.tick();
  if (view.finished) {
    finish_job();
    return 1;
  }
  if (view.show && id()) show(PLACEMENT_SCREEN);
  if (m_bar) {
    m_bar->setTotal(view.bar_total);
    m_bar->setProgress(view.bar_position);
    if (view.repaint && m_bar->id()) m_bar->repaint();
  }
  getApp()->addTimeout(this, ID_PROGRESS_TIMER, tick_ms);
  return 1;
}

long ProgressDialogCallback::on_key_press(FXObject* sender, FXSelector sel, void* data) {
  const FXEvent* event = static_cast<const FXEvent*>(data);
  // If the owner does not handle Escape, the key falls through to the normal window handling.
  if (event && event->code == KEY_Escape && m_owner && m_owner->handle(this, FXSEL(SEL_KEYPRESS, 0), data)) return 1;
  return FXMainWindow::onKeyPress(sender, sel, data);
}
