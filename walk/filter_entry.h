// A filter of the walking engine: a type id with a filter function, built in
// or exported by a plug-in library. The context keeps them by value in
// m_filter_entries; an entry is loaded once it sits in that list.
#pragma once

#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

struct filter_entry;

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

  // The defaults above; m_id is kept.
  void reset();
  bool load();
  void unload();
  bool invoke(const void* data, int32 length);
};
