// Questions about a volume's directory tree answered without writing a
// listing: the directories below a directory, with their paths.
#pragma once

#include <map>
#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

class CNtfs;

// One directory found: its record (fixed up; empty where none was read),
// its path and its entry number.
struct dir_record_entry {
  byte_array m_record;
  std::wstring m_path;
  ulong64 m_entry = 0;
};

// The directory entry and the directories below it, levels + 1 levels deep
// (levels 0: its direct subdirectories), keyed by entry number. Paths are
// base, "\" and the directory's path from the root, each ending in "\". A
// directory is visited once, however often the tree leads back to it. True
// when the map holds a directory.
bool resolve_path_entries(std::map<ulong64, dir_record_entry>& out, ulong64 entry, uint32 levels, CNtfs* volume,
                          const std::wstring& base);

// Makes resolve_path_entries the walking engine's subdirectory collector.
void install_subdirectory_collector();
