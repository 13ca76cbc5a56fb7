#include "report/hole_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "fileio/output_file.h"

namespace {

const uint32 COPY_BUFFER = 1 << 20;
const uint32 DEFAULT_BLOCK = 4096;
const uint32 LARGEST_BLOCK = 1 << 16;

// The file system's block of fd: a power of two from 512 to 64 KiB, else
// 4096.
uint32 block_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_blksize < 512 || st.st_blksize > LARGEST_BLOCK ||
      (st.st_blksize & (st.st_blksize - 1)) != 0)
    return DEFAULT_BLOCK;
  return uint32(st.st_blksize);
}

// The copy buffer of the last writer that ended on this thread, for the
// next one.
thread_local std::unique_ptr<char[]> t_spare_buffer;

// The thread's spare buffer, or a new one (not zeroed) when a writer holds
// it; null when the memory cannot be had.
std::unique_ptr<char[]> take_copy_buffer() {
  if (t_spare_buffer) return std::move(t_spare_buffer);
  return std::unique_ptr<char[]>(new (std::nothrow) char[COPY_BUFFER]);
}

bool all_zero(const char* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

}  // namespace

hole_writer::hole_writer(int fd) : hole_writer(fd, take_copy_buffer()) {}

hole_writer::hole_writer(int fd, std::unique_ptr<char[]> buffer)
    : uni::streambuf_generic_output<char>(buffer.get(), buffer ? COPY_BUFFER : 0),
      m_buffer(std::move(buffer)),
      m_fd(fd),
      m_block(block_of(fd)) {}

hole_writer::~hole_writer() {
  if (!t_spare_buffer) t_spare_buffer = std::move(m_buffer);
}

bool hole_writer::write_at(const char* data, ulong64 count, ulong64 at, ulong64& done) {
  done = 0;
  while (count > 0) {
    const ssize_t n = ::pwrite(m_fd, data, size_t(count), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!m_error) m_error = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    at += ulong64(n);
    count -= ulong64(n);
    done += ulong64(n);
  }
  if (done && at > m_written_end) m_written_end = at;
  return count == 0;
}

long64 hole_writer::write_data(const char* data, long64 count) {
  // Spans of data between the whole blocks of zeros, each written at once.
  // What was taken: up to the first byte that could not be written.
  long64 span = 0, p = 0;
  ulong64 done = 0;
  bool failed = false;
  while (p < count) {
    const ulong64 in_block = (m_offset + ulong64(p)) % m_block;
    const long64 n = std::min<long64>(long64(m_block - in_block), count - p);
    if (in_block == 0 && n == long64(m_block) && all_zero(data + p, size_t(n))) {
      if (p > span && !write_at(data + span, ulong64(p - span), m_offset + ulong64(span), done)) {
        failed = true;
        break;
      }
      p += n;
      span = p;
      continue;
    }
    p += n;
  }
  if (!failed && p > span && !write_at(data + span, ulong64(p - span), m_offset + ulong64(span), done)) failed = true;
  if (failed) p = span + long64(done);
  m_offset += ulong64(p);
  return p > 0 ? p : (count > 0 ? -1 : 0);
}

bool hole_writer::resize(ulong64 length) {
  const int error = extend_new_file(m_fd, length);
  if (error == 0) return true;
  if (!m_error) m_error = error;
  return false;
}

bool hole_writer::finish() {
  if (m_offset <= m_written_end) return true;
  return resize(m_offset);
}

bool hole_writer::keep_taken(ulong64& held) {
  held = 0;
  if (resize(m_offset)) {
    held = m_offset;
    return true;
  }
  // Past a file size limit: the zeros passed over at the end are left out.
  if (m_written_end > m_offset || !resize(m_written_end)) return false;
  held = m_written_end;
  return true;
}
