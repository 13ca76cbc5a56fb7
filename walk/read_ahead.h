// read_ahead: the next large read of a walk, done on a second thread while
// the walk parses what it read before. Only for readers that another thread
// may call beside the walk's own reads (positioned reads of one descriptor).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "util/byte_array.h"
#include "util/jx_types.h"

class read_ahead {
 public:
  // Reads up to length bytes at position into to; length receives the
  // bytes read.
  using reader = std::function<bool(byte* to, uint32& length, ulong64 position)>;

  read_ahead() = default;
  ~read_ahead() { release(); }
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // Starts reading length bytes at position with read, after any read
  // under way has ended. False (and nothing under way) when the buffer or
  // the thread could not be had.
  bool start(const reader& read, ulong64 position, uint32 length);
  // Waits for the read of position and swaps its bytes into out (the
  // buffer out held is kept for the next read). False when no read of
  // position was started, or it failed; any other read is dropped.
  bool take(ulong64 position, byte_array& out);
  // take without cutting out to the bytes read: they are its first length
  // bytes, and out keeps the size its buffer was made with, so that buffers
  // passed back and forth are not filled again each time they grow.
  bool take(ulong64 position, byte_array& out, uint32& length);
  // Waits for a read under way and drops it.
  void cancel();
  // cancel, ends the thread and frees the buffer.
  void release();

 private:
  enum class state { idle, asked, reading, done };
  void serve();
  // With the lock held: waits until no read is asked or under way.
  void wait_finished(std::unique_lock<std::mutex>& lock);

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  state m_state = state::idle;
  bool m_quit = false;
  // The read asked for; the thread alone touches them while it reads.
  reader m_read;
  ulong64 m_position = 0;
  uint32 m_length = 0;
  byte_array m_buffer;
  bool m_ok = false;
};
