#include "disk/storage_beneath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// The block device's folder in sysfs (.../block/sda/sda1); "" when it is not
// listed there.
std::string sysfs_folder(ulong64 number) {
  char real[PATH_MAX];
  const std::string link = "/sys/dev/block/" + number_text(number);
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

// A walk down from a file system or a device, each device, file and file
// system visited once.
class storage_walk {
 public:
  storage_walk(const std::vector<host_mount>& mounts, std::vector<storage_item>& out, bool follow_files)
      : m_mounts(mounts), m_out(out), m_follow_files(follow_files) {}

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
    if (disk_of_partition(number, disk, disk_name)) device(disk, disk_name, storage_item::DISK_OF, at, depth + 1);
    storage_item file;
    if (!room() || !file_behind_loop(number, node, file)) return;
    file.m_how = storage_item::FILE_BEHIND;
    file.m_beneath = at;
    if (!m_files.insert({file.m_device, file.m_inode}).second) return;
    const int file_at = push(file);
    if (m_follow_files) file_system(file.m_device, file_at, depth + 1);
  }

  void file_system(ulong64 number, int beneath, int depth) {
    if (depth > DEPTH_MAXIMUM || !room() || !m_file_systems.insert(number).second) return;
    // An anonymous device (major 0: FUSE, tmpfs, overlay) is no block device.
    if (major(number) != 0) device(number, std::string(), storage_item::FILE_SYSTEM_DEVICE, beneath, depth + 1);
    for (const host_mount& m : m_mounts) {
      if (makedev(m.m_major, m.m_minor) != number || m.m_source.empty() || m.m_source[0] != '/') continue;
      struct stat st;
      if (::stat(m.m_source.c_str(), &st) != 0) continue;
      if (S_ISBLK(st.st_mode)) {
        device(st.st_rdev, m.m_source, storage_item::MOUNT_SOURCE, beneath, depth + 1);
      } else if (S_ISREG(st.st_mode) && room() && m_files.insert({st.st_dev, st.st_ino}).second) {
        storage_item file;
        file.m_how = storage_item::MOUNT_SOURCE;
        file.m_device = st.st_dev;
        file.m_inode = st.st_ino;
        file.m_name = m.m_source;
        file.m_beneath = beneath;
        const int at = push(file);
        file_system(st.st_dev, at, depth + 1);
      }
    }
  }

 private:
  bool room() const { return m_out.size() < ITEMS_MAXIMUM; }
  int push(const storage_item& item) {
    m_out.push_back(item);
    return int(m_out.size()) - 1;
  }

  const std::vector<host_mount>& m_mounts;
  std::vector<storage_item>& m_out;
  const bool m_follow_files;
  std::set<ulong64> m_devices, m_file_systems;
  std::set<std::pair<ulong64, ulong64>> m_files;
};

}  // namespace

bool disk_of_partition(ulong64 number, ulong64& disk, std::string& disk_name) {
  const std::string folder = sysfs_folder(number);
  struct stat st;
  if (folder.empty() || ::stat((folder + "/partition").c_str(), &st) != 0) return false;
  const std::string parent = folder.substr(0, folder.rfind('/'));
  std::string text;
  if (!read_small_text(parent + "/dev", text) || !read_device_number(text, disk) || disk == number) return false;
  disk_name = node_for(disk, std::string(), parent);
  return true;
}

bool file_behind_loop(ulong64 number, const std::string& node, storage_item& file) {
  file = storage_item();
  const std::string folder = sysfs_folder(number);
  std::string name;
  const bool listed = !folder.empty() && read_small_text(folder + "/loop/backing_file", name);
  // Listed with no loop folder: no loop device, or one with nothing attached.
  if (!folder.empty() && !listed) return false;
  if (folder.empty() && major(number) != LOOP_MAJOR) return false;
  file.m_name = name;
  const std::string opened = node_for(number, node, folder);
  if (!opened.empty()) {
    const int fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    struct loop_info64 info = {};
    const bool got = fd >= 0 && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    if (fd >= 0) ::close(fd);
    if (got) {
      file.m_device = from_kernel_encoding(info.lo_device);
      file.m_inode = info.lo_inode;
      return true;
    }
  }
  // No node to ask: the file by the name the kernel gives.
  struct stat st;
  if (name.empty() || name[0] != '/' || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file.m_device = st.st_dev;
  file.m_inode = st.st_ino;
  return true;
}

void storage_under_device(ulong64 number, const std::string& node, std::vector<storage_item>& out) {
  const std::vector<host_mount> no_mounts;
  storage_walk walk(no_mounts, out, false);
  walk.under_device(number, node, -1, 0);
}

void storage_under_file_system(ulong64 device, const std::vector<host_mount>& mounts, std::vector<storage_item>& out) {
  storage_walk walk(mounts, out, true);
  walk.file_system(device, -1, 0);
}
