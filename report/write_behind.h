// write_behind: the blocks of rows a walk gathers, written to its output
// stream on a second thread while the walk goes on with the next block.
// The stream is the thread's alone from the first block handed over until
// finish has returned.
#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class write_behind {
 public:
  explicit write_behind(std::ostream& out) : m_out(out) {}
  ~write_behind() { finish(); }
  write_behind(const write_behind&) = delete;
  write_behind& operator=(const write_behind&) = delete;

  // Hands the bytes of text over to be written, after the block before has
  // been; text comes back empty, keeping the room of an earlier block. When
  // no thread can be had the block is written here. False once the stream
  // has failed (the block is then dropped, as the stream would drop it).
  bool hand(std::string& text);
  // Waits for the blocks handed over and ends the thread; false when the
  // stream failed.
  bool finish();
  // The stream has not failed (as far as the blocks written tell).
  bool good();

 private:
  void serve();

  std::ostream& m_out;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_block;  // the block being written, the thread's while m_busy
  bool m_busy = false;
  bool m_quit = false;
  bool m_failed = false;
  bool m_no_thread = false;
};
