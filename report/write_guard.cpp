/*
 * Keeps the identities of the run's inputs and of the storage beneath them, and refuses writes to
 * these or to a file system kept on them. The add_ methods fill m_inputs; the allows_ methods
 * compare the target's status with that list first and look at what its file system lies on last.
 * The mounts are read once, in the constructor, and the verdict on a file system is kept by its
 * device, so the inputs have to be added before the first question.
 */
#include "report/write_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "disk/mount_info.h"
#include "disk/storage_beneath.h"

struct write_guard::mount_table {
  std::vector<host_mount> m_mounts;
};

namespace {

// Character devices count as streams too, so a terminal or /dev/null passes without a file system
// check.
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
  // Block devices are compared by device number, since several nodes can name one device; other
  // files by device and inode. Inode 0 counts as not known and matches nothing.
  return item.m_block
             ? input.m_block && input.m_number == item.m_number
             : !input.m_block && input.m_inode != 0 && input.m_device == item.m_device && input.m_inode == item.m_inode;
}

}  // namespace

std::string input_named(const run_input& input) {
  return input.m_found.empty() ? "the input " + input.m_option + " " + input.m_path : input.m_found;
}

std::string input_refusal(const std::string& what, const run_input& input) {
  return what + " is " + input_named(input) + " of this run, refused";
}

write_guard::write_guard() : m_mounts(new mount_table) { read_host_mounts(m_mounts->m_mounts); }

write_guard::~write_guard() = default;

void write_guard::add_input(const std::string& option, const std::string& path, const std::string& found) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  add_status(option, path, st, path, found);
}

void write_guard::add_opened_input(const std::string& option, const std::string& path, int fd,
                                   const std::string& found) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  // This link leads to the file that is open, even when path has come to name another one.
  add_status(option, path, st, "/proc/self/fd/" + std::to_string(fd), found);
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
  std::vector<storage_item> items;
  storage_under_input(st, where, m_mounts->m_mounts, items);
  std::vector<std::string> named(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const storage_item& item = items[i];
    const int under = item.m_beneath;
    // m_beneath points to an earlier item, whose name is complete by then; otherwise the input
    // itself is named. Item 0 "/dev/sda1" as a layer and item 1 "/dev/sda" as the disk of item 0
    // give "/dev/sda, the disk of /dev/sda1, a layer of the input ...".
    const std::string below = under >= 0 && size_t(under) < i ? named[size_t(under)] : input_named(m_inputs[at]);
    named[i] = (item.m_name.empty() ? "" : item.m_name + ", ") + how_found_text(item.m_how) + below;
    run_input held;
    held.m_option = option;
    held.m_path = item.m_name;
    // Never empty, which marks the entry as found beneath an input; input_at then does not look
    // its path up again.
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
  // the file it held, and writes into neither.
  for (const run_input& input : m_inputs) {
    struct stat now;
    if (!input.m_found.empty() || input.m_path.empty() || ::stat(input.m_path.c_str(), &now) != 0) continue;
    if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) return &input;
    if (S_ISBLK(now.st_mode) && S_ISBLK(st.st_mode) && now.st_rdev == st.st_rdev) return &input;
  }
  return nullptr;
}

bool write_guard::allows_file_system(ulong64 device, const std::string& what, std::string& refusal) const {
  // The verdict is reached once per device and reused, so its reason is kept without the target's
  // name, which is put in front below.
  auto found = m_file_systems.find(device);
  if (found == m_file_systems.end()) {
    verdict v;
    std::vector<storage_item> items;
    storage_under_file_system(device, m_mounts->m_mounts, items);
    for (const storage_item& item : items) {
      // Left to the second loop, so that a match with a known input gives the reason before an
      // unidentified mount does.
      if (item.m_how == storage_item::UNIDENTIFIED) continue;
      for (const run_input& input : m_inputs) {
        if (!same_thing(item, input)) continue;
        v.m_allowed = false;
        v.m_why = "is on a file system kept in " + input_named(input) + " of this run";
        break;
      }
      if (!v.m_allowed) break;
    }
    // A mount nothing can be said of may be kept in an input.
    for (const storage_item& item : items) {
      if (!v.m_allowed || item.m_how != storage_item::UNIDENTIFIED) continue;
      v.m_allowed = false;
      v.m_why = "is on the mount " + item.m_name + ", whose source cannot be identified: " + item.m_why;
    }
    found = m_file_systems.emplace(device, v).first;
  }
  if (found->second.m_allowed) return true;
  refusal = what + " " + found->second.m_why + ", refused";
  return false;
}

bool write_guard::allows_status(const struct stat& st, const std::string& what, std::string& refusal) const {
  // Asked before the block device test, so that a device which is an input is refused by that
  // name.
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
  return allows_file_system(st.st_dev, what, refusal);
}

// The open descriptor is judged, not a path, so the answer holds for the file behind it, whatever
// its name leads to later.
bool write_guard::allows_descriptor(int fd, const std::string& what, std::string& refusal) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    refusal = what + " cannot be checked: the descriptor is not open";
    return false;
  }
  return allows_status(st, what, refusal);
}

bool write_guard::allows_folder(int dirfd, const std::string& what, std::string& refusal) const {
  // A folder is neither a stream nor a block device, so it passes when it is no input itself and
  // its file system is allowed.
  return allows_descriptor(dirfd, what, refusal);
}
