#include "script/run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "fileio/output_file.h"
#include "disk/write_guard.h"
#include "fileio/read_open.h"

namespace {

const int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What name in the folder held open as folder leads to (links followed),
// when it is there and the guard refuses to have it written (an input, a
// link to one): true with the guard's reason, shown naming it.
bool guard_refuses_name(const write_guard& guard, int folder, const std::string& name, const std::string& shown,
                        std::string& why) {
  const int there = open_to_read_at(folder, name, O_PATH | O_CLOEXEC);
  if (there < 0) return false;
  std::string refusal;
  const bool allowed = guard.allows_descriptor(there, shown, refusal);
  ::close(there);
  if (allowed) return false;
  why = refusal;
  return true;
}

}  // namespace

held_run_folder::~held_run_folder() { close_all(); }

void held_run_folder::close_all() {
  for (const int fd : m_held) ::close(fd);
  m_held.clear();
  m_made.clear();
}

void held_run_folder::note_made(int folder, const std::string& name, int fd, bool is_folder) {
  made_name made;
  made.folder = folder;
  made.name = name;
  made.is_folder = is_folder;
  struct stat st;
  if (fd >= 0 ? ::fstat(fd, &st) == 0 : ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    made.device = st.st_dev;
    made.inode = st.st_ino;
  }
  m_made.push_back(made);
}

void held_run_folder::take_back() {
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
    remove_if_still(it->folder, it->name, it->device, it->inode, it->is_folder);
  close_all();
}

bool held_run_folder::fail(bool refused) {
  m_refused = refused;
  take_back();
  return false;
}

bool held_run_folder::make(const write_guard& guard, const std::string& path, std::string& why) {
  close_all();
  m_refused = false;
  m_path = path;
  const std::vector<host_path_name> steps = host_path_names(path);
  if (steps.empty()) {
    why = "the run folder [" + path + "] names no folder";
    return false;
  }
  const bool rooted = path[0] == '/';
  const int start = open_to_read(rooted ? "/" : ".", FOLDER_FLAGS);
  if (start < 0) {
    why = std::string(rooted ? "/" : ".") + " cannot be opened: " + std::strerror(errno);
    return false;
  }
  m_held.push_back(start);
  std::string parent_shown = rooted ? "/" : ".";
  for (size_t i = 0; i < steps.size(); ++i) {
    const int parent = m_held.back();
    const std::string& name = steps[i].name;
    const std::string shown = path.substr(0, steps[i].end);
    const bool last = i + 1 == steps.size();
    int fd = last ? -1 : open_to_read_at(parent, name, FOLDER_FLAGS);
    if (fd < 0 && (last || errno == ENOENT)) {
      // Made here: the folder it is made in must be one the guard allows.
      if (!guard.allows_folder(parent, parent_shown, why)) return fail(true);
      if (const int error = make_folder_at(parent, name); error != 0) {
        if (error == EEXIST && guard_refuses_name(guard, parent, name, shown, why)) return fail(true);
        why = shown + (error == EEXIST && last ? " exists, and a run never writes into a folder that was there"
                                               : std::string(" cannot be made: ") + std::strerror(error));
        return fail(false);
      }
      // Noted as made before it is opened, so that a folder that cannot be
      // opened is taken back all the same.
      note_made(parent, name, -1, true);
      fd = open_to_read_at(parent, name, FOLDER_FLAGS | O_NOFOLLOW);
    }
    if (fd < 0) {
      // What stands in the way may be an input, or a link to one.
      const int error = errno;
      if (guard_refuses_name(guard, parent, name, shown, why)) return fail(true);
      why = shown + " cannot be opened: " + std::strerror(error);
      return fail(false);
    }
    m_held.push_back(fd);
    parent_shown = shown;
  }
  // The run's files are made in the run folder itself.
  if (!guard.allows_folder(m_held.back(), path, why)) return fail(true);
  return true;
}

bool held_run_folder::create_file(const write_guard& guard, const std::string& name, int use, int& fd,
                                  std::string& why) {
  fd = -1;
  const std::string shown = m_path + "/" + name;
  if (m_held.empty()) {
    why = shown + " cannot be made: the run folder is not open";
    return false;
  }
  const int folder = m_held.back();
  const int made = create_new_file_at(folder, name, use, guard, shown, why);
  if (made < 0) return false;
  note_made(folder, name, made, false);
  fd = made;
  return true;
}
