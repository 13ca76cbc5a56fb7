// A kit image attached read-only as a loop device (losetup -r) and, when
// asked, mounted read-only by ntfs-3g; both undone when the object goes.
// Needs root and loop devices: why says what was missing when they are not
// there. Writable, for a copy of a kit image only: attached and mounted
// read-write. An image file mounted by ntfs-3g itself, no loop device
// between: ntfs_mount.
#pragma once

#include <string>

namespace nesk_test {

// Unmounts folder. A loop device detached a moment ago may still hold a
// file on it open (the kernel lets the file go once the device's last
// opener has closed it, which can come after losetup -d returns), so a busy
// mount is tried again until it goes, for up to half a minute, and then
// detached lazily. False when it is still mounted.
bool unmount(const std::string& folder);

class loop_mount {
 public:
  explicit loop_mount(const std::string& image, bool writable = false);
  ~loop_mount();
  loop_mount(const loop_mount&) = delete;
  loop_mount& operator=(const loop_mount&) = delete;

  // The loop device ("/dev/loopN"); empty when none could be attached.
  const std::string& device() const { return m_device; }
  // Why no loop device could be attached.
  const std::string& why() const { return m_why; }
  // Mounts the device (read-only unless the device is writable) on a fresh
  // folder; the folder, empty (with why) when the mount failed.
  std::string mount();

 private:
  std::string m_device;
  std::string m_folder;
  std::string m_why;
  bool m_writable = false;
  bool m_mounted = false;
};

// A copy of a kit image mounted read-write by ntfs-3g on a fresh folder, or
// on the empty folder given (a FUSE mount whose source is the file);
// unmounted when the object goes.
// A kernel mount (an overlay, an ext4 volume on a loop device) on a fresh
// folder: kernel_mount.
class ntfs_mount {
 public:
  explicit ntfs_mount(const std::string& image, const std::string& folder = std::string());
  ~ntfs_mount();
  ntfs_mount(const ntfs_mount&) = delete;
  ntfs_mount& operator=(const ntfs_mount&) = delete;

  // The mount point; empty (with why) when the mount failed.
  const std::string& folder() const { return m_folder; }
  const std::string& why() const { return m_why; }

 private:
  std::string m_folder;
  std::string m_why;
  bool m_made = false;  // the folder was made here, and goes with the mount
};

// mount -t type -o options source on a fresh folder, unmounted when the
// object goes.
class kernel_mount {
 public:
  kernel_mount(const std::string& type, const std::string& source, const std::string& options);
  ~kernel_mount();
  kernel_mount(const kernel_mount&) = delete;
  kernel_mount& operator=(const kernel_mount&) = delete;

  // The mount point; empty (with why) when the mount failed.
  const std::string& folder() const { return m_folder; }
  const std::string& why() const { return m_why; }

 private:
  std::string m_folder;
  std::string m_why;
};

}  // namespace nesk_test
