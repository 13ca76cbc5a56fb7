// Output streams that accept everything and keep nothing.
#pragma once

#include <ostream>
#include <streambuf>

// Every character goes straight to overflow/xsputn, which report success.
class null_out_buf : public std::streambuf {
 public:
  null_out_buf() = default;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return c; }
};

class null_out_stream : public std::ostream {
 public:
  null_out_stream() : std::ostream(&m_buf) {}

 private:
  null_out_buf m_buf;
};

// The process-wide null stream (fallback message stream of the options record).
null_out_stream& null_out();

namespace uni {

// Characters land in a fixed scratch area that is reused when full.
template <class C>
class basic_nullbuf : public std::basic_streambuf<C> {
 public:
  typedef typename std::basic_streambuf<C>::int_type int_type;
  typedef typename std::basic_streambuf<C>::traits_type traits_type;
  static const int SCRATCH = 16384;

  basic_nullbuf() = default;

 protected:
  int_type overflow(int_type c) override {
    this->setp(m_scratch, m_scratch + SCRATCH);
    return traits_type::eq_int_type(c, traits_type::eof()) ? int_type(0) : c;
  }

 private:
  C m_scratch[SCRATCH];
};

template <class C>
class basic_nullstream : public std::basic_ostream<C> {
 public:
  basic_nullstream() : std::basic_ostream<C>(nullptr) { this->init(&m_buf); }

 private:
  basic_nullbuf<C> m_buf;
};

typedef basic_nullstream<char> nullstream;

}  // namespace uni
