/*
 * Reads folders with readdir and lstat and builds name matching, wildcard expansion and
 * breadth-first walks on top of that. list_dir_entries reads one folder; list_matching first
 * resolves folder wildcards through expand_wildcard_dirs, then lists the resulting folders and
 * filters the files by name. The walks feed the folders it returns into a queue for the next
 * level, so depth costs no recursion. Listing works on byte strings, and the wide forms convert on
 * the way in and out. walk_tree_w keeps wide paths because its filters and callback take them. The
 * functions share no state between calls.
 */
#include "fileio/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <iomanip>
#include <ostream>

#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "util/cmd_params.h"
#include "util/path_filters.h"
#include "util/paths_env.h"
#include "util/text_case.h"

namespace jxportdir {

namespace {

const char ALL_FILES[] = "*.*";
const size_t LONG_PREFIX_LEN = 4;
const size_t GLOBALROOT_MIN_LEN = 47;

// Works on narrow and wide strings alike. The size test comes first so the four index reads stay
// in range, and a bare prefix with nothing behind it does not count.
template <class S>
bool has_long_prefix(const S& path) {
  typedef typename S::value_type C;
  return path.size() > LONG_PREFIX_LEN && path[0] == C('\\') && path[1] == C('\\') && path[2] == C('?') &&
         path[3] == C('\\');
}

// Compares only as many characters as word has, so "global" also matches a path going on with
// "globalroot". The path must have at least 4 characters, since compare throws when its start lies
// past the end; both callers test the length first.
bool lower_has_at_4(const std::wstring& path, const wchar_t* word) {
  std::wstring lower = path;
  to_lower_w(lower);
  return lower.compare(4, std::wcslen(word), word) == 0;
}

// Drops a "\\?\" prefix unless the path is a long "global" device path.
void strip_long_prefix(std::wstring& path) {
  if (!has_long_prefix(path)) return;
  if (path.size() >= GLOBALROOT_MIN_LEN && lower_has_at_4(path, L"global")) return;
  path.erase(0, LONG_PREFIX_LEN);
}

// Reads a host file for the content filters; the path goes back to the
// bytes it was listed with, and the file is opened read-only.
class walk_content_reader : public host_file_reader {
 public:
  // All or nothing: out ends up with exactly len bytes, or empty with a false result. opened tells
  // a file that could not be opened from one whose read failed.
  bool read_at(const std::wstring& path, ulong64 offset, uint32 len, byte_array& out, bool& opened) const override {
    out.clear();
    int fd = uni::open_file_descriptor(path_bytes_from_wide(path), O_RDONLY, 0);
    opened = fd != -1;
    if (!opened) return false;
    struct stat64 st;
    bool ok = ::fstat64(fd, &st) == 0 && st.st_size >= 0;
    const ulong64 size = ok ? static_cast<ulong64>(st.st_size) : 0;
    // offset is compared before the subtraction, which is unsigned and would wrap. With size 100,
    // offset 90 and len 20, 10 bytes remain and the read is refused. A len of 0 succeeds up to and
    // including the end of the file.
    ok = ok && offset <= size && size - offset >= len;
    if (ok && len) {
      // A failed allocation is turned into a false result here, so control still reaches the close
      // below and the descriptor does not leak.
      try {
        out.resize(len);
      } catch (...) {
        ok = false;
      }
      size_t done = 0;
      // pread64 may deliver less than asked, so the loop goes on at offset + done. An interrupted
      // call is repeated; a return of 0 before len bytes means the file became shorter after
      // fstat64, and counts as failure.
      while (ok && done < len) {
        ssize_t got = ::pread64(fd, out.data() + done, len - done, static_cast<off64_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
          ok = false;
        else
          done += static_cast<size_t>(got);
      }
      if (!ok) out.clear();
    }
    ::close(fd);
    return ok;
  }
};

bool passes(const std::wstring& path, const std::vector<path_filter>& filters, cmd_params* options,
            const filter_content_reader& reader) {
  bool could_not_open = false;
  bool verdict;
  if (options) {
    // m_file_info is reused from path to path, so the two times are zeroed before each test and do
    // not carry over from the previous path.
    options->m_file_info.m_modified_time = 0;
    options->m_file_info.m_created_time = 0;
    verdict = options->path_matches_filters(could_not_open, path, filters, &options->m_file_info, false, &reader);
  } else {
    verdict = path_matches_filters_default(could_not_open, path, filters, false, &reader);
  }
  return verdict || could_not_open;
}

}  // namespace

// ---------------------------------------------------------------- entries

walk_entry::walk_entry(const std::string& path, const std::string& name, bool is_dir, int32 depth)
    : m_path(path), m_name(name), m_is_dir(is_dir), m_long_path(has_long_prefix(path)), m_depth(depth) {}

walk_entry_w::walk_entry_w() { reset(); }

walk_entry_w::walk_entry_w(const std::wstring& path, const std::wstring& name, bool is_dir, int32 depth)
    : m_path(path), m_name(name), m_is_dir(is_dir), m_long_path(has_long_prefix(path)), m_depth(depth) {
  // The order of the tests matters: the length is known to be sufficient before lower_has_at_4
  // looks at position 4.
  m_globalroot = m_long_path && path.size() >= GLOBALROOT_MIN_LEN && lower_has_at_4(path, L"globalroot");
}

walk_entry_w::walk_entry_w(const walk_entry& entry) { assign(entry); }

void walk_entry_w::reset() {
  m_path.clear();
  m_name.clear();
  m_is_dir = m_long_path = m_globalroot = false;
  m_depth = 0;
}

// Since the long-path flags stay clear here, code working on converted entries has to look at the
// path text itself, as walk_tree_w does through strip_long_prefix.
void walk_entry_w::assign(const walk_entry& entry) {
  reset();
  m_path = wide_from_path_bytes(entry.m_path);
  m_name = wide_from_path_bytes(entry.m_name);
  m_is_dir = entry.m_is_dir;
  m_depth = entry.m_depth;
}

// ---------------------------------------------------------------- listing

bool list_dir_entries(const std::string& folder, std::vector<walk_entry>& out, int32 depth, bool dirs_only,
                      bool slash) {
  const char sep = slash ? '/' : '\\';
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool added = false;
  std::string path;
  while (struct dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    // Skips "." and ".." only; a name such as ".config" is kept. Without this a walk would list
    // the same folder again, and its parent, at every level.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    path.assign(folder);
    path.append(name);
    struct stat64 st;
    // Links are not followed; an entry whose status cannot be read is no
    // folder to go into.
    const bool is_dir = ::lstat64(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (is_dir) {
      // The trailing separator lets this path be passed back as folder without further work, which
      // the walks and the wildcard expansion rely on.
      out.emplace_back(path + sep, std::string(), true, depth + 1);
      added = true;
    } else if (!dirs_only) {
      out.emplace_back(path, std::string(name), false, depth);
      added = true;
    }
  }
  ::closedir(dir);
  // False stands for an empty folder as well as for one that could not be opened, or one with only
  // files when dirs_only is set.
  return added;
}

bool expand_wildcard_dirs(std::vector<std::string>& paths, bool slash) {
  const std::string wildcard = slash ? "/*/" : "\\*\\";
  bool changed = false;
  // The count is taken before anything is appended, so paths added during this pass wait for the
  // next one.
  const size_t count = paths.size();
  std::vector<walk_entry> subs;
  for (size_t i = 0; i < count; ++i) {
    if (paths[i].empty()) continue;
    const size_t at = paths[i].find(wildcard);
    if (at == std::string::npos) continue;
    const std::string prefix = paths[i].substr(0, at + 1);
    const std::string rest = paths[i].substr(at + wildcard.size());
    subs.clear();
    list_dir_entries(prefix, subs, 0, true, slash);
    bool first = true;
    for (const walk_entry& sub : subs) {
      // A folder literally named "*" would give the same wildcard again.
      if (sub.m_path.size() == prefix.size() + 2 && sub.m_path[prefix.size()] == '*') continue;
      // The first subfolder takes over the slot of the path, the others go to the end of the list,
      // so results of one path need not stay next to each other.
      if (first) {
        paths[i] = sub.m_path + rest;
        first = false;
      } else {
        paths.push_back(sub.m_path + rest);
      }
    }
    // An emptied path keeps its slot and still counts as a change. The next pass skips it, so
    // callers that loop until nothing changes do finish, but they can meet empty strings in the
    // list.
    if (first) paths[i].clear();
    changed = true;
  }
  return changed;
}

bool list_matching(const std::string& folder_in, const std::string& pattern_in, std::vector<walk_entry>& out) {
  out.clear();
  if (folder_in.empty()) return false;
  std::string folder = folder_in;
  const bool slash = folder.find('/') != std::string::npos;
  const char sep = slash ? '/' : '\\';
  // list_dir_entries joins names without adding a separator, so "/data" has to become "/data/"
  // first.
  if (folder.back() != sep) folder.push_back(sep);

  std::vector<std::string> folders(1, folder);
  while (expand_wildcard_dirs(folders, slash)) {
  }
  std::vector<walk_entry> found;
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    const size_t star = f.find('*');
    struct stat64 st;
    // A '*' left over is listed from the text before it, unless the path
    // names a real folder (a '*' is legal in names here).
    if (star != std::string::npos && !(::stat64(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      list_dir_entries(f.substr(0, star), found, 0, false, slash);
    else
      list_dir_entries(f, found, 0, false, slash);
  }

  std::string pattern = pattern_in.empty() ? std::string(ALL_FILES) : pattern_in;
  // Pattern and file names are split by the same function and lower-cased, then compared for
  // equality. Only a piece that is "*" as a whole is a wildcard; "rep*" is compared literally. A
  // piece left empty by the split becomes "*".
  to_lower(pattern);
  std::string pdir, pbase, pext;
  split_path(pattern.c_str(), pdir, pbase, pext);
  if (pbase.empty()) pbase = "*";
  if (pext.empty()) pext = "*";

  std::string dir, base, ext;
  for (walk_entry& e : found) {
    // Folders pass whatever the pattern says, because the walks need them to go deeper. A file
    // whose path split_path rejects is kept unfiltered too.
    if (!e.m_is_dir && split_path(e.m_path.c_str(), dir, base, ext)) {
      if (pbase != "*" && to_lower(base) != pbase) continue;
      if (pext != "*" && to_lower(ext) != pext) continue;
    }
    out.push_back(std::move(e));
  }
  return !out.empty();
}

// Appends to out, unlike list_matching, which clears it first. The result tells only about the
// entries found by this call.
bool list_matching_w(const std::wstring& folder, const std::wstring& pattern, std::vector<walk_entry_w>& out) {
  std::vector<walk_entry> narrow;
  list_matching(path_bytes_from_wide(folder), path_bytes_from_wide(pattern), narrow);
  for (const walk_entry& e : narrow) out.emplace_back(e);
  return !narrow.empty();
}

// ---------------------------------------------------------------- walks

bool walk_files(std::vector<std::string>& out, const std::string& root, const std::string& pattern, int32 levels) {
  // out may already hold paths from earlier calls; the result tells whether this walk added to
  // them.
  const size_t before = out.size();
  std::deque<std::string> queue(1, root);
  std::deque<std::string> next;
  std::vector<walk_entry> entries;
  // Level 0 is the root alone, so levels 1 lists just the root's own files and 2 adds those of its
  // direct subfolders.
  for (int32 level = 0; level < levels; ++level) {
    while (!queue.empty()) {
      // The result can be ignored, since list_matching clears entries even when it fails.
      list_matching(queue.front(), pattern, entries);
      queue.pop_front();
      for (walk_entry& e : entries) {
        // The long prefix is dropped only from collected files. Queued folders keep theirs, as
        // they are still to be opened under that path.
        if (e.m_is_dir)
          next.push_back(std::move(e.m_path));
        else
          out.push_back(e.m_long_path ? e.m_path.substr(LONG_PREFIX_LEN) : std::move(e.m_path));
      }
    }
    if (next.empty()) break;
    // queue has been drained at this point, so the swap also hands back an empty next for the
    // following level.
    queue.swap(next);
  }
  return out.size() > before;
}

bool walk_files_w(std::vector<std::wstring>& out, const std::wstring& root, const std::wstring& pattern, int32 levels) {
  std::vector<std::string> narrow;
  walk_files(narrow, path_bytes_from_wide(root), path_bytes_from_wide(pattern), levels);
  for (const std::string& p : narrow) out.push_back(wide_from_path_bytes(p));
  return !narrow.empty();
}

void walk_tree_w(const std::wstring& root, const std::vector<path_filter>& filters, walk_callback callback,
                 void* context, cmd_params* options, int32 levels) {
  if (!callback || root.empty()) return;
  const walk_content_reader reader;
  std::deque<std::wstring> queue(1, root);
  std::deque<std::wstring> next;
  std::vector<walk_entry_w> entries;
  for (int32 level = 0; level < levels; ++level) {
    while (!queue.empty()) {
      // A reference into the queue, valid only until pop_front; the folder must therefore be
      // tested and listed before it is popped.
      const std::wstring& folder = queue.front();
      // A folder that fails the filters is merely not reported. It is still listed below, and its
      // files and subfolders are tested on their own. The filters see the path with its long
      // prefix; only the copy for the callback loses it.
      if (passes(folder, filters, options, reader)) {
        std::wstring shown = folder;
        strip_long_prefix(shown);
        callback(shown, true, context, options);
      }
      // list_matching_w appends, so without this the previous folder's entries would be visited
      // again.
      entries.clear();
      list_matching_w(folder, L"*.*", entries);
      queue.pop_front();
      for (walk_entry_w& e : entries) {
        if (e.m_is_dir) {
          next.push_back(std::move(e.m_path));
        } else if (passes(e.m_path, filters, options, reader)) {
          strip_long_prefix(e.m_path);
          callback(e.m_path, false, context, options);
        }
      }
    }
    if (next.empty()) break;
    queue.swap(next);
  }
}

void walk_tree(const std::string& root, const std::vector<path_filter>& filters, walk_callback callback, void* context,
               cmd_params* options, int32 levels) {
  std::string expanded = root;
  expand_env_vars(expanded, true);
  walk_tree_w(wide_from_path_bytes(expanded), filters, callback, context, options, levels);
}

void walk_tree_env_w(const std::wstring& root, const std::vector<path_filter>& filters, walk_callback callback,
                     void* context, cmd_params* options, int32 levels) {
  std::wstring expanded = root;
  expand_env_vars_w(expanded);
  walk_tree_w(expanded, filters, callback, context, options, levels);
}

// ---------------------------------------------------------------- path lists

bool list_paths(const std::string& folder, const std::string& pattern, std::vector<std::string>& out,
                bool include_dirs) {
  std::vector<walk_entry> entries;
  list_matching(folder, pattern, entries);
  const size_t before = out.size();
  for (const walk_entry& e : entries)
    if (!e.m_is_dir || include_dirs) out.push_back(e.m_path);
  return out.size() > before;
}

bool list_paths_cstr(const char* folder, const char* pattern, std::vector<std::string>& out) {
  // A null folder becomes an empty one, for which list_matching finds nothing; a null pattern
  // becomes empty and so matches any file.
  return list_paths(folder ? folder : "", pattern ? pattern : "", out, true);
}

bool list_all_paths(const char* folder, std::vector<std::string>& out) { return list_paths_cstr(folder, "", out); }

bool list_paths_w(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& out) {
  std::vector<std::string> narrow;
  list_paths_cstr(path_bytes_from_wide(folder).c_str(), path_bytes_from_wide(pattern).c_str(), narrow);
  for (const std::string& p : narrow) out.push_back(wide_from_path_bytes(p));
  return !narrow.empty();
}

bool list_subdirectories(const std::string& folder, std::vector<std::string>& out) {
  std::vector<walk_entry> entries;
  list_matching(folder, ALL_FILES, entries);
  const size_t before = out.size();
  for (const walk_entry& e : entries)
    if (e.m_is_dir) out.push_back(e.m_path);
  return out.size() > before;
}

// Replaces the content of out, whereas list_subdirectories and list_paths append to it.
bool list_files(const std::string& folder, std::vector<std::string>& out) {
  out.clear();
  std::vector<walk_entry> entries;
  list_matching(folder, ALL_FILES, entries);
  for (const walk_entry& e : entries)
    if (!e.m_is_dir) out.push_back(e.m_path);
  return !out.empty();
}

void print_listing(const char* folder, std::ostream& out) {
  std::vector<walk_entry> entries;
  list_matching(folder ? folder : "", "", entries);
  out << std::setfill('0') << std::right << std::hex;
  // The listing starts at depth 0, so files print as 000 and folders as 001. setw holds for one
  // output only and is therefore repeated for each entry.
  for (const walk_entry& e : entries) out << std::setw(3) << e.m_depth << ": " << e.m_path << '\n';
}

bool expand_path_wildcards(const char* path, std::vector<std::string>& out) {
  if (!path) return true;
  out.push_back(path);
  const bool slash = std::string(path).find('/') != std::string::npos;
  while (expand_wildcard_dirs(out, slash)) {
  }
  return true;
}

bool expand_path_wildcards_w(const wchar_t* path, std::vector<std::wstring>& out) {
  if (!path) return true;
  std::vector<std::string> narrow;
  expand_path_wildcards(path_bytes_from_wide(path).c_str(), narrow);
  for (const std::string& p : narrow) out.push_back(wide_from_path_bytes(p));
  return true;
}

bool print_expanded_paths(const char* path, std::ostream& out) {
  std::vector<std::string> paths;
  expand_path_wildcards(path, paths);
  for (const std::string& p : paths) out << p << '\n';
  return true;
}

}  // namespace jxportdir
