// A new file written beside a target path and renamed over it on commit, so
// a failed write leaves the old target (which may be the input being read)
// as it was. A file that is never committed is removed.
#pragma once

#include <cstddef>
#include <string>

class replacement_file {
 public:
  explicit replacement_file(const std::string& path);
  ~replacement_file();
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;

  bool is_open() const { return m_fd >= 0; }
  bool write(const char* p, size_t n);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // Closes the file and moves it over the target; false (target untouched)
  // after any failure.
  bool commit();

 private:
  std::string m_path;
  std::string m_temp;
  int m_fd = -1;
  bool m_failed = false;
};
