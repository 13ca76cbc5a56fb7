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
#include "script/brimlock_script.h"

void add_source_inputs(write_guard& guard, const CNtfs* volume, const std::string& shown) {
  if (!volume) return;
  std::vector<int> fds;
  volume->source_descriptors(fds);
  for (const int fd : fds) guard.add_opened_input("source", shown, fd);
}

namespace {

// Removes the file open as fd that this program made as name in the
// folder held open as folder, while the name still leads to it; closes fd.
void take_back(int fd, int folder, const std::string& name) {
  struct stat mine;
  if (::fstat(fd, &mine) == 0) remove_if_still(folder, name, mine.st_dev, mine.st_ino, false);
  ::close(fd);
}

// The folder path lies in, held open, and its name there: the path split
// at its last "/" ("." for a bare name). False with why when the folder
// cannot be opened.
bool open_parent(const std::string& path, int& folder, std::string& name, std::string& why) {
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) return true;
  why = path + " cannot be opened: " + std::strerror(errno);
  return false;
}

// create_guarded_file, the folder the file was made in kept open as folder
// (for its take back) and its name there as name.
bool create_held(const write_guard& guard, const std::string& path, int& fd, int& folder, std::string& name,
                 std::string& why) {
  fd = -1;
  folder = -1;
  // An existing file is never written; the guard says why when it is the
  // source (or lies where the source is kept).
  const int existing = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (existing >= 0) {
    const bool allowed = guard.allows_descriptor(existing, path, why);
    ::close(existing);
    if (!allowed) return false;
  }
  // The folder it is made in is held and asked first: making a name in a
  // folder the guard refuses (a mount of the source) writes into it.
  int held = -1;
  if (!open_parent(path, held, name, why)) return false;
  if (!guard.allows_folder(held, path, why)) {
    ::close(held);
    return false;
  }
  std::string refusal;
  const int made = create_new_file_at(held, name, O_WRONLY, {}, refusal);
  if (made < 0) {
    why = path + " " + refusal;
    ::close(held);
    return false;
  }
  if (!guard.allows_descriptor(made, path, why)) {
    take_back(made, held, name);
    ::close(held);
    return false;
  }
  fd = made;
  folder = held;
  return true;
}

}  // namespace

bool create_guarded_file(const write_guard& guard, const std::string& path, int& fd, std::string& why) {
  int folder = -1;
  std::string name;
  if (!create_held(guard, path, fd, folder, name, why)) return false;
  ::close(folder);
  return true;
}

bool write_new_file(const write_guard& guard, const std::string& path, const std::string& bytes, std::string& why) {
  int fd = -1, folder = -1;
  std::string name;
  if (!create_held(guard, path, fd, folder, name, why)) return false;
  errno = 0;
  if (!write_all(fd, bytes)) {
    why = path + " could not be written: " + std::strerror(errno ? errno : ENOSPC);
    take_back(fd, folder, name);
    ::close(folder);
    return false;
  }
  ::close(folder);
  if (::close(fd) != 0) {
    why = path + " could not be written: " + std::strerror(errno);
    return false;
  }
  return true;
}
