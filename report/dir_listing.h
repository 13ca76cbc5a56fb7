// The directory-listing engine: one directory of a volume, or a tree down to
// a depth, read from the MFT and the $I30 indexes and written as XML, CSV, a
// path list or the default text listing (report/dir_listing_output.h), or
// handed to a caller's function level by level.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ntfs/name_folder.h"
#include "ntfs/file_entry.h"
#include "util/byte_array.h"
#include "util/cmd_params.h"
#include "util/jx_types.h"

class CNtfs;

// Item kinds.
enum : int32 {
  LISTING_FILE = 0x1,
  LISTING_DIR = 0x10,
  LISTING_INDEX = 0x100,
  LISTING_STREAM = 0x1000,
};

// The deepest directory level a listing descends to, whatever its depth.
const int32 LISTING_MAX_LEVELS = 1024;

// One line of a listing.
struct listing_item {
  std::vector<filename_info> m_names;  // the entry's names under the listed directory
  std::wstring m_path;                 // the directory the entry lies in
  int32 m_kind = 0;
  byte m_object_id[16] = {};
  ulong64 m_size = 0;
  std::wstring m_link;  // print name of a symbolic link or junction
  ulong64 m_entry = 0;
  ushort16 m_sequence = 0;
  ushort16 m_record_flags = 0;  // 0x1 in use, 0x2 directory
  ulong64 m_parent = 0;
  std::wstring m_name;      // ":" and the stream name appended for streams
  std::wstring m_key_path;  // lower-cased full path: the listing order
  ulong64 m_created = 0;
  ulong64 m_modified = 0;
  ulong64 m_mft_changed = 0;
  ulong64 m_accessed = 0;
  uint32 m_attributes = 0;

  bool is_directory_record() const { return (m_record_flags & 0x2) != 0; }
};

// Key paths compared code point by code point; equal keys all stay.
struct listing_item_order {
  bool operator()(const listing_item& a, const listing_item& b) const { return a.m_key_path < b.m_key_path; }
};
typedef std::multiset<listing_item, listing_item_order> listing_set;

class dolvern_opts;

// Whether a path ends in "\" or "/"; a folder path and a name joined by one "\".
bool ends_in_separator(const std::wstring& s);
std::wstring join_path(const std::wstring& dir, const std::wstring& name);

// What the engine hands to the options' entry callback (m_entry_callback,
// called with m_entry_callback_data, the options and a pointer to this) for
// each directory instead of writing it. The callback reads the options'
// listing set and puts into m_subdirs every subdirectory item to list next,
// its path already extended by "\" and the name.
struct listing_callback_args {
  CNtfs* m_volume = nullptr;
  listing_set* m_subdirs = nullptr;
  const std::wstring* m_path = nullptr;
  const ulong64* m_entry = nullptr;
};
// The callback's form (entry_callback_fn, with args a listing_callback_args).
typedef entry_callback_fn listing_callback;

class dolvern_opts : public cmd_params {
 public:
  std::ostream* m_output;  // not owned; without it and a callback nothing is listed
  std::wstring m_image_path;
  int32 m_drive_number;
  ulong64 m_image_offset;
  std::wstring m_start_path;
  listing_set m_items;
  ulong64 m_start_entry;
  byte m_include_streams;  // also list named index roots ($I30)
  byte m_show_object_id;
  byte m_name_times;  // XML and CSV add the $FILE_NAME times
  byte m_path_list;
  byte m_follow_links;
  int32 m_depth;  // levels to list; 1: the start directory only; below 0: all
  byte m_suppress_output;
  byte m_last_level;
  // Directories listed in this run: a tree that leads back to one (a cycle
  // in damaged indexes) lists it once.
  std::set<ulong64> m_visited;

  dolvern_opts();
  ~dolvern_opts() override;
  dolvern_opts(const dolvern_opts&) = delete;
  dolvern_opts& operator=(const dolvern_opts&) = delete;
  // cmd_params::reset and every field above to its default; the date and
  // time patterns compiled.
  void reset();
};

// Lists from opts.m_start_entry. True when the listing set was not empty and
// the listing ran; an empty listing writes "no items" and two line ends and
// is true when the start entry had names.
bool run_listing(dolvern_opts& opts, CNtfs* volume);
// Writes or hands over the current listing set, then lists each
// subdirectory the writer passed on with depth - 1. False without an output
// stream or callback, or with an empty listing set.
bool list_directory(dolvern_opts& opts, CNtfs* volume, const std::wstring& path, ulong64 dir_entry, int32 depth);
// The directory's own items and its children's items into items. False when
// the volume does not validate or the index cannot be read.
bool read_dir_index(CNtfs* volume, const std::wstring& path, ulong64 dir_entry, listing_set& items,
                    bool include_streams, dolvern_opts* opts);
// One entry's items (record: its fixed-up record), of its names that lie in
// folder (every name when none is asked for). With options the key path is
// tested against their -filter list. False only without a volume.
bool add_entry_items(CNtfs* volume, const byte_array& record, ulong64 entry, const name_folder& folder,
                     const std::wstring& path, listing_set& items, bool include_streams, bool is_child,
                     dolvern_opts* opts);
// Opens the source (VMDK files, drive, image path, or the start path itself),
// resolves the start path into the start entry, runs run_listing and closes
// the volume.
bool open_input_and_list(dolvern_opts& opts);
// The opening and resolving of open_input_and_list alone: the volume (the
// caller's to delete; null when it did not open) and the start path's entry.
bool open_listing_input(dolvern_opts& opts, CNtfs*& volume, ulong64& entry);
