#include "disk/storage_beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "fileio/read_open.h"

namespace {

// The most bytes read of a sysfs file (a device number, a backing file's
// name).
const size_t SYSFS_TEXT_MAXIMUM = 4096;
// The deepest chain of devices, files and file systems followed, and the
// most items a walk gives.
const int DEPTH_MAXIMUM = 16;
const size_t ITEMS_MAXIMUM = 256;
// The major number of loop devices (their partitions have another).
const unsigned LOOP_MAJOR = 7;

// The text of a small file, its line ends taken off the end.
bool read_small_text(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open_to_read(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[SYSFS_TEXT_MAXIMUM];
  size_t have = 0;
  bool ok = true;
  while (have < sizeof buffer) {
    const ssize_t got = ::read(fd, buffer + have, sizeof buffer - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    have += size_t(got);
  }
  ::close(fd);
  if (!ok) return false;
  text.assign(buffer, have);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return true;
}

// "major:minor" as sysfs writes it.
bool read_device_number(const std::string& text, ulong64& number) {
  uint32 major_number = 0, minor_number = 0;
  if (!read_major_minor(text, major_number, minor_number)) return false;
  number = makedev(major_number, minor_number);
  return true;
}

std::string number_text(ulong64 number) { return std::to_string(major(number)) + ":" + std::to_string(minor(number)); }

// The block device's folder in the sysfs tree at sys_root
// (.../block/sda/sda1); "" when it is not listed there.
std::string sysfs_folder(const std::string& sys_root, ulong64 number) {
  char real[PATH_MAX];
  const std::string link = sys_root + "/dev/block/" + number_text(number);
  if (!::realpath(link.c_str(), real)) return std::string();
  return real;
}

std::string last_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_node_of(const std::string& path, ulong64 number) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == number;
}

// A device node for number: node when it is one, else /dev/NAME for its
// sysfs folder's name; "" when neither is.
std::string node_for(ulong64 number, const std::string& node, const std::string& folder) {
  if (is_node_of(node, number)) return node;
  const std::string guess = folder.empty() ? std::string() : "/dev/" + last_name(folder);
  return is_node_of(guess, number) ? guess : std::string();
}

// A device number as the loop driver gives it (the kernel's own encoding:
// minor bits 0-7, major bits 8-19, minor bits 20-31) in this process's form.
ulong64 from_kernel_encoding(ulong64 encoded) {
  const unsigned major_number = unsigned((encoded & 0xfff00u) >> 8);
  const unsigned minor_number = unsigned((encoded & 0xffu) | ((encoded >> 12) & 0xfff00u));
  return makedev(major_number, minor_number);
}

// Memory and virtual file systems: whatever their mount table line names
// as the source, nothing of theirs is stored in a file or a device.
bool holds_no_storage(const std::string& type) {
  static const char* const types[] = {"tmpfs",       "ramfs",    "devtmpfs", "proc",       "sysfs",     "cgroup",
                                      "cgroup2",     "devpts",   "mqueue",   "debugfs",    "tracefs",   "securityfs",
                                      "pstore",      "bpf",      "configfs", "fusectl",    "hugetlbfs", "autofs",
                                      "binfmt_misc", "efivarfs", "nsfs",     "rpc_pipefs", "selinuxfs"};
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

bool is_fuse_type(const std::string& type) { return type == "fuse" || type.compare(0, 5, "fuse.") == 0; }

// The most processes and descriptors looked at for the servers of FUSE
// mounts.
const size_t DESCRIPTORS_MAXIMUM = 1u << 20;

// A file a process holds open, and the name it was opened by.
struct held_file {
  struct stat m_status;
  std::string m_name;
};

// What the processes serving the FUSE connection hold open: their regular
// files and block devices (the files a mount's bytes are kept in). Found by
// the connection the kernel gives for each open /dev/fuse
// (/proc/PID/fdinfo/N, "fuse_connection:"); where the kernel gives none,
// every process holding /dev/fuse counts (told is then false). seen: such a
// process was found at all (another user's are hidden from this one).
void fuse_server_files(unsigned connection, std::vector<held_file>& held, bool& told, bool& seen) {
  held.clear();
  told = seen = false;
  DIR* proc = open_folder_listing("/proc");
  if (!proc) return;
  std::vector<std::string> servers, holders;
  size_t looked = 0;
  while (const struct dirent* process = ::readdir(proc)) {
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = open_folder_listing(fds);
    if (!dir) continue;
    bool serves = false, holds = false;
    while (const struct dirent* fd = ::readdir(dir)) {
      if (++looked > DESCRIPTORS_MAXIMUM) break;
      if (fd->d_name[0] == '.') continue;
      char target[64];
      const ssize_t got = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (got != 9 || std::string(target, 9) != "/dev/fuse") continue;
      holds = true;
      std::string info;
      if (!read_small_text("/proc/" + pid + "/fdinfo/" + fd->d_name, info)) continue;
      const size_t at = info.find("fuse_connection:");
      if (at == std::string::npos) continue;
      told = true;
      const unsigned long number = std::strtoul(info.c_str() + at + 16, nullptr, 10);
      if (number == connection) serves = true;
    }
    ::closedir(dir);
    if (serves) servers.push_back(pid);
    if (holds) holders.push_back(pid);
  }
  ::closedir(proc);
  seen = !(told ? servers : holders).empty();
  for (const std::string& pid : told ? servers : holders) {
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = open_folder_listing(fds);
    if (!dir) continue;
    while (const struct dirent* fd = ::readdir(dir)) {
      if (fd->d_name[0] == '.' || ++looked > DESCRIPTORS_MAXIMUM) continue;
      const std::string link = fds + "/" + fd->d_name;
      held_file file;
      if (::stat(link.c_str(), &file.m_status) != 0 ||
          !(S_ISREG(file.m_status.st_mode) || S_ISBLK(file.m_status.st_mode)))
        continue;
      char target[PATH_MAX];
      const ssize_t got = ::readlink(link.c_str(), target, sizeof target);
      if (got > 0 && size_t(got) < sizeof target) file.m_name.assign(target, size_t(got));
      held.push_back(file);
    }
    ::closedir(dir);
  }
}

// A folder given by its path, opened: its status and the line of its mount;
// false with why ("is no absolute path", "cannot be opened: ...") when it
// cannot be found.
bool open_folder(const std::string& path, const mount_table& mounts, struct stat& st, const host_mount*& mount,
                 std::string& why) {
  mount = nullptr;
  if (path.empty() || path[0] != '/') {
    why = "is no absolute path";
    return false;
  }
  const int fd = open_to_read(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  ulong64 id = 0;
  const bool known = ::fstat(fd, &st) == 0 && descriptor_mount_id(fd, id);
  ::close(fd);
  if (!known) {
    why = "lies on a mount whose id the kernel does not give";
    return false;
  }
  mount = mounts.with_id(id);
  if (!mount) {
    why = "lies on a mount not in the mount table";
    return false;
  }
  return true;
}

// A walk down from a file, a device or a file system, each device, file and
// file system visited once. follow_files: a file found is followed to the
// file system it lies on (what is written there lands in that file system);
// otherwise to its layers, when it is read through an overlay.
class storage_walk {
 public:
  storage_walk(const mount_table& mounts, std::vector<storage_item>& out, bool follow_files,
               const std::string& sys_root)
      : m_mounts(mounts), m_out(out), m_follow_files(follow_files), m_sys_root(sys_root) {}

  void device(ulong64 number, const std::string& node, storage_item::how_found how, int beneath, int depth) {
    if (depth > DEPTH_MAXIMUM || !room() || !m_devices.insert(number).second) return;
    storage_item item;
    item.m_how = how;
    item.m_block = true;
    item.m_number = number;
    item.m_name = node;
    item.m_beneath = beneath;
    under_device(number, node, push(item), depth);
  }

  // What holds the device number (the item at, or what was asked about).
  void under_device(ulong64 number, const std::string& node, int at, int depth) {
    m_devices.insert(number);
    ulong64 disk = 0;
    std::string disk_name;
    if (disk_of_partition(number, disk, disk_name, m_sys_root))
      device(disk, disk_name, storage_item::DISK_OF, at, depth + 1);
    members(number, at, depth);
    storage_item behind;
    if (!room() || !file_behind_loop(number, node, behind, m_sys_root)) return;
    if (behind.m_how == storage_item::UNIDENTIFIED) {
      unidentified(m_mount_point, behind.m_why, at);
      return;
    }
    if (behind.m_block) {
      device(behind.m_number, behind.m_name, storage_item::FILE_BEHIND, at, depth + 1);
      return;
    }
    behind.m_how = storage_item::FILE_BEHIND;
    file(behind, at, depth + 1);
  }

  // A regular file found beneath (its identity and name set).
  void file(storage_item item, int beneath, int depth) {
    if (depth > DEPTH_MAXIMUM || !room() || !m_files.insert({item.m_device, item.m_inode}).second) return;
    item.m_block = false;
    item.m_beneath = beneath;
    const int at = push(item);
    // The file itself, when its name still leads to it: its mount is known.
    int fd = item.m_name.empty() ? -1 : open_to_read(item.m_name, O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || ulong64(st.st_dev) != item.m_device ||
                    ulong64(st.st_ino) != item.m_inode || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (m_follow_files) {
      // What is written there lands in the file system the file is on.
      ulong64 id = 0;
      const host_mount* mount = fd >= 0 && descriptor_mount_id(fd, id) ? m_mounts.with_id(id) : nullptr;
      if (fd >= 0) ::close(fd);
      if (mount) {
        file_system(*mount, item.m_device, at, depth + 1);
      } else if (major(item.m_device) != 0) {
        // A block device's file system holds nothing but that device.
        device(item.m_device, std::string(), storage_item::FILE_SYSTEM_DEVICE, at, depth + 1);
      } else {
        unidentified(m_mount_point,
                     (item.m_name.empty() ? std::string("a file") : item.m_name) +
                         " is beneath it, and the mount that file lies on cannot be found",
                     at);
      }
      return;
    }
    if (fd >= 0) {
      layers(st, "/proc/self/fd/" + std::to_string(fd), fd, at, depth + 1);
      ::close(fd);
    }
  }

  // The folders of the overlay the file of status st, open as fd (named
  // path), is read through, and the same file in each layer.
  void layers(const struct stat& st, const std::string& path, int fd, int beneath, int depth) {
    if (depth > DEPTH_MAXIMUM || !S_ISREG(st.st_mode)) return;
    ulong64 id = 0;
    const host_mount* found = descriptor_mount_id(fd, id) ? m_mounts.with_id(id) : nullptr;
    if (!found) {
      unidentified(std::string(), "the mount it lies on cannot be found", beneath, ulong64(st.st_ino));
      return;
    }
    const host_mount& m = *found;
    if (m.m_fs_type != "overlay") return;
    std::vector<overlay_layer> layers;
    overlay_layers(m, layers);
    if (!overlay_folders(m, beneath, depth, false, ulong64(st.st_ino))) return;
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return;
    const std::string full = real;
    const std::string& point = m.m_mount_point;
    const bool under = point == "/" || (full.compare(0, point.size(), point) == 0 && full.size() > point.size() &&
                                        full[point.size()] == '/');
    if (!under) return;
    const std::string rest =
        (m.m_root == "/" ? std::string() : m.m_root) + full.substr(point == "/" ? 0 : point.size());
    for (const overlay_layer& layer : layers) {
      if (layer.m_kind == overlay_layer::WORK) continue;
      struct stat in_layer;
      const std::string name = layer.m_path + rest;
      if (::stat(name.c_str(), &in_layer) != 0 || !S_ISREG(in_layer.st_mode)) continue;
      storage_item item;
      item.m_how = storage_item::LAYER_OF;
      item.m_device = in_layer.st_dev;
      item.m_inode = in_layer.st_ino;
      item.m_name = name;
      file(item, beneath, depth);
    }
  }

  // The file system of device number device mounted by m.
  void file_system(const host_mount& m, ulong64 device_number, int beneath, int depth) {
    if (depth > DEPTH_MAXIMUM || !room() || !m_file_systems.insert({m.m_id, device_number}).second) return;
    const std::string outer = m_mount_point;
    m_mount_point = m.m_mount_point;
    // An anonymous device (major 0: FUSE, tmpfs, overlay, btrfs) is no
    // block device.
    if (major(device_number) != 0)
      device(device_number, std::string(), storage_item::FILE_SYSTEM_DEVICE, beneath, depth + 1);
    const ulong64 listed = makedev(m.m_major, m.m_minor);
    if (major(listed) != 0 && listed != device_number)
      device(listed, std::string(), storage_item::FILE_SYSTEM_DEVICE, beneath, depth + 1);
    if (m.m_fs_type == "overlay") {
      overlay_folders(m, beneath, depth, true);
    } else if (!holds_no_storage(m.m_fs_type) && !m.m_source.empty() && m.m_source[0] == '/') {
      mount_source(m, major(listed) == 0, beneath, depth);
    }
    if (m.m_fs_type == "btrfs") btrfs_devices(m, beneath, depth);
    m_mount_point = outer;
  }

 private:
  bool room() const { return m_out.size() < ITEMS_MAXIMUM; }
  int push(const storage_item& item) {
    m_out.push_back(item);
    return int(m_out.size()) - 1;
  }

  // hidden: the inode number of the file whose layers it hides, 0 when
  // what it hides may be any file or device.
  void unidentified(const std::string& mount_point, const std::string& why, int beneath, ulong64 hidden = 0) {
    if (!room()) return;
    storage_item item;
    item.m_how = storage_item::UNIDENTIFIED;
    item.m_inode = hidden;
    item.m_name = mount_point;
    item.m_mount = mount_point;
    item.m_why = why;
    item.m_beneath = beneath;
    push(item);
  }

  // Every device of the btrfs volume the mount's source device is one of:
  // the table names one, the volume may span more (each listed in the
  // sysfs folder of the volume).
  void btrfs_devices(const host_mount& m, int beneath, int depth) {
    struct stat st;
    if (m.m_source.empty() || m.m_source[0] != '/' || ::stat(m.m_source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
      return;
    std::vector<ulong64> members;
    if (!btrfs_volume_devices(ulong64(st.st_rdev), members, m_sys_root)) return;
    for (const ulong64 member : members)
      device(member, node_for(member, std::string(), sysfs_folder(m_sys_root, member)), storage_item::MEMBER_OF,
             beneath, depth + 1);
  }

  // The members of a device-mapper or md device.
  void members(ulong64 number, int at, int depth) {
    const std::string folder = sysfs_folder(m_sys_root, number);
    if (folder.empty()) return;
    DIR* dir = open_folder_listing(folder + "/slaves");
    if (!dir) return;
    std::vector<std::string> names;
    while (const struct dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.' && names.size() < ITEMS_MAXIMUM) names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
      std::string text;
      ulong64 member = 0;
      if (!read_small_text(folder + "/slaves/" + name + "/dev", text) || !read_device_number(text, member)) continue;
      device(member, node_for(member, "/dev/" + name, std::string()), storage_item::MEMBER_OF, at, depth + 1);
    }
  }

  // Each folder the overlay m is made of, found by its name (absolute, as
  // the kernel keeps it), and with follow the file system it lies on and
  // what holds that: whatever names the overlay shows, its bytes are in
  // those folders. False when one cannot be found: the overlay cannot be
  // identified (hidden: the inode number of the file read through it whose
  // layers it hides).
  bool overlay_folders(const host_mount& m, int beneath, int depth, bool follow, ulong64 hidden = 0) {
    std::vector<overlay_layer> layers;
    overlay_layers(m, layers);
    for (const overlay_layer& layer : layers) {
      struct stat st;
      const host_mount* mount = nullptr;
      std::string why;
      const std::string kind = overlay_layer_kind_text(layer.m_kind);
      if (!open_folder(layer.m_path, m_mounts, st, mount, why)) {
        unidentified(m.m_mount_point, "its " + kind + " " + layer.m_path + " " + why, beneath, hidden);
        return false;
      }
      if (!room()) return false;
      storage_item item;
      item.m_how = storage_item::OVERLAY_LAYER;
      item.m_device = st.st_dev;
      item.m_inode = st.st_ino;
      item.m_name = layer.m_path;
      item.m_why = kind;
      item.m_mount = m.m_mount_point;
      item.m_overlay = makedev(m.m_major, m.m_minor);
      item.m_beneath = beneath;
      const int at = push(item);
      if (follow) file_system(*mount, st.st_dev, at, depth + 1);
    }
    return true;
  }

  // The source of a mount: for FUSE, what the processes serving it hold
  // open (by identity, whatever the source is called now); else, or when no
  // server is seen, the file, device or folder its source names. A source
  // gone is an unidentified mount when the mount has no device number of
  // its own (anonymous).
  void mount_source(const host_mount& m, bool anonymous, int beneath, int depth) {
    if (is_fuse_type(m.m_fs_type)) {
      std::vector<held_file> held;
      bool told = false, seen = false;
      fuse_server_files(m.m_minor, held, told, seen);
      if (told && !held.empty()) {
        for (const held_file& file : held) source_item(m, file.m_status, file.m_name, beneath, depth);
        return;
      }
      struct stat st;
      if (::stat(m.m_source.c_str(), &st) != 0) {
        unidentified(m.m_mount_point, "its source " + m.m_source + " no longer exists", beneath);
        return;
      }
      bool served = false;
      for (const held_file& h : held)
        served = served || (h.m_status.st_dev == st.st_dev && h.m_status.st_ino == st.st_ino);
      if (!served && !S_ISDIR(st.st_mode)) {
        unidentified(m.m_mount_point,
                     seen ? "its source " + m.m_source + " is not a file the process serving the mount holds"
                          : "no process serving it can be seen from this one, so what its source " + m.m_source +
                                " is cannot be checked",
                     beneath);
        return;
      }
      source_item(m, st, m.m_source, beneath, depth);
      return;
    }
    struct stat st;
    if (::stat(m.m_source.c_str(), &st) != 0) {
      if (anonymous) unidentified(m.m_mount_point, "its source " + m.m_source + " no longer exists", beneath);
      return;
    }
    source_item(m, st, m.m_source, beneath, depth);
  }

  void source_item(const host_mount& m, const struct stat& st, const std::string& name, int beneath, int depth) {
    if (S_ISBLK(st.st_mode)) {
      device(st.st_rdev, name, storage_item::MOUNT_SOURCE, beneath, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      storage_item item;
      item.m_how = storage_item::MOUNT_SOURCE;
      item.m_device = st.st_dev;
      item.m_inode = st.st_ino;
      item.m_name = name;
      file(item, beneath, depth + 1);
    } else if (S_ISDIR(st.st_mode)) {
      struct stat folder;
      const host_mount* mount = nullptr;
      std::string why;
      if (!open_folder(name, m_mounts, folder, mount, why)) {
        unidentified(m.m_mount_point, "its source " + name + " " + why, beneath);
        return;
      }
      file_system(*mount, folder.st_dev, beneath, depth + 1);
    }
  }

  const mount_table& m_mounts;
  std::vector<storage_item>& m_out;
  const bool m_follow_files;
  const std::string m_sys_root;
  // The mount point of the mount being followed, for what is found in it.
  std::string m_mount_point;
  std::set<ulong64> m_devices;
  std::set<std::pair<ulong64, ulong64>> m_files, m_file_systems;
};

}  // namespace

const char* const HOST_SYS_ROOT = "/sys";

bool btrfs_volume_devices(ulong64 number, std::vector<ulong64>& devices, const std::string& sys_root) {
  devices.clear();
  const std::string volumes = sys_root + "/fs/btrfs";
  DIR* dir = open_folder_listing(volumes);
  if (!dir) return false;
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.' && names.size() < ITEMS_MAXIMUM) names.push_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string listed = volumes + "/" + name + "/devices";
    DIR* folder = open_folder_listing(listed);
    if (!folder) continue;
    std::vector<ulong64> numbers;
    bool holds = false;
    while (const struct dirent* e = ::readdir(folder)) {
      if (e->d_name[0] == '.' || numbers.size() >= ITEMS_MAXIMUM) continue;
      std::string text;
      ulong64 member = 0;
      if (!read_small_text(listed + "/" + e->d_name + "/dev", text) || !read_device_number(text, member)) continue;
      numbers.push_back(member);
      holds = holds || member == number;
    }
    ::closedir(folder);
    if (!holds) continue;
    devices = numbers;
    return true;
  }
  return false;
}

bool disk_of_partition(ulong64 number, ulong64& disk, std::string& disk_name, const std::string& sys_root) {
  const std::string folder = sysfs_folder(sys_root, number);
  struct stat st;
  if (folder.empty() || ::stat((folder + "/partition").c_str(), &st) != 0) return false;
  const std::string parent = folder.substr(0, folder.rfind('/'));
  std::string text;
  if (!read_small_text(parent + "/dev", text) || !read_device_number(text, disk) || disk == number) return false;
  disk_name = node_for(disk, std::string(), parent);
  return true;
}

bool file_behind_loop(ulong64 number, const std::string& node, storage_item& file, const std::string& sys_root) {
  file = storage_item();
  const std::string folder = sysfs_folder(sys_root, number);
  std::string name;
  const bool listed = !folder.empty() && read_small_text(folder + "/loop/backing_file", name);
  // Listed with no loop folder: no loop device, or one with nothing attached.
  if (!folder.empty() && !listed) return false;
  if (folder.empty() && major(number) != LOOP_MAJOR) return false;
  file.m_name = name;
  const std::string opened = node_for(number, node, folder);
  // Why the node could not say which file is behind it.
  std::string node_why = "no node of the device can be asked";
  if (!opened.empty()) {
    const int fd = open_to_read(opened, O_RDONLY | O_CLOEXEC);
    struct loop_info64 info = {};
    const bool got = fd >= 0 && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    if (!got) node_why = "its node " + opened + " cannot be asked: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    if (got) {
      file.m_device = from_kernel_encoding(info.lo_device);
      file.m_inode = info.lo_inode;
      // A device node behind it (the loop driver gives its device number,
      // whatever became of the node) counts by that number.
      if (info.lo_rdevice != 0) {
        file.m_block = true;
        file.m_number = from_kernel_encoding(info.lo_rdevice);
      }
      return true;
    }
  }
  // No node to ask: the file by the name the kernel gives.
  struct stat st;
  const bool named = !name.empty() && name[0] == '/' && ::stat(name.c_str(), &st) == 0;
  if (!named || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    if (!listed) return false;
    // A name that cannot be looked up (a folder on its way this process may
    // not search) may still lead to the file.
    const int error = named || name.empty() || name[0] != '/' ? ENOENT : errno;
    file.m_how = storage_item::UNIDENTIFIED;
    file.m_why = "the file behind the loop device " + number_text(number) + " (" + name +
                 ") cannot be identified: " + node_why + ", and its name " +
                 (error == ENOENT || error == ENOTDIR ? std::string("leads to no file")
                                                      : std::string("cannot be looked up: ") + std::strerror(error));
    return true;
  }
  file.m_device = st.st_dev;
  file.m_inode = st.st_ino;
  file.m_block = S_ISBLK(st.st_mode);
  file.m_number = file.m_block ? ulong64(st.st_rdev) : 0;
  return true;
}

void storage_under_input(const struct stat& st, const std::string& path, const mount_table& mounts,
                         std::vector<storage_item>& out, const std::string& sys_root) {
  storage_walk walk(mounts, out, false, sys_root);
  if (S_ISBLK(st.st_mode)) {
    walk.under_device(st.st_rdev, path, -1, 0);
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  // The file the path leads to now must be the input, for its mount to be
  // the input's.
  const int fd = open_to_read(path, O_PATH | O_CLOEXEC);
  struct stat now;
  if (fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
    walk.layers(st, "/proc/self/fd/" + std::to_string(fd), fd, -1, 0);
  if (fd >= 0) ::close(fd);
}

void storage_under_block_file_system(ulong64 device, const mount_table& mounts, std::vector<storage_item>& out,
                                     const std::string& sys_root) {
  if (major(device) == 0) return;
  storage_walk walk(mounts, out, true, sys_root);
  walk.device(device, std::string(), storage_item::FILE_SYSTEM_DEVICE, -1, 0);
}

void storage_under_mount(const host_mount& mount, ulong64 device, const mount_table& mounts,
                         std::vector<storage_item>& out, const std::string& sys_root) {
  storage_walk walk(mounts, out, true, sys_root);
  walk.file_system(mount, device, -1, 0);
}
