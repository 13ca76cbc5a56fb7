// The mounted volumes part of the window's drive scan: the volumes of the
// host's mount table that are mounted from block devices, and the text that
// follows the drive blocks (or says that nothing was found).
#pragma once

#include <string>
#include <vector>

#include "disk/mount_info.h"

// The lines of mounts whose source is a block device, in the table's order.
std::vector<host_mount> mounted_block_volumes(const std::vector<host_mount>& mounts);

// After the drive blocks: "Mounted volumes" and one line a volume ("<device>
// on <mount point> (<type>)"), a blank line before when drives were listed;
// with no drive and no volume, the line that says none was found.
std::string mounted_volumes_text(const std::vector<host_mount>& volumes, bool drives_listed);
