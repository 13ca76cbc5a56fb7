// What holds the bytes of a file, a block device or a file system on this
// host, as the kernel says, followed to the bottom: the disk a partition is
// on (/sys/dev/block), the members of a device-mapper or md device
// (/sys/dev/block/N/slaves), the file behind a loop device
// (LOOP_GET_STATUS64 on its node gives the file's device, inode and, for a
// device node, the device's number; /sys/block/loopN/loop/backing_file its
// name), which may itself be a device; the folders of an overlay (from its
// mount options); the device a file system is on (its device number), the
// device or file its mount's source names (and every device of a btrfs
// volume, as /sys/fs/btrfs lists them), or the file or device a FUSE
// mount serves (the regular files and block devices the process serving
// the mount holds open, the mount's connection found in /proc/PID/fdinfo),
// and in turn what holds those. A file system's mount is the line of the
// mount table whose id the kernel gives for a file on it (statx), never a
// line matched by its device number.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "util/jx_types.h"

// One thing found beneath: a block device or a file, a folder an overlay
// is made of, or a mount whose source cannot be identified.
struct storage_item {
  enum how_found {
    FILE_SYSTEM_DEVICE,  // the block device a file system is on
    DISK_OF,             // the disk of a partition
    MEMBER_OF,           // a member of a device-mapper or md device
    FILE_BEHIND,         // the file (or device) behind a loop device
    MOUNT_SOURCE,        // the device or file a mount serves
    LAYER_OF,            // the same file in a layer of an overlay
    OVERLAY_LAYER,       // a folder of an overlay (m_name; m_device, m_inode)
    UNIDENTIFIED,        // a mount whose source cannot be identified (m_why)
  };
  how_found m_how = FILE_SYSTEM_DEVICE;
  bool m_block = false;  // a block device (m_number), else a file (m_device, m_inode)
  ulong64 m_number = 0;  // a block device's number (st_rdev)
  ulong64 m_device = 0;  // a file's file system (st_dev) and inode
  // UNIDENTIFIED: the inode number of the file read through the mount whose
  // layers it hides (an overlay gives a file the inode number of its file
  // in the layer); 0 when what it hides may be any file or device.
  ulong64 m_inode = 0;
  std::string m_name;  // a path naming it, for messages; "" when none is known
  // UNIDENTIFIED: why ("its source /x no longer exists"); OVERLAY_LAYER:
  // which folder of the overlay it is ("lower layer").
  std::string m_why;
  // UNIDENTIFIED, OVERLAY_LAYER: the mount point of the mount it was found
  // in (for UNIDENTIFIED also m_name).
  std::string m_mount;
  // OVERLAY_LAYER: the overlay it is a folder of, by the device number its
  // mount table line gives (the same for every mount of that overlay).
  ulong64 m_overlay = 0;
  int m_beneath = -1;  // the item of the same list it was found beneath; -1: what was asked about
};

// The host's sysfs, where the kernel lists its block devices.
extern const char* const HOST_SYS_ROOT;

// The disk of the partition whose device number is number, as the sysfs
// tree at sys_root lists it; false when it is no partition (a whole disk, a
// loop device) or the tree does not list it.
bool disk_of_partition(ulong64 number, ulong64& disk, std::string& disk_name,
                       const std::string& sys_root = HOST_SYS_ROOT);

// Every device of the btrfs volume that the device number is one of, as
// the sysfs tree at sys_root lists the devices of each mounted volume
// (fs/btrfs/UUID/devices); false when it lists no volume of that device.
bool btrfs_volume_devices(ulong64 number, std::vector<ulong64>& devices, const std::string& sys_root = HOST_SYS_ROOT);

// The file behind the loop device number (node: a path to its device node,
// or "" to look in /dev): its device and inode, and its name (a block
// device behind it, as the loop driver gives the file's device number or
// as its name still leads to it: m_block and its number as well); false when
// the device is no loop device with a file attached. A file attached that
// cannot be identified (no node of the device to ask, and its name leads
// nowhere) gives an UNIDENTIFIED item saying so.
bool file_behind_loop(ulong64 number, const std::string& node, storage_item& file,
                      const std::string& sys_root = HOST_SYS_ROOT);

// Appends what holds the input of status st at path (mounts: the host's
// table): for a block device the disk of a partition, the members of a
// mapped device, the file or device behind a loop device and what holds
// those; for a file read through an overlay (its mount known by its id)
// each folder the overlay is made of and the same file in each layer; an
// overlay whose folders cannot all be found, or a file whose mount cannot
// be found, gives an UNIDENTIFIED item. The file system a file lies on is
// not followed otherwise: a file is stored on it, not kept in it.
void storage_under_input(const struct stat& st, const std::string& path, const mount_table& mounts,
                         std::vector<storage_item>& out, const std::string& sys_root = HOST_SYS_ROOT);

// Appends what holds the file system of device number device (a file's
// st_dev) mounted by mount: its block device and what holds that; the
// device or file the mount's source names (a FUSE mount: what the process
// serving it holds), each folder an overlay is made of (upper, work, lower
// and data) and its own mount; and in turn what holds the file systems
// those files and folders are on, each found by its mount id. A mount whose
// source cannot be identified (a source path that no longer exists with no
// process seen serving it, an overlay folder given by a relative name or
// that cannot be opened, a loop device whose file cannot be identified)
// gives an UNIDENTIFIED item. Bounded in depth and count.
void storage_under_mount(const host_mount& mount, ulong64 device, const mount_table& mounts,
                         std::vector<storage_item>& out, const std::string& sys_root = HOST_SYS_ROOT);
// Appends what holds a file system on the block device of number device
// (its major not 0), whatever mount shows it: the device and what holds it.
void storage_under_block_file_system(ulong64 device, const mount_table& mounts, std::vector<storage_item>& out,
                                     const std::string& sys_root = HOST_SYS_ROOT);
