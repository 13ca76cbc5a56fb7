/*
 * Runs one read at a time on a helper thread and hands its buffer over by swapping. start moves
 * the state from idle to asked, serve through reading to done, and take or cancel back to idle.
 * One mutex and one condition variable carry the signals both ways, and the thread stays between
 * reads until release joins it.
 */
#include "walk/read_ahead.h"

#include <new>

#include "util/thread_start.h"

bool read_ahead::start(const reader& read, ulong64 position, uint32 length) {
  // serve uses m_read and m_buffer without the lock, so they may change only while no read is
  // asked or under way.
  cancel();
  if (length == 0 || !read) return false;
  try {
    // A buffer is only ever grown: the bytes read are counted apart.
    if (m_buffer.size() < length) m_buffer.resize(length);
    m_read = read;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!m_thread.joinable()) {
    // release leaves m_quit set, and a new thread would end at once on it.
    m_quit = false;
    if (!start_thread(m_thread, [this] { serve(); })) return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_position = position;
  m_length = length;
  m_ok = false;
  m_state = state::asked;
  m_changed.notify_all();
  return true;
}

bool read_ahead::take(ulong64 position, byte_array& out) {
  uint32 length = 0;
  if (!take(position, out, length)) return false;
  out.resize(length);
  return true;
}

bool read_ahead::take(ulong64 position, byte_array& out, uint32& length) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_state == state::idle) return false;
  wait_finished(lock);
  m_state = state::idle;
  if (m_position != position || !m_ok || m_length > m_buffer.size()) return false;
  length = m_length;
  out.swap(m_buffer);
  return true;
}

void read_ahead::cancel() {
  std::unique_lock<std::mutex> lock(m_mutex);
  wait_finished(lock);
  m_state = state::idle;
}

void read_ahead::release() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    wait_finished(lock);
    m_state = state::idle;
    m_quit = true;
    m_changed.notify_all();
  }
  // Joined after the lock is given up: serve needs the mutex to see m_quit and return.
  if (m_thread.joinable()) m_thread.join();
  m_read = nullptr;
  m_buffer.clear();
  m_buffer.shrink_to_fit();
}

void read_ahead::wait_finished(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [this] { return m_state != state::asked && m_state != state::reading; });
}

void read_ahead::serve() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_quit || m_state == state::asked; });
    if (m_quit) return;
    m_state = state::reading;
    uint32 length = m_length;
    lock.unlock();
    bool ok = false;
    // An exception leaving the thread's function would end the program, so it counts as a failed
    // read.
    try {
      ok = m_read(m_buffer.data(), length, m_position) && length <= m_buffer.size();
    } catch (...) {
      ok = false;
    }
    lock.lock();
    m_length = ok ? length : 0;
    m_ok = ok;
    m_state = state::done;
    m_changed.notify_all();
  }
}
