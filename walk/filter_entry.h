// A filter of the walking engine: a type id with a filter function, built in
// or exported by a plug-in library. The context keeps them by value in
// m_filter_entries; an entry is loaded once it sits in that list.
#pragma once

#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

struct filter_entry;
class mft_entry_info;
class mft_entries_ctx;

// Every filter function: the entry evaluated, the data and its length; only
// the low byte of the result counts (non-zero: a match). C linkage, so that
// a plug-in can export one.
extern "C" {
typedef int32 (*filter_callback)(filter_entry* entry, const void* data, int32 length);
}

struct filter_entry {
  std::string m_library_path;
  std::string m_symbol_name;
  int32 m_id = 0;
  ulong64 m_sample_offset = 0;  // stream window a content filter is shown
  uint32 m_sample_length = 4096;
  std::wstring m_match_text;   // partial-name function: text searched for
  std::wstring m_match_label;  // extension function: text compared
  byte_array m_pattern;
  filter_callback m_callback = nullptr;
  bool m_loaded = false;
  void* m_library_handle = nullptr;

  // Built unloaded around a function or around a library and symbol name
  // (with the filters of the engine).
  filter_entry(filter_callback callback, int32 id);
  filter_entry(const std::string& library_path, const std::string& symbol_name, int32 id);
  ~filter_entry();

  filter_entry(const filter_entry& other);
  filter_entry& operator=(const filter_entry& other);

  // The defaults above; m_id is kept.
  void reset();
  // Ids 1 to 200: a built-in function is taken as it is, a plug-in is
  // opened (load_filter_library); other ids are never loaded.
  bool load();
  void unload();
  // The low byte of the function's answer; false unless loaded.
  bool invoke(const void* data, int32 length);
};

// Filter type ids.
enum : int32 {
  FILTER_ID_PARTIAL_NAME = 2,
  FILTER_ID_EXTENSION = 3,
  FILTER_ID_RECORD_LAST = 5,
  FILTER_ID_SIG_MZ = 30,
  FILTER_ID_SIG_MZ16 = 31,
  FILTER_ID_SIG_PE32 = 32,
  FILTER_ID_SIG_PE64 = 33,
  FILTER_ID_SIG_PE = 34,
  FILTER_ID_SIG_HIVE = 35,
  FILTER_ID_SIG_EVT = 36,
  FILTER_ID_SIG_SQLITE = 37,
  FILTER_ID_SIG_LNK = 38,
  FILTER_ID_PATTERN = 39,
  FILTER_ID_PLUGIN_LAST = 200,
};
// Length of the entry record handed to entry-record filters.
const int32 FILTER_RECORD_LENGTH = 104;

// Opens source's library into target and looks symbol up (an empty symbol:
// nothing is looked up, and the entry stays without a function). Only an
// absolute path to a regular file owned by this user or by root and not
// writable by group or others is opened, with immediate, local binding.
bool load_filter_library(filter_entry& target, const filter_entry& source, const std::string& symbol);

// File signatures over the first length bytes at p (null or short: false).
bool sig_is_mz(bool& is_16bit, const byte* p, int32 length);
bool sig_is_mz16(const byte* p, int32 length);
bool sig_is_pe(const byte* p, int32 length);
bool sig_is_pe32(const byte* p, int32 length);
bool sig_is_pe64(const byte* p, int32 length);
bool sig_is_regf(const byte* p, int32 length);
bool sig_is_evt(const byte* p, int32 length);
bool sig_is_lnk(const byte* p, int32 length);
bool sig_is_sqlite(const byte* p, int32 length);

// The built-in filter functions. match_signature answers by the entry's id
// (30 to 38 a signature test; 39 finds the entry's m_pattern in the data).
extern "C" {
int32 match_signature(filter_entry* entry, const void* data, int32 length);
int32 match_partial_name(filter_entry* entry, const void* data, int32 length);
int32 match_extension(filter_entry* entry, const void* data, int32 length);
}

// The context's filter entries over one parsed entry (its match record is
// written): entry-record filters first, then content filters over the last
// data stream's head bytes (pattern entries over the context's scan window).
// Without a volume a non-resident stream's content cannot be read: no
// content entry takes the entry, and unchecked (when given) is set.
bool filter_entries_match(mft_entry_info& info, const mft_entries_ctx& ctx, bool* unchecked = nullptr);
// Sizes, wildcards, names, directory inodes, inodes, extensions (of any of
// the entry's names): the first hit is recorded and answers true; true as
// well without any such filter.
bool entry_passes_name_size_filters(mft_entry_info& info, const mft_entries_ctx& ctx);
// An entry a folder target (a folder with or without a depth, or a folder
// inode) selected, and nothing else (selected_otherwise: an inode target or
// a content filter took it too): its names outside the target's folders
// move to m_names_left_out, so that its rows are those of the names under
// them (the entry's name and folder counts stay as they are).
void keep_names_under_folder_targets(mft_entry_info& info, const mft_entries_ctx& ctx, bool selected_otherwise);
