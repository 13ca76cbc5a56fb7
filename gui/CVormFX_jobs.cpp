// The window's side of the background jobs: starting one behind the
// progress window, the 50 ms look for its end, the finish on this thread,
// cancelling (Escape, closing the window), and the window's own jobs.
#include <fxkeys.h>

#include "gui/CVormFX.h"
#include "gui/ProgressDialogCallback.h"
#include "gui/tree_items.h"
#include "ntfs/ntfs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {
const FXuint poll_ms = 50;
}  // namespace

bool CVormFX::start_job(progress_job job, const FXString& title, ulong64 total, std::function<void(bool)> finish) {
  return launch_job(std::move(job), title, 0, total, std::move(finish));
}

bool CVormFX::launch_job(progress_job job, const FXString& title, ulong64 start, ulong64 total,
                         std::function<void(bool)> finish) {
  if (m_busy || !m_progress || !job || start >= total) return false;
  m_busy = true;
  m_job_finish = std::move(finish);
  if (!m_progress->start_worker(std::move(job), this, title, start, total, false)) {
    m_job_finish = nullptr;
    m_busy = false;
    return false;
  }
  // The finish runs from the window's timer even when the job already ran
  // here: one road for every job.
  getApp()->addTimeout(this, ID_PARSE_TIMER, poll_ms);
  return true;
}

long CVormFX::on_parse_timer(FXObject*, FXSelector, void*) {
  if (!m_busy) return 1;
  if (m_progress && !m_progress->poll()) {
    getApp()->addTimeout(this, ID_PARSE_TIMER, poll_ms);
    return 1;
  }
  complete_job();
  return 1;
}

void CVormFX::complete_job() {
  if (getApp()) getApp()->removeTimeout(this, ID_PARSE_TIMER);
  const bool failed = m_progress && m_progress->failed();
  const bool completed = !(m_progress && (m_progress->cancelled() || failed));
  std::function<void(bool)> finish = std::move(m_job_finish);
  m_job_finish = nullptr;
  m_busy = false;
  // A stopped job ends quietly; one that failed (it threw, as on a failed
  // allocation) says so, once for every kind of job.
  if (failed) jx_fox::show_message(this, "Error", "The operation failed and was stopped", jx_fox::message_kind::error);
  if (finish) finish(completed);
}

void CVormFX::cancel_job(bool by_user) {
  if (!m_busy) return;
  if (m_progress) m_progress->cancel();
  m_stopped_by_user = by_user;
  complete_job();
  m_stopped_by_user = false;
}

long CVormFX::on_key_press(FXObject* sender, FXSelector sel, void* data) {
  const FXEvent* event = static_cast<const FXEvent*>(data);
  if (m_busy && event && event->code == KEY_Escape) {
    cancel_job(true);
    return 1;
  }
  return FXMainWindow::onKeyPress(sender, sel, data);
}

// ---- the folder job --------------------------------------------------------------

void CVormFX::start_directory_job(FXTreeItem* item, size_t entries) {
  m_root_pending = false;
  m_job_items.clear();
  getApp()->beginWaitCursor();
  // The folder keeps its placeholder until the items are in: a cancelled
  // job leaves it as it was.
  const bool started =
      launch_job(parse_directory_job, "Parsing directory entries", 1, ulong64(entries), [this, item](bool completed) {
        if (completed && item == m_pending_item && m_tree) {
          remove_tree_children(item);
          // The index entries are done with: their memory, and its pages,
          // go before the tree's items take theirs.
          m_index_entries.clear();
          m_index_extra.clear();
          release_free_pages();
          insert_gathered(item, m_job_items, FALSE);
          item->setOpened(TRUE);
          m_tree->sortChildItems(item);
          note_unread_index(item);
        }
        m_job_items.clear();
        getApp()->endWaitCursor();
        end_operation();
      });
  if (!started) {
    getApp()->endWaitCursor();
    end_operation();
  }
}

void parse_directory_job(FXApp*, CVormFX* window, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                         std::atomic<bool>* running) {
  if (!current || !total) return;
  if (window && window->m_ntfs && window->m_ntfs->is_valid() && window->m_pending_item &&
      (!window->m_index_entries.empty() || !window->m_index_omitted.empty())) {
    const file_entry_info* record = CVormFX::item_record(window->m_pending_item);
    if (record) {
      gather_directory_items(window->m_job_items, *window->m_ntfs, record->m_entry, window->m_index_entries,
                             window->m_index_omitted, window->m_listed_omitted, *current, *total, running);
    }
  }
  current->store(total->load());
}

void read_folder_records_job(FXApp*, CVormFX* window, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                             std::atomic<bool>* running) {
  if (!current || !total) return;
  if (window && window->m_ntfs && window->m_ntfs->is_valid())
    window->m_records.build(*window->m_ntfs, *current, *total, running);
  current->store(total->load());
}

void parse_exported_mft_job(FXApp*, CVormFX* window, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                            std::atomic<bool>* running) {
  if (!current || !total) return;
  if (window && window->m_ntfs && window->m_ntfs->is_valid()) {
    window->m_ntfs->build_directory_tree(*current, *total, running);
  }
  current->store(total->load());
}
