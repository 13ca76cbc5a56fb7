// A volume's folders as their indexes list them (see volume_children.h).
#include "ntfs/volume_children.h"

#include <algorithm>

#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_steps.h"
#include "util/byte_span.h"
#include "util/cmd_params.h"

namespace {

// An NTFS file reference has the entry number in its low 48 bits and a sequence number in the
// upper 16: 0x0005000000000024 masks to entry 0x24.
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

}  // namespace

// Sets the sequence number and in-use state that in_folder compares parents against, so it has to
// run for a folder before the names of its children are read.
void volume_children::note_folder(ulong64 folder) {
  // A folder whose record cannot be read is taken as known by its entry
  // alone (its sequence number not known).
  m_folder_sequence = 0;
  m_folder_in_use = true;
  byte_array record;
  ulong64 position = 0;
  if (!m_v.read_file_record(folder & ENTRY_MASK, record, position)) return;
  const byte_span r(record);
  m_folder_sequence = r.u16(MFT_REC_SEQUENCE);
  m_folder_in_use = (r.u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE) != 0;
}

bool volume_children::in_folder(ulong64 parent, ulong64 folder) const {
  return parent_names_folder(parent, folder, m_folder_sequence, m_folder_in_use);
}

// wanted only narrows which records are read, and only without the cache. take can still get names
// that wanted would refuse, such as a record's other names in the same folder. The result says
// whether the folder could be listed, not whether take stopped early.
bool volume_children::each_child(const folder_place& folder, const child_visitor& take, const name_wanted& wanted,
                                 cmd_params* sink) {
  if (m_cached) return cached_children(folder, take, sink);
  note_folder(folder.m_entry);
  if (!listed_children(folder, sink, wanted)) return false;
  read_names(folder.m_entry, wanted ? m_wanted_children : m_children, take, sink, nullptr);
  return true;
}

void volume_children::read_names(ulong64 folder, const std::vector<ulong64>& children, const child_visitor& take,
                                 cmd_params* sink, const std::function<void(ulong64, byte_span)>& seen) {
  const uint32 record_size = m_v.get_mft_record_size();
  size_t next = 0;
  std::vector<ulong64> unread;
  bool go_on = true;
  m_v.read_file_records(children, [&](ulong64 child, const byte* record, uint32 length) {
    // The children before it whose records did not read.
    for (; next < children.size() && children[next] != child; ++next) {
      debug_printf(sink, "err: readFR: inode 0x%llx", (unsigned long long)children[next]);
      unread.push_back(children[next]);
    }
    ++next;
    if (length < record_size) {
      debug_printf(sink, "err: paramsFR: inode 0x%llx", (unsigned long long)child);
      return true;
    }
    bool named = false;
    go_on = names_in_folder(folder, child, record, length, take, named);
    if (!named) debug_printf(sink, "err: namelookup: inode 0x%llx", (unsigned long long)child);
    if (seen) seen(child, byte_span(record, length));
    return go_on;
  });
  // After take has stopped the walk, the remaining children were not tried and must not be
  // reported as unread.
  if (!go_on) return;
  for (; next < children.size(); ++next) {
    debug_printf(sink, "err: readFR: inode 0x%llx", (unsigned long long)children[next]);
    unread.push_back(children[next]);
  }
  if (!unread.empty()) index_named_without_record(folder, unread, take);
}

bool volume_children::index_named_without_record(ulong64 folder, const std::vector<ulong64>& unread,
                                                 const child_visitor& take) {
  std::vector<ulong64> empty;
  // Only slots that hold no record at all go on to the index; a child that failed to read for
  // another reason stays out. empty keeps the order of unread, which has to be ascending for the
  // binary_search below.
  for (const ulong64 child : unread)
    if (m_v.slot_holds_no_record(child)) empty.push_back(child);
  if (empty.empty()) return true;
  // The names of those, as the index gives them (read again: this is rare).
  std::vector<std::pair<ulong64, std::wstring>> named;
  std::vector<ulong64> listed;
  m_v.read_directory(folder & ENTRY_MASK, listed, true, [&](ulong64 child, byte_span entry) {
    byte_span units;
    if (std::binary_search(empty.begin(), empty.end(), child) && index_entry_name(entry, units) &&
        assign_wide_from_le_units(m_name, units))
      named.emplace_back(child, m_name);
    // False keeps the child out of listed, as the names wanted here are gathered in named.
    return false;
  });
  for (const auto& n : named) {
    child_name c;
    c.m_entry = n.first;
    c.m_name = n.second;
    // Tells take that the name came from the index alone, with no record behind it to give the
    // directory and in-use flags.
    c.m_no_record = true;
    if (!take(c)) return false;
  }
  return true;
}

bool volume_children::listed_children(const folder_place& folder, cmd_params* sink, const name_wanted& wanted) {
  m_children.clear();
  m_wanted_children.clear();
  bool read = false, any = false;
  if (wanted) {
    // A child whose entry gives no name is read for its names. The whole
    // list is kept only for the count the log tells.
    const bool counted = sink && sink->debug_on();
    read = m_v.read_directory(folder.m_entry, m_wanted_children, false, [&](ulong64 child, byte_span entry) {
      // any notes that the index had an entry, wanted or not. A folder whose names all fail the
      // filter therefore still counts as listed, with nothing to read.
      any = true;
      if (counted) m_children.push_back(child);
      byte_span units;
      return !index_entry_name(entry, units) || !assign_wide_from_le_units(m_name, units) || wanted(m_name);
    });
    if (counted) {
      // An index can list one file under several names, such as a long and a short one, so repeats
      // are removed before the count is logged.
      std::sort(m_children.begin(), m_children.end());
      m_children.erase(std::unique(m_children.begin(), m_children.end()), m_children.end());
    }
  } else {
    read = m_v.read_directory(folder.m_entry, m_children, false);
    any = !m_children.empty();
  }
  debug_printf(sink, "info: folder 0x%llx: # children [%d]", (unsigned long long)folder.m_entry,
               int(m_children.size()));
  // A failed read is let pass only for a folder with both m_by_name and m_flagged set, and only if
  // it gave some entry. A good read without entries returns false as well.
  if ((!read && !(folder.m_by_name && folder.m_flagged)) || !any) return false;
  // The root folder's index lists the root itself; left in, it would be its own child and a walk
  // down the tree would come back to it.
  const ulong64 self = folder.m_entry & ENTRY_MASK;
  m_children.erase(std::remove(m_children.begin(), m_children.end(), self), m_children.end());
  m_wanted_children.erase(std::remove(m_wanted_children.begin(), m_wanted_children.end(), self),
                          m_wanted_children.end());
  return true;
}

// Calls take once for each of the child's names that lies in folder, so a file with two hard links
// there is given twice. named tells whether a usable name was found at all. False means that take
// asked to stop.
bool volume_children::names_in_folder(ulong64 folder, ulong64 child, const byte* record, uint32 length,
                                      const child_visitor& take, bool& named) {
  named = false;
  const uint32 flags = byte_span(record, length).u16(MFT_REC_FLAGS);
  child_name c;
  c.m_entry = child;
  c.m_directory = (flags & MFT_REC_FLAG_DIRECTORY) != 0;
  c.m_in_use = (flags & MFT_REC_FLAG_IN_USE) != 0;
  // One pass over the attributes: the names are noted as they come; with an
  // attribute list they come through it instead, from extension records too.
  bool listed = false;
  m_name_attributes.clear();
  for (attribute_iter it(record, length); it.valid() && !listed; it.next()) {
    listed = it->m_type == ATTR_ATTRIBUTE_LIST;
    if (it->m_type == ATTR_FILE_NAME) m_name_attributes.push_back(it.view());
  }
  if (listed) {
    // A failure here leaves named false, which read_names logs, and still returns true so that the
    // other children are read.
    if (!m_v.collect_file_names(m_names, child, record, length, true, name_folder())) return true;
    named = true;
    for (const auto& kv : m_names) {
      if (!in_folder(kv.second.m_parent, folder)) continue;
      c.m_name = kv.second.m_wname;
      if (!take(c)) return false;
    }
    return true;
  }
  for (const attribute_view& a : m_name_attributes) {
    file_name_value& fn = m_file_name;
    if (!file_name_kept(a, true, name_folder(), fn)) continue;
    // Set before the folder test, so a child whose names all lie elsewhere, as with an outdated
    // index entry, is not logged as having no name.
    named = true;
    if (!fn.m_name_whole || !in_folder(fn.m_parent, folder)) continue;
    assign_wide_from_utf16(m_name, fn.m_name);
    c.m_name = m_name;
    if (!take(c)) return false;
  }
  return true;
}

// Works in two stages on the folder's node: m_children holds the entry numbers, and m_child_list
// the names made from them. Once both are filled, a later call goes straight to the loop at the
// end without reading the index or the records.
bool volume_children::cached_children(const folder_place& folder, const child_visitor& take, cmd_params* sink) {
  const ulong64 directory = folder.m_entry;
  auto found = m_v.m_dir_nodes.find(directory);
  dir_tree_node* node = found == m_v.m_dir_nodes.end() ? nullptr : found->second;
  if (node && node->m_children_named) {
    debug_printf(sink, "info: cache lookup");
  } else {
    // A node a tree build made holds the folder's children already.
    if (!node || node->m_children.empty()) {
      debug_printf(sink, "info: get children nodes");
      if (!listed_children(folder, sink, name_wanted())) {
        debug_printf(sink, "info: none found");
        return false;
      }
      if (!node)
        node = insert_tree_node(m_v.m_dir_nodes, new dir_tree_node(directory, std::set<ulong64>{directory}, 1, 0));
      node->m_children.insert(m_children.begin(), m_children.end());
    }
    debug_printf(sink, "info: get children names");
    note_folder(directory);
    m_children.assign(node->m_children.begin(), node->m_children.end());
    // A node made elsewhere has not been through listed_children, so the folder is taken out of
    // its own children here too.
    m_children.erase(std::remove(m_children.begin(), m_children.end(), directory & ENTRY_MASK), m_children.end());
    node->m_child_list.clear();
    const auto keep = [&](const child_name& c) {
      node->m_child_list.push_back(
          cached_child{c.m_entry, std::wstring(c.m_name), c.m_directory, c.m_in_use, c.m_no_record});
      // Always goes on, so the list is filled completely even if the caller's take wants only the
      // first name. take sees the names only afterwards.
      return true;
    };
    // Each folder among the children gets its node.
    read_names(directory, m_children, keep, sink, [&](ulong64 child, byte_span record) {
      const uint32 flags = record.u16(MFT_REC_FLAGS);
      if (!(flags & MFT_REC_FLAG_DIRECTORY)) return;
      dir_tree_node* sub =
          new dir_tree_node(child, std::set<ulong64>{directory}, 1, (flags & MFT_REC_FLAG_IN_USE) ? 0 : 1);
      sub->m_sequence = record.u16(MFT_REC_SEQUENCE);
      insert_tree_node(m_v.m_dir_nodes, sub);
    });
    // Set last, after the names have been read, because it makes later calls trust m_child_list as
    // it is.
    node->m_children_named = true;
  }
  for (const cached_child& kept : node->m_child_list) {
    child_name c;
    c.m_entry = kept.m_entry;
    c.m_name = kept.m_name;
    c.m_directory = kept.m_directory;
    c.m_in_use = kept.m_in_use;
    c.m_no_record = kept.m_no_record;
    // Stopping early still returns true, as each_child does without the cache.
    if (!take(c)) break;
  }
  return true;
}

bool volume_children::read_record(ulong64 entry, byte_array& record) {
  ulong64 position = 0;
  return m_v.read_file_record(entry, record, position);
}

bool volume_children::has_stream(ulong64 entry, const std::wstring& stream) {
  return path_steps::has_named_stream(m_v, entry, stream);
}

// The fold belongs to the volume, so the table is read at most once, however many folders are
// walked.
const name_case_fold& volume_children::fold() const { return m_v.name_fold(); }
