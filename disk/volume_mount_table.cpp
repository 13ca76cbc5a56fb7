/*
 * Rewrites paths that name a partition by number or a mapped device by name into paths under its
 * mount point, and computes a 32-bit hash of a path. Translation looks in m_by_number and
 * m_by_name and does not call load, so the maps must be filled beforehand. Hashing calls load
 * itself, then hashes the device path if a lookup yields one and the given path otherwise.
 */
#include "disk/volume_mount_table.h"

#include <cstdlib>
#include <vector>

#include "disk/disk_struct_ops.h"
#include "fileio/text_conversions.h"
#include "util/text_case.h"

// Searched for in lower-cased text, so both prefixes must stay in lower case.
const std::string& volume_mount_table::numbered_prefix() {
  static const std::string prefix = "\\partuuid{";
  return prefix;
}

const std::string& volume_mount_table::named_prefix() {
  static const std::string prefix = "\\dev\\mapper";
  return prefix;
}

void volume_mount_table::clear() {
  m_by_letter.clear();
  m_by_number.clear();
  m_by_name.clear();
  m_loaded = false;
}

// Unless m_loaded is set, this empties all three maps, so entries added without setting it are
// lost on the next call, including one made by path_hash.
bool volume_mount_table::load() {
  if (m_loaded) return true;
  clear();
  return false;
}

bool volume_mount_table::volume_path_to_device(std::string& out, const std::string&) const {
  out.clear();
  return false;
}

bool volume_mount_table::drive_path_to_device(std::string& out, const std::string&) const {
  out.clear();
  return false;
}

bool volume_mount_table::mount_path_to_device(std::string& out, const std::string&) const {
  out.clear();
  return false;
}

// Positions found in the lower-cased head are used on path too, so lower-casing must keep the
// length. A numbered prefix decides the outcome alone: if its lookup fails, the named form is not
// tried.
bool volume_mount_table::translate_path(std::string& out, const std::string& path) const {
  out.clear();
  if (path.empty()) return false;
  size_t last = path.rfind('/');
  std::string head = path.substr(0, last == std::string::npos ? path.size() : last);
  to_lower(head);
  std::string file = last == std::string::npos ? std::string() : path.substr(last);
  size_t at = head.find(numbered_prefix());
  if (at != std::string::npos) {
    size_t after = at + numbered_prefix().size();
    size_t dash = head.find('-', after);
    // Eight characters must follow the first dash: -0000002a gives key 42. Eight hex digits always
    // fit in 32 bits.
    if (dash == std::string::npos || dash + 9 > head.size()) return false;
    std::string digits = head.substr(dash + 1, 8);
    for (char c : digits)
      if (!isxdigit(static_cast<unsigned char>(c))) return false;
    uint32 number = uint32(strtoul(digits.c_str(), nullptr, 16));
    auto it = m_by_number.find(number);
    if (it == m_by_number.end()) return false;
    size_t slash = path.find('/', after);
    // The middle part and file together are everything from the first slash after the prefix.
    // Without any slash the result is the mount path alone.
    if (slash != std::string::npos)
      out = it->second.m_mount_path + path.substr(slash, last - slash) + file;
    else
      out = it->second.m_mount_path + (last != std::string::npos && last > 0 ? file : std::string());
    return true;
  }
  at = head.find(named_prefix());
  if (at == std::string::npos) return false;
  size_t after = at + named_prefix().size();
  size_t slash = path.find('/', after);
  if (slash == std::string::npos) return false;
  std::string name = path.substr(after, slash - after);
  // For \dev\mapper\Vg0/etc/hosts the name is cut as \Vg0 and looked up as vg0, so map keys must
  // be lower case.
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  to_lower(name);
  auto it = m_by_name.find(name);
  if (it == m_by_name.end()) return false;
  out = it->second.m_mount_path + path.substr(slash);
  return true;
}

namespace {
// Hashes UTF-16 units low byte first, so the result does not depend on the host's byte order: A
// gives 41 00.
uint32 utf16_hash(const std::string& text) {
  std::vector<ushort16> units;
  utf16_from_utf8(units, text);
  std::vector<byte> bytes;
  bytes.reserve(units.size() * 2);
  for (ushort16 u : units) {
    bytes.push_back(byte(u & 0xFF));
    bytes.push_back(byte(u >> 8));
  }
  return uint32(hash_bytes37(bytes.data(), int(bytes.size())));
}
}  // namespace

// An empty path gives 0 even when extra is set. Upper-casing makes the path's part ignore case,
// while extra is hashed as given; the sum wraps at 32 bits.
uint32 volume_mount_table::path_hash(const std::string& path, const std::string& extra) {
  if (path.empty()) return 0;
  load();
  std::string device;
  if (!volume_path_to_device(device, path) && !drive_path_to_device(device, path)) device = path;
  to_upper(device);
  uint32 h = utf16_hash(device);
  if (!extra.empty()) h += utf16_hash(extra);
  return h;
}
