// The progress window of the background jobs: a thin red bar, centred,
// shown while a long parse runs on the worker thread, and the worker thread
// itself. The decisions (start, finish, show) are job_controller's.
#pragma once

#include <fx.h>

#include <atomic>
#include <functional>

#include "gui/job_controller.h"
#include "util/jx_types.h"

class CVormFX;
class RunThread;

// A background job: it reads and prepares, advances *current toward *total,
// and returns early once *running turns false. It calls no toolkit function;
// whatever it prepared is taken over on the main thread after the join.
using progress_job = std::function<void(FX::FXApp* app, CVormFX* owner, std::atomic<ulong64>* current,
                                        std::atomic<ulong64>* total, std::atomic<bool>* running)>;

// The one worker thread: runs one job once, on the toolkit's thread class.
class RunThread : public FX::FXThread, public job_worker {
 public:
  RunThread(FX::FXApp* app, progress_job job, CVormFX* owner, std::atomic<ulong64>* current,
            std::atomic<ulong64>* total);
  ~RunThread() override;
  // Clears the running flag and joins the thread.
  void stop();

  // job_worker
  bool start_thread() override;
  bool job_returned() override { return m_finished.load(); }
  void run_here() override;
  void request_stop() override;
  void join() override;

  // Set before the job starts, cleared to stop it; the job reads it.
  std::atomic<bool> m_running;
  // Set once the job has returned; m_threw when it ended by an exception.
  std::atomic<bool> m_finished;
  std::atomic<bool> m_threw;
  FX::FXApp* m_app;
  progress_job m_job;
  CVormFX* m_owner;
  std::atomic<ulong64>* m_current;
  std::atomic<ulong64>* m_total;

 protected:
  FX::FXint run() override;

 private:
  bool m_started;  // a thread was made and is not joined yet
};

class ProgressDialogCallback : public FX::FXMainWindow {
  FXDECLARE(ProgressDialogCallback)
 protected:
  ProgressDialogCallback();

 public:
  enum { ID_PROGRESS_TIMER = 60 };
  // Milliseconds between two looks at the bar.
  static const FX::FXuint tick_ms = 800;

  ProgressDialogCallback(FX::FXApp* app, uint32 spare);
  virtual ~ProgressDialogCallback();
  virtual void create();

  // Starts job for owner on the worker thread with the counters at
  // (start, total) and the window titled title (shown unless no_show).
  // False, with nothing changed, while a job runs, without a job or owner,
  // or when start >= total. When no thread can be made the job has run to
  // its end on this thread before the return (true).
  bool start_worker(progress_job job, CVormFX* owner, const FX::FXString& title, ulong64 start, ulong64 total,
                    bool no_show);
  // The bar at (current, total), repainted at once when asked.
  void set_range(ulong64 current, ulong64 total);
  void show_position(ulong64 current, ulong64 total, bool repaint);
  // Looks at the job: a finished one is joined and the window hidden. True
  // when no job runs (any more).
  bool poll();
  // Stops the job at its next record, joins it, hides the window.
  void cancel();
  bool idle() const { return m_control.idle(); }
  // The last job was cancelled; failed: it ended by an exception.
  bool cancelled() const { return m_control.cancelled(); }
  bool failed() const { return m_failed; }

  long on_progress_timeout(FX::FXObject*, FX::FXSelector, void*);
  // Escape pressed while this window has the focus is the owner's, which
  // stops the job.
  long on_key_press(FX::FXObject*, FX::FXSelector, void*);

  FX::FXHorizontalFrame* m_frame;
  FX::FXProgressBar* m_bar;
  bool m_ready;
  job_controller m_control;
  progress_job m_job;
  CVormFX* m_owner;
  RunThread* m_thread;
  uint32 m_spare;
  bool m_failed;

 private:
  void clear_members();
  // Joins and deletes the thread, hides the window, stops the timer.
  void finish_job();
};
