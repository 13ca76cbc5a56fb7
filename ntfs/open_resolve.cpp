/*
 * Opens a volume from a drive number, a path, a source text or a set of disk images, and in most
 * entry points also resolves a path on it to a record number. Each wide-string opener sets the
 * volume to null, calls a factory, then passes the result to resolve_on. The UTF-8 forms convert
 * their text and go through the wide ones. When the volume opens but the path does not resolve,
 * the result is false while the volume pointer is set, so the caller must still release it.
 */
#include "ntfs/open_resolve.h"

#include "disk/volume_mount_table.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_path.h"
#include "util/paths_env.h"
#include "util/text_case.h"

namespace {

// In NTFS the root directory is always record 5.
const ulong64 ROOT_ENTRY = 5;
// Understood only by open_volume_by_name, which replaces it with a real kind before calling
// another opener.
const int32 KIND_AUTOMATIC = 255;
// A snapshot device path: "\\.\snapid_" and its identifiers fill the first
// 47 characters; the path inside the snapshot follows.
const size_t SNAPSHOT_DEVICE_LENGTH = 47;

// The root test every member makes before resolving: a lone "." is the root.
bool is_dot_path(const std::wstring& path) {
  const std::vector<std::wstring> steps = volume_path_text(path).steps();
  return steps.size() == 1 && steps[0] == L".";
}

// Resolves path on a freshly opened volume (the root test first).
bool resolve_on(CNtfs* volume, ulong64& entry, ulong64& parent, std::wstring& resolved, const std::wstring& path,
                bool follow_links, cmd_params* sink) {
  // The root is its own parent here, and resolved receives the text as given, without a call to
  // resolve_path.
  if (is_dot_path(path)) {
    entry = parent = ROOT_ENTRY;
    resolved = path;
    return true;
  }
  // resolve_path gets a private copy, so the caller's text stays as it was.
  std::wstring copy(path);
  return resolve_path(entry, parent, resolved, volume, copy, follow_links, sink);
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
  const std::wstring p(prefix);
  // compare stops at the end of text, so a text shorter than the prefix simply does not match.
  return text.compare(0, p.size(), p) == 0;
}

// The device part of a shadow-copy or snapshot path, tried when the whole
// text does not open; empty when there is none.
std::wstring device_fallback(const std::wstring& source) {
  // The lowered copy serves only for comparison; the result is cut from source and so keeps its
  // original case.
  std::wstring lower(source);
  to_lower_w(lower);
  if (starts_with(source, L"\\\\?\\")) {
    std::wstring prefix = utf8_to_wide(shadow_copy_device_prefix(true, true));
    to_lower_w(prefix);
    if (prefix.empty() || lower.compare(0, prefix.size(), prefix) != 0) return std::wstring();
    // The search starts after the prefix, so what follows it up to the next backslash stays in the
    // device name: prefix plus "3\dir" yields prefix plus "3".
    const size_t slash = source.find(L'\\', prefix.size());
    // Without a further backslash the device part would be the whole text, which has already
    // failed to open, so there is nothing new to try.
    return slash == std::wstring::npos ? std::wstring() : source.substr(0, slash);
  }
  if (starts_with(source, L"\\\\.\\") && lower.compare(4, 7, L"snapid_") == 0 &&
      lower.size() > SNAPSHOT_DEVICE_LENGTH) {
    // Starts behind the identifiers, so the backslashes of the "\\.\" prefix are not taken for the
    // end of the device part.
    const size_t slash = source.find(L'\\', SNAPSHOT_DEVICE_LENGTH);
    return slash == std::wstring::npos ? std::wstring() : source.substr(0, slash);
  }
  return std::wstring();
}

}  // namespace

int32 volume_text_kind(const std::wstring& text) {
  // Broader than ntfs_source_kind_of: any text with a colon in second place counts, so
  // "C:\disk.img" is a drive letter here but an image there.
  if (text.size() >= 2 && text[1] == L':') return NTFS_SOURCE_DRIVE_LETTER;
  if (starts_with(text, L"\\\\")) return NTFS_SOURCE_DEVICE;
  return NTFS_SOURCE_IMAGE;
}

int32 volume_text_kind(const std::string& text) { return volume_text_kind(utf8_to_wide(text)); }

bool open_ntfs_by_kind(const std::wstring& text, CNtfs*& volume, int32 kind) {
  volume = nullptr;
  if (text.empty()) return false;
  if (kind != NTFS_SOURCE_DRIVE_LETTER) return open_ntfs_on_path(text, volume, kind);
  volume_mount_table table;
  std::string device;
  // Only the first two characters, such as "C:", are looked up. A letter the mount table does not
  // map to a device is a failure; there is no attempt to open it by name.
  if (!table.load() || !table.drive_path_to_device(device, wide_to_utf8(text.substr(0, 2))) || device.empty())
    return false;
  return open_ntfs_on_path(utf8_to_wide(device), volume, NTFS_SOURCE_DEVICE);
}

bool open_drive_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::wstring& resolved, uint32 drive,
                                 ulong64 volume_offset, const std::wstring& path, bool follow_links, cmd_params* sink) {
  volume = nullptr;
  if (!open_ntfs_on_drive(drive, volume_offset, volume)) return false;
  return resolve_on(volume, entry, parent, resolved, path, follow_links, sink);
}

bool open_path_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::wstring& resolved,
                                const std::wstring& text, bool follow_links, cmd_params* sink) {
  volume = nullptr;
  // One text plays both parts: it selects the volume, and then it is resolved as the path on that
  // volume.
  if (!open_ntfs_by_kind(text, volume, volume_text_kind(text))) return false;
  return resolve_on(volume, entry, parent, resolved, text, follow_links, sink);
}

bool open_source_and_resolve_path(CNtfs*& volume, ulong64& entry, std::wstring& resolved, const std::wstring& source,
                                  ulong64 volume_offset, const std::wstring& path, bool follow_links,
                                  cmd_params* sink) {
  volume = nullptr;
  if (!open_ntfs_from_source(source, volume_offset, volume)) return false;
  ulong64 parent = 0;
  return resolve_on(volume, entry, parent, resolved, path, follow_links, sink);
}

bool open_disk_images_and_resolve_path(CNtfs*& volume, ulong64& entry, std::wstring& resolved,
                                       const std::vector<std::wstring>& files, ulong64 volume_offset,
                                       const std::wstring& path, bool follow_links, cmd_params* sink) {
  volume = nullptr;
  // An offset of 0 makes the factory look for the first partition instead of opening at the start
  // of the disk.
  if (!open_ntfs_on_disk_images(files, long64(volume_offset), volume)) return false;
  ulong64 parent = 0;
  return resolve_on(volume, entry, parent, resolved, path, follow_links, sink);
}

bool open_ntfs_by_source_path(ulong64& result, CNtfs*& volume, std::wstring& resolved, const std::wstring& source,
                              ulong64 volume_offset, std::wstring& path, bool follow_links) {
  volume = nullptr;
  // Changes the caller's path in place, and does so before the volume is opened, so the change
  // remains even if opening fails.
  prepare_path(path);
  if (!open_ntfs_from_source(source, volume_offset, volume)) return false;
  ulong64 parent = 0;
  return resolve_on(volume, result, parent, resolved, path, follow_links, nullptr);
}

// ---- UTF-8 forms ----

namespace {

void copy_back(bool ok, bool follow_links, const std::wstring& wide, std::string& narrow) {
  // Without follow_links, or after a failure, the caller's string keeps its previous content;
  // callers must not read it as a result then.
  if (ok && follow_links) narrow = wide_to_utf8(wide);
}

std::vector<std::wstring> wide_list(const std::vector<std::string>& list) {
  std::vector<std::wstring> out;
  out.reserve(list.size());
  for (const std::string& s : list) out.push_back(utf8_to_wide(s));
  return out;
}

}  // namespace

bool open_drive_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::string& resolved, uint32 drive,
                                 ulong64 volume_offset, const std::string& path, bool follow_links, cmd_params* sink) {
  std::wstring wide;
  const bool ok = open_drive_and_resolve_path(volume, entry, parent, wide, drive, volume_offset, utf8_to_wide(path),
                                              follow_links, sink);
  copy_back(ok, follow_links, wide, resolved);
  return ok;
}

bool open_path_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::string& resolved,
                                const std::string& text, bool follow_links, cmd_params* sink) {
  // Set to null here as well, because the return for an empty text comes before the wide form
  // could do it.
  volume = nullptr;
  if (text.empty()) return false;
  std::wstring wide;
  const bool ok = open_path_and_resolve_path(volume, entry, parent, wide, utf8_to_wide(text), follow_links, sink);
  copy_back(ok, follow_links, wide, resolved);
  return ok;
}

bool open_source_and_resolve_path(CNtfs*& volume, ulong64& entry, std::string& resolved, const std::string& source,
                                  ulong64 volume_offset, const std::string& path, bool follow_links, cmd_params* sink) {
  std::wstring wide;
  const bool ok = open_source_and_resolve_path(volume, entry, wide, utf8_to_wide(source), volume_offset,
                                               utf8_to_wide(path), follow_links, sink);
  copy_back(ok, follow_links, wide, resolved);
  return ok;
}

bool open_disk_images_and_resolve_path(CNtfs*& volume, ulong64& entry, std::string& resolved,
                                       const std::vector<std::string>& files, ulong64 volume_offset,
                                       const std::string& path, bool follow_links, cmd_params* sink) {
  std::wstring wide;
  const bool ok = open_disk_images_and_resolve_path(volume, entry, wide, wide_list(files), volume_offset,
                                                    utf8_to_wide(path), follow_links, sink);
  copy_back(ok, follow_links, wide, resolved);
  return ok;
}

bool open_path_and_find_inode(CNtfs*& volume, ulong64& entry, const std::string& text) {
  ulong64 parent = 0;
  // Stays empty, because links are not followed and copy_back then writes nothing.
  std::string resolved;
  return open_path_and_resolve_path(volume, entry, parent, resolved, text, false, nullptr);
}

bool open_source_and_find_inode(CNtfs*& volume, ulong64& entry, const std::string& source, const std::string& path) {
  return open_source_and_find_inode(volume, entry, source, 0, path);
}

bool open_source_and_find_inode(CNtfs*& volume, ulong64& entry, const std::string& source, ulong64 volume_offset,
                                const std::string& path) {
  std::string resolved;
  return open_source_and_resolve_path(volume, entry, resolved, source, volume_offset, path, false, nullptr);
}

// ---- opener by name ----

bool open_volume_by_name(CNtfs*& volume, const std::string& source, int32 kind, ulong64 volume_offset) {
  volume = nullptr;
  const std::wstring text = utf8_to_wide(source);
  if (text.empty()) return false;
  std::wstring fallback;
  if (kind == KIND_AUTOMATIC) {
    kind = volume_text_kind(text);
    // Only an automatically detected device gets a fallback; a kind the caller named is tried with
    // the whole text alone.
    if (kind == NTFS_SOURCE_DEVICE) fallback = device_fallback(text);
  }
  // The one route that uses volume_offset. The source factory then classifies the text again by
  // its own, narrower rule.
  if (kind == NTFS_SOURCE_IMAGE) return open_ntfs_from_source(text, volume_offset, volume);
  if (open_ntfs_by_kind(text, volume, kind)) return true;
  // Reached only after the full text failed, so a snapshot device that opens under its complete
  // name is never shortened.
  return !fallback.empty() && open_ntfs_by_kind(fallback, volume, kind);
}
