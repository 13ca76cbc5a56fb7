/*
 * Puts standard stream classes in front of the file layer's sinks and sources. Bytes written to a
 * fileio_output or fileio_stats_output collect in its buffer and leave through write_data when
 * that fills or is flushed, to be appended to a file or added to a byte sum. Standard output is
 * written by descriptor, standard input is read as stdio lines, and ifstream turns away modes that
 * write. Targets are held as plain pointers, so they must outlive the streams over them.
 */
#include "fileio/streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"

namespace uni {

utf8_locale g_utf8_locale;

namespace {

const uint32 STATS_BUFFER_SIZE = 0x40000;

std::string path_from_bytes(const byte_array& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// ---------------------------------------------------------------- buffers

fileio_ostream::fileio_ostream(fileio* target, uint32 buffer_size)
    : streambuf_generic_output<char>(buffer_size), m_target(nullptr), m_target_open(false) {
  // Without a usable buffer the target stays null and write_data refuses everything. Whether the
  // target is open is asked once, here; opening it later does not change target_open().
  if (ready()) {
    m_target = target;
    m_target_open = target && target->is_open();
  }
}

// The flush has to happen in this class: once the base destructor runs, the write_data override is
// gone.
fileio_ostream::~fileio_ostream() { flush_buffer(); }

long64 fileio_ostream::write_data(const char* data, long64 count) {
  if (!m_target || !data || count <= 0) return -1;
  long64 taken = 0;
  while (taken < count) {
    // Pieces of at most 1 GiB keep the cast to uint32 lossless.
    uint32 piece = static_cast<uint32>(std::min<long64>(count - taken, 0x40000000));
    // A partial count tells overflow() which bytes reached the file, so that it keeps only the
    // rest in the buffer.
    if (!m_target->append(data + taken, piece)) return taken > 0 ? taken : -1;
    taken += piece;
  }
  return taken;
}

fileio_stats_ostream::fileio_stats_ostream(fileio_stats* target, uint32 buffer_size)
    : streambuf_generic_output<char>(buffer_size), m_target(nullptr), m_target_set(false) {
  if (ready()) {
    m_target = target;
    m_target_set = target != nullptr;
  }
}

fileio_stats_ostream::~fileio_stats_ostream() { flush_buffer(); }

long64 fileio_stats_ostream::write_data(const char* data, long64 count) {
  if (!m_target || !data || count <= 0) return -1;
  return m_target->add_bytes(data, static_cast<ulong64>(count)) ? count : -1;
}

// ---------------------------------------------------------------- streams

fileio_output::fileio_output(fileio* target, uint32 buffer_size)
    : std::ostream(nullptr), m_buf(target, buffer_size), m_attached(false) {
  // The base starts with a null buffer because m_buf is not yet built at that point. That leaves
  // badbit set, and rdbuf() clears it; over a closed file it stays set, so output fails.
  if (m_buf.target_open()) {
    rdbuf(&m_buf);
    m_attached = true;
  }
}

fileio_output::~fileio_output() {
  // The flush runs while m_buf still exists. The destructor of m_buf flushes again, which writes
  // nothing if this one succeeded.
  if (m_attached) flush();
}

fileio_stats_output::fileio_stats_output(fileio_stats* target, uint32 buffer_size)
    : std::ostream(nullptr), m_buf(target, buffer_size), m_attached(false) {
  // A usable buffer is enough to attach; with a null target, the failure comes from write_data
  // when the buffer is flushed.
  if (m_buf.ready()) {
    rdbuf(&m_buf);
    m_attached = true;
  }
}

fileio_stats_output::~fileio_stats_output() {
  if (m_attached) flush();
}

fileio_stats::fileio_stats() : m_byte_sum(0), m_counter2(0), m_counter3(0), m_stream(nullptr) {}

// Closing flushes the last buffered bytes into add_bytes, so it must come while the counters still
// exist.
fileio_stats::~fileio_stats() { close_stream(); }

// Bytes still waiting in the stream's buffer are not cleared; they count towards the new sum when
// flushed.
void fileio_stats::clear_counters() { m_byte_sum = m_counter2 = m_counter3 = 0; }

bool fileio_stats::add_bytes(const void* data, ulong64 count) {
  if (!data || count == 0) return false;
  const byte* p = static_cast<const byte*>(data);
  ulong64 sum = m_byte_sum;
  // The bytes "AB" add 65 + 66 = 131. The sum is unsigned and wraps at 64 bits.
  for (ulong64 i = 0; i < count; ++i) sum += p[i];
  m_byte_sum = sum;
  return true;
}

std::ostream* fileio_stats::get_stream() {
  // Each call ends the previous stream: its bytes are counted, and pointers to it become invalid.
  close_stream();
  m_stream = new (std::nothrow) fileio_stats_output(this, STATS_BUFFER_SIZE);
  return m_stream;
}

void fileio_stats::close_stream() {
  if (!m_stream) return;
  m_stream->flush();
  delete m_stream;
  m_stream = nullptr;
}

void fileio_stats::flush_stream() {
  if (m_stream) m_stream->flush();
}

// ---------------------------------------------------------------- console

stdout_stream::stdout_stream(bool flag) : m_fd(-1), m_file(stdout), m_open(false), m_flag(flag), m_word(0) {
  if (m_file) {
    m_fd = fileno(m_file);
    m_open = m_fd != -1;
  }
}

stdout_stream::~stdout_stream() {
  // Standard output belongs to the process, so it is let go but not closed.
  m_file = nullptr;
  m_open = false;
}

void stdout_stream::reset() {
  m_fd = -1;
  m_file = nullptr;
  m_open = false;
}

bool stdout_stream::write(const void* data, ulong64 count) {
  if (!m_open || !data || count == 0) return false;
  const byte* p = static_cast<const byte*>(data);
  ulong64 done = 0;
  while (done < count) {
    ssize_t put = ::write(m_fd, p + done, static_cast<size_t>(std::min<ulong64>(count - done, 0x40000000)));
    if (put > 0) {
      done += static_cast<ulong64>(put);
      continue;
    }
    // A signal interrupted the call before anything was written, so the same piece is tried again.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd pfd = {m_fd, POLLOUT, 0};
      // Waits without a time limit until the output can take more; an interrupted wait also leads
      // back to the write.
      if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    // A write that returns 0 also ends here, which keeps the loop from spinning without progress.
    return false;
  }
  return true;
}

bool stdout_stream::write_text(const std::string& text) { return write(text.data(), text.size()); }

bool stdout_stream::write_bytes(const byte_array& bytes) {
  if (bytes.empty()) return false;
  return write(bytes.data(), bytes.size());
}

stdin_stream::stdin_stream(bool flag) : m_file(stdin), m_open(false), m_flag(flag), m_buffer_size(4096), m_word(0) {
  if (m_file) {
    try {
      m_line.assign(m_buffer_size, 0);
      m_open = true;
    } catch (...) {
      m_open = false;
    }
  }
}

stdin_stream::~stdin_stream() {
  m_file = nullptr;
  m_open = false;
}

void stdin_stream::reset() {
  m_line.clear();
  m_file = nullptr;
  m_open = false;
}

bool stdin_stream::read_line(std::string& out, bool trim) {
  out.clear();
  if (!m_open || !m_file || m_line.size() < 2) return false;
  // fgets stores at most 4095 characters with the 4096-byte buffer, so a longer line arrives in
  // pieces over several calls.
  if (!std::fgets(m_line.data(), static_cast<int>(m_line.size()), m_file)) return false;
  out.assign(m_line.data());
  // Takes off the whole run of line endings: "abc\r\n" becomes "abc". An empty line gives empty
  // text and true, so only the result tells it from the end of input.
  if (trim) {
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  }
  return true;
}

bool stdin_stream::read_line(std::wstring& out, bool trim) {
  out.clear();
  std::string line;
  if (!read_line(line, trim)) return false;
  assign_wide_from_utf8(out, line);  // bytes that are not UTF-8 as their escapes
  return true;
}

bool stdin_stream::read_line_bytes(byte_array& out, bool trim) {
  out.clear();
  std::string line;
  if (!read_line(line, trim)) return false;
  out.assign(line.begin(), line.end());
  return true;
}

bool stdin_stream::read_raw_line(char* buffer, uint32& size) {
  if (!m_open || !m_file || !buffer || size < 2) return false;
  // size is the capacity on entry and the text length on success; a failed call leaves it
  // unchanged. fgets takes an int, hence the cap.
  uint32 cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : size;
  if (!std::fgets(buffer, static_cast<int>(cap), m_file)) return false;
  size = static_cast<uint32>(std::strlen(buffer));
  return true;
}

bool stdin_stream::wait_input() {
  if (!m_open || !m_file) return false;
  ::usleep(100000);
  return std::ftell(m_file) != -1;
}

// ---------------------------------------------------------------- files

bool reading_mode(std::ios::openmode mode) {
  return (mode & (std::ios::out | std::ios::app | std::ios::trunc)) == std::ios::openmode();
}

ifstream::ifstream() {}
// Opening in the body, not through the base constructor, sends the mode through the check in
// open().
ifstream::ifstream(const std::string& path, std::ios::openmode mode) { open(path, mode); }
ifstream::ifstream(const byte_array& path, std::ios::openmode mode) { open(path, mode); }
ifstream::ifstream(const std::vector<ushort16>& path, std::ios::openmode mode) { open(path, mode); }
ifstream::ifstream(const std::wstring& path, std::ios::openmode mode) { open(path_bytes_from_wide(path), mode); }

void ifstream::open(const std::string& path, std::ios::openmode mode) { open(path.c_str(), mode); }
void ifstream::open(const char* path, std::ios::openmode mode) {
  // The one open of the reader: a write mode opens nothing.
  if (!reading_mode(mode)) {
    // Sets the same failbit as an open that failed, so callers need a single test.
    setstate(std::ios::failbit);
    return;
  }
  std::ifstream::open(path, mode);
}
void ifstream::open(const byte_array& path, std::ios::openmode mode) { open(path_from_bytes(path), mode); }
void ifstream::open(const std::vector<ushort16>& path, std::ios::openmode mode) {
  open(utf8_string_from_utf16(path), mode);
}

}  // namespace uni
