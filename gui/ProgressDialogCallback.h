// The progress window of the background jobs: a thin bar, centred, shown
// while a long parse runs on the worker thread.
#pragma once

#include <fx.h>

#include <atomic>
#include <functional>

#include "util/jx_types.h"

class CVormFX;
class RunThread;

// A background job: it reads and prepares, advances *current toward *total,
// and returns early once *running turns false. It calls no toolkit function;
// whatever it prepared is taken over on the main thread after the join.
using progress_job = std::function<void(FX::FXApp* app, CVormFX* owner, std::atomic<ulong64>* current,
                                        std::atomic<ulong64>* total, std::atomic<bool>* running)>;

class ProgressDialogCallback : public FX::FXMainWindow {
  FXDECLARE(ProgressDialogCallback)
 protected:
  ProgressDialogCallback() { clear_members(); }

 public:
  enum { ID_PROGRESS_TIMER = 60 };

  ProgressDialogCallback(FX::FXApp* app, uint32 spare);
  virtual ~ProgressDialogCallback();
  virtual void create();

  long on_progress_timeout(FX::FXObject*, FX::FXSelector, void*);

  FX::FXHorizontalFrame* m_frame;
  FX::FXProgressBar* m_bar;
  bool m_ready;
  bool m_idle;
  uint32 m_step;
  ulong64 m_start;
  ulong64 m_current;
  ulong64 m_total;
  CVormFX* m_owner;
  RunThread* m_thread;
  bool m_running;
  uint32 m_spare;

 private:
  void clear_members();
};
