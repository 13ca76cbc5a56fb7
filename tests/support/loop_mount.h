// A kit image attached read-only as a loop device (losetup -r) and, when
// asked, mounted read-only by ntfs-3g; both undone when the object goes.
// Needs root and loop devices: why says what was missing when they are not
// there.
#pragma once

#include <string>

namespace nesk_test {

class loop_mount {
 public:
  explicit loop_mount(const std::string& image);
  ~loop_mount();
  loop_mount(const loop_mount&) = delete;
  loop_mount& operator=(const loop_mount&) = delete;

  // The loop device ("/dev/loopN"); empty when none could be attached.
  const std::string& device() const { return m_device; }
  // Why no loop device could be attached.
  const std::string& why() const { return m_why; }
  // Mounts the device read-only on a fresh folder; the folder, empty (with
  // why) when the mount failed.
  std::string mount();

 private:
  std::string m_device;
  std::string m_folder;
  std::string m_why;
  bool m_mounted = false;
};

}  // namespace nesk_test
