// Operations on files and trees of files: the secure delete of a tree or of
// one file, moving a file into a folder (or into a new folder named after
// it, with its companion files), looking files up by a name with '?'
// wildcards, the relative path from a folder to another path, selecting
// files by rules on extension, size, time and content, the text report of
// one _DIR_NODE_STL and the size of a stream.
//
// The secure delete never writes through a symbolic link: files are opened
// without following a final link, and a link (or any other entry that is no
// regular file) is removed without being written.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "fileio/jx_portable_dir.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/path_filter.h"

class cmd_params;

// Kind bits of the secure delete's status map.
enum : ulong64 { WIPE_ENTRY_DIR = 0x01, WIPE_ENTRY_FILE = 0x02, WIPE_ENTRY_OVERWRITTEN = 0x04 };
typedef std::map<std::wstring, ulong64> wipe_status_map;

// Walks root (%NAME% expanded) over levels levels with the filters; every
// file found is overwritten with zeros, cut to one byte, renamed in its
// folder to a random alphanumeric name and deleted; with no filter (or a
// first one that takes every name) the folders are removed after, deepest
// first. Report lines go to standard error while options.m_progress is set:
// "wiped: P", "not wiped: P", "can't access: P", "deleted: P - success" or
// "- failed", and "deleted: P" for each folder removed. True when the walk
// found anything.
bool secure_delete_tree(const std::wstring& root, const std::vector<path_filter>& filters, int32 levels,
                        cmd_params& options);
// The walk callback of secure_delete_tree: enters the path into the map
// (not replacing an entry), overwriting a file's content. Returns 0.
int wipe_tree_entry(const std::wstring& path, bool is_dir, wipe_status_map* status, cmd_params* options);
// Overwrites, cuts to one byte, renames (random alphanumeric name, same
// folder) and deletes one file. False for an empty path or a file that
// cannot be opened for writing.
bool secure_delete_file(const std::wstring& path);

// Moves an existing file into folder (made when missing); out is its new
// path.
bool move_into_folder(std::string& out, const std::string& folder, const std::string& file);
// Moves folder/stem.ext into the new folder folder/stem (nothing moves when
// folder already contains the stem); with companions, also the files of
// folder whose names contain the stem less the first occurrence of each
// word (none when nothing of the stem is left).
bool move_into_stem_folder(std::string& out, const std::string& file, const std::vector<std::string>& words,
                           bool companions);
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

ulong64 ostream_size(std::ostream& out);
ulong64 istream_size(std::istream& in);
int clear_string(std::string& text);
