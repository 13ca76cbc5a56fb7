#include "report/copy_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/output_file.h"
#include "fileio/path_text.h"
#include "fileio/read_open.h"
#include "util/digests.h"

namespace {

// The bytes read at once from a copy, for its digest or a comparison.
const size_t READ_CHUNK = 1u << 20;

// The most folders below the copy folder held open at once: a quarter of
// the descriptors this process may open, at most 256. A run whose targets
// name thousands of match folders closes those it holds and opens them
// again as it needs them, rather than running out of descriptors.
size_t held_folders_maximum() {
  struct rlimit limit;
  const rlim_t open_files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  const rlim_t quarter = open_files == RLIM_INFINITY ? 256 : open_files / 4;
  return size_t(quarter < 4 ? 4 : quarter > 256 ? 256 : quarter);
}

// Reads up to size bytes at offset of fd into data (all of them unless the
// file ends first): the count read, or -1 with errno.
ssize_t read_at(int fd, char* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, data + done, size - done, offset + off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

// Whether the files open as a and b hold the same bytes.
bool same_bytes(int a, int b) {
  struct stat sa, sb;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
  std::vector<char> left(READ_CHUNK), right(READ_CHUNK);
  for (off_t at = 0; at < sa.st_size;) {
    const ssize_t got = read_at(a, left.data(), left.size(), at);
    if (got <= 0 || read_at(b, right.data(), size_t(got), at) != got) return false;
    if (std::memcmp(left.data(), right.data(), size_t(got)) != 0) return false;
    at += got;
  }
  return true;
}

// What holds name in folder, when the system says the name is taken: the
// same bytes as the copy open as fd only in a regular file that is no
// link, checked on the file opened (a device or a FIFO is never opened).
copy_placing taken_name(int fd, int folder, const std::string& name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return copy_placing::OTHER_THERE;
  const int there = open_to_read_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (there < 0) return copy_placing::OTHER_THERE;
  struct stat opened;
  const bool same = ::fstat(there, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == st.st_dev &&
                    opened.st_ino == st.st_ino && same_bytes(fd, there);
  ::close(there);
  return same ? copy_placing::SAME_THERE : copy_placing::OTHER_THERE;
}

// Whether the run's guard lets copies be made in the folder open as fd
// (what names it); without a guard nothing is made.
bool folder_allowed(const mft_entries_ctx& ctx, int fd, const std::string& what, std::string& why) {
  if (ctx.m_output_guard) return ctx.m_output_guard->allows_folder(fd, what, why);
  why = what + " is no place for copies: the run has no write guard";
  return false;
}

}  // namespace

bool open_copy_folder(mft_entries_ctx& ctx, held_place& place, const write_guard& guard, std::string& why, int& error) {
  error = 0;
  if (ctx.m_copy_folder_fd >= 0) return true;
  int made = -1;
  if (!place.make_folders(&guard, made, why, error)) return false;
  // The place keeps its own descriptor (it may remove what it made); the
  // run holds another.
  const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    error = errno;
    why = std::strerror(error);
    return false;
  }
  const std::string path = path_bytes_from_wide(ctx.m_copy_folder);
  if (!folder_allowed(ctx, fd, "-action_copy_files " + path, why)) {
    ::close(fd);
    return false;
  }
  ctx.m_copy_folder_fd = fd;
  return true;
}

bool hold_copy_folder(mft_entries_ctx& ctx, held_place& place, const write_guard& guard, std::string& why, int& error) {
  error = 0;
  if (ctx.m_copy_folder_fd >= 0) return true;
  place.hold({"-action_copy_files", path_bytes_from_wide(ctx.m_copy_folder)}, true, &guard);
  if (!place.refusal().empty()) {
    why = place.refusal();
    return false;
  }
  if (open_copy_folder(ctx, place, guard, why, error)) return true;
  // As a run that fails: the folders made for it go again.
  place.remove_made();
  return false;
}

bool open_copy_subfolder(mft_entries_ctx& ctx, const std::string& relative, int& fd, std::string& why,
                         std::string& failed, int& error) {
  error = 0;
  const auto kept = ctx.m_copy_subfolders.find(relative);
  if (kept != ctx.m_copy_subfolders.end()) {
    fd = kept->second;
    return true;
  }
  int parent = ctx.m_copy_folder_fd;
  const size_t slash = relative.rfind('/');
  if (slash != std::string::npos && !open_copy_subfolder(ctx, relative.substr(0, slash), parent, why, failed, error))
    return false;
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  failed = relative;
  int opened = -1;
  if (parent < 0) {
    errno = EBADF;
  } else if (const int made = make_folder_at(parent, name); made == 0 || made == EEXIST) {
    opened = open_to_read_at(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    errno = made;
  }
  if (opened < 0) {
    // A link at the name is no folder of the copies.
    error = errno == ELOOP ? ENOTDIR : errno;
    why = std::strerror(error);
    return false;
  }
  const std::string what = path_bytes_from_wide(ctx.m_copy_folder) + "/" + relative;
  if (!folder_allowed(ctx, opened, what, why)) {
    ::close(opened);
    return false;
  }
  // The folder just opened is kept; those held before it (its parent's
  // descriptor among them, used already) may go.
  static const size_t maximum = held_folders_maximum();
  if (ctx.m_copy_subfolders.size() >= maximum) {
    for (const auto& kv : ctx.m_copy_subfolders) ::close(kv.second);
    ctx.m_copy_subfolders.clear();
  }
  ctx.m_copy_subfolders[relative] = opened;
  fd = opened;
  return true;
}

copy_temp_file::~copy_temp_file() {
  close();
  if (folder >= 0 && !name.empty()) remove_if_still(folder, name, device, inode, false);
}

bool copy_temp_file::close() {
  if (fd < 0) return true;
  const int held = fd;
  fd = -1;
  return ::close(held) == 0;
}

bool open_copy_temp_file(copy_temp_file& temp, int folder, const output_guard* guard, int& error) {
  static unsigned counter = 0;
  error = EPERM;
  if (!guard) return false;
  error = EEXIST;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = "__temp__." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".bin";
    std::string why;
    const int fd = create_new_file_at(folder, name, NEW_FILE_READ_BACK, *guard, name, why);
    if (fd >= 0) {
      temp.folder = folder;
      temp.name = name;
      temp.fd = fd;
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        // Without its identity the file cannot be taken back.
        error = errno;
        temp.folder = -1;
        return false;
      }
      temp.device = ulong64(st.st_dev);
      temp.inode = ulong64(st.st_ino);
      return true;
    }
    temp.name = name;
    error = errno;
    if (error != EEXIST) break;
  }
  // Only a file made here is ever removed.
  temp.folder = -1;
  return false;
}

bool md5_of_descriptor(int fd, byte digest[16]) {
  md5_ctx md5;
  if (!md5_init(&md5)) return false;
  std::vector<char> data(READ_CHUNK);
  for (off_t at = 0;;) {
    const ssize_t got = read_at(fd, data.data(), data.size(), at);
    if (got < 0) return false;
    if (got == 0) break;
    md5_update(&md5, data.data(), uint32(got));
    at += got;
  }
  return md5_final(digest, &md5);
}

copy_placing place_copy(copy_temp_file& temp, int folder, const std::string& name, const output_guard* guard,
                        int& error) {
  error = EPERM;
  if (!guard) return copy_placing::FAILED;
  // A hard link where the file system has no no-replace rename: the
  // temporary name then goes with the object.
  bool linked = false;
  std::string why;
  error = place_new_file(temp.folder, temp.name, folder, name, *guard, name, linked, why);
  if (error == 0) {
    if (!linked) temp.name.clear();
    return copy_placing::MADE;
  }
  if (error == EEXIST) {
    error = 0;
    return taken_name(temp.fd, folder, name);
  }
  return copy_placing::FAILED;
}
