/*
 * Checks flags against a fixed list before opening anything for reading; folder listing and
 * library loading go straight to the system.
 */
#include "fileio/read_open.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>

namespace {

const int READER_FLAGS =
    O_PATH | O_NOFOLLOW | O_DIRECTORY | O_NOCTTY | O_NOATIME | O_DIRECT | O_LARGEFILE | O_NONBLOCK | O_CLOEXEC;

}  // namespace

bool reader_open_flags(int flags) {
  // O_TMPFILE includes the permitted O_DIRECTORY, but its own extra bit is outside the list, so it
  // is refused.
  return (flags & O_ACCMODE) == O_RDONLY && (flags & ~(O_ACCMODE | READER_FLAGS)) == 0;
}

int open_to_read(const std::string& path, int flags) { return open_to_read_at(AT_FDCWD, path, flags); }

int open_to_read_at(int folder, const std::string& name, int flags) {
  if (!reader_open_flags(flags)) {
    errno = EROFS;
    return -1;
  }
  return ::openat(folder, name.c_str(), flags);
}

DIR* open_folder_listing(const std::string& path) { return ::opendir(path.c_str()); }

void* load_library_through(int fd, int flags) {
  // The descriptor's path names the file already open, even if its original name has since been
  // replaced.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
  return ::dlopen(by_descriptor.c_str(), flags);
}
