/*
 * Turns paths, wildcards and entry numbers of an NTFS volume into one another, and collects the
 * folders or files below a starting point. Path text is resolved to an entry number, which is cut
 * to its low 48 bits before it serves as a key; from there the folder records or the directory
 * indexes are read level by level, with a set of visited entries that keeps damaged trees from
 * looping. Results go into containers of the caller. Functions given a volume only borrow it,
 * while those given a source open one and free it before they return. The directory context at the
 * end offers one listing interface over either a volume image or the running system's own files.
 */
#include "report/listing_query.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <vector>

#include "fileio/dir_walk.h"
#include "fileio/path_status.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/open_resolve.h"
#include "util/name_extension.h"
#include "util/text_case.h"

#include "ntfs/file_entry.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"

namespace {

const uint32 RECORD_FLAG_DIRECTORY = 0x0002;

// False for a record that cannot be read and for one that is not a directory, so the callers drop
// files and damaged entries with the same test.
bool read_directory_record(CNtfs& volume, ulong64 entry, byte_array& record) {
  ulong64 position = 0;
  if (!volume.read_file_record(entry, record, position) || record.empty()) return false;
  return (byte_span(record).u16(MFT_REC_FLAGS) & RECORD_FLAG_DIRECTORY) != 0;
}

// The child's first name in folder: a long name first, else any.
std::wstring name_under(const byte_array& record, const name_folder& folder) {
  // A record may hold names for several folders, so only those belonging to folder are asked for.
  // When neither pass finds one, the path goes on with "unk" rather than losing the directory.
  for (bool all : {false, true}) {
    dir_entry_map names;
    if (collect_record_file_names(names, record.data(), all, folder, true, uint32(record.size())) && !names.empty())
      return names.begin()->second.m_wname;
  }
  return L"unk";
}

}  // namespace

// Walks the folders below entry breadth first and keeps each one's record and path. The start
// folder itself is put into out as well, so callers that want only its subfolders have to skip it.
// A child's path is its parent's path, its name and a backslash; callers rely on that closing
// backslash when they append to it.
bool resolve_path_entries(std::map<ulong64, dir_record_entry>& out, ulong64 entry, uint32 levels, CNtfs* volume,
                          const std::wstring& base) {
  out.clear();
  ulong64 mft_position = 0;
  if (!volume || !volume->validate(mft_position)) return false;
  // The upper 16 bits of an NTFS file reference hold the sequence number. They are cut off so that
  // one folder has one key, however it was referred to.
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
  // levels 0 still reads one level, the direct subfolders, and levels 1 reads two. depth is 64
  // bits wide so that the test can still fail when levels is the largest uint32.
  for (ulong64 depth = 0; depth <= levels && !level.empty(); ++depth) {
    std::vector<ulong64> next;
    for (ulong64 dir : level) {
      std::set<ulong64> children;
      volume->read_directory(dir, children, true);
      // This reference stays valid while children are added to out below, because inserting into a
      // std::map does not move its elements. A container that moves them would break it.
      const std::wstring& parent_path = out[dir].m_path;
      const name_folder folder = name_folder::of_record(dir, byte_span(out[dir].m_record));
      for (ulong64 child : children) {
        child &= 0xFFFFFFFFFFFFull;
        if (visited.count(child)) continue;
        dir_record_entry found;
        // Files end here. They are not marked as visited, so a file met again in another folder is
        // read again and dropped again.
        if (!read_directory_record(*volume, child, found.m_record)) continue;
        visited.insert(child);
        found.m_entry = child;
        found.m_path = parent_path + name_under(found.m_record, folder) + L"\\";
        out[child] = found;
        next.push_back(child);
      }
    }
    level.swap(next);
  }
  return !out.empty();
}

namespace {

const ulong64 ENTRY_BITS_48 = 0xFFFFFFFFFFFFull;

// Resolves a copy of the text, because resolve_path is handed a string it may change, and drops
// the parent entry, which no caller here needs.
bool resolve_on(CNtfs* volume, const std::wstring& text, bool follow, ulong64& entry, std::wstring& resolved) {
  ulong64 parent = 0;
  std::wstring path = text;
  return resolve_path(entry, parent, resolved, volume, path, follow, nullptr);
}

// The words of an extension list, lower-cased ("txt bin", "txt,bin").
std::set<std::string> extension_words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  // The blank added at the end closes the last word, which would otherwise never be stored.
  // "TXT;bin" gives "bin" and "txt"; a dot is no separator and stays in its word.
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == ';' || c == '|') {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word += char(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return words;
}

// Collects the items of one level set; directories other than the ones just
// read go on to next (each directory once).
void collect_level(const listing_set& level, const std::set<ulong64>& just_read, const std::set<std::string>& words,
                   bool filter, listing_set& out, std::vector<listing_item>& next, std::set<ulong64>& visited) {
  // An item whose entry is among the folders just read is skipped: such a folder has been dealt
  // with on the level before.
  for (const listing_item& item : level) {
    const bool own = just_read.count(item.m_entry) != 0;
    if (own) continue;
    // The insert comes last in the condition, so only real directory items are marked as visited,
    // and the result tells whether this is the first meeting. The folder is queued before the
    // filter is looked at, so a filter never stops the descent.
    if (item.is_directory_record() && item.m_kind == LISTING_DIR && visited.insert(item.m_entry).second) {
      listing_item sub = item;
      // The folder's path as it is written on disk (the key is lower-cased).
      sub.m_path = join_path(item.m_path, item.m_name);
      next.push_back(sub);
    }
    // With a filter on, directories are left out of the result and only files whose extension is
    // in the list get in. A name without an extension matches nothing.
    if (filter) {
      if (item.is_directory_record() || item.m_kind != LISTING_FILE) continue;
      // The extension of the item's name by the one rule, lowered as its
      // key is.
      std::wstring ext(name_extension(std::wstring_view(item.m_name)));
      if (ext.empty() || !words.count(wide_to_utf8(to_lower_w(ext)))) continue;
    }
    out.insert(item);
  }
}

// The first source given wins: a drive number other than -1, then source, then device. A device
// that starts with two backslashes is opened as a device path, anything else as a drive letter,
// for which volume_offset is not used. volume is cleared first, so the callers can take ownership
// of it whatever the result.
bool open_for_paths(const std::wstring& source, int32 drive, ulong64 volume_offset, const std::wstring& device,
                    CNtfs*& volume) {
  volume = nullptr;
  if (drive != -1) return open_ntfs_on_drive(uint32(drive), volume_offset, volume);
  if (!source.empty()) return open_ntfs_from_source(source, volume_offset, volume);
  if (device.empty()) return false;
  if (device.compare(0, 2, L"\\\\") == 0) return open_ntfs_on_device_path(device, volume_offset, volume);
  return open_ntfs_by_kind(device, volume, NTFS_SOURCE_DRIVE_LETTER);
}

void paths_with_prefix(CNtfs& volume, ulong64 entry, const std::wstring& prefix, std::vector<std::wstring>& paths) {
  std::vector<std::wstring> found;
  volume.get_all_paths(entry, {}, found);
  // Each path is copied because its closing backslashes are cut off. With the prefix "\", a found
  // path "dir\sub\" becomes "\dir\sub", and one made of backslashes alone leaves just the prefix.
  for (std::wstring p : found) {
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    paths.push_back(prefix + p);
  }
}

}  // namespace

// Expands only the first "\*" of the path, which stands for the direct subfolders of the folder
// before it. An entry other than 0 is taken as that folder and saves resolving the text. Targets
// are added to map, which is not cleared, and true does not promise that one was added.
bool expand_wildcard_path(std::map<ulong64, dir_record_entry>& map, ulong64 entry, const std::wstring& path,
                          CNtfs* volume, cmd_params* /*options*/) {
  if (!volume || !volume->is_valid() || path.empty()) return false;
  const size_t star = path.find(L"\\*");
  if (star == std::wstring::npos) {
    std::wstring resolved;
    // With no wildcard, the path itself is the one target. Its record is not read, so m_record
    // stays empty.
    if (entry == 0 && !resolve_on(volume, path, false, entry, resolved)) return false;
    dir_record_entry target;
    target.m_entry = entry & ENTRY_BITS_48;
    target.m_path = path;
    map[target.m_entry] = target;
    return true;
  }
  const std::wstring prefix = path.substr(0, star + 1);
  const std::wstring suffix = star + 3 <= path.size() ? path.substr(star + 3) : std::wstring();
  std::wstring resolved;
  if (entry == 0 && !resolve_on(volume, prefix, false, entry, resolved)) return false;
  entry &= ENTRY_BITS_48;
  std::map<ulong64, dir_record_entry> dirs;
  if (!resolve_path_entries(dirs, entry, 0, volume, L"")) return false;
  for (const auto& d : dirs) {
    // The prefix folder itself is told by its entry, however its path is
    // written.
    if (d.first == entry) continue;
    dir_record_entry target;
    target.m_record = d.second.m_record;
    target.m_path = d.second.m_path + suffix;
    target.m_entry = d.first;
    // When no wildcard is left, the rest of the path is looked up under each folder, and a folder
    // that does not have it yields no target. Otherwise the target keeps the folder's entry and a
    // path that still holds its wildcard, for the next pass.
    if (!suffix.empty() && suffix.find(L"\\*") == std::wstring::npos) {
      ulong64 found = 0;
      if (!resolve_on(volume, target.m_path, false, found, resolved)) continue;
      target.m_entry = found & ENTRY_BITS_48;
    }
    // Targets are keyed by entry, so when two folders lead to the same one, the later path
    // replaces the earlier.
    map[target.m_entry] = target;
  }
  return true;
}

bool expand_all_wildcards(std::map<ulong64, dir_record_entry>& map, const std::wstring& path, CNtfs* volume,
                          cmd_params* options) {
  map.clear();
  if (!expand_wildcard_path(map, 0, path, volume, options) || map.empty()) return false;
  // Every pass moves the first "\*" of each target on; the bound ends a
  // path that keeps one however often it is expanded.
  for (uint32 pass = 0; pass < LISTING_MAX_LEVELS; ++pass) {
    bool wild = false;
    for (const auto& t : map) wild = wild || t.second.m_path.find(L"\\*") != std::wstring::npos;
    if (!wild) break;
    std::map<ulong64, dir_record_entry> next;
    // Finished targets are carried over as they are. The others are expanded from entry 0, so that
    // their own path is resolved afresh; one that fails simply drops out, as the result is not
    // looked at.
    for (const auto& t : map) {
      if (t.second.m_path.find(L"\\*") == std::wstring::npos)
        next[t.first] = t.second;
      else
        expand_wildcard_path(next, 0, t.second.m_path, volume, options);
    }
    map.swap(next);
  }
  return !map.empty();
}

// depth counts the levels of items wanted: 1 gives the items of the folder itself, 2 those of its
// subfolders too. With 0 or less the folder is only read, out gains nothing, and the result tells
// whether the read worked.
bool collect_tree_items(CNtfs* volume, const std::wstring& path, ulong64 dir_entry, listing_set& out,
                        bool include_streams, int32 depth, const std::string& extensions) {
  dir_entry &= ENTRY_BITS_48;
  listing_set level;
  if (!read_dir_index(volume, path, dir_entry, level, include_streams, nullptr)) return false;
  if (depth <= 0) return true;
  const std::set<std::string> words = extension_words(extensions);
  // An empty list and "*" both mean no filter.
  const bool filter = !extensions.empty() && extensions != "*";
  std::set<ulong64> visited = {dir_entry};
  std::vector<listing_item> next;
  collect_level(level, {dir_entry}, words, filter, out, next, visited);
  // The count starts at 1 because the start folder has been read already, so depth 3 reads two
  // more levels at most. The swap empties next before collect_level fills it with the level after.
  for (int32 read = 1; !next.empty() && read < depth && read < LISTING_MAX_LEVELS; ++read) {
    std::vector<listing_item> dirs;
    dirs.swap(next);
    level.clear();
    std::set<ulong64> just_read;
    for (const listing_item& d : dirs) {
      just_read.insert(d.m_entry);
      // The items of all folders of this level go into one set. A folder that cannot be read adds
      // nothing and does not end the walk.
      read_dir_index(volume, d.m_path, d.m_entry, level, include_streams, nullptr);
    }
    collect_level(level, just_read, words, filter, out, next, visited);
  }
  return true;
}

// Asks resolve_path to follow, unlike the other lookups here, and builds the item paths on the
// resolved path instead of the one given.
bool collect_tree_items_by_path(CNtfs* volume, const std::string& path, listing_set& out, int32 depth,
                                const std::string& extensions, cmd_params* /*options*/) {
  ulong64 entry = 0;
  std::wstring resolved;
  if (!volume || !resolve_on(volume, utf8_to_wide(path), true, entry, resolved)) return false;
  return collect_tree_items(volume, resolved, entry, out, false, depth, extensions);
}

// An entry can have several paths, and the tree is collected under each of them. out is not
// cleared, so the result tells of new items only when the caller passes an empty set.
bool collect_tree_items_for_entry(CNtfs* volume, ulong64 entry, listing_set& out, int32 depth,
                                  const std::string& extensions) {
  if (!volume) return false;
  std::vector<std::string> paths;
  volume->get_all_paths_narrow(entry, {}, paths);
  for (const std::string& p : paths)
    collect_tree_items(volume, utf8_to_wide("\\" + p), entry, out, false, depth, extensions);
  return !out.empty();
}

bool find_profiles_root(std::wstring& path, ulong64& entry, bool& new_layout, CNtfs* volume, cmd_params* /*options*/) {
  path.clear();
  entry = 0;
  new_layout = false;
  if (!volume) return false;
  std::wstring resolved;
  // This has to be tried first: on Windows versions that have \Users, \Documents and Settings is a
  // junction to it.
  if (resolve_on(volume, L"\\users", false, entry, resolved)) {
    path = resolved;
    new_layout = true;
    return true;
  }
  if (resolve_on(volume, L"\\documents and settings", false, entry, resolved)) {
    path = resolved;
    return true;
  }
  // A lookup that failed may have left a number in entry.
  entry = 0;
  return false;
}

// paths and entries run in parallel: the same index in both means the same folder. The profiles
// root is among the folders tested, along with its direct subfolders. An empty file_name accepts
// them all.
uint32 find_profile_folders(std::vector<std::string>& paths, std::vector<ulong64>& entries, bool& new_layout,
                            CNtfs* volume, const std::string& file_name, cmd_params* options) {
  paths.clear();
  entries.clear();
  std::wstring root;
  ulong64 root_entry = 0;
  if (!find_profiles_root(root, root_entry, new_layout, volume, options)) return 0;
  std::map<ulong64, dir_record_entry> dirs;
  if (!resolve_path_entries(dirs, root_entry, 0, volume, L"")) return 0;
  const std::wstring wanted = utf8_to_wide(file_name);
  for (const auto& d : dirs) {
    // The folder must hold a file of that name (any case).
    ulong64 child = 0;
    // A directory that happens to bear the wanted name does not count.
    if (!wanted.empty() && !(volume->find_child_by_name(d.first, wanted, child) && !volume->is_directory(child)))
      continue;
    paths.push_back(wide_to_utf8(d.second.m_path));
    entries.push_back(d.first);
  }
  return uint32(paths.size());
}

// Takes the items of one listed folder: subfolders go back to the caller through m_subdirs, files
// into the map. The two static casts cannot check their types, so data must be the map that
// collect_dir_listing sets and args a listing_callback_args. Returns the number of files that were
// new.
int collect_listing_callback(void* data, cmd_params* params, void* args) {
  auto* files = static_cast<std::map<ulong64, std::wstring>*>(data);
  auto* opts = dynamic_cast<dolvern_opts*>(params);
  auto* a = static_cast<listing_callback_args*>(args);
  if (!files || !opts || !a || !a->m_subdirs || !a->m_path || !a->m_entry) return 0;
  const std::wstring& path = *a->m_path;
  const bool ends = !path.empty() && (path.back() == L'\\' || path.back() == L'/');
  const std::wstring dir = ends ? path : path + L"\\";
  const ulong64 self = *a->m_entry & ENTRY_BITS_48;
  int taken = 0;
  for (const listing_item& item : opts->m_items) {
    // The folder's own entry is passed over, or it would be handed back as its own subfolder.
    if (item.m_entry == self) continue;
    if (item.is_directory_record()) {
      listing_item sub = item;
      sub.m_path = dir + item.m_name;
      a->m_subdirs->insert(sub);
    } else if (files->emplace(item.m_entry, dir + item.m_name).second) {
      ++taken;
    }
  }
  return taken;
}

// The listing hands each folder's items to the callback above, which fills files. Success is
// judged by that map alone, so a folder without matching files gives false, just as a path that
// does not resolve.
bool collect_dir_listing(std::map<ulong64, std::wstring>& files, const std::wstring& path,
                         const std::vector<path_filter>& filters, int32 depth, CNtfs* volume) {
  files.clear();
  if (path.empty() || !volume || !volume->is_valid()) return false;
  dolvern_opts opts;
  opts.m_start_path = path;
  opts.m_filters = filters;
  opts.m_depth = depth;
  opts.m_entry_callback_on = true;
  opts.m_entry_callback = collect_listing_callback;
  opts.m_entry_callback_data = &files;
  std::wstring resolved;
  ulong64 entry = 0;
  std::wstring start = path == L"/" || path == L"." ? L"\\" : path;
  if (!resolve_on(volume, start, false, entry, resolved)) return false;
  opts.m_start_entry = entry;
  run_listing(opts, volume);
  return !files.empty();
}

bool collect_dir_listing_narrow(std::map<ulong64, std::string>& files, const std::string& path,
                                const std::vector<path_filter>& filters, int32 depth, CNtfs* volume) {
  files.clear();
  std::map<ulong64, std::wstring> wide;
  const bool ok = collect_dir_listing(wide, utf8_to_wide(path), filters, depth, volume);
  for (const auto& f : wide) files[f.first] = wide_to_utf8(f.second);
  return ok;
}

bool open_input_and_collect_dirs(std::map<ulong64, dir_record_entry>& out, dolvern_opts& opts) {
  out.clear();
  CNtfs* volume = nullptr;
  ulong64 entry = 0;
  const bool opened = open_listing_input(opts, volume, entry);
  // Ownership is taken before the result is tested, so that a volume left by a failed opening is
  // freed too.
  std::unique_ptr<CNtfs> owned(volume);
  if (!opened) return false;
  opts.m_start_entry = entry;
  return resolve_path_entries(out, entry, 1, volume, L"[root]");
}

// The volume is opened for this one call and closed on return, so asking for many entries this way
// opens it each time.
bool get_entry_paths_on_source(const std::wstring& source, int32 drive, ulong64 volume_offset,
                               const std::wstring& device, ulong64 entry, std::vector<std::wstring>& paths) {
  paths.clear();
  CNtfs* volume = nullptr;
  const bool opened = open_for_paths(source, drive, volume_offset, device, volume);
  std::unique_ptr<CNtfs> owned(volume);
  if (!opened || !volume) return false;
  paths_with_prefix(*volume, entry, device.empty() ? L"\\" : device, paths);
  return !paths.empty();
}

bool get_entry_paths_on_source_narrow(const std::string& source, int32 drive, ulong64 volume_offset,
                                      const std::string& device, ulong64 entry, std::vector<std::string>& paths) {
  paths.clear();
  std::vector<std::wstring> wide;
  const bool ok =
      get_entry_paths_on_source(utf8_to_wide(source), drive, volume_offset, utf8_to_wide(device), entry, wide);
  for (const std::wstring& p : wide) paths.push_back(wide_to_utf8(p));
  return ok;
}

bool get_entry_paths_on_disk_images(const std::vector<std::wstring>& files, long64 volume_offset, ulong64 entry,
                                    std::vector<std::wstring>& paths) {
  paths.clear();
  CNtfs* volume = nullptr;
  const bool opened = open_ntfs_on_disk_images(files, volume_offset, volume);
  std::unique_ptr<CNtfs> owned(volume);
  if (!opened || !volume) return false;
  paths_with_prefix(*volume, entry, L"\\", paths);
  return !paths.empty();
}

// False also when the volume cannot be opened, so it does not prove that the entry is a file.
bool is_directory_on_source(const std::wstring& source, int32 drive, ulong64 volume_offset, const std::wstring& device,
                            ulong64 entry) {
  CNtfs* volume = nullptr;
  const bool opened = open_for_paths(source, drive, volume_offset, device, volume);
  std::unique_ptr<CNtfs> owned(volume);
  return opened && volume && volume->is_directory(entry);
}

// "/mnt/My Docs/" gives the full path "/mnt/My Docs", the last component "My Docs" and the display
// name "my_docs". The search for the slash starts at the last character but one, to step over a
// closing slash. A path with no slash before its last character sets m_full_path only and leaves
// the two names as they were.
void path_node::set(const std::string& path) {
  m_full_path = path;
  if (!m_full_path.empty() && m_full_path.back() == '/') m_full_path.pop_back();
  const size_t slash = path.find_last_of('/', path.empty() ? 0 : path.size() - 2);
  if (path.size() < 2 || slash == std::string::npos) return;
  m_last_component = path.substr(slash + 1);
  m_last_component.erase(std::remove(m_last_component.begin(), m_last_component.end(), '/'), m_last_component.end());
  m_display_name = m_last_component;
  for (char& c : m_display_name) c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
  if (m_display_name.empty()) m_display_name = "[root]";
}

// Without an image path the context works on the running system's files and is ready at once. With
// one, it is ready only if the image holds a valid volume. After a failure m_volume_mode is false
// as well, and the methods below test only that, so the caller has to look at m_ready first.
dirlist_context::dirlist_context(cmd_params* options, const std::string& image_path, ulong64 volume_offset)
    : m_options(options) {
  if (image_path.empty()) {
    m_ready = true;
    return;
  }
  std::string image = image_path;
  if (!image.empty() && image.back() == '/') image.pop_back();
  m_volume.reset(new CNtfs(utf8_to_wide(image), volume_offset, NTFS_SOURCE_IMAGE));
  if (m_volume->is_valid()) {
    m_ready = true;
    m_volume_mode = true;
  } else {
    m_volume.reset();
  }
}

dirlist_context::~dirlist_context() = default;

void dirlist_context::reset() {
  m_ready = false;
  m_volume_mode = false;
  m_volume.reset();
  m_options = nullptr;
}

bool dirlist_context::is_directory(const std::string& path) {
  if (path.empty()) return false;
  // The leading :: picks the global function; without it the method would call itself.
  if (!m_volume_mode) return ::is_directory(path);
  if (!m_volume || !m_volume->is_valid()) return false;
  std::wstring text = utf8_to_wide(path), resolved;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  ulong64 entry = 0;
  return resolve_on(m_volume.get(), text, false, entry, resolved) && m_volume->is_directory(entry);
}

// Fills out with the direct subfolders, keyed by display name. "My Docs" and "my_docs" have the
// same key, and the first one met stays.
bool dirlist_context::list_subdirectories(const std::string& path, std::map<std::string, path_node>& out) {
  out.clear();
  if (path.empty()) return false;
  if (!m_volume_mode) {
    std::vector<std::string> dirs;
    if (!jxportdir::list_subdirectories(path, dirs)) return false;
    std::string self = path;
    while (self.size() > 1 && self.back() == '/') self.pop_back();
    for (std::string d : dirs) {
      std::replace(d.begin(), d.end(), '\\', '/');
      std::string bare = d;
      while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
      // The folder itself may be in the list. Both sides are compared without closing slashes, or
      // "/mnt" and "/mnt/" would count as different.
      if (bare == self) continue;
      path_node node;
      node.set(d);
      out.emplace(node.m_display_name, node);
    }
    return !dirs.empty();
  }
  if (!m_volume || !m_volume->is_valid()) return false;
  std::wstring text = utf8_to_wide(path), resolved;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  ulong64 entry = 0;
  if (!resolve_on(m_volume.get(), text, false, entry, resolved)) return false;
  std::map<ulong64, dir_record_entry> dirs;
  if (!resolve_path_entries(dirs, entry, 0, m_volume.get(), L"")) return false;
  for (const auto& d : dirs) {
    // dirs is keyed by 48-bit entries, so the resolved entry has to be cut the same way before it
    // can be recognised as the start folder and skipped.
    if (d.first == (entry & ENTRY_BITS_48) || d.second.m_path.empty()) continue;
    std::string p = wide_to_utf8(d.second.m_path);
    std::replace(p.begin(), p.end(), '\\', '/');
    path_node node;
    node.set(p);
    out.emplace(node.m_display_name, node);
  }
  return !out.empty();
}
