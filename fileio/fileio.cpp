/*
 * Gives one file object the same read, write and seek calls over either an open descriptor or a
 * memory buffer, with m_in_memory choosing the branch. Paths pass through open_impl to
 * open_file_descriptor, which refuses flags beyond reading and turns away pipes and sockets after
 * looking at the opened descriptor. Opening caches the length in m_size, and the offset reads are
 * clipped to it, so code that changes the content must bring m_size up to date as append_raw and
 * write_at_impl do. The append calls prepare their bytes and hand them to append_raw, while the
 * line readers are built on read_text_at. On close() the output stream is flushed first, then the
 * descriptor is closed, then reset() restores the closed state.
 */
#include "fileio/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "fileio/input_files.h"
#include "fileio/input_kind.h"
#include "fileio/output_file.h"
#include "fileio/streams.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "util/text_trim.h"

namespace uni {

namespace {

// The largest piece handed to one read(2) call.
const ulong64 READ_PIECE = 0x10000000;
// The size reported for files under /proc whose end cannot be sought.
const ulong64 PROC_FILE_SIZE = 0x40000;
const uint32 OUTPUT_BUFFER_SIZE = 0x40000;
// The flags an open for reading may carry besides O_RDONLY.
const int READ_ONLY_FLAGS =
    O_NOFOLLOW | O_DIRECTORY | O_NOCTTY | O_NOATIME | O_DIRECT | O_LARGEFILE | O_NONBLOCK | O_CLOEXEC;

std::string trimmed(const char* begin, const char* end) {
  std::string text(begin, end);
  trim_whitespace(text);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- descriptors

bool read_only_open_flags(int flags) {
  // Two tests are needed because O_RDONLY | O_CREAT and O_RDONLY | O_TRUNC have a read-only access
  // mode: they pass the first test, and the bit left over after masking fails the second.
  return (flags & O_ACCMODE) == O_RDONLY && (flags & ~(O_ACCMODE | READ_ONLY_FLAGS)) == 0;
}

int open_file_descriptor(const std::string& path, int flags, int) {
  if (path.empty()) return -1;
  if (!read_only_open_flags(flags)) {
    errno = EROFS;
    return -1;
  }
  // A run's inputs are opened once: a path it holds opens the file held.
  input_files* inputs = input_files::current();
  // Three outcomes: -1 is a failure and ends the call, 0 or above is a descriptor for a held path,
  // and a lower value, such as the -2 used when there is no current run, means the path is opened
  // here.
  int fd = inputs ? inputs->open_held(path, flags | O_NONBLOCK) : -2;
  if (fd == -1) return -1;
  const bool held = fd >= 0;
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, so the shape test below
  // gets to run and refuse it.
  if (!held) fd = ::open64(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) return -1;
  input_shape shape;
  int error = 0;
  if (!descriptor_input_shape(fd, shape, error) || shape.pipe || shape.socket) {
    ::close(fd);
    // Set after close(), which may itself change errno. A pipe or socket that was examined without
    // an error leaves error at 0 and so reports EINVAL.
    errno = error ? error : EINVAL;
    return -1;
  }
  // A path that came from the held inputs is not noted a second time.
  if (inputs && !held) inputs->note_opened(path, fd);
  return fd;
}

int open_file_descriptor_w(const std::wstring& path, int flags, int mode) {
  return open_file_descriptor(path_bytes_from_wide(path), flags, mode);
}

// ---------------------------------------------------------------- state

fileio::fileio()
    : m_fd(-1),
      m_size(0),
      m_writable(false),
      m_open(false),
      m_crlf(false),
      m_in_memory(false),
      m_position(0),
      m_output(nullptr) {}

// Delegating to the default constructor gives open_impl an m_fd of -1 to test, so it does not try
// to close an uninitialised descriptor. A failed open ends in reset(), which also clears the
// m_path that open_impl had already stored.
fileio::fileio(const std::string& path, bool crlf) : fileio() {
  m_open = open_path(path, crlf);
  if (m_open)
    m_size = get_size();
  else
    reset();
}

fileio::fileio(const std::wstring& path, bool crlf) : fileio() {
  m_open = open_path(path, crlf);
  if (m_open)
    m_size = get_size();
  else
    reset();
}

fileio::fileio(const byte_array& bytes, bool writable, bool crlf) : fileio() { open_memory(bytes, writable, crlf); }

fileio::~fileio() { close(); }

void fileio::reset() {
  m_fd = -1;
  m_size = 0;
  m_writable = false;
  m_open = false;
  m_crlf = false;
  m_path.clear();
  m_buffer.clear();
  m_in_memory = false;
  m_position = 0;
  m_output = nullptr;
}

void fileio::close() {
  // The stream goes first because flushing it may still need the open descriptor or the buffer.
  // m_output is cleared before the flush, so a call back into this object no longer finds the
  // stream being deleted.
  if (m_output) {
    fileio_output* out = m_output;
    m_output = nullptr;
    out->flush();
    delete out;  // writes what the buffer still holds
  }
  if (m_in_memory) {
    m_buffer.clear();
    m_position = 0;
    m_size = 0;
  } else if (m_fd != -1) {
    ::close(m_fd);
  }
  reset();
}

// A memory file has m_fd at -1 and counts as open by m_in_memory alone; a descriptor needs m_open
// as well.
bool fileio::is_open() const { return m_in_memory || (m_fd != -1 && m_open); }
bool fileio::is_valid() const { return is_open(); }
ulong64 fileio::cached_size() const { return is_open() ? m_size : 0; }

ulong64 fileio::get_size() const {
  if (m_in_memory) return m_buffer.size();
  if (!is_open()) return 0;
  // As the input rule says: a file's length, a device's size; a stream or
  // a folder has none.
  input_shape shape;
  int error = 0;
  // A failed query and a shape that is not random access both count as size 0, which then makes
  // the offset reads refuse, apart from the /proc case below.
  const ulong64 size = descriptor_input_shape(m_fd, shape, error) && shape.is_random() ? shape.size : 0;
  // Files under /proc give no length.
  if (size == 0 && m_path.compare(0, 5, L"/proc") == 0) return PROC_FILE_SIZE;
  return size;
}

// Reads stop at m_size, so bytes added to the file by someone else after the open become readable
// through this object once this has been called.
ulong64 fileio::refresh_size() {
  if (!is_open()) return 0;
  m_size = get_size();
  return m_size;
}

int fileio::flush() {
  if (m_output) m_output->flush();
  return -1;
}

// The object keeps ownership of the stream it returns. Another call, or close(), flushes and
// deletes it, so a pointer from an earlier call must not be used afterwards.
std::ostream* fileio::get_output_stream() {
  if (m_output) {
    fileio_output* old = m_output;
    m_output = nullptr;
    old->flush();
    delete old;
  }
  fileio_output* out = new (std::nothrow) fileio_output(this, OUTPUT_BUFFER_SIZE);
  if (!out) return nullptr;
  if (!is_open() || !out->attached()) {
    delete out;
    return nullptr;
  }
  m_output = out;
  return out;
}

bool fileio::get_stat(struct stat64& st) const {
  if (m_in_memory) {
    // A memory file reports its size and zero for the other fields, so st_mode is 0 and a test
    // such as S_ISREG on the result is false.
    std::memset(&st, 0, sizeof st);
    st.st_size = static_cast<off64_t>(m_size);
    return true;
  }
  if (!is_open()) return false;
  return ::fstat64(m_fd, &st) == 0;
}

// ---------------------------------------------------------------- opening

bool fileio::open_impl(const std::wstring& path_in, bool crlf) {
  // A memory file is not replaced by opening a path over it; it has to be closed first.
  if (path_in.empty() || m_in_memory) return false;
  // The path as given (the system alone resolves it), copied before close()
  // empties m_path, which the caller may have handed in.
  const std::wstring path = path_in;
  if (m_fd != -1) close();
  // These fields are set after close(), whose reset() would otherwise wipe them.
  m_crlf = crlf;
  m_writable = false;
  m_path = path;
  int fd = open_file_descriptor_w(path, O_RDONLY, 0);
  if (fd == -1) return false;
  m_fd = fd;
  m_open = true;
  // Needs m_fd, m_open and m_path in place: get_size() gives 0 for an object that is not open, and
  // looks at the path to recognise /proc.
  m_size = get_size();
  return true;
}

bool fileio::open(const std::wstring& path, bool crlf) { return open_impl(path, crlf); }

bool fileio::open(const std::string& path, bool crlf) { return open(utf8_to_wide(path), crlf); }

bool fileio::open_path(const std::wstring& path, bool crlf) { return open(path, crlf); }

bool fileio::open_path(const std::string& path, bool crlf) { return open(path, crlf); }

// Takes the same route as open(): the flags are plain O_RDONLY, without O_DIRECT.
bool fileio::open_direct(const std::wstring& path, bool crlf) { return open(path, crlf); }

bool fileio::open_direct(const std::string& path, bool crlf) { return open(path, crlf); }

bool fileio::create_new(const std::string& path, const output_guard& guard, const std::string& what, std::string& why) {
  if (m_in_memory) return false;
  // The descriptor held so far is given up before the new file is attempted, so a failed creation
  // leaves the object closed instead of back on its former file.
  if (m_fd != -1) close();
  const int fd = create_new_file(path, NEW_FILE_READ_BACK, guard, what, why);
  if (fd == -1) return false;
  m_crlf = false;
  m_writable = true;
  assign_wide_from_utf8(m_path, path);
  m_fd = fd;
  m_open = true;
  m_size = 0;
  return true;
}

bool fileio::open_memory(const byte_array& bytes, bool writable, bool crlf) {
  reset();
  m_buffer = bytes;
  m_in_memory = true;
  m_writable = writable;
  m_crlf = crlf;
  m_size = m_buffer.size();
  // The position starts at the end, so read() delivers nothing until a seek moves it back;
  // open_memory_sized starts at 0 instead.
  m_position = m_size;
  m_open = true;
  return true;
}

bool fileio::open_memory_sized(uint32 n, bool writable, bool crlf) {
  reset();
  try {
    // The allocation comes before the fields are set, so running out of memory leaves the object
    // in the closed state from reset().
    m_buffer.assign(n, 0);
  } catch (...) {
    return false;
  }
  m_in_memory = true;
  m_writable = writable;
  m_crlf = crlf;
  m_size = n;
  m_position = 0;
  m_open = true;
  return true;
}

// ---------------------------------------------------------------- reading

template <class BUF>
bool fileio::read_into_at(BUF& out, ulong64 len, ulong64 offset) {
  // With offset below m_size, the subtractions that follow cannot wrap and leave at least one byte
  // to read. With 100 bytes cached, offset 90 and len 20 give 10 bytes.
  if (!is_open() || offset >= m_size) return false;
  // A zero length succeeds and leaves out as it was, but the offset has already been checked, so
  // the same request at the end of the file fails.
  if (len == 0) return true;
  if (m_in_memory) {
    ulong64 n = std::min<ulong64>(len, m_size - offset);
    if (out.size() != n) out.resize(n);
    std::memcpy(&out[0], m_buffer.data() + offset, n);
    m_position = offset + n;
    return true;
  }
  long64 pos = ::lseek64(m_fd, static_cast<off64_t>(offset), SEEK_SET);
  if (pos == -1) return false;
  if (static_cast<ulong64>(pos) >= m_size) return false;
  ulong64 n = std::min<ulong64>(len, m_size - static_cast<ulong64>(pos));
  try {
    out.resize(n);
  } catch (...) {
    return false;
  }
  ulong64 done = 0;
  while (done < n) {
    size_t piece = static_cast<size_t>(std::min<ulong64>(n - done, READ_PIECE));
    ssize_t got = ::read(m_fd, &out[done], piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<ulong64>(got);
  }
  // The cached size can promise more than the file delivers. A /proc file counted as 0x40000 bytes
  // that yields 100 leaves out with 100 bytes, not a tail of zeros.
  if (done < n) out.resize(done);
  return done > 0;
}

bool fileio::read_bytes_at(byte_array& out, ulong64 len, ulong64 offset) { return read_into_at(out, len, offset); }

bool fileio::read_text_at(std::string& out, ulong64 len, ulong64 offset) { return read_into_at(out, len, offset); }

bool fileio::read_at(void* buffer, uint32& len, ulong64 offset) {
  // This refusal leaves len unchanged, so the result must be looked at before len is used as a
  // count.
  if (!is_open() || offset >= m_size) return false;
  if (m_in_memory) {
    len = static_cast<uint32>(std::min<ulong64>(len, m_size - offset));
    if (len) std::memcpy(buffer, m_buffer.data() + offset, len);
    m_position = offset + len;
    return true;
  }
  long64 pos = ::lseek64(m_fd, static_cast<off64_t>(offset), SEEK_SET);
  if (pos == -1) return false;
  if (len == 0) return true;
  if (!buffer || static_cast<ulong64>(pos) >= m_size) {
    len = 0;
    return false;
  }
  uint32 want = static_cast<uint32>(std::min<ulong64>(len, m_size - static_cast<ulong64>(pos)));
  uint32 done = 0;
  while (done < want) {
    ssize_t got = ::read(m_fd, static_cast<byte*>(buffer) + done, want - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32>(got);
  }
  len = done;
  return done > 0;
}

bool fileio::read_at(void* buffer, ulong64& len, ulong64 offset) {
  // A length above 32 bits is refused with len unchanged; a failure in the call below sets it to
  // 0.
  if (len > 0xFFFFFFFFull) return false;
  uint32 n = static_cast<uint32>(len);
  bool ok = read_at(buffer, n, offset);
  len = ok ? n : 0;
  return ok;
}

bool fileio::read(void* buffer, uint32& len) {
  if (!is_open()) return false;
  if (len == 0) return true;
  if (!buffer) return false;
  // For a descriptor this clips to the whole size, not to what remains after the current position;
  // read(2) itself stops at the end. A single successful read(2) is made, so fewer bytes than
  // asked for may come back with true.
  len = static_cast<uint32>(std::min<ulong64>(len, m_size));
  if (m_in_memory) {
    // The comparison keeps the unsigned subtraction from wrapping if the position lies beyond the
    // size.
    ulong64 left = m_position < m_size ? m_size - m_position : 0;
    len = static_cast<uint32>(std::min<ulong64>(len, left));
    if (len) std::memcpy(buffer, m_buffer.data() + m_position, len);
    m_position += len;
    return len > 0;
  }
  ssize_t got;
  do {
    got = ::read(m_fd, buffer, len);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    len = 0;
    return false;
  }
  len = static_cast<uint32>(got);
  return true;
}

// On success len becomes the number of bytes used up, and the caller adds it to offset for the
// next block. Lines are appended to the vector, which is not cleared here.
bool fileio::read_lines_at(std::vector<std::string>& lines, uint32& len, ulong64 offset) {
  if (!is_open() || offset > m_size || len == 0) return false;
  bool last = false;
  // A block that reaches the cached size is the last one.
  if (offset + len >= m_size) {
    len = static_cast<uint32>(m_size - offset);
    last = true;
  }
  std::string block;
  if (!read_text_at(block, len, offset) || block.empty()) return false;
  // Fewer bytes came than the cached size promised, so there is no more to wait for and the
  // unfinished line at the end is delivered as well.
  if (block.size() < len) {
    len = static_cast<uint32>(block.size());
    last = true;
  }
  const char* p = block.data();
  const size_t n = block.size();
  size_t cut = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c != '\r' && c != '\n') continue;
    // A line end at the cut itself ends nothing; trimming drops it later.
    if (cut >= i) continue;
    lines.push_back(trimmed(p + cut, p + i));
    // CR LF and LF CR each count as one line end. In "a\r\nb" the CR at index 1 yields "a", cut
    // becomes 3 and the LF is skipped. A pair split between two blocks also works, because its
    // second half is a line end at cut 0 of the next block.
    if (i + 1 < n && ((c == '\r' && p[i + 1] == '\n') || (c == '\n' && p[i + 1] == '\r'))) {
      cut = i + 2;
      ++i;
    } else {
      cut = i + 1;
    }
  }
  if (cut < n) {
    if (last)
      lines.push_back(trimmed(p + cut, p + n));
    else
      len -= static_cast<uint32>(n - cut);
  }
  return true;
}

bool fileio::read_all_lines(std::vector<std::string>& lines) {
  if (!is_open()) return false;
  lines.clear();
  ulong64 offset = 0;
  for (;;) {
    uint32 len = 0x10000;
    if (!read_lines_at(lines, len, offset)) break;
    if (len == 0) {
      // A line longer than one block: take the block as it is.
      len = 0x10000;
      // A line of 150000 bytes without a line end becomes three entries, of 65536, 65536 and 18928
      // bytes before trimming; the last comes through read_lines_at, since that block reaches the
      // end.
      std::string block;
      if (!read_text_at(block, len, offset)) break;
      lines.push_back(trimmed(block.data(), block.data() + block.size()));
      len = static_cast<uint32>(block.size());
    }
    offset += len;
  }
  return !lines.empty();
}

// ---------------------------------------------------------------- writing

bool fileio::write_whole(const byte* data, size_t len) {
  // write(2) may take fewer bytes than asked, so the loop goes on from done until the whole length
  // is out.
  size_t done = 0;
  while (done < len) {
    ssize_t put = ::write(m_fd, data + done, len - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

void fileio::refresh_after_write() {
  // Finding the end moves the descriptor's position there, so after a write, even one at an
  // offset, read() starts at the end until a seek.
  long64 end = ::lseek64(m_fd, 0, SEEK_END);
  if (end >= 0) m_size = static_cast<ulong64>(end);
}

bool fileio::append_raw(const byte* data, size_t len) {
  if (!is_open()) return false;
  if (len == 0) return true;
  if (m_in_memory) {
    m_buffer.insert(m_buffer.end(), data, data + len);
    m_size = m_position = m_buffer.size();
    return true;
  }
  ::lseek64(m_fd, 0, SEEK_END);
  if (!write_whole(data, len)) return false;
  refresh_after_write();
  return true;
}

bool fileio::append(const void* data, uint32 len) {
  if (!is_open() || !data) return false;
  return append_raw(static_cast<const byte*>(data), len);
}

bool fileio::append_bytes(const byte_array& bytes) {
  // An empty array is refused here, whereas append() with a valid pointer and length 0 succeeds.
  if (!is_open() || bytes.empty()) return false;
  return append_raw(bytes.data(), bytes.size());
}

bool fileio::append_stream_text(const std::ostringstream& stream) {
  if (!is_open()) return false;
  const std::string text = stream.str();
  return append_raw(reinterpret_cast<const byte*>(text.data()), text.size());
}

bool fileio::append_fill(uint32 value, uint32 count) {
  if (!is_open() || count == 0) return false;
  // The low byte of value is the fill: 0x1234 writes 0x34.
  byte b = static_cast<byte>(value & 0xFF);
  if (count == 1) return append_raw(&b, 1);
  try {
    byte_array fill(count, b);
    return append_raw(fill.data(), fill.size());
  } catch (...) {
    return false;
  }
}

bool fileio::append_lines(const std::vector<std::string>& lines) {
  if (!is_open()) return false;
  bool any = false;
  for (const std::string& line : lines) {
    // Lines end in CR LF whatever m_crlf says; that flag decides the line end in hex_dump_append.
    std::string text = line + "\r\n";
    if (!append_raw(reinterpret_cast<const byte*>(text.data()), text.size())) break;
    any = true;
  }
  // True once at least one line has been written; an empty list gives false.
  return any;
}

bool fileio::printf(const char* format, ...) {
  if (!is_open() || !format) return false;
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  // The measuring pass uses up ap, so the formatting pass needs its own copy, which must be ended
  // on every way out. For "%d" with 1234, n is 4, the text is sized 5 for the terminating NUL,
  // then cut back to 4 before it is appended.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return false;
  }
  std::string text;
  try {
    text.resize(static_cast<size_t>(n) + 1);
  } catch (...) {
    va_end(ap2);
    return false;
  }
  std::vsnprintf(&text[0], text.size(), format, ap2);
  va_end(ap2);
  text.resize(static_cast<size_t>(n));
  return append_raw(reinterpret_cast<const byte*>(text.data()), text.size());
}

bool fileio::write_at_impl(const byte* data, size_t len, ulong64 offset) {
  if (!is_open() || !data) return false;
  if (len == 0) return true;
  if (m_in_memory) {
    if (offset + len < m_size) {
      std::memcpy(m_buffer.data() + offset, data, len);
      m_position = offset + len;
      return true;
    }
    size_t head = 0;
    if (offset < m_size) {
      // The part that overlaps existing bytes overwrites them and the rest is added: with 10 bytes
      // held, 5 bytes at offset 8 overwrite 2 and append 3, giving a size of 13.
      head = static_cast<size_t>(std::min<ulong64>(len, m_size - offset));
      std::memcpy(m_buffer.data() + offset, data, head);
    }
    // An offset past the end leaves no gap: the data lands at the end.
    m_buffer.insert(m_buffer.end(), data + head, data + len);
    m_size = m_position = m_buffer.size();
    return true;
  }
  // Keeps the end of the write within the signed range of off64_t, so the offsets passed to
  // pwrite64 cannot turn negative.
  if (offset > static_cast<ulong64>(INT64_MAX) - len) return false;
  size_t done = 0;
  while (done < len) {
    // An offset past the end of a regular file leaves a gap that reads as zeros, unlike the memory
    // branch, which puts the data at the end.
    ssize_t put = ::pwrite64(m_fd, data + done, len - done, static_cast<off64_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  refresh_after_write();
  return true;
}

bool fileio::write_at(const void* data, uint32 len, ulong64 offset) {
  return write_at_impl(static_cast<const byte*>(data), len, offset);
}

bool fileio::write_bytes_at(const byte_array& bytes, ulong64 offset) {
  if (bytes.empty()) return false;
  return write_at_impl(bytes.data(), bytes.size(), offset);
}

bool fileio::hex_dump_append(const void* data, uint32 len, ulong64 first_offset) {
  if (!is_open() || !data) return false;
  if (len == 0) return true;
  const byte* p = static_cast<const byte*>(data);
  const char* eol = m_crlf ? "\r\n" : "\n";
  std::string text;
  // A full row takes 48 characters of hex, 16 of text and at most 13 for a six-digit offset and
  // the line end, 77 in all, so 5 per byte is enough; the 32 covers the last offset and line end.
  text.reserve(static_cast<size_t>(len) * 5 + 32);
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%06llx : ", static_cast<unsigned long long>(first_offset));
  text += buf;
  for (uint32 i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x ", p[i]);
    text += buf;
    // The text column is added when a row reaches 16 bytes, so i is at least 15 and i - 15 cannot
    // wrap. With 20 bytes, the second row shows 4 hex values and no text column.
    if ((i + 1) % 16 == 0) {
      for (uint32 k = i - 15; k <= i; ++k) text.push_back(p[k] >= 0x20 && p[k] <= 0x7E ? static_cast<char>(p[k]) : '.');
      text += eol;
      std::snprintf(buf, sizeof buf, "0x%06llx : ", static_cast<unsigned long long>(first_offset + i + 1));
      text += buf;
    }
  }
  text += eol;
  std::ostringstream os;
  os << text;
  return append_stream_text(os);
}

bool fileio::hex_dump_append(const byte_array& bytes, ulong64 first_offset) {
  if (!is_open()) return false;
  if (bytes.empty()) return true;
  return hex_dump_append(bytes.data(), static_cast<uint32>(bytes.size()), first_offset);
}

// ---------------------------------------------------------------- positioning

long64 fileio::tell() {
  if (m_in_memory) return static_cast<long64>(m_position);
  if (!is_open()) return 0;
  return ::lseek64(m_fd, 0, SEEK_CUR);
}

long64 fileio::seek(ulong64 pos) {
  if (m_in_memory) {
    // The end itself is a valid position. A descriptor differs: lseek64 lets a regular file be
    // positioned past its end, where read() then finds nothing.
    if (pos > m_buffer.size()) return -1;
    m_position = pos;
    return static_cast<long64>(pos);
  }
  if (!is_open()) return -1;
  return ::lseek64(m_fd, static_cast<off64_t>(pos), SEEK_SET);
}

long64 fileio::seek_relative(long64 delta) {
  if (m_in_memory) {
    long64 next = static_cast<long64>(m_position) + delta;
    // A target before the start or past the end is refused and the position stays where it was.
    if (next < 0 || static_cast<ulong64>(next) > m_size) return -1;
    m_position = static_cast<ulong64>(next);
    return next;
  }
  if (!is_open()) return -1;
  return ::lseek64(m_fd, delta, SEEK_CUR);
}

long64 fileio::seek_from_end(ulong64 n) {
  if (m_in_memory) {
    // Going back further than the start stops at 0: with 10 bytes, n = 3 gives 7 and n = 12 gives
    // 0. For a regular file lseek64 fails with -1 in the second case.
    m_position = n > m_size ? 0 : m_size - n;
    return static_cast<long64>(m_position);
  }
  if (!is_open()) return -1;
  return ::lseek64(m_fd, -static_cast<off64_t>(n), SEEK_END);
}

}  // namespace uni
