// Stream classes of the file layer:
//  - streambuf_generic_output: a buffered output stream buffer that hands its
//    bytes to a sink (write_data); flushing the stream writes the buffer.
//  - fileio_ostream / fileio_output: std::ostream into a uni::fileio (appends).
//  - fileio_stats_ostream / fileio_stats_output / fileio_stats: a byte-sum
//    counter fed through a std::ostream.
//  - stdout_stream: raw writes to standard output; stdin_stream: lines from
//    standard input.
//  - ifstream: std::ifstream that takes a path in every string form of the
//    system.
//  - utf8_locale and its global instance.
#pragma once

#include <cstdio>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

namespace uni {

class fileio;
class fileio_stats;

// ---------------------------------------------------------------- buffers

template <class CharT>
class streambuf_generic_output : public std::basic_streambuf<CharT> {
 public:
  typedef typename std::basic_streambuf<CharT>::int_type int_type;
  typedef typename std::basic_streambuf<CharT>::traits_type traits_type;

  explicit streambuf_generic_output(uint32 buffer_size) : m_buffer_size(0), m_ready(false) {
    if (buffer_size < 2) return;
    try {
      m_buffer.resize(buffer_size);
    } catch (...) {
      return;
    }
    m_buffer_size = buffer_size;
    m_ready = true;
    reset_put_area();
  }
  // The same over storage of buffer_size bytes the caller owns and keeps
  // until this buffer is gone (not zeroed: only bytes put are handed on).
  streambuf_generic_output(CharT* storage, uint32 buffer_size) : m_buffer_size(0), m_storage(storage), m_ready(false) {
    if (!storage || buffer_size < 2 * sizeof(CharT)) return;
    m_buffer_size = buffer_size;
    m_ready = true;
    reset_put_area();
  }
  ~streambuf_generic_output() override {}

  bool ready() const { return m_ready; }
  uint32 buffer_size() const { return m_buffer_size; }

  // Hands every buffered byte to the sink: 0, or -1 when the sink refused.
  virtual int flush_buffer() {
    if (!m_ready) return 0;
    return traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()) ? -1 : 0;
  }

 protected:
  // The sink: takes up to count bytes, returns how many it took or -1.
  virtual long64 write_data(const CharT* data, long64 count) = 0;

  int sync() override { return flush_buffer(); }

  int_type overflow(int_type c) override {
    if (!m_ready) return traits_type::eof();
    bool stored = false;
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *this->pptr() = traits_type::to_char_type(c);  // the byte kept free
      this->pbump(1);
      stored = true;
    }
    CharT* base = this->pbase();
    long64 total = this->pptr() - base;
    long64 taken = 0;
    while (taken < total) {
      long64 n = write_data(base + taken, total - taken);
      if (n <= 0 || n > total - taken) {
        // Keep what was not taken at the front of the buffer, without the
        // character of this call, so nothing is written twice or lost.
        long64 keep = total - taken - (stored ? 1 : 0);
        if (keep > 0 && taken > 0) traits_type::move(base, base + taken, static_cast<size_t>(keep));
        reset_put_area();
        if (keep > 0) advance(keep);
        return traits_type::eof();
      }
      taken += n;
    }
    reset_put_area();
    return stored ? c : 0;
  }

 private:
  void reset_put_area() {
    CharT* b = m_storage ? m_storage : reinterpret_cast<CharT*>(m_buffer.data());
    this->setp(b, b + (m_buffer_size / sizeof(CharT)) - 1);
  }
  void advance(long64 n) {
    while (n > 0) {
      int step = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
      this->pbump(step);
      n -= step;
    }
  }

  uint32 m_buffer_size;
  std::vector<byte> m_buffer;
  CharT* m_storage = nullptr;  // the caller's, when given
  bool m_ready;
};

// Appends to a uni::fileio.
class fileio_ostream : public streambuf_generic_output<char> {
 public:
  fileio_ostream(fileio* target, uint32 buffer_size);
  ~fileio_ostream() override;
  bool target_open() const { return m_target_open; }

 protected:
  long64 write_data(const char* data, long64 count) override;

 private:
  fileio* m_target;
  bool m_target_open;
};

// Adds every byte's value to a uni::fileio_stats.
class fileio_stats_ostream : public streambuf_generic_output<char> {
 public:
  fileio_stats_ostream(fileio_stats* target, uint32 buffer_size);
  ~fileio_stats_ostream() override;
  bool target_set() const { return m_target_set; }

 protected:
  long64 write_data(const char* data, long64 count) override;

 private:
  fileio_stats* m_target;
  bool m_target_set;
};

// ---------------------------------------------------------------- streams

// std::ostream over a uni::fileio. Over a closed file it has no buffer and
// every output fails without touching the file.
class fileio_output : public std::ostream {
 public:
  fileio_output(fileio* target, uint32 buffer_size);
  ~fileio_output() override;
  bool attached() const { return m_attached; }

 private:
  fileio_ostream m_buf;
  bool m_attached;
};

class fileio_stats_output : public std::ostream {
 public:
  fileio_stats_output(fileio_stats* target, uint32 buffer_size);
  ~fileio_stats_output() override;
  bool attached() const { return m_attached; }

 private:
  fileio_stats_ostream m_buf;
  bool m_attached;
};

// The sum of all byte values written to it (directly or through its stream).
class fileio_stats {
 public:
  fileio_stats();
  virtual ~fileio_stats();
  fileio_stats(const fileio_stats&) = delete;
  fileio_stats& operator=(const fileio_stats&) = delete;

  void clear_counters();
  bool add_bytes(const void* data, ulong64 count);
  std::ostream* get_stream();  // 0x40000-byte buffered, owned by this object
  void close_stream();
  void flush_stream();
  ulong64 byte_sum() const { return m_byte_sum; }

 private:
  ulong64 m_byte_sum;
  ulong64 m_counter2;
  ulong64 m_counter3;
  fileio_stats_output* m_stream;
};

// ---------------------------------------------------------------- console

// Raw writes to standard output (descriptor level, no stdio buffering).
class stdout_stream {
 public:
  explicit stdout_stream(bool flag = false);
  virtual ~stdout_stream();
  // Writes all count bytes, going on after partial writes (and waiting while
  // a non-blocking output is full); false when a write fails.
  bool write(const void* data, ulong64 count);
  bool write_text(const std::string& text);
  bool write_bytes(const byte_array& bytes);
  void reset();
  bool is_open() const { return m_open; }

 private:
  int m_fd;
  FILE* m_file;
  bool m_open;
  [[maybe_unused]] bool m_flag;
  [[maybe_unused]] uint32 m_word;
};

// Lines from standard input.
class stdin_stream {
 public:
  explicit stdin_stream(bool flag = false);
  virtual ~stdin_stream();
  stdin_stream(const stdin_stream&) = delete;
  stdin_stream& operator=(const stdin_stream&) = delete;

  virtual bool read_line(std::string& out, bool trim);
  virtual bool read_line(std::wstring& out, bool trim);
  bool read_line_bytes(byte_array& out, bool trim);
  bool read_raw_line(char* buffer, uint32& size);
  bool wait_input();
  void reset();

 private:
  std::vector<char> m_line;
  FILE* m_file;
  bool m_open;
  [[maybe_unused]] bool m_flag;
  uint32 m_buffer_size;
  [[maybe_unused]] uint32 m_word;
};

// ---------------------------------------------------------------- files

// std::ifstream that takes a path as UTF-8 text, as its bytes, as UTF-16
// units or as wide text, and reads only: a mode that asks for more than
// reading (out, app or trunc, which would make or empty the file) opens
// nothing and sets failbit.
class ifstream : public std::ifstream {
 public:
  ifstream();
  explicit ifstream(const std::string& path, std::ios::openmode mode = std::ios::in);
  explicit ifstream(const byte_array& path, std::ios::openmode mode = std::ios::in);
  explicit ifstream(const std::vector<ushort16>& path, std::ios::openmode mode = std::ios::in);
  explicit ifstream(const std::wstring& path, std::ios::openmode mode = std::ios::in);

  void open(const std::string& path, std::ios::openmode mode = std::ios::in);
  void open(const char* path, std::ios::openmode mode = std::ios::in);
  void open(const byte_array& path, std::ios::openmode mode = std::ios::in);
  void open(const std::vector<ushort16>& path, std::ios::openmode mode = std::ios::in);
};

// Whether a stream's open mode asks for reading only (no out, app or
// trunc).
bool reading_mode(std::ios::openmode mode);

// ---------------------------------------------------------------- locale

class utf8_locale {
 public:
  utf8_locale() : m_word1(0), m_word2(0) {}
  virtual ~utf8_locale() {}

 private:
  [[maybe_unused]] uint32 m_word1;
  [[maybe_unused]] uint32 m_word2;
};

extern utf8_locale g_utf8_locale;

}  // namespace uni
