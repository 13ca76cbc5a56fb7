// How far the stream being read for a digest or a copy has got, for the
// walk's progress line. The stream reader sets it as it goes and, after each
// piece it delivers, calls the tick that a walk installed (stream_ticks), so
// that the walk's line is rewritten while one long stream is read.
#pragma once

#include <functional>

#include "util/jx_types.h"

struct stream_progress {
  ulong64 entry = 0;
  ulong64 done = 0;  // bytes delivered
  ulong64 size = 0;  // bytes the read delivers in all
  bool reading = false;
  ulong64 started_ns = 0;  // steady clock
  std::function<void()> tick;

  void begin(ulong64 entry_number, ulong64 stream_size);
  void advance(ulong64 n) {
    done += n;
    if (tick) tick();
  }
  void end() { reading = false; }
  // A stream has been read for more than a second (at now_ns, steady clock).
  bool long_running(ulong64 now_ns) const;
  bool long_running() const;
};

// Now on the steady clock, in nanoseconds.
ulong64 steady_now_ns();

// Marks the stream read done on every way out of the reader.
class stream_progress_scope {
 public:
  stream_progress_scope(stream_progress& progress, ulong64 entry, ulong64 size) : m_progress(progress) {
    m_progress.begin(entry, size);
  }
  ~stream_progress_scope() { m_progress.end(); }
  stream_progress_scope(const stream_progress_scope&) = delete;
  stream_progress_scope& operator=(const stream_progress_scope&) = delete;

 private:
  stream_progress& m_progress;
};

// Installs a walk's tick for its lifetime.
class stream_ticks {
 public:
  stream_ticks(stream_progress& progress, std::function<void()> tick) : m_progress(progress) {
    m_progress.tick = std::move(tick);
  }
  ~stream_ticks() { m_progress.tick = nullptr; }
  stream_ticks(const stream_ticks&) = delete;
  stream_ticks& operator=(const stream_ticks&) = delete;

 private:
  stream_progress& m_progress;
};
