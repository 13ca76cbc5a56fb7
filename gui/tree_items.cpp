#include "gui/tree_items.h"

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"

namespace {
const ulong64 entry_mask = 0xFFFFFFFFFFFFull;
}

const char* const tree_placeholder_label = "<unprocessed children>";

std::wstring tree_path_text(const std::wstring& path) {
  std::wstring text = L"[root]";
  size_t from = 0;
  while (from < path.size()) {
    size_t end = path.find(L'\\', from);
    if (end == std::wstring::npos) end = path.size();
    text += L'/';
    text.append(path, from, end - from);
    from = end + 1;
  }
  return text;
}

std::string tree_item_label(const std::string& name, const file_entry_info& record) {
  std::string label = name + " (" + std::to_string(record.m_entry & entry_mask) + ")";
  if (!record.m_is_deleted && record.m_is_reparse) label += " -> " + record.m_link_target;
  return label;
}

bool read_tree_entry(CNtfs& volume, ulong64 entry, ulong64 parent, file_entry_info& info) {
  info.reset();
  byte_array record;
  ulong64 position = 0;
  if (!volume.read_file_record(entry, record, position) || !is_valid_file_record(record.data(), uint32(record.size())))
    return false;
  const uint32 length = uint32(record.size());
  if (!fill_file_entry_from_record(volume, record.data(), length, entry, info, parent)) return false;
  // The tree shows every name of the entry in this folder, the DOS names
  // too.
  dir_entry_map names;
  info.m_names.clear();
  info.m_first_name.clear();
  if (volume.collect_file_names(names, entry, record.data(), length, true, parent)) {
    for (const auto& kv : names) {
      info.m_names.emplace_back();
      filename_info::fill(kv.second, info.m_names.back(), 0);
    }
    info.m_first_name = names.begin()->second.m_wname;
  }
  info.m_entry = entry;
  info.m_parent = parent;
  info.m_location = volume.get_disk() ? position : 0;
  info.m_name = info.m_first_name;
  return true;
}

void gather_entry_items(std::vector<tree_item_data>& out, const file_entry_info& record) {
  for (const filename_info& fn : record.m_names) {
    tree_item_data item;
    item.record.reset(new file_entry_info(record));
    file_entry_info& copy = *item.record;
    copy.m_first_name = fn.m_wname;
    copy.m_name = fn.m_wname;
    // The name's own four times.
    const byte_span body(fn.m_file_name, FILE_NAME_COPY);
    copy.m_fn_times[0] = body.u64(FN_CREATE_TIME);
    copy.m_fn_times[1] = body.u64(FN_MODIFY_TIME);
    copy.m_fn_times[2] = body.u64(FN_MFT_CHANGE_TIME);
    copy.m_fn_times[3] = body.u64(FN_ACCESS_TIME);
    const std::string name = wide_to_utf8(fn.m_wname);
    item.label = tree_item_label(name, copy);
    if (copy.m_is_deleted)
      item.icon = tree_icon::deleted;
    else if (copy.m_is_reparse)
      item.icon = tree_icon::link;
    else if (copy.m_is_dir)
      item.icon = tree_icon::folder;
    else
      item.icon = tree_icon::file;
    item.placeholder = copy.m_is_dir && !copy.m_is_reparse;
    out.push_back(std::move(item));
  }
  if (record.m_streams.empty() || record.m_names.empty()) return;
  const std::string name = wide_to_utf8(record.m_first_name);
  for (const std::wstring& stream : record.m_streams) {
    tree_item_data item;
    item.record.reset(new file_entry_info(record));
    item.record->m_name = record.m_name + L":" + stream;
    item.label = name + ":" + wide_to_utf8(stream) + " (" + std::to_string(record.m_entry & entry_mask) + ")";
    item.icon = tree_icon::stream;
    out.push_back(std::move(item));
  }
}

bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, ulong64& current, ulong64& total) {
  std::atomic<ulong64> shared_current(0), shared_total(0);
  const bool gathered = gather_directory_items(out, volume, directory, entries, shared_current, shared_total, nullptr);
  current = shared_current;
  total = shared_total;
  return gathered;
}

bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running) {
  total = entries.size();
  current = 0;
  if (entries.empty()) return false;
  const ulong64 self = directory & entry_mask;
  std::set<ulong64> taken;
  file_entry_info scratch;
  for (const auto& kv : entries) {
    if (running && !running->load()) return false;
    const indx_entry& e = kv.second;
    const ulong64 entry = e.entry();
    if (e.m_valid && entry != self && taken.insert(entry).second && read_tree_entry(volume, entry, self, scratch))
      gather_entry_items(out, scratch);
    ++current;
  }
  return true;
}
