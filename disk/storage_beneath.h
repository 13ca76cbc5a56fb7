// What holds the bytes of a block device or a file system on this host, as
// the kernel says: the disk a partition is on (/sys/dev/block), the file
// behind a loop device (LOOP_GET_STATUS64 on its node gives the file's
// device and inode; /sys/block/loopN/loop/backing_file its name), the
// device or file a mount names as its source (a FUSE mount's file system
// has a device number of its own, its mount table line names the source),
// and, for a file system, what holds the file systems those files are on.
#pragma once

#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "util/jx_types.h"

// One thing found beneath: a block device or a file.
struct storage_item {
  enum how_found {
    FILE_SYSTEM_DEVICE,  // the block device a file system is on
    DISK_OF,             // the disk of a partition
    FILE_BEHIND,         // the file behind a loop device
    MOUNT_SOURCE,        // the device or file a mount names
  };
  how_found m_how = FILE_SYSTEM_DEVICE;
  bool m_block = false;  // a block device (m_number), else a file (m_device, m_inode)
  ulong64 m_number = 0;  // a block device's number (st_rdev)
  ulong64 m_device = 0;  // a file's file system (st_dev) and inode
  ulong64 m_inode = 0;
  std::string m_name;  // a path naming it, for messages; "" when none is known
  int m_beneath = -1;  // the item of the same list it was found beneath; -1: what was asked about
};

// The disk of the partition whose device number is number; false when it is
// no partition (a whole disk, a loop device) or the kernel does not list it.
bool disk_of_partition(ulong64 number, ulong64& disk, std::string& disk_name);

// The file behind the loop device number (node: a path to its device node,
// or "" to look in /dev): its device and inode, and its name; false when the
// device is no loop device with a file attached.
bool file_behind_loop(ulong64 number, const std::string& node, storage_item& file);

// Appends what holds the block device number (node as above): the disk of a
// partition, the file behind the loop device it or its disk is. What holds
// that file is not followed.
void storage_under_device(ulong64 number, const std::string& node, std::vector<storage_item>& out);

// Appends what holds the file system whose device number is device (a
// file's st_dev): its block device and what holds that, the device or file
// each line of mounts for it names, and in turn what holds the file systems
// those files are on. Bounded in depth and count.
void storage_under_file_system(ulong64 device, const std::vector<host_mount>& mounts, std::vector<storage_item>& out);
