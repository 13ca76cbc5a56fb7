/*
 * Passes blocks of text to one writing thread through a single slot, m_block. m_busy says whose
 * the slot is: hand waits until it is clear, swaps a block in and sets it; serve writes the block
 * and clears it. finish waits for the slot to empty and joins the thread; a later hand starts a
 * new one.
 */
#include "report/write_behind.h"

#include "util/thread_start.h"

bool write_behind::hand(std::string& text) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_busy; });
  if (m_failed) {
    text.clear();
    return false;
  }
  if (!m_thread.joinable() && !m_no_thread) {
    m_no_thread = !start_thread(m_thread, [this] { serve(); });
  }
  if (m_no_thread) {
    m_out.write(text.data(), std::streamsize(text.size()));
    text.clear();
    m_failed = !m_out;
    return !m_failed;
  }
  m_block.swap(text);
  text.clear();
  m_busy = true;
  m_changed.notify_all();
  return true;
}

bool write_behind::finish() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    m_quit = true;
    m_changed.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Left set, it would end a thread started by a later hand after its first block.
  m_quit = false;
  return !m_failed;
}

bool write_behind::good() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_failed;
}

void write_behind::serve() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_quit || m_busy; });
    if (!m_busy) return;
    // The slow write needs no lock: while m_busy is set, hand does not touch m_block or the
    // stream.
    lock.unlock();
    m_out.write(m_block.data(), std::streamsize(m_block.size()));
    const bool failed = !m_out;
    lock.lock();
    m_failed = m_failed || failed;
    m_busy = false;
    m_changed.notify_all();
  }
}
