/*
 * Picks the mounts backed by block devices out of the mount table and words them for the drive
 * scan.
 */
#include "gui/scan_report.h"

#include <sys/stat.h>

std::vector<host_mount> mounted_block_volumes(const std::vector<host_mount>& mounts) {
  std::vector<host_mount> out;
  for (const host_mount& m : mounts) {
    struct stat st;
    // stat follows links, so a source that links to a block device counts; one whose stat fails is
    // dropped.
    if (!m.m_source.empty() && ::stat(m.m_source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) out.push_back(m);
  }
  return out;
}

std::string mounted_volumes_text(const std::vector<host_mount>& volumes, bool drives_listed) {
  if (volumes.empty()) return drives_listed ? std::string() : "No drives or mounted volumes were found.\n";
  std::string text = drives_listed ? "\nMounted volumes\n" : "Mounted volumes\n";
  for (const host_mount& m : volumes) text += m.m_source + " on " + m.m_mount_point + " (" + m.m_fs_type + ")\n";
  return text;
}
