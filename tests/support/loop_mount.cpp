/*
 * Attaches image files and mounts file systems for tests by running losetup, ntfs-3g, mount and
 * umount, and undoes it all in destructors. Constructors don't throw on a failed command: they
 * leave the reason in m_why and an empty device or folder, which the destructors read as nothing
 * to undo. Teardown of the mounts goes through unmount, and the folder is removed after it.
 */
#include "tests/support/loop_mount.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/test_support.h"

namespace nesk_test {

namespace {

// Command output ends in a newline, which would otherwise become part of the device path handed to
// later commands.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool unmount(const std::string& folder) {
  std::string out, err;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // mountpoint -q exits 0 only for a mount point, so a folder with nothing mounted on it returns
  // true at once.
  while (run_program({"mountpoint", "-q", folder}, out, err) == 0) {
    if (run_program({"umount", folder}, out, err) == 0) return true;
    // Checked only after a failed umount, so at least one plain attempt comes before the lazy one.
    if (std::chrono::steady_clock::now() > give_up) {
      run_program({"umount", "-l", folder}, out, err);
      return run_program({"mountpoint", "-q", folder}, out, err) != 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

loop_mount::loop_mount(const std::string& image, bool writable) : m_writable(writable) {
  if (geteuid() != 0) {
    m_why = "loop devices need root";
    return;
  }
  std::string out, err;
  std::vector<std::string> args = {"losetup", "-r", "-f", "--show", image};
  // Drops "-r" at index 1, leaving losetup -f --show image.
  if (writable) args.erase(args.begin() + 1);
  const int status = run_program(args, out, err);
  if (status != 0 || trimmed(out).compare(0, 9, "/dev/loop") != 0) {
    m_why = "losetup -f --show failed (" + std::to_string(status) + "): " + trimmed(err);
    return;
  }
  m_device = trimmed(out);
}

std::string loop_mount::mount() {
  // A repeated call returns the folder already mounted; without a device the result is empty and
  // m_why keeps the constructor's reason.
  if (m_device.empty() || m_mounted) return m_folder;
  m_folder = make_temp_dir("loop_mount");
  std::string out, err;
  const int status = run_program({"ntfs-3g", "-o", m_writable ? "rw" : "ro", m_device, m_folder}, out, err);
  if (status != 0) {
    m_why = "ntfs-3g " + m_device + " failed: " + trimmed(err);
    rmdir(m_folder.c_str());
    m_folder.clear();
    return m_folder;
  }
  m_mounted = true;
  return m_folder;
}

loop_mount::~loop_mount() {
  std::string out, err;
  // The mount holds the device open, so it goes before losetup -d.
  if (m_mounted) unmount(m_folder);
  if (!m_folder.empty()) rmdir(m_folder.c_str());
  if (!m_device.empty()) run_program({"losetup", "-d", m_device}, out, err);
}

ntfs_mount::ntfs_mount(const std::string& image, const std::string& folder) {
  if (geteuid() != 0) {
    m_why = "mounting needs root";
    return;
  }
  m_made = folder.empty();
  m_folder = m_made ? make_temp_dir("ntfs_mount") : folder;
  std::string out, err;
  const int status = run_program({"ntfs-3g", "-o", "rw", image, m_folder}, out, err);
  if (status != 0) {
    m_why = "ntfs-3g " + image + " failed: " + trimmed(err);
    if (m_made) rmdir(m_folder.c_str());
    // Must follow the rmdir, which needs the path.
    m_folder.clear();
  }
}

ntfs_mount::~ntfs_mount() {
  if (m_folder.empty()) return;
  unmount(m_folder);
  if (m_made) rmdir(m_folder.c_str());
}

kernel_mount::kernel_mount(const std::string& type, const std::string& source, const std::string& options) {
  if (geteuid() != 0) {
    m_why = "mounting needs root";
    return;
  }
  m_folder = make_temp_dir("kernel_mount");
  std::string out, err;
  const int status = run_program({"mount", "-t", type, "-o", options, source, m_folder}, out, err);
  if (status != 0) {
    m_why = "mount -t " + type + " " + source + " failed: " + trimmed(err);
    rmdir(m_folder.c_str());
    m_folder.clear();
  }
}

kernel_mount::~kernel_mount() {
  if (m_folder.empty()) return;
  unmount(m_folder);
  rmdir(m_folder.c_str());
}

}  // namespace nesk_test
