// Captures what the console writers send to standard output and error while
// the object lives; the sink in place before is put back at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/console_status.h"

namespace nesk_test {

class console_capture {
 public:
  console_capture() : m_saved(console()) {
    m_out = open_memstream(&m_out_buf, &m_out_len);
    m_err = open_memstream(&m_err_buf, &m_err_len);
    set_console_sink(m_out, m_err);
  }
  ~console_capture() {
    set_console_sink(m_saved.out, m_saved.err);
    std::fclose(m_out);
    std::fclose(m_err);
    std::free(m_out_buf);
    std::free(m_err_buf);
  }
  console_capture(const console_capture&) = delete;
  console_capture& operator=(const console_capture&) = delete;

  // What went to standard error (output) since the last call.
  std::string take_err() { return take(m_err, m_err_buf, m_err_len); }
  std::string take_out() { return take(m_out, m_out_buf, m_out_len); }

 private:
  static std::string take(FILE* f, char* const& buf, size_t& len) {
    std::fflush(f);
    std::string s(buf, len);
    std::rewind(f);
    std::fflush(f);
    len = 0;
    return s;
  }

  console_sink m_saved;
  FILE* m_out = nullptr;
  FILE* m_err = nullptr;
  char* m_out_buf = nullptr;
  char* m_err_buf = nullptr;
  size_t m_out_len = 0;
  size_t m_err_len = 0;
};

}  // namespace nesk_test
