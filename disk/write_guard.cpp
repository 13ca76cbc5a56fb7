#include "disk/write_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "disk/storage_beneath.h"
#include "fileio/read_open.h"

namespace {

// The end of the refusal of a place whose file system cannot be
// identified: where the run can write instead.
const char* const REFUSED_WRITE_INSTEAD =
    ", refused; outputs can go to a bind mount of a file system whose source can be identified, a tmpfs, or standard "
    "output";

// The deepest chain of overlays a place is followed through, each one's
// upper layer lying on the next.
const int OVERLAY_DEPTH_MAXIMUM = 8;

bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// A descriptor this file opens, closed when it goes.
class held_fd {
 public:
  explicit held_fd(int fd = -1) : m_fd(fd) {}
  ~held_fd() { reset(); }
  held_fd(const held_fd&) = delete;
  held_fd& operator=(const held_fd&) = delete;
  int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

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

// A file or device found beneath a place, in which a file system is kept.
bool keeps_file_system(const storage_item& item) {
  switch (item.m_how) {
    case storage_item::UNIDENTIFIED:
    case storage_item::OVERLAY_LAYER:
      return false;
    default:
      return true;
  }
}

// How a message names an item found beneath a place: its path, else a
// device by its number.
std::string item_named(const storage_item& item) {
  if (!item.m_name.empty()) return item.m_name;
  if (!item.m_block) return "a file";
  return "the device " + std::to_string(major(item.m_number)) + ":" + std::to_string(minor(item.m_number));
}

// Whether a file of inode number inode may be the file of inode number
// hidden (0: any): an overlay with xino keeps the layer's number in the low
// bits of the number it gives.
bool may_be_inode(ulong64 inode, ulong64 hidden) {
  return hidden == 0 || (inode & 0xffffffffull) == (hidden & 0xffffffffull);
}

// The folder open as fd, or one above it, is the folder of device and
// inode; the walk up ends at the root, or after a bounded number of steps.
bool within_folder(int fd, ulong64 device, ulong64 inode) {
  held_fd at(open_to_read_at(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int step = 0; at.get() >= 0 && step < 4096; ++step) {
    struct stat here, up;
    if (::fstat(at.get(), &here) != 0) break;
    if (ulong64(here.st_dev) == device && ulong64(here.st_ino) == inode) return true;
    at.reset(open_to_read_at(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() >= 0 && ::fstat(at.get(), &up) == 0 && up.st_dev == here.st_dev && up.st_ino == here.st_ino) break;
  }
  return false;
}

// The path the kernel gives for the open descriptor fd; false when it
// gives none that is absolute.
bool descriptor_path(int fd, std::string& path) {
  char target[PATH_MAX];
  const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  if (got <= 0 || size_t(got) >= sizeof target || target[0] != '/') return false;
  path.assign(target, size_t(got));
  return true;
}

// The folder of what is open as fd (status st): itself when it is a
// folder, else the folder the kernel names it in, when its name there
// still leads to it; opened with O_PATH into folder.
bool folder_of(int fd, const struct stat& st, held_fd& folder) {
  if (S_ISDIR(st.st_mode)) {
    folder.reset(open_to_read_at(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.get() >= 0;
  }
  std::string path;
  if (!descriptor_path(fd, path)) return false;
  const size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  folder.reset(open_to_read(parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  struct stat there;
  if (!name.empty() && ::fstatat(folder.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      there.st_dev == st.st_dev && there.st_ino == st.st_ino)
    return true;
  folder.reset();
  return false;
}

// The names of a path below a folder ("/a/b" gives a, b).
std::vector<std::string> names_below(const std::string& rest) {
  std::vector<std::string> names;
  size_t from = 0;
  while (from <= rest.size()) {
    size_t to = rest.find('/', from);
    if (to == std::string::npos) to = rest.size();
    if (to > from) names.push_back(rest.substr(from, to - from));
    from = to + 1;
  }
  return names;
}

}  // namespace

std::string input_named(const run_input& input) {
  return input.m_found.empty() ? "the input " + input.m_option + " " + input.m_path : input.m_found;
}

std::string input_refusal(const std::string& what, const run_input& input) {
  return what + " is " + input_named(input) + " of this run, refused";
}

void write_guard::place_verdicts::take(const place_verdicts& other) {
  if (m_reached.m_allowed) m_reached = other.m_reached;
  if (m_unknown.m_allowed) m_unknown = other.m_unknown;
}

write_guard::write_guard() : m_mounts(new mount_table) { m_readings_seen = m_mounts->readings(); }

write_guard::~write_guard() = default;

size_t write_guard::mount_table_readings() const { return m_mounts->readings(); }

mount_table& write_guard::mounts() const { return *m_mounts; }

void write_guard::refresh_mounts() const {
  m_mounts->refresh();
  // Read again, here or by another asker of the run's table: what was
  // learnt of file systems before may be stale.
  if (m_mounts->readings() == m_readings_seen) return;
  m_readings_seen = m_mounts->readings();
  m_file_systems.clear();
}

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
  refresh_mounts();
  std::vector<storage_item> items;
  storage_under_input(st, where, *m_mounts, items);
  std::vector<std::string> named(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const storage_item& item = items[i];
    const int under = item.m_beneath;
    const std::string below = under >= 0 && size_t(under) < i ? named[size_t(under)] : input_named(m_inputs[at]);
    if (item.m_how == storage_item::OVERLAY_LAYER) {
      named[i] = below;
      m_input_layers.push_back({item.m_device, item.m_inode, item.m_overlay,
                                "the " + item.m_why + " " + item.m_name + " of the overlay " + item.m_mount +
                                    ", which " + below + " of this run is read through"});
      continue;
    }
    if (item.m_how == storage_item::UNIDENTIFIED) {
      named[i] = below;
      m_unknown_storage.push_back({below + " of this run is read through " +
                                       (item.m_mount.empty() ? std::string("a mount") : "the mount " + item.m_mount) +
                                       ", whose source cannot be identified: " + item.m_why,
                                   item.m_inode});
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

bool write_guard::inside_input_layer(ulong64 device, ulong64 inode, const std::string& path, ulong64 overlay,
                                     std::string& held, bool& placed) const {
  placed = true;
  for (const input_layer& layer : m_input_layers) {
    // An overlay's own folders are where it writes, through itself.
    if (layer.m_device != device || layer.m_overlay == overlay) continue;
    held_fd folder(open_to_read(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || ulong64(st.st_dev) != device ||
        ulong64(st.st_ino) != inode) {
      placed = false;
      held = layer.m_text;
      return false;
    }
    if (!within_folder(folder.get(), layer.m_device, layer.m_inode)) continue;
    held = layer.m_text;
    return true;
  }
  return false;
}

const write_guard::place_verdicts& write_guard::judge_file_system(int fd, const struct stat& st) const {
  ulong64 id = 0;
  const bool told = descriptor_mount_id(fd, id);
  const std::pair<ulong64, ulong64> key(told ? id : ~0ull, ulong64(st.st_dev));
  auto found = m_file_systems.find(key);
  if (found != m_file_systems.end()) return found->second;
  place_verdicts& v = m_file_systems[key];
  verdict& reached = v.m_reached;
  verdict& unknown = v.m_unknown;
  if (!told) {
    unknown.m_allowed = false;
    unknown.m_why = "is on a mount the kernel gives no id for, so what holds it cannot be identified";
    unknown.m_tail = REFUSED_WRITE_INSTEAD;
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
    unknown.m_allowed = false;
    unknown.m_why = "is on the mount of id " + std::to_string(id) +
                    ", which the mount table does not list, so what holds it cannot be identified";
    unknown.m_tail = REFUSED_WRITE_INSTEAD;
    return v;
  }
  // Kept in an input, at any depth: an overlay's folders answer as the file
  // systems they lie on do.
  for (const storage_item& item : items) {
    if (!reached.m_allowed || !keeps_file_system(item)) continue;
    for (const run_input& input : m_inputs) {
      if (!same_thing(item, input)) continue;
      reached.m_allowed = false;
      reached.m_why = "is on a file system kept in " + input_named(input) + " of this run";
      break;
    }
  }
  // No folder of an overlay lies inside one of another overlay an input is
  // read through: what lands there through the overlay an input is read
  // through is that overlay's to place.
  for (const storage_item& item : items) {
    if (!reached.m_allowed || item.m_how != storage_item::OVERLAY_LAYER) continue;
    std::string held;
    bool placed = true;
    if (inside_input_layer(item.m_device, item.m_inode, item.m_name, item.m_overlay, held, placed)) {
      reached.m_allowed = false;
      reached.m_why =
          "is on the overlay " + item.m_mount + ", whose " + item.m_why + " " + item.m_name + " lies inside " + held;
    } else if (!placed && unknown.m_allowed) {
      unknown.m_allowed = false;
      unknown.m_why = "is on the overlay " + item.m_mount + ", whose " + item.m_why + " " + item.m_name +
                      " cannot be placed on the file system that holds " + held;
    }
  }
  // A mount nothing can be said of may be kept in an input.
  for (const storage_item& item : items) {
    if (!unknown.m_allowed || item.m_how != storage_item::UNIDENTIFIED) continue;
    unknown.m_allowed = false;
    unknown.m_why = "is on the mount " + item.m_name + ", whose source cannot be identified: " + item.m_why;
    unknown.m_tail = REFUSED_WRITE_INSTEAD;
  }
  // An input stored where cannot be identified may be kept in a file of
  // its inode number, or (nothing of it known) in any file or device.
  for (const unknown_storage& hidden : m_unknown_storage)
    for (const storage_item& item : items) {
      if (!unknown.m_allowed || !keeps_file_system(item)) continue;
      if (item.m_block ? hidden.m_inode != 0 : !may_be_inode(item.m_inode, hidden.m_inode)) continue;
      unknown.m_allowed = false;
      unknown.m_why = "is on a file system kept in " + item_named(item) + ", which may lie where " + hidden.m_text;
    }
  return v;
}

write_guard::place_verdicts write_guard::judge_within_layers(int fd, const struct stat& st, ulong64 through) const {
  place_verdicts v;
  for (const input_layer& layer : m_input_layers) {
    // Reached through its overlay, a layer's folder is written as the
    // overlay writes: a file there is asked as the input's files are.
    if (layer.m_device != ulong64(st.st_dev) || (through != 0 && layer.m_overlay == through)) continue;
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      v.m_reached.m_allowed = false;
      v.m_reached.m_why = "has other names on the file system that holds " + layer.m_text;
      return v;
    }
    held_fd folder;
    if (!folder_of(fd, st, folder)) {
      v.m_unknown.m_allowed = false;
      v.m_unknown.m_why = "cannot be placed in its folder on the file system that holds " + layer.m_text;
      return v;
    }
    if (within_folder(folder.get(), layer.m_device, layer.m_inode)) {
      v.m_reached.m_allowed = false;
      v.m_reached.m_why = "lies inside " + layer.m_text;
      return v;
    }
  }
  return v;
}

write_guard::place_verdicts write_guard::judge_in_layers(int fd, const struct stat& st, const host_mount& m,
                                                         int depth) const {
  place_verdicts v;
  std::string path;
  const std::string& point = m.m_mount_point;
  const bool under =
      descriptor_path(fd, path) && (point == "/" || (path.compare(0, point.size(), point) == 0 &&
                                                     (path.size() == point.size() || path[point.size()] == '/')));
  if (!under) {
    v.m_unknown.m_allowed = false;
    v.m_unknown.m_why = "cannot be found in the folders of the overlay " + point;
    return v;
  }
  const std::vector<std::string> names =
      names_below((m.m_root == "/" ? std::string() : m.m_root) + path.substr(point == "/" ? 0 : point.size()));
  std::vector<overlay_layer> layers;
  overlay_layers(m, layers);
  for (const overlay_layer& layer : layers) {
    // New names land in the upper layer; a file may be any layer's.
    if (layer.m_kind == overlay_layer::WORK || (S_ISDIR(st.st_mode) && layer.m_kind != overlay_layer::UPPER)) continue;
    held_fd at(open_to_read(layer.m_path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    size_t found = 0;
    while (at.get() >= 0 && found < names.size()) {
      const bool last = found + 1 == names.size() && !S_ISDIR(st.st_mode);
      const int next =
          open_to_read_at(at.get(), names[found], O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
      if (next < 0) break;
      at.reset(next);
      ++found;
    }
    // A folder lands where its deepest folder in the layer is; a file is
    // one of the layer's only when it is there whole.
    struct stat there;
    if (at.get() < 0 || (!S_ISDIR(st.st_mode) && found < names.size()) || ::fstat(at.get(), &there) != 0) continue;
    if (!S_ISDIR(there.st_mode))
      if (const run_input* input = input_at(there)) {
        v.m_reached.m_allowed = false;
        v.m_reached.m_why = "is " + input_named(*input) + " of this run, in the " +
                            overlay_layer_kind_text(layer.m_kind) + " " + layer.m_path + " of the overlay " + point;
        return v;
      }
    v.take(judge_place(at.get(), there, depth + 1, makedev(m.m_major, m.m_minor)));
  }
  return v;
}

write_guard::place_verdicts write_guard::judge_place(int fd, const struct stat& st, int depth, ulong64 through) const {
  place_verdicts v;
  if (depth == 0) {
    // What was learnt of file systems before a mount changed may be stale.
    refresh_mounts();
    v = judge_file_system(fd, st);
  }
  v.take(judge_within_layers(fd, st, through));
  ulong64 id = 0;
  const host_mount* mount = descriptor_mount_id(fd, id) ? m_mounts->with_id(id) : nullptr;
  if (mount && mount->m_fs_type == "overlay" && depth < OVERLAY_DEPTH_MAXIMUM)
    v.take(judge_in_layers(fd, st, *mount, depth));
  // An existing file of the inode number of a file an input's hidden
  // storage holds may be that file.
  if (S_ISREG(st.st_mode))
    for (const unknown_storage& hidden : m_unknown_storage) {
      if (!v.m_unknown.m_allowed || !may_be_inode(ulong64(st.st_ino), hidden.m_inode)) continue;
      v.m_unknown.m_allowed = false;
      v.m_unknown.m_why = "may lie where " + hidden.m_text;
    }
  return v;
}

write_guard::place_verdicts write_guard::judge(int fd, const struct stat& st) const {
  place_verdicts v;
  if (const run_input* input = input_at(st)) {
    v.m_reached.m_allowed = false;
    v.m_reached.m_why = "is " + input_named(*input) + " of this run";
    return v;
  }
  if (S_ISBLK(st.st_mode)) {
    v.m_reached.m_allowed = false;
    v.m_reached.m_why = "is a block device, and no device is written to";
    v.m_reached.m_tail.clear();
    return v;
  }
  // What is written to a stream lands in no file system.
  if (is_stream_mode(st.st_mode)) return v;
  return judge_place(fd, st, 0, 0);
}

namespace {

// The refusal of what by v ("<what> <why>, refused"); true when v allows.
template <typename Verdict>
bool said(const Verdict& v, const std::string& what, std::string& refusal) {
  if (v.m_allowed) return true;
  refusal = what + " " + v.m_why + v.m_tail;
  return false;
}

}  // namespace

bool write_guard::allows_descriptor(int fd, const std::string& what, std::string& refusal) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    refusal = what + " cannot be checked: the descriptor is not open";
    return false;
  }
  const place_verdicts v = judge(fd, st);
  return said(v.m_reached, what, refusal) && said(v.m_unknown, what, refusal);
}

bool write_guard::allows_folder(int dirfd, const std::string& what, std::string& refusal) const {
  return allows_descriptor(dirfd, what, refusal);
}

bool write_guard::allows_file_system_of(int fd, const std::string& what, std::string& refusal) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    refusal = what + " cannot be checked: the descriptor is not open";
    return false;
  }
  const place_verdicts v = judge_place(fd, st, 0, 0);
  return said(v.m_reached, what, refusal) && said(v.m_unknown, what, refusal);
}

bool write_guard::reaches_input(int fd, const std::string& what, std::string& refusal) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return !said(judge(fd, st).m_reached, what, refusal);
}
