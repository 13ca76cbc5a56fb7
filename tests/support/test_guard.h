// Write guards for tests of what writes through the one writer
// (fileio/output_file.h) but is not about the guard: one that lets every
// folder and file be written, and one that refuses a chosen file. The real
// guard (disk/write_guard.h) is tested with real inputs on its own.
#pragma once

#include <sys/stat.h>

#include <string>

#include "fileio/output_file.h"
#include "util/cmd_params.h"

namespace nesk_test {

class any_place_guard : public output_guard {
 public:
  bool allows_folder(int, const std::string&, std::string&) const override { return true; }
  bool allows_descriptor(int, const std::string&, std::string&) const override { return true; }
};

// The guard of tests whose outputs lie in their own temporary folders.
inline const output_guard& any_place() {
  static const any_place_guard guard;
  return guard;
}

// Refuses the file of path (its device and inode as it is when made) as
// "<what> is the test's input, refused"; every other place is allowed.
class refusing_guard : public output_guard {
 public:
  explicit refusing_guard(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      m_device = st.st_dev;
      m_inode = st.st_ino;
    }
  }
  bool allows_folder(int, const std::string&, std::string&) const override { return true; }
  bool allows_descriptor(int fd, const std::string& what, std::string& refusal) const override {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode) return true;
    refusal = what + " is the test's input, refused";
    return false;
  }

 private:
  dev_t m_device = 0;
  ino_t m_inode = 0;
};

// The debug log of p opened at path (appended to when it exists).
inline bool open_log(cmd_params& p, const std::string& path) {
  std::string why;
  return p.open_debug_log(path, true, any_place(), why);
}

}  // namespace nesk_test
