#include "gui/guarded_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio/output_file.h"
#include "ntfs/ntfs.h"
#include "report/write_guard.h"

void add_source_inputs(write_guard& guard, const CNtfs* volume, const std::string& shown) {
  if (!volume) return;
  std::vector<int> fds;
  volume->source_descriptors(fds);
  for (const int fd : fds) guard.add_opened_input("source", shown, fd);
}

namespace {

// Removes the file open as fd that this program made at path, while the
// name still leads to it; closes fd.
void take_back(int fd, const std::string& path) {
  struct stat mine, named;
  const bool same = ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
                    mine.st_ino == named.st_ino;
  ::close(fd);
  if (same) ::unlink(path.c_str());
}

}  // namespace

bool create_guarded_file(const write_guard& guard, const std::string& path, int& fd, std::string& why) {
  fd = -1;
  // An existing file is never written; the guard says why when it is the
  // source (or lies where the source is kept).
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !guard.allows_status(st, path, why)) return false;
  std::string refusal;
  const int made = create_new_file(path, O_WRONLY, {}, refusal);
  if (made < 0) {
    why = path + " " + refusal;
    return false;
  }
  if (!guard.allows_descriptor(made, path, why)) {
    take_back(made, path);
    return false;
  }
  fd = made;
  return true;
}

bool write_new_file(const write_guard& guard, const std::string& path, const std::string& bytes, std::string& why) {
  int fd = -1;
  if (!create_guarded_file(guard, path, fd, why)) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      why = path + " could not be written: " + std::strerror(put < 0 ? errno : ENOSPC);
      take_back(fd, path);
      return false;
    }
    done += size_t(put);
  }
  if (::close(fd) != 0) {
    why = path + " could not be written: " + std::strerror(errno);
    return false;
  }
  return true;
}
