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
  // The mount's id (statx's stx_mnt_id, fdinfo's mnt_id) and its parent's.
  ulong64 m_id = 0;
  ulong64 m_parent_id = 0;
};

// The value of the option name ("upperdir") of a mount's own options, its
// escapes undone; false when the mount has no such option.
bool mount_option(const host_mount& mount, const std::string& name, std::string& value);
// Every value of the option name, in their order, each whole, its escapes
// undone (an overlay writes one "lowerdir+" for each layer).
void mount_option_values(const host_mount& mount, const std::string& name, std::vector<std::string>& values);

// A folder an overlay is made of, as its options name it (the name as it
// was given when it was mounted: it may be relative, or be gone).
struct overlay_layer {
  enum layer_kind { UPPER, WORK, LOWER, DATA };
  layer_kind m_kind = LOWER;
  std::string m_path;
};
// "upper layer", "work folder", "lower layer", "data layer".
const char* overlay_layer_kind_text(overlay_layer::layer_kind kind);
// The layers of an overlay, from its options as the kernel writes them: the
// upper one and its work folder, then each of "lowerdir+" and "datadir+"
// whole, and the legacy "lowerdir" list parted at each ':' not escaped by
// '\' ("::" before the data layers), each '\' taking the next byte as it
// is.
void overlay_layers(const host_mount& mount, std::vector<overlay_layer>& out);

// "major:minor" as the kernel writes a device number (mountinfo, sysfs);
// false for anything else.
bool read_major_minor(const std::string& text, uint32& major_number, uint32& minor_number);

// The lines of mountinfo text in their order (a later mount on the same
// folder hides an earlier one), read as the kernel writes them: fields
// parted by single blanks (an empty source is an empty field), "\ooo"
// escapes undone in each. Lines not in that form are left out.
void parse_mountinfo(const std::string& text, std::vector<host_mount>& out);
// The line of mount id in the table; null when it has none.
const host_mount* mount_with_id(const std::vector<host_mount>& mounts, ulong64 id);
// The id of the mount the open descriptor fd lies on: statx's
// STATX_MNT_ID, else the descriptor's "mnt_id:" in /proc/self/fdinfo;
// false when neither gives it.
bool descriptor_mount_id(int fd, ulong64& id);
// The lines of the table's file open as fd (at most 16 MiB of it), read
// from its start; false when it cannot be read. The process's table is
// read by mount_table (disk/mount_table.h) alone.
bool read_host_mounts_from(int fd, std::vector<host_mount>& out);

// The forms a mounted volume is given in here, for messages.
extern const char* const MOUNTED_VOLUME_FORMS;

// The device to read for a mounted-volume text: a block device is itself; a
// mount point (the folder, as the table lists it after links are followed)
// gives the block device or file it is mounted from, the last mount on it
// counting. False, with why saying what was wrong, for a drive letter or
// another Windows form, a folder that is not a mount point, a mount with no
// device behind it, anything else, and a device this process may not read
// (without root, why says root is needed); why begins with the text as
// given ("TEXT: a folder no volume is mounted on: ..."), but for an empty
// one. mounts: the table to use.
bool mounted_volume_device(const std::string& text, const std::vector<host_mount>& mounts, std::string& device,
                           std::string& why);
