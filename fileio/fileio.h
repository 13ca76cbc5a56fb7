// uni::fileio: the file object of nesk. One object holds either an open
// descriptor used with 64-bit offsets, or an in-memory byte buffer (a memory
// file) that answers the same calls. The size is cached at open and after
// every write; every read is bounded by that cached size.
//
// A path is only ever opened read-only. The one writable file object is a
// new file made by create_new (as fileio/output_file.h makes it), or a
// writable memory file.
//
// Reads and writes name their offset (or append at the end); the descriptor's
// own position matters only to read(), tell() and the seek calls.
//
// Files are created with FILE_CREATE_MODE (0644) and folders with
// DIR_CREATE_MODE (0755), both subject to the user's umask, which the file
// layer never changes.
#pragma once

#include <sys/stat.h>

#include <iosfwd>
#include <sstream>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class output_guard;

namespace uni {

class fileio_output;

// Permission bits for files and folders the system creates.
enum : unsigned { FILE_CREATE_MODE = 0644, DIR_CREATE_MODE = 0755 };

// Whether open flags ask for reading only: O_RDONLY, with at most
// O_NOFOLLOW, O_DIRECTORY, O_NOCTTY, O_NOATIME, O_DIRECT, O_LARGEFILE,
// O_NONBLOCK and O_CLOEXEC. Any other flag could make, empty or write a file.
bool read_only_open_flags(int flags);

// The read-only opener: opens path (UTF-8) with flags | O_NONBLOCK |
// O_CLOEXEC. Flags that ask for more than reading (read_only_open_flags)
// are refused with -1 and errno EROFS before anything is opened; mode is
// not used. Refuses an empty path, and a pipe or a socket (-1 with EINVAL,
// nothing left open: what the input rule, fileio/input_kind, calls a pipe
// or a socket is read by no random reader, and a reader that takes one asks
// that rule before it opens); accepts regular files, directories and
// devices. errno is left as the failing call set it.
int open_file_descriptor(const std::string& path, int flags, int mode);
// The same for a wide path (encoded to UTF-8 first).
int open_file_descriptor_w(const std::wstring& path, int flags, int mode);

class fileio {
 public:
  fileio();
  // Opens path read-only (see open); is_open() tells whether it did.
  explicit fileio(const std::string& path, bool crlf = false);
  explicit fileio(const std::wstring& path, bool crlf = false);
  // A memory file holding a copy of bytes.
  fileio(const byte_array& bytes, bool writable, bool crlf = false);
  virtual ~fileio();

  fileio(const fileio&) = delete;
  fileio& operator=(const fileio&) = delete;

  // --- state
  void reset();  // fields to the closed state; closes and deletes nothing
  void close();  // flushes and deletes the output stream, closes, resets
  bool is_open() const;
  bool is_valid() const;
  ulong64 cached_size() const;
  ulong64 get_size() const;  // the current size; m_size unchanged
  ulong64 refresh_size();
  int flush();
  std::ostream* get_output_stream();
  bool get_stat(struct stat64& st) const;

  // --- opening. A path is opened read-only (uni::open_file_descriptor): the
  // object is not writable. crlf marks a text file whose lines the line
  // scans take.
  bool open(const std::wstring& path, bool crlf);
  bool open(const std::string& path, bool crlf);
  bool open_path(const std::wstring& path, bool crlf);
  bool open_path(const std::string& path, bool crlf);
  bool open_direct(const std::wstring& path, bool crlf);
  bool open_direct(const std::string& path, bool crlf);
  // A new file at path, read and written, made by the one rule
  // (create_new_file, fileio/output_file.h): nothing existing is opened,
  // and guard is asked of the folder and of what is made. False with why
  // (what named first).
  bool create_new(const std::string& path, const output_guard& guard, const std::string& what, std::string& why);
  bool open_memory(const byte_array& bytes, bool writable, bool crlf);
  bool open_memory_sized(uint32 n, bool writable, bool crlf);

  // --- reading. The offset reads fail at or past the cached size, clip the
  // length to it, and fail when nothing at all could be read.
  bool read_bytes_at(byte_array& out, ulong64 len, ulong64 offset);
  bool read_text_at(std::string& out, ulong64 len, ulong64 offset);
  bool read_at(void* buffer, uint32& len, ulong64 offset);   // len: wanted in, read out
  bool read_at(void* buffer, ulong64& len, ulong64 offset);  // len must fit in 32 bits
  bool read(void* buffer, uint32& len);                      // at the current position
  bool read_lines_at(std::vector<std::string>& lines, uint32& len, ulong64 offset);
  bool read_all_lines(std::vector<std::string>& lines);

  // --- writing, into an object made by create_new or a memory file. Every
  // write either takes all its bytes or fails.
  bool append(const void* data, uint32 len);
  bool append_bytes(const byte_array& bytes);
  bool append_stream_text(const std::ostringstream& stream);
  bool append_fill(uint32 value, uint32 count);
  bool append_lines(const std::vector<std::string>& lines);
  bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool write_at(const void* data, uint32 len, ulong64 offset);
  bool write_bytes_at(const byte_array& bytes, ulong64 offset);
  bool hex_dump_append(const void* data, uint32 len, ulong64 first_offset);
  bool hex_dump_append(const byte_array& bytes, ulong64 first_offset);

  // --- positioning
  long64 tell();
  long64 seek(ulong64 pos);
  long64 seek_relative(long64 delta);
  long64 seek_from_end(ulong64 n);

  // --- whole-file operations (fileio/whole_file.cpp). Every write is
  // checked; a read that fails or delivers nothing before the end ends a
  // copy with false.
  // The callbacks get this object, the caller's value and the data; their
  // result is not used.
  typedef int (*chunk_callback)(fileio& file, int value, const byte* data, uint32 count, uint32 overlap,
                                ulong64 offset);
  typedef int (*line_callback)(fileio& file, int value, std::vector<std::string>* lines, size_t count, ulong64 offset);
  // length bytes from offset (cut at the end) to target at target_offset, in
  // pieces (0: 0x400000).
  bool copy_range_to(fileio& target, ulong64 offset, ulong64 length, ulong64 target_offset, uint32 piece,
                     bool progress);
  bool dump_range_to_stream(std::ostream& out, ulong64 offset, ulong64 length, uint32 piece, bool progress);
  // Chunks of chunk_length bytes from start, each overlapping the one before
  // by overlap bytes; the last one is cut at the end with overlap 0.
  bool for_each_chunk(chunk_callback callback, int value, uint32 chunk_length, uint32 overlap, ulong64 start);
  // The file's lines (LF-ended, a CR before the LF dropped), handed over a chunk
  // of at most 1 MiB at a time, max_lines in all. With boms, a leading UTF-8
  // mark is dropped and a leading FF FE turns the file into UTF-16 text.
  bool scan_text_lines(line_callback callback, int value, bool trim, bool skip_empty, bool progress, ulong64 max_lines,
                       bool boms);

  // Read-only views of the object's state.
  int fd() const { return m_fd; }
  bool is_writable() const { return m_writable; }
  bool is_crlf() const { return m_crlf; }
  bool is_in_memory() const { return m_in_memory; }
  const std::wstring& path() const { return m_path; }
  const byte_array& memory_buffer() const { return m_buffer; }

 private:
  bool open_impl(const std::wstring& path_in, bool crlf);
  bool write_whole(const byte* data, size_t len);
  bool append_raw(const byte* data, size_t len);
  bool write_at_impl(const byte* data, size_t len, ulong64 offset);
  template <class BUF>
  bool read_into_at(BUF& out, ulong64 len, ulong64 offset);
  void refresh_after_write();
  bool position_at(ulong64 offset);

  int m_fd;
  ulong64 m_size;
  bool m_writable;
  bool m_open;
  bool m_crlf;
  std::wstring m_path;
  byte_array m_buffer;
  bool m_in_memory;
  ulong64 m_position;
  fileio_output* m_output;
};

}  // namespace uni
