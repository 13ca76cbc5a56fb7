// work_pool: a few threads that run the items of a batch of independent work
// (the compression units of a stream, each decoded alone) beside the caller.
// run() hands out the item numbers of one batch, takes its own share on the
// caller's thread and returns once every item is done; the threads wait for
// the next batch and end with the pool. A pool whose threads could not be
// had runs every item on the caller's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "util/jx_types.h"

class work_pool {
 public:
  // threads: the threads beside the caller's (0: the caller does all).
  explicit work_pool(unsigned threads);
  ~work_pool();
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  // Calls work(i) once for every i below count, in any order and on any of
  // the threads; returns when every call has returned.
  void run(size_t count, const std::function<void(size_t)>& work) {
    start(count, work);
    wait();
  }
  // The same in two steps: start hands the items to the threads (a pool
  // without threads runs them at once) and returns; wait takes on the
  // caller's thread what is not yet taken and returns when every call has
  // returned. work must outlive the wait; one batch at a time.
  void start(size_t count, const std::function<void(size_t)>& work);
  void wait();

  // The threads a pool beside the caller should have on this machine: a
  // few, leaving a processor to the caller and one to whoever it hands to.
  static unsigned threads_for_machine();

 private:
  void serve();
  // Runs the items still to be handed out; the lock is held on entry and exit.
  void take_items(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_start, m_done;
  const std::function<void(size_t)>* m_work = nullptr;
  size_t m_count = 0, m_next = 0, m_left = 0;
  ulong64 m_batch = 0;
  bool m_quit = false;
};
