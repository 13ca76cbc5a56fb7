#include "disk/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

#include "fileio/input_kind.h"
#include "fileio/read_open.h"

mount_table::mount_table() {
  m_fd = open_to_read("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  read();
}

mount_table::mount_table(std::vector<host_mount> given) : m_lines(std::move(given)), m_read(true) { index(); }

mount_table::~mount_table() {
  if (m_fd >= 0) ::close(m_fd);
}

void mount_table::read() {
  m_read = m_fd >= 0 && read_host_mounts_from(m_fd, m_lines);
  if (!m_read) m_lines.clear();
  ++m_readings;
  index();
}

void mount_table::index() {
  m_by_id.clear();
  m_by_id.reserve(m_lines.size());
  // A later line of one id (none is written twice) does not hide the first.
  for (size_t i = 0; i < m_lines.size(); ++i) m_by_id.emplace(m_lines[i].m_id, i);
}

bool mount_table::refresh() {
  if (m_fd < 0) return false;
  // The kernel signals the table's file once for each change seen since
  // it was opened or last polled.
  struct pollfd p = {m_fd, POLLPRI, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR))) return false;
  read();
  return true;
}

const host_mount* mount_table::with_id(ulong64 id) const {
  const auto found = m_by_id.find(id);
  return found == m_by_id.end() ? nullptr : &m_lines[found->second];
}

bool mounted_volume_device(const std::string& text, mount_table& mounts, std::string& device, std::string& why) {
  mounts.refresh();
  if (!mounts.was_read()) {
    // Only a mount point needs the table.
    input_shape shape;
    int error = 0;
    if (input_shape_of(text, -1, shape, error) && shape.is_folder()) {
      device.clear();
      why = "cannot read the mount table /proc/self/mountinfo";
      return false;
    }
  }
  return mounted_volume_device(text, mounts.lines(), device, why);
}
