// Textual paths to MFT entries on an open volume: the path lookup over the
// volume's indexes through its folder cache, so a folder's children are
// read once and later lookups in it read nothing; and the steps every
// lookup shares (segments, streams, links, the resolved text).
#include <algorithm>

#include "fileio/text_conversions.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_lookup.h"
#include "ntfs/path_steps.h"
#include "ntfs/volume_path.h"
#include "ntfs/volume_children.h"
#include "util/cmd_params.h"
#include "util/paths_env.h"
#include "util/text_case.h"

namespace {

// Only these two reparse tags count as links here; link_target refuses a reparse point with
// another tag, so a walk does not follow it.
const uint32 TAG_MOUNT_POINT = 0xA0000003u;
const uint32 TAG_SYMLINK = 0xA000000Cu;
const uint32 SYMLINK_RELATIVE = 0x1;

}  // namespace

// Cuts a device prefix off path in place, so that what is left starts at the backslash after the
// device. Lowered copies serve only the comparisons; the cut is made in the original text, which
// keeps its case.
void prepare_path(std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) {
    std::wstring lower(path);
    to_lower_w(lower);
    std::wstring prefix = utf8_to_wide(shadow_copy_device_prefix(true, true));
    to_lower_w(prefix);
    if (!prefix.empty() && lower.compare(0, prefix.size(), prefix) == 0) {
      // The search starts behind the prefix, so whatever stands between it and the next backslash
      // goes too. Without such a backslash the path stays whole.
      const size_t slash = path.find(L'\\', prefix.size());
      if (slash != std::wstring::npos) path = path.substr(slash);
    }
    return;
  }
  // The length check makes index 47, where the search for the backslash begins, a valid position.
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

// Looks in the entry's own record first and reads its extension records only when the name is not
// there. Attribute types are not checked, so a named index counts as well as a named data stream.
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

// For a last step "a:b", an entry that has the name "a:b" gives an empty result, while one named
// "a" gives "b". When the record or its names can't be read, the text after the colon is taken as
// a stream.
std::wstring last_step_stream(CNtfs& v, ulong64 entry, std::wstring_view last_step) {
  const step_parts parts = split_step(last_step);
  if (!parts.m_has_stream) return std::wstring();
  // A name that holds ":" is the entry's whole name, not a stream of it.
  byte_array record;
  ulong64 position;
  dir_entry_map names;
  if (v.read_file_record(entry, record, position) &&
      v.collect_file_names(names, entry, record.data(), uint32(record.size()), true, name_folder())) {
    const name_case_fold& fold = v.name_fold();
    for (const auto& kv : names)
      if (fold.same(kv.second.m_wname, std::wstring(last_step))) return std::wstring();
  }
  return std::wstring(parts.m_stream);
}

// The first reparse point attribute decides; later ones are not looked at. Both target and
// relative may already be written when an empty substitute name makes the result false, so use
// them only on true.
bool link_target(const byte_array& record, std::wstring& target, bool& relative) {
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != ATTR_REPARSE_POINT) continue;
    reparse_point_value rp;
    if (a.m_non_resident || a.m_value_offset == 0 || !parse_reparse_point(a.value_span(), rp) || !rp.m_has_names)
      return false;
    if (rp.m_tag != TAG_MOUNT_POINT && rp.m_tag != TAG_SYMLINK) return false;
    // A mount point is never relative, whatever its flags hold.
    relative = rp.m_tag == TAG_SYMLINK && (rp.m_symlink_flags & SYMLINK_RELATIVE);
    target = rp.m_substitute_name;
    return !target.empty();
  }
  return false;
}

// Replaces step i by the link's target and keeps the steps after it. With steps a, l, c, i = 1 and
// target x, y, a relative link gives a, x, y, c and an absolute one x, y, c.
bool restart_at_link(std::vector<std::wstring>& segments, size_t i, const std::vector<std::wstring>& target,
                     bool relative) {
  std::vector<std::wstring> next;
  next.reserve((relative ? i : 0) + target.size() + (i + 1 < segments.size() ? segments.size() - i - 1 : 0));
  if (relative) next.assign(segments.begin(), segments.begin() + long(std::min(i, segments.size())));
  next.insert(next.end(), target.begin(), target.end());
  if (i + 1 < segments.size()) next.insert(next.end(), segments.begin() + long(i) + 1, segments.end());
  segments.swap(next);
  // Dots are read after the joining, so that a ".." in a relative target can take away a step
  // before the link. On false, segments has already been replaced.
  return read_dot_steps(segments);
}

// Steps a and b give "\a\b" with root and "a\b" without; no steps give "\" or an empty text.
std::wstring join_resolved(const std::vector<std::wstring>& segments, bool root) {
  std::wstring resolved = root ? L"\\" : L"";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) resolved += L'\\';
    resolved += segments[i];
  }
  return resolved;
}

}  // namespace path_steps

// On failure entry is 0, parent is all ones and resolved keeps its old text, but path may already
// have lost its device prefix. When the path names several entries, only the lowest is returned.
bool resolve_path(ulong64& entry, ulong64& parent, std::wstring& resolved, CNtfs* volume, std::wstring& path,
                  bool follow_links, cmd_params* sink, path_stop* why) {
  entry = 0;
  parent = ~0ull;
  if (why) *why = path_stop::none;
  if (!volume || path.empty()) return false;
  prepare_path(path);
  volume_children source(*volume, true);
  std::wstring text;
  std::vector<path_request> one(1);
  // The request holds a view of path, so path must be prepared before this and stay unchanged
  // until the lookup returns.
  one[0].m_path = path;
  one[0].m_resolved = &text;
  one[0].m_follow_links = one[0].m_follow_last = follow_links;
  look_up_paths(source, one, sink);
  // Copied before the found check, since the reason matters when nothing was found.
  if (why) *why = one[0].m_stop;
  if (!one[0].m_found) return false;
  entry = one[0].m_entry;
  parent = one[0].m_parent;
  resolved.swap(text);
  return true;
}

bool find_inode_by_path(ulong64& entry, ulong64& parent, std::string& resolved, CNtfs* volume, std::string& path,
                        bool follow_links, cmd_params* sink, path_stop* why) {
  entry = 0;
  parent = ~0ull;
  if (why) *why = path_stop::none;
  if (!volume || path.empty()) return false;
  std::wstring wide_path = utf8_to_wide(path), wide_resolved;
  if (!resolve_path(entry, parent, wide_resolved, volume, wide_path, follow_links, sink, why)) return false;
  // The caller's path takes the prepared text only on success; resolved is written only when links
  // are followed.
  path = wide_to_utf8(wide_path);
  if (follow_links) resolved = wide_to_utf8(wide_resolved);
  return true;
}
