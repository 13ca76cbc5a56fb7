// Textual paths to MFT entries on an open volume, through the directory
// cache: each directory's children are read once and their names kept in
// its node, so later lookups in it read nothing. Junctions and symbolic
// links are followed (a bounded number of times) when asked.
#include <algorithm>

#include "fileio/text_conversions.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/child_lookup.h"
#include "ntfs/dir_tree.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_steps.h"
#include "util/cmd_params.h"
#include "util/paths_env.h"
#include "util/text_case.h"

namespace {

const ulong64 ROOT_ENTRY = 5;
const uint32 TAG_MOUNT_POINT = 0xA0000003u;
const uint32 TAG_SYMLINK = 0xA000000Cu;
const uint32 SYMLINK_RELATIVE = 0x1;

}  // namespace

void prepare_path(std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) {
    std::wstring lower(path);
    to_lower_w(lower);
    std::wstring prefix = utf8_to_wide(shadow_copy_device_prefix(true, true));
    to_lower_w(prefix);
    if (!prefix.empty() && lower.compare(0, prefix.size(), prefix) == 0) {
      const size_t slash = path.find(L'\\', prefix.size());
      if (slash != std::wstring::npos) path = path.substr(slash);
    }
    return;
  }
  if (path.compare(0, 4, L"\\\\.\\") == 0 && path.size() > 47) {
    std::wstring lower(path);
    to_lower_w(lower);
    if (lower.compare(4, 7, L"snapid_") == 0) {
      const size_t slash = path.find(L'\\', 47);
      if (slash != std::wstring::npos) path = path.substr(slash);
    }
  }
}

namespace path_steps {

size_t start_index(const std::vector<std::wstring>& segments) {
  return (!segments.empty() && segments[0].size() >= 2 && segments[0][1] == L':') ? 1 : 0;
}

std::string segment_key(CNtfs& v, const std::wstring& segment) {
  return fold_name(v.name_fold(), segment.substr(0, segment.find(L':')));
}

std::wstring segment_stream(const std::wstring& segment) {
  const size_t colon = segment.find(L':');
  if (colon == std::wstring::npos) return std::wstring();
  return segment.substr(colon + 1, segment.find(L':', colon + 1) - colon - 1);
}

bool has_named_stream(CNtfs& v, ulong64 entry, const std::wstring& stream) {
  byte_array record;
  ulong64 position;
  if (!v.read_file_record(entry, record, position)) return false;
  const name_case_fold& fold = v.name_fold();
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next())
    if (it->named() && fold.same(it->wide_name(), stream)) return true;
  extension_attributes extensions;
  gather_extension_attributes(byte_span(record), entry, volume_extension_reader(v, entry), extensions);
  for (const extension_attribute& a : extensions.m_attributes)
    if (a.m_view.named() && fold.same(a.m_view.wide_name(), stream)) return true;
  return false;
}

bool link_target(const byte_array& record, std::wstring& target, bool& relative) {
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != ATTR_REPARSE_POINT) continue;
    reparse_point_value rp;
    if (a.m_non_resident || a.m_value_offset == 0 || !parse_reparse_point(a.value_span(), rp) || !rp.m_has_names)
      return false;
    if (rp.m_tag != TAG_MOUNT_POINT && rp.m_tag != TAG_SYMLINK) return false;
    relative = rp.m_tag == TAG_SYMLINK && (rp.m_symlink_flags & SYMLINK_RELATIVE);
    target = rp.m_print_name_whole ? rp.m_print_name : std::wstring();
    if (target.empty()) {
      target = rp.m_substitute_name;
      if (target.compare(0, 4, L"\\??\\") == 0) target = target.substr(4);
    }
    return !target.empty();
  }
  return false;
}

// "." dropped, ".." takes the segment before it away (never the drive).
void normalise_dots(std::vector<std::wstring>& segments) {
  std::vector<std::wstring> out;
  const size_t keep = start_index(segments);
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i >= keep && segments[i] == L".") continue;
    if (i >= keep && segments[i] == L"..") {
      if (out.size() > keep) out.pop_back();
      continue;
    }
    out.push_back(segments[i]);
  }
  segments.swap(out);
}

void restart_at_link(std::vector<std::wstring>& segments, size_t i, const std::wstring& target, bool relative) {
  std::vector<std::wstring> next;
  if (relative) next.assign(segments.begin(), segments.begin() + long(i));
  for (const std::wstring& piece : split_backslash(target)) next.push_back(piece);
  next.insert(next.end(), segments.begin() + long(i) + 1, segments.end());
  normalise_dots(next);
  segments.swap(next);
}

std::wstring join_resolved(const std::vector<std::wstring>& segments, bool root) {
  std::wstring resolved = root ? L"\\" : L"";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) resolved += L'\\';
    resolved += segments[i];
  }
  return resolved;
}

}  // namespace path_steps

using namespace path_steps;

namespace {

// The node of directory with its children and their names; false (with its
// line) when the resolution cannot go on.
dir_tree_node* directory_node(CNtfs& v, ulong64 directory, cmd_params* sink) {
  auto found = v.m_dir_nodes.find(directory);
  dir_tree_node* node = found == v.m_dir_nodes.end() ? nullptr : found->second;
  if (!node || node->m_children.empty()) {
    debug_printf(sink, "info: get children nodes");
    if (!node) {
      std::set<ulong64> children;
      if (!v.read_directory(directory, children, false) || children.empty()) {
        debug_printf(sink, "info: none found");
        return nullptr;
      }
      node = insert_tree_node(v.m_dir_nodes, new dir_tree_node(directory, std::set<ulong64>{directory}, 1, 0));
      node->m_children = children;
    } else {
      v.read_directory(directory, node->m_children, false);
    }
    debug_printf(sink, "info: # children [%d]", int(node->m_children.size()));
  } else if (!node->m_child_names.empty()) {
    debug_printf(sink, "info: cache lookup");
    return node;
  }
  debug_printf(sink, "info: get children names");
  byte_array record;
  dir_entry_map names;
  std::vector<std::string> keys;
  const name_case_fold& fold = v.name_fold();
  for (ulong64 child : node->m_children) {
    if (child == directory) continue;
    ulong64 position;
    if (!v.read_file_record(child, record, position)) {
      debug_printf(sink, "err: readFR: inode 0x%llx", (unsigned long long)child);
      continue;
    }
    if (record.size() < v.get_mft_record_size()) {
      debug_printf(sink, "err: paramsFR: inode 0x%llx", (unsigned long long)child);
      continue;
    }
    if (!v.collect_file_names(names, child, record.data(), uint32(record.size()), false, ANY_ENTRY)) {
      debug_printf(sink, "err: namelookup: inode 0x%llx", (unsigned long long)child);
      continue;
    }
    child_keys_in_folder(names, directory, fold, keys);
    for (const std::string& key : keys) node->m_child_names.emplace(key, child);
    const uint32 flags = byte_span(record).u16(MFT_REC_FLAGS);
    if (flags & MFT_REC_FLAG_DIRECTORY) {
      dir_tree_node* sub =
          new dir_tree_node(child, std::set<ulong64>{directory}, 1, (flags & MFT_REC_FLAG_IN_USE) ? 0 : 1);
      sub->m_sequence = byte_span(record).u16(MFT_REC_SEQUENCE);
      insert_tree_node(v.m_dir_nodes, sub);
    }
  }
  return node;
}

}  // namespace

std::vector<std::wstring> split_backslash(const std::wstring& text) {
  std::vector<std::wstring> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find(L'\\', from);
    if (to == std::wstring::npos) to = text.size();
    if (to > from) out.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

void split_path_segments(const std::wstring& path, std::vector<std::wstring>& segments, bool& root) {
  segments.clear();
  const wchar_t sep = path.find(L'/') != std::wstring::npos ? L'/' : L'\\';
  root = !path.empty() && path[0] == sep;
  size_t from = 0;
  while (from <= path.size()) {
    size_t to = path.find(sep, from);
    if (to == std::wstring::npos) to = path.size();
    if (to > from) segments.push_back(path.substr(from, to - from));
    from = to + 1;
  }
}

bool resolve_path(ulong64& entry, ulong64& parent, std::wstring& resolved, CNtfs* volume, std::wstring& path,
                  bool follow_links, cmd_params* sink) {
  entry = 0;
  parent = ~0ull;
  if (!volume || path.empty()) return false;
  CNtfs& v = *volume;
  prepare_path(path);
  debug_printf(sink, "anal: %s", wide_to_utf8(path).c_str());
  std::vector<std::wstring> segments;
  bool root = false;
  split_path_segments(path, segments, root);
  if (root) debug_printf(sink, "root dir");
  if (segments.empty()) {
    debug_printf(sink, "path empty");
    if (!root) return false;
    entry = ROOT_ENTRY;
    resolved = L"\\";
    return true;
  }
  ulong64 current = ROOT_ENTRY, last_parent = ROOT_ENTRY;
  entry = ROOT_ENTRY;
  parent = ROOT_ENTRY;
  resolved.clear();
  uint32 restarts = 0;
  bool failed = false;
  for (size_t i = start_index(segments); i < segments.size();) {
    const std::string key = segment_key(v, segments[i]);
    debug_printf(sink, "seg: %s", key.c_str());
    dir_tree_node* node = directory_node(v, current, sink);
    if (!node) {
      failed = true;
      break;
    }
    if (node->m_child_names.empty()) {
      debug_printf(sink, "err: no child names");
      failed = true;
      break;
    }
    auto hit = node->m_child_names.find(key);
    if (hit == node->m_child_names.end()) {
      debug_printf(sink, "err: no child nodes");
      failed = true;
      break;
    }
    entry = hit->second;
    std::wstring target;
    bool relative = false;
    byte_array record;
    ulong64 position;
    if (follow_links && v.read_file_record(entry, record, position) && link_target(record, target, relative)) {
      if (++restarts > PATH_MAX_LINK_RESTARTS) {
        failed = true;
        break;
      }
      restart_at_link(segments, i, target, relative);
      current = ROOT_ENTRY;
      last_parent = 0;
      debug_printf(sink, "info: restart segments [link]");
      i = start_index(segments);
      if (i >= segments.size()) {
        entry = ROOT_ENTRY;
        last_parent = ROOT_ENTRY;
      }
      continue;
    }
    debug_printf(sink, "info: inode found for seg: %s : 0x%llx", key.c_str(), (unsigned long long)entry);
    last_parent = current;
    current = entry;
    ++i;
  }
  // A stream the entry does not have is not found either.
  const std::wstring stream =
      segments.size() > start_index(segments) ? segment_stream(segments.back()) : std::wstring();
  if (!failed && !stream.empty() && !has_named_stream(v, entry, stream)) {
    debug_printf(sink, "err: no stream %s", wide_to_utf8(stream).c_str());
    failed = true;
  }
  if (failed) {
    debug_printf(sink, "inode not found for %s", wide_to_utf8(path).c_str());
    return false;
  }
  parent = last_parent;
  resolved = join_resolved(segments, root);
  return true;
}

bool find_inode_by_path(ulong64& entry, ulong64& parent, std::string& resolved, CNtfs* volume, std::string& path,
                        bool follow_links, cmd_params* sink) {
  entry = 0;
  parent = ~0ull;
  if (!volume || path.empty()) return false;
  std::wstring wide_path = utf8_to_wide(path), wide_resolved;
  if (!resolve_path(entry, parent, wide_resolved, volume, wide_path, follow_links, sink)) return false;
  path = wide_to_utf8(wide_path);
  if (follow_links) resolved = wide_to_utf8(wide_resolved);
  return true;
}

bool record_has_name(dir_entry_map& scratch, CNtfs* volume, ulong64 folder, ulong64 entry, const byte* record,
                     uint32 length, const std::wstring& segment) {
  scratch.clear();
  if (!volume || !record || length < volume->get_mft_record_size() || segment.empty()) return false;
  if (!volume->collect_file_names(scratch, entry, record, length, false, ANY_ENTRY)) return false;
  return child_has_name(scratch, folder, volume->name_fold(), segment);
}

namespace {

// The first child of directory with name (record_has_name); false when the
// folder's index cannot be read or no child has the name.
bool child_with_name(CNtfs& v, ulong64 directory, const std::wstring& name, ulong64& child) {
  std::set<ulong64> children;
  if (!v.read_directory(directory, children, false)) return false;
  byte_array record;
  dir_entry_map scratch;
  for (ulong64 c : children) {
    if (c == directory) continue;
    ulong64 position;
    if (!v.read_file_record(c, record, position)) continue;
    if (record_has_name(scratch, &v, directory, c, record.data(), uint32(record.size()), name)) {
      child = c;
      return true;
    }
  }
  return false;
}

}  // namespace

bool find_child_in_directory(ulong64 directory, const std::string& name, ulong64& child, CNtfs* volume) {
  return volume && child_with_name(*volume, directory, utf8_to_wide(name), child);
}

bool resolve_path_uncached(ulong64& entry, std::wstring& resolved, CNtfs* volume, std::wstring& path,
                           bool follow_links) {
  entry = 0;
  if (!volume || path.empty()) return false;
  CNtfs& v = *volume;
  prepare_path(path);
  std::vector<std::wstring> segments;
  bool root = false;
  split_path_segments(path, segments, root);
  if (segments.empty()) {
    entry = ROOT_ENTRY;
    resolved = L"\\";
    return true;
  }
  ulong64 current = ROOT_ENTRY;
  entry = ROOT_ENTRY;
  uint32 restarts = 0;
  for (size_t i = start_index(segments); i < segments.size();) {
    const std::wstring& segment = segments[i];
    if (!child_with_name(v, current, segment.substr(0, segment.find(L':')), entry)) return false;
    std::wstring target;
    bool relative = false;
    byte_array record;
    ulong64 position;
    if (follow_links && v.read_file_record(entry, record, position) && link_target(record, target, relative)) {
      if (++restarts > PATH_MAX_LINK_RESTARTS) return false;
      restart_at_link(segments, i, target, relative);
      current = ROOT_ENTRY;
      i = start_index(segments);
      if (i >= segments.size()) entry = ROOT_ENTRY;
      continue;
    }
    current = entry;
    ++i;
  }
  resolved = join_resolved(segments, root);
  return true;
}
