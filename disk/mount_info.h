// Mounted volumes of this host: the mount table as the kernel gives it
// (/proc/self/mountinfo), and what a mounted-volume text names here: a
// block device, or the folder a volume is mounted on, read through the
// device it is mounted from.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

// One line of the mount table.
struct host_mount {
  uint32 m_major = 0;
  uint32 m_minor = 0;
  std::string m_mount_point;  // octal escapes ("\040") undone
  std::string m_fs_type;
  std::string m_source;  // the device (or file) mounted, escapes undone
  std::string m_root;    // the folder of the file system mounted there ("/" for its root)
  // The file system's own options, as written (an overlay's layers among
  // them); each option's escapes are undone by mount_option.
  std::string m_super_options;
};

// The value of the option name ("upperdir") of a mount's own options, its
// escapes undone; false when the mount has no such option.
bool mount_option(const host_mount& mount, const std::string& name, std::string& value);

// "major:minor" as the kernel writes a device number (mountinfo, sysfs);
// false for anything else.
bool read_major_minor(const std::string& text, uint32& major_number, uint32& minor_number);

// The lines of mountinfo text in their order (a later mount on the same
// folder hides an earlier one); lines that do not parse are left out.
void parse_mountinfo(const std::string& text, std::vector<host_mount>& out);
// The table of this process (at most 16 MiB of it); false when it cannot be
// read.
bool read_host_mounts(std::vector<host_mount>& out);

// The forms a mounted volume is given in here, for messages.
extern const char* const MOUNTED_VOLUME_FORMS;

// The device to read for a mounted-volume text: a block device is itself; a
// mount point (the folder, as the table lists it after links are followed)
// gives the block device or file it is mounted from, the last mount on it
// counting. False, with why saying what was wrong, for a drive letter or
// another Windows form, a folder that is not a mount point, a mount with no
// device behind it, anything else, and a device this process may not read
// (without root, why says root is needed). mounts: the table to use.
bool mounted_volume_device(const std::string& text, const std::vector<host_mount>& mounts, std::string& device,
                           std::string& why);
// The same with the table of this process.
bool mounted_volume_device(const std::string& text, std::string& device, std::string& why);
