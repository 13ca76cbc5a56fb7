#include "disk/write_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "disk/storage_beneath.h"

namespace {

bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// How an input found beneath another is named before that one.
const char* how_found_text(storage_item::how_found how) {
  switch (how) {
    case storage_item::DISK_OF:
      return "the disk of ";
    case storage_item::MEMBER_OF:
      return "a member of ";
    case storage_item::LAYER_OF:
      return "a layer of ";
    default:
      return "the file behind ";
  }
}

bool same_thing(const storage_item& item, const run_input& input) {
  return item.m_block
             ? input.m_block && input.m_number == item.m_number
             : !input.m_block && input.m_inode != 0 && input.m_device == item.m_device && input.m_inode == item.m_inode;
}

// The folder open as fd, or one above it, is the folder of device and
// inode; the walk up ends at the root, or after a bounded number of steps.
bool within_folder(int fd, ulong64 device, ulong64 inode) {
  int at = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int step = 0; at >= 0 && step < 4096; ++step) {
    struct stat here, up;
    if (::fstat(at, &here) != 0) break;
    if (ulong64(here.st_dev) == device && ulong64(here.st_ino) == inode) {
      ::close(at);
      return true;
    }
    const int parent = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = parent;
    if (at >= 0 && ::fstat(at, &up) == 0 && up.st_dev == here.st_dev && up.st_ino == here.st_ino) break;
  }
  if (at >= 0) ::close(at);
  return false;
}

// The folder of what is open as fd (status st): itself when it is a
// folder, else the folder the kernel names it in, when its name there
// still leads to it; opened with O_PATH into folder.
bool folder_of(int fd, const struct stat& st, int& folder) {
  folder = -1;
  if (S_ISDIR(st.st_mode)) {
    folder = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0;
  }
  char target[PATH_MAX];
  const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  if (got <= 0 || size_t(got) >= sizeof target || target[0] != '/') return false;
  const std::string path(target, size_t(got));
  const size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat there;
  if (!name.empty() && ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == st.st_dev &&
      there.st_ino == st.st_ino)
    return true;
  ::close(folder);
  folder = -1;
  return false;
}

}  // namespace

std::string input_named(const run_input& input) {
  return input.m_found.empty() ? "the input " + input.m_option + " " + input.m_path : input.m_found;
}

std::string input_refusal(const std::string& what, const run_input& input) {
  return what + " is " + input_named(input) + " of this run, refused";
}

write_guard::write_guard() : m_mounts(new mount_table) {}

write_guard::~write_guard() = default;

size_t write_guard::mount_table_readings() const { return m_mounts->readings(); }

void write_guard::add_input(const std::string& option, const std::string& path, const std::string& found) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  add_status(option, path, st, path, found);
}

void write_guard::add_opened_input(const std::string& option, const std::string& path, int fd,
                                   const std::string& found) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  add_status(option, path, st, "/proc/self/fd/" + std::to_string(fd), found);
}

void write_guard::add_opened_inputs(const std::string& option, const std::vector<int>& fds, const std::string& shown) {
  for (const int fd : fds) {
    std::string name = shown;
    if (name.empty()) {
      char target[PATH_MAX];
      const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
      if (got > 0 && size_t(got) < sizeof target) name.assign(target, size_t(got));
    }
    add_opened_input(option, name, fd);
  }
}

void write_guard::add_status(const std::string& option, const std::string& path, const struct stat& st,
                             const std::string& where, const std::string& found) {
  run_input input;
  input.m_option = option;
  input.m_path = path;
  input.m_device = st.st_dev;
  input.m_inode = st.st_ino;
  input.m_block = S_ISBLK(st.st_mode);
  input.m_number = input.m_block ? ulong64(st.st_rdev) : 0;
  input.m_found = found;
  m_inputs.push_back(input);
  // What the input is stored on, each found beneath the one before.
  const size_t at = m_inputs.size() - 1;
  // A mount made since the table was read may hold it.
  if (m_mounts->refresh()) m_file_systems.clear();
  std::vector<storage_item> items;
  storage_under_input(st, where, *m_mounts, items);
  std::vector<std::string> named(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const storage_item& item = items[i];
    const int under = item.m_beneath;
    const std::string below = under >= 0 && size_t(under) < i ? named[size_t(under)] : input_named(m_inputs[at]);
    if (item.m_how == storage_item::OVERLAY_LAYER) {
      named[i] = below;
      m_input_layers.push_back({item.m_device, item.m_inode,
                                "the " + item.m_why + " " + item.m_name + " of the overlay " + item.m_mount +
                                    ", which " + below + " of this run is read through"});
      continue;
    }
    if (item.m_how == storage_item::UNIDENTIFIED) {
      named[i] = below;
      m_unknown_storage.push_back({below + " of this run is read through " +
                                   (item.m_mount.empty() ? std::string("a mount") : "the mount " + item.m_mount) +
                                   ", whose source cannot be identified: " + item.m_why});
      continue;
    }
    named[i] = (item.m_name.empty() ? "" : item.m_name + ", ") + how_found_text(item.m_how) + below;
    run_input held;
    held.m_option = option;
    held.m_path = item.m_name;
    held.m_found = named[i];
    held.m_block = item.m_block;
    held.m_number = item.m_number;
    held.m_device = item.m_device;
    held.m_inode = item.m_inode;
    m_inputs.push_back(held);
  }
}

const run_input* write_guard::input_at(const struct stat& st) const {
  for (const run_input& input : m_inputs) {
    if (input.m_inode != 0 && input.m_device == ulong64(st.st_dev) && input.m_inode == ulong64(st.st_ino))
      return &input;
    if (input.m_block && S_ISBLK(st.st_mode) && input.m_number == ulong64(st.st_rdev)) return &input;
  }
  // A name the run gave an input that leads elsewhere now (a link
  // repointed while the run waited) names an input as well: the run reads
  // the file it held, and writes into neither. A folder is no input.
  if (S_ISDIR(st.st_mode)) return nullptr;
  for (const run_input& input : m_inputs) {
    struct stat now;
    if (!input.m_found.empty() || input.m_path.empty() || ::stat(input.m_path.c_str(), &now) != 0) continue;
    if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) return &input;
    if (S_ISBLK(now.st_mode) && S_ISBLK(st.st_mode) && now.st_rdev == st.st_rdev) return &input;
  }
  return nullptr;
}

bool write_guard::holds_input(ulong64 device, std::string& held) const {
  for (const run_input& input : m_inputs) {
    if (input.m_block || input.m_inode == 0 || input.m_device != device) continue;
    held = input_named(input) + " of this run";
    return true;
  }
  for (const input_layer& layer : m_input_layers) {
    if (layer.m_device != device) continue;
    held = layer.m_text;
    return true;
  }
  return false;
}

write_guard::verdict write_guard::judge_file_system(int fd, const struct stat& st) const {
  verdict v;
  v.m_allowed = false;
  ulong64 id = 0;
  if (!descriptor_mount_id(fd, id)) {
    v.m_why = "is on a mount the kernel gives no id for, so what holds it cannot be identified";
    return v;
  }
  const host_mount* mount = m_mounts->with_id(id);
  std::vector<storage_item> items;
  if (mount) {
    storage_under_mount(*mount, st.st_dev, *m_mounts, items);
  } else if (major(st.st_dev) != 0) {
    // A mount of another namespace (a descriptor handed over): a file
    // system on a block device is held by that device alone.
    storage_under_block_file_system(st.st_dev, *m_mounts, items);
  } else {
    v.m_why = "is on the mount of id " + std::to_string(id) +
              ", which the mount table does not list, so what holds it cannot be identified";
    return v;
  }
  for (const storage_item& item : items) {
    if (item.m_how == storage_item::UNIDENTIFIED || item.m_how == storage_item::OVERLAY_LAYER) continue;
    for (const run_input& input : m_inputs) {
      if (!same_thing(item, input)) continue;
      v.m_why = "is on a file system kept in " + input_named(input) + " of this run";
      return v;
    }
  }
  // An overlay's bytes are in its folders, whatever names it shows.
  std::string held;
  for (const storage_item& item : items) {
    if (item.m_how != storage_item::OVERLAY_LAYER || !holds_input(item.m_device, held)) continue;
    v.m_why = "is on the overlay " + item.m_mount + ", whose " + item.m_why + " " + item.m_name +
              " lies on a file system that holds " + held;
    return v;
  }
  // A mount nothing can be said of may be kept in an input.
  for (const storage_item& item : items) {
    if (item.m_how != storage_item::UNIDENTIFIED) continue;
    v.m_why = "is on the mount " + item.m_name + ", whose source cannot be identified: " + item.m_why;
    return v;
  }
  v.m_allowed = true;
  return v;
}

write_guard::verdict write_guard::judge_within_layers(int fd, const struct stat& st) const {
  verdict v;
  for (const input_layer& layer : m_input_layers) {
    if (layer.m_device != ulong64(st.st_dev)) continue;
    v.m_allowed = false;
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      v.m_why = "has other names on the file system that holds " + layer.m_text;
      return v;
    }
    int folder = -1;
    if (!folder_of(fd, st, folder)) {
      v.m_why = "cannot be placed in its folder on the file system that holds " + layer.m_text;
      return v;
    }
    const bool inside = within_folder(folder, layer.m_device, layer.m_inode);
    ::close(folder);
    if (inside) {
      v.m_why = "lies inside " + layer.m_text;
      return v;
    }
    v.m_allowed = true;
  }
  return v;
}

bool write_guard::allows_place(int fd, const struct stat& st, const std::string& what, std::string& refusal) const {
  // What was learnt of file systems before a mount changed may be stale.
  if (m_mounts->refresh()) m_file_systems.clear();
  ulong64 id = 0;
  const std::pair<ulong64, ulong64> key(descriptor_mount_id(fd, id) ? id : ~0ull, ulong64(st.st_dev));
  auto found = m_file_systems.find(key);
  if (found == m_file_systems.end()) found = m_file_systems.emplace(key, judge_file_system(fd, st)).first;
  verdict v = found->second;
  if (v.m_allowed) v = judge_within_layers(fd, st);
  if (v.m_allowed && !m_unknown_storage.empty()) {
    v.m_allowed = false;
    v.m_why = "may lie where " + m_unknown_storage.front().m_text;
  }
  if (v.m_allowed) return true;
  refusal = what + " " + v.m_why + ", refused";
  return false;
}

bool write_guard::allows_file_system_of(int fd, const std::string& what, std::string& refusal) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    refusal = what + " cannot be checked: the descriptor is not open";
    return false;
  }
  return allows_place(fd, st, what, refusal);
}

bool write_guard::allows_descriptor(int fd, const std::string& what, std::string& refusal) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    refusal = what + " cannot be checked: the descriptor is not open";
    return false;
  }
  if (const run_input* input = input_at(st)) {
    refusal = input_refusal(what, *input);
    return false;
  }
  if (S_ISBLK(st.st_mode)) {
    refusal = what + " is a block device, and no device is written to";
    return false;
  }
  // What is written to a stream lands in no file system.
  if (is_stream_mode(st.st_mode)) return true;
  return allows_place(fd, st, what, refusal);
}

bool write_guard::allows_folder(int dirfd, const std::string& what, std::string& refusal) const {
  return allows_descriptor(dirfd, what, refusal);
}
