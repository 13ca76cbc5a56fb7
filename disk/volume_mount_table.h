// The host's table of mount points: entries with a device path and a mount
// path, reachable by drive letter, by volume number and by lower-case name.
// This system has no host mount-point list, so the table is never loaded
// and stays empty; the translations through it fail with empty outputs.
#pragma once

#include <map>
#include <string>

#include "util/jx_types.h"

class volume_mount_table {
 public:
  struct entry {
    std::string m_device_path;
    std::string m_mount_path;
  };

  std::map<char, entry> m_by_letter;
  std::map<uint32, entry> m_by_number;
  std::map<std::string, entry> m_by_name;
  bool m_loaded = false;

  // true at once when loaded; otherwise empties the table and loads it from
  // the host's list, which is always empty here: false, unloaded.
  bool load();
  void clear();

  // Device forms of a volume path and a drive path; never found here.
  bool volume_path_to_device(std::string& out, const std::string& path) const;
  bool drive_path_to_device(std::string& out, const std::string& path) const;
  bool mount_path_to_device(std::string& out, const std::string& path) const;

  // A device-style path into the mount path of its volume: a numbered
  // volume ("\partuuid{...-XXXXXXXX...}/rest", the eight hexadecimal digits
  // after the first '-' are the number) or a named one ("\dev\mapper\NAME/
  // rest"). Empty output and false when the table has no such entry.
  bool translate_path(std::string& out, const std::string& path) const;
  // Hash of the path's device form, upper-cased, over its UTF-16LE bytes,
  // plus that of the extra text; 0 for an empty path.
  uint32 path_hash(const std::string& path, const std::string& extra);

  static const std::string& numbered_prefix();
  static const std::string& named_prefix();
};
