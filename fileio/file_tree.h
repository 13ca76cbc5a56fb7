// Operations on files and trees of files: looking files up by a name with
// '?' wildcards, the relative path from a folder to another path, selecting
// files by rules on extension, size, time and content, and the text report
// of one _DIR_NODE_STL. Nothing here writes a file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fileio/jx_portable_dir.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

// The files of the path's folder whose lower-cased names fit its name: '?'
// stands for any run of characters between the text before the first and
// after the last '?' (a name ending in '?' fits nothing); without '?' the
// names must be equal. The map (lower-case name to path) is cleared first;
// true when not empty.
bool find_by_wildcard(const std::string& path, std::map<std::string, std::string>& out);
// The path of target relative to the folder base, both absolute with '/'
// (".." for each level up, "." for the base itself). With first characters
// that differ, target unchanged. False when either is shorter than 4 or
// longer than max, or the result would be.
bool relative_path(std::string& out, const std::string& base, const std::string& target, size_t max);

// One selection rule of filter_by_rules.
struct file_rule {
  ulong64 m_since = 0;  // Unix seconds: creation or modification not earlier
  ulong64 m_min_size = 0;
  ulong64 m_max_size = 0;  // inclusive; 0 lets only empty files pass
  std::wstring m_ext;      // exact extension (with case); empty = any
  uint32 m_range_start = 0;
  uint32 m_range_end = 0;  // exclusive; 0 = no range probe
  byte_array m_range_pattern;
  uint32 m_tail_length = 0;  // 0 = no tail probe; at most 0x3FFF
  byte_array m_tail_pattern;
  uint32 m_sector_length = 0;  // bytes at the start of each 512-byte sector; 0 = none; 1..511
  byte_array m_sector_pattern;
};
// Keeps the paths that every rule selects: its metadata passes and each of
// its content probes finds its pattern. An empty rule list keeps all; true
// when the list is not empty afterwards.
bool filter_by_rules(std::vector<std::string>& paths, const std::vector<file_rule>& rules);

// Appends the text report of the entry.
void file_report(const jxportdir::_DIR_NODE_STL& entry, std::string& out);

int clear_string(std::string& text);
