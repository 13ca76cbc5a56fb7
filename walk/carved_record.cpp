/*
 * Sets up and resets the data that carving fills: nodes, the records built on them, store entries
 * and the store itself. A record is cleared in two halves, the node part by carved_node_reset and
 * the rest by reset, with clear running both. The store's clear also drops its lookup maps and
 * lets go of its reader, which is deleted only when the store owns it.
 */
#include "walk/carved_record.h"

#include "disk/raw_disk_io.h"
#include "fileio/text_conversions.h"

void carved_node_reset(carved_node& node) {
  node.m_number = 0;
  node.m_sequence = 0;
  node.m_parents.clear();
  node.m_name.clear();
  node.m_wname.clear();
  node.m_is_dir = false;
  node.m_flags = 0;
  node.m_children.clear();
  node.m_alt_name.clear();
  node.m_folder_names.clear();
}

void inode_store_entry_init(inode_store_entry& entry) {
  entry.m_record_number = entry.m_reference = entry.m_disk_offset = 0;
  entry.m_parent_reference = entry.m_index = 0;
  entry.m_flags = entry.m_reserved = 0;
  entry.m_text.clear();
}

void inode_store_entry_ctor(inode_store_entry& entry) {
  entry.m_text = std::string();
  inode_store_entry_init(entry);
}

carved_node::carved_node(ulong64 number, unsigned short sequence, const std::set<ulong64>& parents,
                         const std::wstring& name, uint32 flags) {
  set(number, sequence, parents, name, flags);
}

// The wide form is made first and set derives m_name from it, so both spellings come from one
// source.
carved_node::carved_node(ulong64 number, unsigned short sequence, const std::set<ulong64>& parents,
                         const std::string& name, uint32 flags) {
  std::wstring wide;
  assign_wide_from_utf8(wide, name);
  set(number, sequence, parents, wide, flags);
}

// The reset comes before the copies, so the arguments must not refer to this node's own fields.
bool carved_node::set(ulong64 number, unsigned short sequence, const std::set<ulong64>& parents,
                      const std::wstring& name, uint32 flags) {
  carved_node_reset(*this);
  m_number = number;
  m_sequence = sequence;
  m_parents = parents;
  m_wname = name;
  m_flags = flags;
  assign_utf8_from_wide(m_name, name);
  m_is_dir = (flags & 0x0002) != 0;
  if (m_parents.empty()) m_parents.insert(0);
  return true;
}

// Parse mode and wanted names go too, so a caller reusing a record has to set them after this and
// before parse.
void carved_record::reset() {
  m_path.clear();
  m_path_known = m_path_rooted = m_in_use = false;
  m_is_base = true;
  m_related.clear();
  m_lsn = m_usn = 0;
  m_attributes = 0;
  m_si_times = macb_times();
  m_alloc_size = m_data_size = 0;
  m_fn_times = macb_times();
  m_parse_mode = 0;
  m_index_runs.clear();
  m_data_runs.clear();
  m_data.clear();
  m_zone_identifier.clear();
  m_stream_value.clear();
  m_disk_offset = 0;
  m_wanted_name.clear();
  m_wanted_stream.clear();
}

void carved_record::clear() {
  carved_node_reset(*this);
  reset();
}

_inode_collection::_inode_collection() {}

_inode_collection::~_inode_collection() { release_reader(); }

// Clearing pointer and flag makes a second call harmless, as when the destructor follows clear.
void _inode_collection::release_reader() {
  if (m_owns_reader) delete m_reader;
  m_reader = nullptr;
  m_owns_reader = false;
}

void _inode_collection::clear() {
  m_records.clear();
  m_records.shrink_to_fit();
  // Directory entries hold indexes into m_records, so they can't outlive the records.
  m_dirs.clear();
  m_by_number.clear();
  m_by_ref.clear();
  m_scan_start = m_scan_end = m_volume_offset = 0;
  m_record_size = 1024;
  m_all_records = false;
  m_wanted_name.clear();
  m_wanted_stream.clear();
  // Options and the stop flag are only borrowed: the pointers are dropped and nothing is deleted.
  m_options = nullptr;
  m_running = nullptr;
  release_reader();
  m_progress_step = 0;
  m_parse_mode = 0;
  m_mft_map = carve_mft_map();
}
