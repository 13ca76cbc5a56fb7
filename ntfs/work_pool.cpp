/*
 * Runs batches of numbered items on a few threads and the caller together. One mutex guards the
 * shared counters: m_next hands items out, m_left counts those not yet finished, and m_batch tells
 * waiting threads that a new batch has begun.
 */
#include "ntfs/work_pool.h"

#include <algorithm>

#include "util/thread_start.h"

work_pool::work_pool(unsigned threads) {
  m_threads.reserve(threads);  // a thread started is never lost to a growing vector
  for (unsigned k = 0; k < threads; ++k) {
    std::thread thread;
    if (!start_thread(thread, [this] { serve(); })) break;  // fewer threads: the caller takes their share
    m_threads.push_back(std::move(thread));
  }
}

work_pool::~work_pool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_start.notify_all();
  for (std::thread& t : m_threads) t.join();
}

unsigned work_pool::threads_for_machine() {
  const unsigned cores = std::thread::hardware_concurrency();
  // 8 processors give 3 threads and 4 give 2; an unknown count is reported as 0 and gives none.
  return cores > 2 ? std::min(3u, cores - 2) : 0u;
}

void work_pool::take_items(std::unique_lock<std::mutex>& lock) {
  while (m_next < m_count) {
    const size_t i = m_next++;
    const std::function<void(size_t)>& work = *m_work;
    // Unlocked so that items run side by side; i and work were read under the lock.
    lock.unlock();
    work(i);
    lock.lock();
    if (--m_left == 0) m_done.notify_all();
  }
}

void work_pool::start(size_t count, const std::function<void(size_t)>& work) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_work = &work;
  m_count = count;
  m_next = 0;
  m_left = count;
  ++m_batch;
  if (m_threads.empty())
    take_items(lock);
  else if (count)
    m_start.notify_all();
}

void work_pool::wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  take_items(lock);
  m_done.wait(lock, [this] { return m_left == 0; });
  m_work = nullptr;
  m_count = m_next = 0;
}

void work_pool::serve() {
  std::unique_lock<std::mutex> lock(m_mutex);
  ulong64 seen = 0;
  for (;;) {
    // Comparing batch numbers, not relying on the notification alone, catches a batch begun before
    // this thread waited.
    m_start.wait(lock, [this, &seen] { return m_quit || m_batch != seen; });
    if (m_quit) return;
    seen = m_batch;
    take_items(lock);
  }
}
