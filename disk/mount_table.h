// The mount table of this process, read once and kept: the lines of
// /proc/self/mountinfo (disk/mount_info.h), each found by its mount id
// through an index. The table's file is held open, and the kernel marks it
// when a mount or an unmount of this mount namespace happens after it was
// read (a poll of it signals): only then, and only when its holder asks
// (refresh), is it read again. A run that mounts
// nothing reads it once, whatever it asks and however many inputs it has.
// A table given whole (lines of text a test made) is never read.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/mount_info.h"
#include "util/jx_types.h"

class mount_table {
 public:
  // The table of this process, read now (empty when it cannot be read).
  mount_table();
  // The lines given, never read from the kernel.
  explicit mount_table(std::vector<host_mount> given);
  ~mount_table();
  mount_table(const mount_table&) = delete;
  mount_table& operator=(const mount_table&) = delete;

  // The lines, in the table's order.
  const std::vector<host_mount>& lines() const { return m_lines; }
  // The line of mount id; null when the table lists none.
  const host_mount* with_id(ulong64 id) const;
  // Reads the table again when the kernel says it changed since it was
  // read (a mount made or undone since); true when it did: what was learnt
  // from the lines before may be stale, and lines found before are gone.
  bool refresh();
  // How often the table was read from the kernel.
  size_t readings() const { return m_readings; }
  // Whether its last reading gave the table (lines given always do).
  bool was_read() const { return m_read; }

 private:
  void read();
  void index();

  int m_fd = -1;
  std::vector<host_mount> m_lines;
  std::unordered_map<ulong64, size_t> m_by_id;
  size_t m_readings = 0;
  bool m_read = false;
};

// The device to read for a mounted-volume text (disk/mount_info.h), a
// mount point looked up in mounts, read again first when a mount was made
// or undone since. A mount point when the table cannot be read is refused
// as such.
bool mounted_volume_device(const std::string& text, mount_table& mounts, std::string& device, std::string& why);
