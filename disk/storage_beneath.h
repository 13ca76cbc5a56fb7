// What holds the bytes of a file, a block device or a file system on this
// host, as the kernel says, followed to the bottom: the disk a partition is
// on (/sys/dev/block), the members of a device-mapper or md device
// (/sys/dev/block/N/slaves), the file behind a loop device
// (LOOP_GET_STATUS64 on its node gives the file's device and inode;
// /sys/block/loopN/loop/backing_file its name), which may itself be a
// device; the layers of an overlay (from its mount options); the device a
// file system is on (its device number), or the file or device a FUSE mount
// serves (the regular files and block devices the process serving the
// mount holds open, the mount's connection found in /proc/PID/fdinfo), and
// in turn what holds those.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "util/jx_types.h"

// One thing found beneath: a block device or a file, or a mount whose
// source cannot be identified.
struct storage_item {
  enum how_found {
    FILE_SYSTEM_DEVICE,  // the block device a file system is on
    DISK_OF,             // the disk of a partition
    MEMBER_OF,           // a member of a device-mapper or md device
    FILE_BEHIND,         // the file (or device) behind a loop device
    MOUNT_SOURCE,        // the device or file a mount serves
    LAYER_OF,            // the same file in a layer of an overlay
    UNIDENTIFIED,        // a mount whose source cannot be identified (m_why)
  };
  how_found m_how = FILE_SYSTEM_DEVICE;
  bool m_block = false;  // a block device (m_number), else a file (m_device, m_inode)
  ulong64 m_number = 0;  // a block device's number (st_rdev)
  ulong64 m_device = 0;  // a file's file system (st_dev) and inode
  ulong64 m_inode = 0;
  std::string m_name;  // a path naming it, for messages; "" when none is known
  std::string m_why;   // UNIDENTIFIED: why ("its source /x no longer exists")
  int m_beneath = -1;  // the item of the same list it was found beneath; -1: what was asked about
};

// The disk of the partition whose device number is number; false when it is
// no partition (a whole disk, a loop device) or the kernel does not list it.
bool disk_of_partition(ulong64 number, ulong64& disk, std::string& disk_name);

// The file behind the loop device number (node: a path to its device node,
// or "" to look in /dev): its device and inode, and its name (a block
// device behind it: m_block and its number as well); false when the device
// is no loop device with a file attached.
bool file_behind_loop(ulong64 number, const std::string& node, storage_item& file);

// Appends what holds the input of status st at path (mounts: the host's
// table): for a block device the disk of a partition, the members of a
// mapped device, the file or device behind a loop device and what holds
// those; for a file read through an overlay the same file in each of its
// layers. The file system a file lies on is not followed: a file is stored
// on it, not kept in it.
void storage_under_input(const struct stat& st, const std::string& path, const std::vector<host_mount>& mounts,
                         std::vector<storage_item>& out);

// Appends what holds the file system whose device number is device (a
// file's st_dev): its block device and what holds that; for each mount of
// it, the device or file a FUSE mount serves, the file systems of an
// overlay's upper layer or of the folder a mount serves; and in turn what
// holds the file systems those files are on. A mount whose source cannot be
// identified (a source path that no longer exists with no process seen
// serving it, a layer that cannot be found) gives an UNIDENTIFIED item.
// Bounded in depth and count.
void storage_under_file_system(ulong64 device, const std::vector<host_mount>& mounts, std::vector<storage_item>& out);
