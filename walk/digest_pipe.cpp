#include "walk/digest_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/thread_start.h"

namespace {

// Bytes of one buffer: large enough that handing over costs nothing next
// to digesting it.
const size_t k_buffer_bytes = size_t(1) << 20;

// The buffers of the last pipe that ended on this thread, for the next one:
// a walk hashing stream after stream touches no fresh pages for them.
thread_local std::unique_ptr<byte[]> t_spare_buffers[digest_pipe::k_buffers];

}  // namespace

const byte* shared_zero_block() {
  static const byte k_zeros[k_shared_zero_bytes] = {};
  return k_zeros;
}

digest_pipe::~digest_pipe() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return idle(); });
    m_quit = true;
    m_changed.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
  for (int k = 0; k < k_buffers; ++k)
    if (!t_spare_buffers[k]) t_spare_buffers[k] = std::move(m_buffers[k]);
}

void digest_pipe::digest_zeros(const digest_fn& digest, ulong64 length) {
  for (ulong64 done = 0; done < length;) {
    const size_t piece = size_t(std::min<ulong64>(k_shared_zero_bytes, length - done));
    digest(shared_zero_block(), piece);
    done += piece;
  }
}

void digest_pipe::feed(const byte* data, size_t length) {
  // The first bytes of a stream are digested here: a short stream costs
  // neither a thread nor a buffer (only while nothing waits in a buffer,
  // so that the pieces keep their order).
  if (m_inline || (!m_thread.joinable() && m_filled == 0 && m_fed + length <= k_buffer_bytes)) {
    m_fed += length;
    m_digest(data, length);
    return;
  }
  while (length > 0) {
    if (m_filled == 0 && m_thread.joinable()) {
      // The buffer may still be queued or being digested.
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_buffer_busy[m_filling]; });
    }
    std::unique_ptr<byte[]>& buffer = m_buffers[m_filling];
    // Not zero-filled: every byte digested was copied in first.
    if (!buffer) buffer = std::move(t_spare_buffers[m_filling]);
    if (!buffer) buffer.reset(new (std::nothrow) byte[k_buffer_bytes]);
    if (!buffer) {
      // No room for a buffer: what is held goes first, then the rest is
      // digested here.
      flush();
      finish();
      m_inline = true;
      m_digest(data, length);
      return;
    }
    const size_t piece = std::min(length, k_buffer_bytes - m_filled);
    std::memcpy(buffer.get() + m_filled, data, piece);
    m_filled += piece;
    data += piece;
    length -= piece;
    if (m_filled == k_buffer_bytes) flush();
  }
}

void digest_pipe::feed_zeros(ulong64 length) {
  if (length == 0) return;
  if (m_inline || (!m_thread.joinable() && m_filled == 0 && m_fed + length <= k_buffer_bytes)) {
    m_fed += length;
    digest_zeros(m_digest, length);
    return;
  }
  flush();
  hand_off(job{nullptr, length, -1});
}

void digest_pipe::flush() {
  if (m_filled == 0) return;
  const job j{m_buffers[m_filling].get(), m_filled, m_filling};
  m_filling = (m_filling + 1) % k_buffers;
  m_filled = 0;
  hand_off(j);
}

void digest_pipe::hand_off(const job& j) {
  if (!m_thread.joinable() && !m_inline) {
    m_inline = !start_thread(m_thread, [this] { serve(); });
  }
  if (m_inline) {
    if (j.data)
      m_digest(j.data, size_t(j.length));
    else
      digest_zeros(m_digest, j.length);
    return;
  }
  // The queue is bounded: a caller far ahead waits for the thread.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_queued < k_queue; });
  m_queue[(m_head + m_queued) % k_queue] = j;
  ++m_queued;
  if (j.buffer >= 0) m_buffer_busy[j.buffer] = true;
  m_changed.notify_all();
}

void digest_pipe::finish() {
  if (!m_inline) flush();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return idle(); });
}

void digest_pipe::serve() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_quit || m_queued > 0; });
    if (m_queued > 0) {
      const job j = m_queue[m_head];
      m_head = (m_head + 1) % k_queue;
      --m_queued;
      m_running = true;
      lock.unlock();
      if (j.data)
        m_digest(j.data, size_t(j.length));
      else
        digest_zeros(m_digest, j.length);
      lock.lock();
      m_running = false;
      if (j.buffer >= 0) m_buffer_busy[j.buffer] = false;
      m_changed.notify_all();
      continue;
    }
    if (m_quit) return;
  }
}
