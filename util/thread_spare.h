// Room a thread keeps from one piece of work to the next: work that runs
// again and again (a folder's index read after another's) borrows the
// thread's spare room and puts its own back when it ends, so it takes no
// fresh room from the heap each time, nor gives it back in between. Work
// that borrows while an outer piece holds the spare starts with none; the
// larger room is the one kept.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Bytes that are never zeroed, grown when asked for more.
struct raw_room {
  std::unique_ptr<byte[]> bytes;
  size_t size = 0;

  // At least n bytes (what they hold is undefined); null when they cannot
  // be had.
  byte* at_least(size_t n) {
    if (n > size) {
      bytes.reset(new (std::nothrow) byte[n]);
      size = bytes ? n : 0;
    }
    return bytes.get();
  }
};

inline size_t room_size(const raw_room& room) { return room.size; }
inline size_t room_size(const byte_array& room) { return room.capacity(); }

// The thread's spare room (a thread_local T) borrowed for a scope.
template <class T>
class borrowed_room {
 public:
  explicit borrowed_room(T& spare) : m_spare(spare), m_room(std::move(spare)) { spare = T(); }
  ~borrowed_room() {
    if (room_size(m_room) >= room_size(m_spare)) m_spare = std::move(m_room);
  }
  borrowed_room(const borrowed_room&) = delete;
  borrowed_room& operator=(const borrowed_room&) = delete;

  T& room() { return m_room; }

 private:
  T& m_spare;
  T m_room;
};
