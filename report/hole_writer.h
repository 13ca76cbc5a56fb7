// The writer of a stream copied out into a file: every whole block of zeros
// (a block of the file system the file lies on, at a block-aligned offset of
// the file) is passed over instead of written, so sparse runs, the zeros past
// an initialized size and zero-filled clusters cost the disk nothing; the
// file reads back byte for byte what was handed over.
//
// Its buffer (1 MiB) is made once on each thread that copies and reused by
// every later copy there: a copy touches no fresh pages for it, and nothing
// in it is zeroed (a hole is found in the bytes handed over, never written).
#pragma once

#include <memory>

#include "fileio/streams.h"
#include "util/jx_types.h"

class hole_writer : public uni::streambuf_generic_output<char> {
 public:
  // Writes into fd (a new, empty regular file the caller owns and closes).
  explicit hole_writer(int fd);
  ~hole_writer() override;
  hole_writer(const hole_writer&) = delete;
  hole_writer& operator=(const hole_writer&) = delete;

  // After the stream's last flush: a file that ends in zeros passed over is
  // given its whole length. False when that fails.
  bool finish();
  // The bytes written or passed over so far (not those still buffered).
  ulong64 length() const { return m_offset; }
  // The system's error number of the first write or resize that failed; 0
  // when none did.
  int error() const { return m_error; }
  // After a write failed: the file is made to hold exactly the length()
  // bytes taken before it (the zeros passed over at its end are given their
  // length when the file may grow that far, else it ends at the last bytes
  // written). The length the file now holds goes into held; false when the
  // file cannot be resized.
  bool keep_taken(ulong64& held);

 protected:
  long64 write_data(const char* data, long64 count) override;

 private:
  // Writes count bytes at the file offset at, done of them before a write
  // that failed (false).
  bool write_at(const char* data, ulong64 count, ulong64 at, ulong64& done);
  // The file lengthened to length (never cut: fileio/output_file.h's
  // extend_new_file); false (the error kept) when it fails.
  bool resize(ulong64 length);

  hole_writer(int fd, std::unique_ptr<char[]> buffer);

  std::unique_ptr<char[]> m_buffer;  // given back to the thread's spare when done
  int m_fd;
  uint32 m_block;
  ulong64 m_offset = 0;       // where the next byte goes
  ulong64 m_written_end = 0;  // the end of the last bytes written
  int m_error = 0;
};
