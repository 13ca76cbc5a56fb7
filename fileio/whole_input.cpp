#include "fileio/whole_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fileio/fileio.h"
#include "fileio/input_files.h"
#include "fileio/input_kind.h"

namespace {

const size_t PIECE = 1u << 20;
// The longest a wait on a stream lasts before the stop is looked at again
// (a stop that comes just before a wait begins ends it this soon).
const int STOP_LOOK_MS = 50;

// Reads size bytes of fd from its start; false with errno's value in error.
bool read_sized(int fd, ulong64 size, byte_array& out, int& error) {
  out.resize(size_t(size));
  ulong64 done = 0;
  while (done < size) {
    const size_t want = size_t(std::min<ulong64>(size - done, 1u << 30));
    const ssize_t got = ::pread64(fd, out.data() + done, want, off64_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) break;  // shorter now than its size said
    done += ulong64(got);
  }
  out.resize(size_t(done));
  return true;
}

// Reads the stream fd to its end, a piece at a time straight into out,
// each read waited for (a FIFO's reader sees its end only after a writer
// came and went), the stop looked at between waits. out grows as a vector
// does, but never past limit bytes: a byte after those is read apart. False
// with larger set once more than limit bytes came, stopped once the stop
// came, else with error.
bool read_stream(int fd, ulong64 limit, byte_array& out, bool& larger, bool& stopped, int& error,
                 const std::atomic<bool>* running) {
  for (;;) {
    if (running && !running->load()) {
      stopped = true;
      return false;
    }
    struct pollfd ready = {fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, running ? STOP_LOOK_MS : -1);
    if (polled < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (polled == 0) continue;
    const size_t held = out.size();
    byte beyond = 0;
    const size_t room = size_t(std::min<ulong64>(PIECE, limit - held));
    if (room > out.capacity() - held)
      out.reserve(size_t(std::min<ulong64>(std::max<ulong64>(2 * ulong64(out.capacity()), held + room), limit)));
    out.resize(held + room);
    const ssize_t got = room ? ::read(fd, out.data() + held, room) : ::read(fd, &beyond, 1);
    const int read_error = errno;
    out.resize(held + size_t(room && got > 0 ? got : 0));
    if (got < 0 && (read_error == EINTR || read_error == EAGAIN)) continue;
    if (got < 0) {
      error = read_error;
      return false;
    }
    if (got == 0) return true;
    if (!room) {
      larger = true;
      return false;
    }
  }
}

}  // namespace

bool read_whole_input(const std::string& path, ulong64 limit, byte_array& out, whole_input_fault& fault, int& error,
                      const std::atomic<bool>* running) {
  out.clear();
  fault = whole_input_fault::none;
  error = 0;
  input_shape shape;
  if (!input_shape_of(path, -1, shape, error)) {
    fault = whole_input_fault::failed;
    return false;
  }
  if (shape.is_folder()) {
    fault = whole_input_fault::folder;
    return false;
  }
  if (shape.is_random() && shape.size > limit) {
    fault = whole_input_fault::larger;
    return false;
  }
  bool ok = false, larger = false, stopped = false;
  if (shape.is_random()) {
    // A new open of the file held, with its own position.
    const int fd = uni::open_file_descriptor(path, O_RDONLY, 0);
    if (fd < 0) error = errno;
    ok = fd >= 0 && read_sized(fd, shape.size, out, error);
    if (fd >= 0) ::close(fd);
  } else {
    // A stream is read once: from the descriptor held (a new open of a
    // pipe would be another reader of the same bytes), or opened here
    // when no set holds it.
    const input_files* held = input_files::current();
    int fd = held ? held->held_descriptor(path) : -1;
    fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : ::open64(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) error = errno;
    ok = fd >= 0 && read_stream(fd, limit, out, larger, stopped, error, running);
    if (fd >= 0) ::close(fd);
  }
  if (ok && out.empty())
    fault = whole_input_fault::empty;
  else if (!ok)
    fault = larger ? whole_input_fault::larger : stopped ? whole_input_fault::stopped : whole_input_fault::failed;
  if (fault != whole_input_fault::none) byte_array().swap(out);
  return fault == whole_input_fault::none;
}
