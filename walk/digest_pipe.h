// digest_pipe: the digests of a stream computed on a second thread while
// the reader reads and decodes the next bytes. Bytes fed are copied into one
// of a few buffers; a full buffer goes to the thread's queue, and the thread
// digests the pieces in the order they were fed, without waiting for the
// caller while pieces are queued. Runs of zeros (sparse runs, bytes past the
// initialized size) are passed as a count and digested from one shared
// block of zeros. The first MiB of a stream, and every byte when no second
// thread can be had, is digested on the caller's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "util/jx_types.h"

// A block of zeros shared by every reader (read-only), and its size.
const byte* shared_zero_block();
const size_t k_shared_zero_bytes = size_t(1) << 20;

class digest_pipe {
 public:
  // Buffers the caller may fill ahead of the thread, and pieces it may hand
  // over before it waits.
  static const int k_buffers = 4;
  static const int k_queue = 16;
  // digest: called with each piece in order, on the pipe's thread or the
  // caller's.
  using digest_fn = std::function<void(const byte* data, size_t length)>;

  explicit digest_pipe(digest_fn digest) : m_digest(std::move(digest)) {}
  ~digest_pipe();
  digest_pipe(const digest_pipe&) = delete;
  digest_pipe& operator=(const digest_pipe&) = delete;

  void feed(const byte* data, size_t length);
  void feed_zeros(ulong64 length);
  // Waits until every byte fed is digested; the digests may then be read.
  void finish();

 private:
  // A piece handed to the thread: bytes of a buffer, or zeros.
  struct job {
    const byte* data = nullptr;  // null: zeros
    ulong64 length = 0;
    int buffer = -1;  // the buffer data lies in
  };
  void hand_off(const job& j);
  void flush();
  void serve();
  bool idle() const { return m_queued == 0 && !m_running; }
  static void digest_zeros(const digest_fn& digest, ulong64 length);

  digest_fn m_digest;
  std::unique_ptr<byte[]> m_buffers[k_buffers];  // k_buffer_bytes each, made when first needed
  int m_filling = 0;
  size_t m_filled = 0;
  ulong64 m_fed = 0;      // bytes digested on the caller's thread
  bool m_inline = false;  // no thread: digest on the caller's
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Under the mutex: the pieces waiting (a ring), the buffers handed over
  // and not yet digested, whether the thread is digesting.
  job m_queue[k_queue];
  int m_head = 0, m_queued = 0;
  bool m_buffer_busy[k_buffers] = {};
  bool m_running = false, m_quit = false;
};
