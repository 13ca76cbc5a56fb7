#include "report/held_place.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "fileio/output_file.h"
#include "fileio/path_text.h"
#include "fileio/fileio.h"
#include "fileio/read_open.h"

namespace {

bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// Asks guard (when there is one) whether new files and folders may be made
// in the folder open as fd: whether the place it is may take an output.
// The first refusal is kept in refusal. (A folder named as an input by
// mistake, "-image" a folder, is said by the source's check; the writer
// asks the folder itself before it makes a name in it.)
void ask_guard(const write_guard* guard, int fd, const std::string& what, std::string& refusal) {
  if (!guard || !refusal.empty()) return;
  std::string why;
  if (!guard->allows_file_system_of(fd, what, why)) refusal = why;
}

}  // namespace

held_place::~held_place() { release(); }

held_place::held_place(held_place&& other) noexcept { *this = std::move(other); }

held_place& held_place::operator=(held_place&& other) noexcept {
  if (this == &other) return *this;
  release();
  m_what = std::move(other.m_what);
  m_folder = other.m_folder;
  m_held = std::exchange(other.m_held, -1);
  m_to_make = std::move(other.m_to_make);
  m_leaf = std::move(other.m_leaf);
  m_refusal = std::move(other.m_refusal);
  m_error = other.m_error;
  m_opened = std::move(other.m_opened);
  other.m_opened.clear();
  m_made = std::move(other.m_made);
  other.m_made.clear();
  return *this;
}

void held_place::release() {
  for (const int fd : m_opened) ::close(fd);
  m_opened.clear();
  m_made.clear();
  if (m_held >= 0) ::close(m_held);
  m_held = -1;
}

void held_place::hold(const run_path& output, bool folder, const write_guard* guard) {
  release();
  m_what = output.m_option + " " + output.m_path;
  m_folder = folder;
  m_to_make.clear();
  m_leaf.clear();
  m_refusal.clear();
  m_error = 0;
  const std::string& path = output.m_path;
  std::vector<std::string> names;
  for (host_path_name& step : host_path_names(path)) names.push_back(std::move(step.name));
  if (!folder) {
    // A trailing '/' stays with the file's name: the kernel's open says
    // what it makes of it.
    m_leaf = names.empty() ? std::string(".") : names.back();
    if (!names.empty()) names.pop_back();
    if (!path.empty() && path.back() == '/' && m_leaf != ".") m_leaf += "/";
  }
  // A path the kernel would not take whole is not walked either.
  if (path.size() >= PATH_MAX) {
    m_error = ENAMETOOLONG;
    m_to_make = names;
    return;
  }
  int fd = open_to_read(!path.empty() && path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    m_error = errno;
    m_to_make = names;
    return;
  }
  size_t at = 0;
  for (; at < names.size(); ++at) {
    const int next = open_to_read_at(fd, names[at], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      if (errno != ENOENT) m_error = errno;
      break;
    }
    ::close(fd);
    fd = next;
  }
  m_held = fd;
  m_to_make.assign(names.begin() + long(at), names.end());
  // The place is judged, not the mounts walked through on the way: the
  // file itself when it is there (an input, or where one is kept), else the
  // folder held, where what is made lands.
  const int found = m_folder ? -1 : open_found();
  if (found >= 0 && guard) {
    std::string why;
    if (!guard->allows_descriptor(found, m_what, why)) m_refusal = why;
  } else {
    ask_guard(guard, m_held, m_what, m_refusal);
  }
  if (found >= 0) ::close(found);
}

bool held_place::found(struct stat& st) const {
  if (m_held < 0 || m_error || !m_to_make.empty()) return false;
  if (m_folder) return ::fstat(m_held, &st) == 0;
  return ::fstatat(m_held, m_leaf.c_str(), &st, 0) == 0;
}

int held_place::open_found() const {
  if (m_held < 0 || m_error || !m_to_make.empty()) return -1;
  if (m_folder) return ::fcntl(m_held, F_DUPFD_CLOEXEC, 0);
  return open_to_read_at(m_held, m_leaf, O_PATH | O_CLOEXEC);
}

bool held_place::name_taken() const {
  struct stat st;
  return !m_folder && m_held >= 0 && !m_error && m_to_make.empty() &&
         ::fstatat(m_held, m_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool held_place::identity(place_identity& place) const {
  if (m_held < 0) return false;
  struct stat st;
  if (found(st)) {
    place.m_device = st.st_dev;
    place.m_inode = st.st_ino;
    place.m_below.clear();
    place.m_stream = !m_folder && is_stream_mode(st.st_mode);
    return true;
  }
  if (::fstat(m_held, &st) != 0) return false;
  place.m_device = st.st_dev;
  place.m_inode = st.st_ino;
  place.m_stream = false;
  std::vector<std::string> below = m_to_make;
  if (!m_folder) below.push_back(m_leaf);
  std::vector<std::string> names;
  for (const std::string& name : below) {
    if (name == ".") continue;
    if (name == ".." && !names.empty())
      names.pop_back();
    else
      names.push_back(name);
  }
  place.m_below.clear();
  for (const std::string& name : names) place.m_below += "/" + name;
  return true;
}

bool held_place::make_folders(const write_guard* guard, int& fd, std::string& why, int& error) {
  error = m_error;
  if (m_held < 0 || m_error) {
    if (!error) error = EBADF;
    why = std::strerror(error);
    return false;
  }
  while (m_opened.size() < m_to_make.size()) {
    const int parent = deepest();
    const std::string& name = m_to_make[m_opened.size()];
    // Each folder is asked before a name is made in it.
    std::string refusal;
    ask_guard(guard, parent, m_what, refusal);
    if (!refusal.empty()) {
      why = refusal;
      error = 0;
      return false;
    }
    const int making = make_folder_at(parent, name);
    const bool made = making == 0;
    if (!made && making != EEXIST) {
      error = making;
      why = std::strerror(error);
      return false;
    }
    const int opened = open_to_read_at(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
      error = errno == ELOOP ? ENOTDIR : errno;
      why = std::strerror(error);
      // A link put at a name this run makes is never followed; where it
      // leads is looked at (nothing made) so that a link into a file system
      // kept in an input is said as the guard says it.
      const int led = open_to_read_at(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (led >= 0) {
        std::string refusal;
        ask_guard(guard, led, m_what, refusal);
        ::close(led);
        if (!refusal.empty()) {
          why = refusal;
          error = 0;
        }
      }
      return false;
    }
    m_opened.push_back(opened);
    struct stat st;
    if (made && ::fstat(opened, &st) == 0) m_made.push_back({parent, name, ulong64(st.st_dev), ulong64(st.st_ino)});
  }
  // The folder the output is made in, or the copy folder itself.
  std::string refusal;
  ask_guard(guard, deepest(), m_what, refusal);
  if (!refusal.empty()) {
    why = refusal;
    error = 0;
    return false;
  }
  fd = deepest();
  return true;
}

bool held_place::file_at(int& fd, std::string& name, int& error) const {
  error = m_error ? m_error : m_held < 0 ? EBADF : m_opened.size() < m_to_make.size() ? ENOENT : 0;
  if (error || m_folder) return false;
  fd = deepest();
  name = m_leaf;
  return true;
}

void held_place::remove_made() {
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
    remove_if_still(it->m_parent, it->m_name, it->m_device, it->m_inode, true);
  m_made.clear();
}
