/*
 * Works out absolute paths by text alone and reads file status through stat64. Wide paths are
 * narrowed with path_bytes_from_wide and go on to stat_path_raw, which clears the record before
 * asking the system. stat_path first widens its text to strip trailing separators, then takes the
 * same route. The directory tests, index numbers and get_file_status interpret the record that
 * comes back, and the Zone.Identifier listing uses stat_path to probe for a companion name beside
 * an open file.
 */
#include "fileio/path_status.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "util/text_trim.h"

namespace {

// Splits at sep, dropping empty parts.
std::vector<std::string> split_parts(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  // start may equal s.size() (empty text, or a separator at the end); that last round finds an
  // empty part, adds nothing and moves start past the end.
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Resolves "." and ".." of parts onto base; ".." above the top of a rooted
// base stays at the top, above an unrooted one it is kept.
void resolve_parts(std::vector<std::string>& base, const std::vector<std::string>& parts, bool rooted) {
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      // A ".." kept earlier cannot be cancelled by the next one: unrooted "a/../../b" drops "a",
      // keeps the second ".." and ends as "../b".
      if (!base.empty() && base.back() != "..")
        base.pop_back();
      else if (!rooted)
        base.push_back(p);
      continue;
    }
    base.push_back(p);
  }
}

std::string join_parts(const std::vector<std::string>& parts, char sep, bool rooted) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // A rooted result gets a separator before its first part too: {"a","b"} gives "/a/b" rooted
    // and "a/b" otherwise.
    if (i || rooted) out.push_back(sep);
    out += parts[i];
  }
  if (out.empty()) out = rooted ? std::string(1, sep) : std::string(".");
  return out;
}

}  // namespace

std::string get_current_dir() {
  std::vector<char> buf(512);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // ERANGE is the one error a larger buffer cures. The size doubles from 512 bytes, and the
    // search gives up once 1 MiB was too small.
    if (errno != ERANGE || buf.size() >= (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

std::wstring get_current_dir_w() {
  std::wstring out;
  assign_wide_from_utf8(out, get_current_dir());
  return out;
}

std::string make_absolute_path(std::string& path, char default_sep) {
  trim_whitespace(path);
  if (path.empty()) return std::string();
  char sep = default_sep;
  if (path.find('/') != std::string::npos)
    sep = '/';
  else if (path.find('\\') != std::string::npos)
    sep = '\\';
  // Only the trimming has been applied here; "." and ".." in a path that is already rooted stay as
  // they are.
  if (path[0] == sep) return path;

  std::vector<std::string> parts = split_parts(path, sep);
  // A drive form ("C:\x\y") is not joined with the current directory.
  if (path.size() > 1 && path[1] == ':' && parts.size() > 1) {
    std::vector<std::string> out;
    resolve_parts(out, parts, true);
    return join_parts(out, sep, true);
  }
  std::string cwd = get_current_dir();
  // With no directory to resolve against, leading ".." parts are kept, so the result stays
  // relative.
  if (cwd.empty()) {
    std::vector<std::string> out;
    resolve_parts(out, parts, false);
    return join_parts(out, sep, false);
  }
  std::vector<std::string> out = split_parts(cwd, '/');
  resolve_parts(out, parts, true);
  return join_parts(out, sep, true);
}

std::wstring make_absolute_path_w(const std::wstring& path, char default_sep) {
  // make_absolute_path trims its argument in place; here that changes this copy, not the caller's
  // path.
  std::string narrow = path_bytes_from_wide(path);
  std::string abs = make_absolute_path(narrow, default_sep);
  std::wstring out;
  assign_wide_from_utf8(out, abs);
  return out;
}

void stat_init(struct stat64* st) {
  if (st) std::memset(st, 0, sizeof *st);
}

int stat_fd(int fd, struct stat64* st) {
  stat_init(st);
  return ::fstat64(fd, st);
}

int stat_path_raw(const char* path, struct stat64* st) {
  stat_init(st);
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  return ::stat64(path, st);
}

int stat_path_wchar(const wchar_t* path, struct stat64* st) {
  // A null path turns into empty text, so it fails as a missing name (ENOENT), not with the EFAULT
  // of stat_path_raw.
  std::string narrow = path ? path_bytes_from_wide(path) : std::string();
  return stat_path_raw(narrow.c_str(), st);
}

bool stat_path_w(struct stat64& st, const std::wstring& path) {
  std::string narrow = path_bytes_from_wide(path);
  return stat_path_raw(narrow.c_str(), &st) == 0;
}

bool stat_path(struct stat64& st, const std::string& path) {
  // Stripping changes what is found: the system refuses "file/" when file is no folder, while here
  // it is asked about "file". A path of backslashes alone strips to nothing, and the stat fails.
  std::wstring wide = utf8_to_wide(path);
  while (!wide.empty() && (wide.back() == L'/' || wide.back() == L'\\')) wide.pop_back();
  // The root is a path made only of separators; stripping must not lose it.
  if (wide.empty() && !path.empty() && path[0] == '/' && path.find_first_not_of("/\\") == std::string::npos)
    wide = L"/";
  return stat_path_w(st, wide);
}

bool is_directory(const std::string& path) {
  struct stat64 st;
  // 0xF000 masks the file type out of the mode (S_IFMT), and 0x4000 is the type of a directory
  // (S_IFDIR).
  return stat_path(st, path) && (st.st_mode & 0xF000) == 0x4000;
}

bool is_directory_raw(const std::string& path) {
  struct stat64 st;
  // For "dir\" this asks about a name that ends in a backslash, where is_directory would ask about
  // "dir".
  return stat_path_raw(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_directory_w(const std::wstring& path) {
  struct stat64 st;
  return stat_path_w(st, path) && (st.st_mode & 0xF000) == 0x4000;
}

ulong64 get_file_index(const std::wstring& path) {
  struct stat64 st;
  return stat_path_w(st, path) ? static_cast<ulong64>(st.st_ino) : 0;
}

ulong64 get_file_index_narrow(const std::string& path) { return get_file_index(utf8_to_wide(path)); }

bool get_file_status(file_info& rec, const std::wstring& path) {
  rec.reset_fields();
  struct stat64 st;
  if (path.empty() || !stat_path_w(st, path)) return false;
  rec.m_attributes = static_cast<uint32>(st.st_mode);
  rec.m_index_number = static_cast<ulong64>(st.st_ino);
  rec.m_size = static_cast<ulong64>(st.st_size);
  // Times pass through a signed type, so one before 1970 keeps its bits: -1 is stored as
  // 0xFFFFFFFFFFFFFFFF, and m_time_kind becomes 0x10.
  rec.m_modified_time = static_cast<ulong64>(static_cast<long64>(st.st_mtime));
  rec.m_changed_time = static_cast<ulong64>(static_cast<long64>(st.st_ctime));
  rec.m_accessed_time = static_cast<ulong64>(static_cast<long64>(st.st_atime));
  rec.m_time_kind = static_cast<long64>(st.st_mtime) < 0 ? 0x10 : 8;
  rec.m_is_directory = (st.st_mode & 0xF000) == 0x4000;
  return true;
}

bool list_alternate_streams(uni::fileio& file, std::vector<std::string>& list) {
  list.clear();
  if (file.is_open() && !file.path().empty()) {
    // The companion is an ordinary file whose name has the suffix: "a.txt" is probed as
    // "a.txt:Zone.Identifier". The list thus holds one entry at most.
    std::string name = path_bytes_from_wide(file.path()) + ":Zone.Identifier";
    struct stat64 st;
    if (stat_path(st, name)) list.push_back(name);
  }
  return !list.empty();
}

bool list_zone_identifier_stream(std::vector<std::string>& list, const std::string& path) {
  list.clear();
  uni::fileio file(path, false);
  if (!file.is_open()) return false;
  return list_alternate_streams(file, list);
}
