#include "walk/filter_entry.h"

#include <dlfcn.h>

void filter_entry::reset() {
  m_library_path.clear();
  m_symbol_name.clear();
  m_sample_offset = 0;
  m_sample_length = 4096;
  m_match_text.clear();
  m_match_label.clear();
  m_pattern.clear();
  m_callback = nullptr;
  m_loaded = false;
  m_library_handle = nullptr;
}

void filter_entry::unload() {
  if (m_library_handle) dlclose(m_library_handle);
  m_library_handle = nullptr;
}

filter_entry::~filter_entry() { unload(); }
