#include "gui/records_by_folder.h"

#include <algorithm>

#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/file_entry.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"

namespace {

const ulong64 entry_mask = 0xFFFFFFFFFFFFull;
// Records asked for at once; the stop is asked between spans.
const ulong64 span_records = 1024;
// The numbers the status line names at most.
const size_t named_at_most = 8;

// A folder's record as the rule for which folder a name lies in reads it.
struct folder_record {
  ulong64 entry = 0;
  ushort16 sequence = 0;
  bool in_use = false;
};

// The parent references of the $FILE_NAMEs of record (length readable
// bytes, entry's base record) into parents, each once. A record with an
// attribute list has its names read through it, from its extension
// records too.
void name_parents(CNtfs& volume, ulong64 entry, const byte* record, uint32 length, std::vector<ulong64>& parents,
                  file_name_value& fn, dir_entry_map& names) {
  parents.clear();
  bool listed = false;
  for (attribute_iter it(record, length); it.valid() && !listed; it.next()) {
    const attribute_view& a = it.view();
    listed = a.m_type == ATTR_ATTRIBUTE_LIST;
    // A name the record holds whole, as the tree's items read them.
    if (a.m_type == ATTR_FILE_NAME && !a.m_non_resident && parse_file_name(a.value_span(), fn) &&
        fn.m_name_length != 0 && fn.m_name_whole)
      parents.push_back(fn.m_parent);
  }
  if (listed) {
    parents.clear();
    // A DOS name lies where the long name beside it lies.
    if (volume.collect_file_names_all(names, entry, record, length))
      for (const auto& kv : names) parents.push_back(kv.second.m_parent);
  }
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
}

}  // namespace

void records_by_folder::clear() {
  std::vector<std::pair<ulong64, ulong64>>().swap(m_links);
  m_built = false;
}

bool records_by_folder::build(CNtfs& volume) {
  std::atomic<ulong64> current(0), total(0);
  return build(volume, current, total, nullptr);
}

bool records_by_folder::build(CNtfs& volume, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                              const std::atomic<bool>* running) {
  clear();
  // The last step sorts what the records gave: current reaches total only
  // once it is done.
  const ulong64 count = volume.get_record_count();
  total = count + 1;
  current = 0;
  // While the pass runs a pair holds the whole parent reference; the
  // folders' records, read along, then say which names lie in them.
  std::vector<std::pair<ulong64, ulong64>> links;
  std::vector<folder_record> folders;
  std::vector<ulong64> span, parents;
  file_name_value fn;
  dir_entry_map names;
  for (ulong64 first = 0; first < count; first += span_records) {
    if (running && !running->load()) return false;
    const ulong64 end = std::min(count, first + span_records);
    span.clear();
    for (ulong64 n = first; n < end; ++n) span.push_back(n);
    volume.read_file_records(span, [&](ulong64 entry, const byte* record, uint32 length) {
      const byte_span r(record, length);
      if (!is_valid_file_record(record, length) || (r.u64(MFT_REC_BASE) & entry_mask) != 0) return true;
      const uint32 flags = r.u16(MFT_REC_FLAGS);
      const bool in_use = (flags & MFT_REC_FLAG_IN_USE) != 0;
      if (flags & MFT_REC_FLAG_DIRECTORY)
        folders.push_back(folder_record{entry, ushort16(r.u16(MFT_REC_SEQUENCE)), in_use});
      if (!in_use) return true;
      name_parents(volume, entry, record, length, parents, fn, names);
      for (ulong64 parent : parents) links.emplace_back(parent, entry);
      return true;
    });
    current = end;
  }
  if (running && !running->load()) return false;
  // Each name kept where it lies: the folder's record is found by the
  // reference's entry, and the rule says whether the name lies in it (a
  // record that names itself, as the root does, is no child of its own).
  // The pairs then hold that folder's entry.
  size_t kept = 0;
  for (const auto& link : links) {
    const ulong64 folder = link.first & entry_mask;
    const auto f = std::lower_bound(folders.begin(), folders.end(), folder,
                                    [](const folder_record& r, ulong64 e) { return r.entry < e; });
    if (f == folders.end() || f->entry != folder || link.second == folder ||
        !parent_names_folder(link.first, folder, f->sequence, f->in_use))
      continue;
    links[kept++] = std::make_pair(folder, link.second);
  }
  links.resize(kept);
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  links.shrink_to_fit();
  m_links.swap(links);
  m_built = true;
  current = count + 1;
  return true;
}

void records_by_folder::children_of(ulong64 folder, std::vector<ulong64>& out) const {
  out.clear();
  folder &= entry_mask;
  const auto first = std::lower_bound(m_links.begin(), m_links.end(), std::make_pair(folder, ulong64(0)));
  for (auto it = first; it != m_links.end() && it->first == folder; ++it) out.push_back(it->second);
}

void omitted_children(const records_by_folder& records, ulong64 folder, std::vector<ulong64> listed,
                      std::vector<ulong64>& out) {
  std::vector<ulong64> placed;
  records.children_of(folder, placed);
  for (ulong64& e : listed) e &= entry_mask;
  std::sort(listed.begin(), listed.end());
  out.clear();
  std::set_difference(placed.begin(), placed.end(), listed.begin(), listed.end(), std::back_inserter(out));
}

const char* const records_unread_text = "The records were not read: each folder lists only the entries its index gives";

std::string omitted_children_text(const std::string& path, const std::vector<ulong64>& omitted) {
  const size_t n = omitted.size();
  std::string text = path + ": its index omits " + std::to_string(n) +
                     (n == 1 ? " entry that lies here by its record" : " entries that lie here by their records") +
                     ", listed all the same:";
  for (size_t i = 0; i < n && i < named_at_most; ++i) text += (i ? ", " : " ") + std::to_string(omitted[i]);
  if (n > named_at_most) text += ", ...";
  return text;
}
