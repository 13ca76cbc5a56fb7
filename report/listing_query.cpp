#include "report/listing_query.h"

#include <set>
#include <vector>

#include "ntfs/file_entry.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"
#include "walk/engine_options.h"

namespace {

const uint32 RECORD_FLAG_DIRECTORY = 0x0002;

bool read_directory_record(CNtfs& volume, ulong64 entry, byte_array& record) {
  ulong64 position = 0;
  if (!volume.read_file_record(entry, record, position) || record.empty()) return false;
  return (byte_span(record).u16(MFT_REC_FLAGS) & RECORD_FLAG_DIRECTORY) != 0;
}

// The child's first name under parent: a long name first, else any.
std::wstring name_under(const byte_array& record, ulong64 parent) {
  for (bool all : {false, true}) {
    dir_entry_map names;
    if (collect_record_file_names(names, record.data(), all, parent, true, uint32(record.size())) && !names.empty())
      return names.begin()->second.m_wname;
  }
  return L"unk";
}

}  // namespace

bool resolve_path_entries(std::map<ulong64, dir_record_entry>& out, ulong64 entry, uint32 levels, CNtfs* volume,
                          const std::wstring& base) {
  out.clear();
  ulong64 mft_position = 0;
  if (!volume || !volume->validate(mft_position)) return false;
  entry &= 0xFFFFFFFFFFFFull;
  dir_record_entry start;
  start.m_entry = entry;
  if (!read_directory_record(*volume, entry, start.m_record)) return false;
  std::vector<std::wstring> paths;
  volume->get_all_paths(entry, {}, paths);
  start.m_path = base + L"\\" + (paths.empty() ? std::wstring() : paths.front());
  out[entry] = start;

  // Each directory is visited once: a folder that the tree leads back to
  // (a cycle in damaged indexes) adds nothing more.
  std::set<ulong64> visited = {entry};
  std::vector<ulong64> level = {entry};
  for (ulong64 depth = 0; depth <= levels && !level.empty(); ++depth) {
    std::vector<ulong64> next;
    for (ulong64 dir : level) {
      std::set<ulong64> children;
      volume->read_directory(dir, children, true);
      const std::wstring& parent_path = out[dir].m_path;
      for (ulong64 child : children) {
        child &= 0xFFFFFFFFFFFFull;
        if (visited.count(child)) continue;
        dir_record_entry found;
        if (!read_directory_record(*volume, child, found.m_record)) continue;
        visited.insert(child);
        found.m_entry = child;
        found.m_path = parent_path + name_under(found.m_record, dir) + L"\\";
        out[child] = found;
        next.push_back(child);
      }
    }
    level.swap(next);
  }
  return !out.empty();
}

void install_subdirectory_collector() {
  set_subdirectory_collector(
      [](std::map<ulong64, std::wstring>& dirs, ulong64 entry, uint32 levels, CNtfs* volume, const std::wstring& base) {
        dirs.clear();
        std::map<ulong64, dir_record_entry> found;
        if (!resolve_path_entries(found, entry, levels, volume, base)) return false;
        for (const auto& f : found) dirs[f.first] = f.second.m_path;
        return true;
      });
}
