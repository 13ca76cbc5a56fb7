/*
 * Answers questions about host paths (existence, leading bytes, size, mode, times) and fills two
 * directory-entry records from the answers. Wide forms turn their path into bytes and call the
 * narrow twin, so status, FILETIME and record callers all end in get_path_status. A record is
 * filled from the status first and from the split path second, because is_dir needs the mode
 * before the name and extension can be placed. Failure comes back as false or an empty result,
 * except that is_dir aborts the process on a mode it has no leave to interpret.
 */
#include "fileio/jx_portable_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "fileio/fileio.h"
#include "fileio/path_status.h"
#include "fileio/path_text.h"
#include "time/jx_time.h"
#include "util/paths_env.h"
#include "util/text_case.h"

namespace jxportdir {

namespace {

const size_t EXE_PATH_BUFFER = 1024;

// Not the assert macro, so the check stays in force when NDEBUG is defined.
[[noreturn]] void mode_flags_assert_failed(int line, const char* function) {
  std::fprintf(stderr, "../jx_portable_dir:%d: %s: Assertion `m_using_st_mode_flags' failed.\n", line, function);
  std::abort();
}

// The flag is looked at only above 8, so a kind code never aborts. Kind code 2 is a folder and 1
// is not. As st_mode, 0x41ED (a folder, 0755) masks to 0x4000 and passes, while 0x81A4 (a regular
// file, 0644) masks to 0x8000 and does not.
bool mode_is_dir(uint32 mode, bool using_st_mode_flags, int line, const char* function) {
  if (mode <= 8) return (mode & 2) != 0;
  if (!using_st_mode_flags) mode_flags_assert_failed(line, function);
  return (mode & 0xF000) == 0x4000;
}

// Copies text into a fixed buffer; false (buffer emptied) when it does not
// fit with its NUL.
bool copy_to_buffer(wchar_t* buffer, const std::wstring& text) {
  // The NUL needs one of the 512 places: 511 characters pass, 512 do not.
  if (text.size() >= _DIR_NODE::BUFFER_CHARS) {
    buffer[0] = 0;
    return false;
  }
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// "a.tar.gz" gives "gz" and ".profile" gives "profile"; a name with no dot, or with its only dot
// last, gives an empty string.
std::wstring text_after_last_dot(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

}  // namespace

// ---------------------------------------------------------------- paths

std::string exe_path() {
  char buffer[EXE_PATH_BUFFER] = {0};
  // readlink writes no NUL and returns the byte count, so the string is built from n. Failure (-1)
  // and an empty target (0) are answered alike.
  ssize_t n = ::readlink("/proc/self/exe", buffer, EXE_PATH_BUFFER - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::wstring exe_path_as_wide() {
  std::string narrow = exe_path();
  if (narrow.empty()) return std::wstring();
  return wide_from_path_bytes(narrow);
}

bool file_exists(const std::string& path) {
  if (path.empty()) return false;
  struct stat64 st;
  return stat_path_raw(path.c_str(), &st) == 0;
}

bool file_exists_w(const std::wstring& path) { return file_exists(path_bytes_from_wide(path)); }

bool read_path_head(byte_array& out, const std::string& path, uint32 max) {
  out.clear();
  if (path.empty()) return false;
  // Opened by its bytes, read-only: a name that is not UTF-8 reads too.
  int fd = uni::open_file_descriptor(path, O_RDONLY, 0);
  if (fd == -1) return false;
  struct stat64 st;
  ulong64 count = 0;
  // The size is tested as a signed number before the cast, so a negative one cannot become a huge
  // count. With max 512, a file of 10000 bytes gives 512 and one of 100 gives 100. A file that
  // reports length 0, as a pipe or many /proc files do, gives nothing, even if it has bytes to
  // read.
  if (::fstat64(fd, &st) == 0 && st.st_size > 0) count = std::min<ulong64>(static_cast<ulong64>(st.st_size), max);
  try {
    out.resize(static_cast<size_t>(count));
  } catch (...) {
    // When the buffer cannot be had, a count of 0 skips the loop, and control still reaches the
    // close and returns false.
    count = 0;
  }
  size_t done = 0;
  while (done < count) {
    // Reading at an explicit offset neither uses nor moves the descriptor's position, which
    // matters where the open is answered with a duplicate of a held descriptor, since duplicates
    // share one position. A short read is continued: after 300 of 512 bytes, the next call asks
    // for 212 at offset 300.
    ssize_t got = ::pread64(fd, out.data() + done, static_cast<size_t>(count) - done, static_cast<off64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // An end of file met early or a read error stops the loop but keeps the bytes already read.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  // Drops the part never filled, so a file that shrank after fstat leaves no false bytes at the
  // end.
  out.resize(done);
  return !out.empty();
}

bool read_path_head_w(byte_array& out, const std::wstring& path, uint32 max) {
  return read_path_head(out, path_bytes_from_wide(path), max);
}

bool open_file_for_read(FILE*& out, const std::wstring& path, bool binary) {
  out = nullptr;
  const std::string narrow = path_bytes_from_wide(path);
  if (narrow.empty()) return false;
  // Each mode a literal a reader can see is one for reading.
  out = binary ? std::fopen(narrow.c_str(), "rb") : std::fopen(narrow.c_str(), "r");
  return out != nullptr;
}

bool get_path_status(const std::string& path, ulong64& size, uint32& mode, ulong64& ctime, ulong64& mtime,
                     ulong64& atime) {
  size = 0;
  mode = 0;
  ctime = mtime = atime = 0;
  if (path.empty()) return false;
  struct stat64 st;
  if (stat_path_raw(path.c_str(), &st) != 0) return false;
  size = static_cast<ulong64>(st.st_size);
  mode = static_cast<uint32>(st.st_mode);
  // Widened as a signed number first, so a time before 1970 keeps its sign bits and
  // get_path_filetimes can cast it back.
  ctime = static_cast<ulong64>(static_cast<long64>(st.st_ctime));
  mtime = static_cast<ulong64>(static_cast<long64>(st.st_mtime));
  atime = static_cast<ulong64>(static_cast<long64>(st.st_atime));
  return true;
}

bool get_path_status_w(const std::wstring& path, ulong64& size, uint32& mode, ulong64& ctime, ulong64& mtime,
                       ulong64& atime) {
  return get_path_status(path_bytes_from_wide(path), size, mode, ctime, mtime, atime);
}

bool get_path_status_cstr(const char* path, ulong64& size, uint32& mode, ulong64& ctime, ulong64& mtime,
                          ulong64& atime) {
  // The test must come before the std::string is built, which is undefined for a null pointer.
  if (!path) {
    size = 0;
    mode = 0;
    ctime = mtime = atime = 0;
    return false;
  }
  return get_path_status(std::string(path), size, mode, ctime, mtime, atime);
}

bool get_path_filetimes(const std::string& path, ulong64& size, uint32& mode, ulong64& created, ulong64& altered,
                        ulong64& accessed) {
  // Left unset here because get_path_status writes all of its outputs before it can return.
  ulong64 c, m, a;
  bool ok = get_path_status(path, size, mode, c, m, a);
  // Cleared before ok is tested, so a failed status leaves zeros and not the caller's old values.
  created = altered = accessed = 0;
  if (!ok) return false;
  // The source is st_ctime, the last change of the inode, not the birth of the file. The cast
  // restores the sign: 0xFFFFFFFFFFFFFFFF is read as -1, one second before 1970.
  created = jx::time(static_cast<long64>(c), jx::tt_unix).m_filetime;
  altered = jx::time(static_cast<long64>(m), jx::tt_unix).m_filetime;
  accessed = jx::time(static_cast<long64>(a), jx::tt_unix).m_filetime;
  return true;
}

bool get_path_filetimes_w(const std::wstring& path, ulong64& size, uint32& mode, ulong64& created, ulong64& altered,
                          ulong64& accessed) {
  return get_path_filetimes(path_bytes_from_wide(path), size, mode, created, altered, accessed);
}

void clear_path_list(std::vector<std::string>& list) { list.clear(); }

// ---------------------------------------------------------------- _DIR_NODE_STL

_DIR_NODE_STL::_DIR_NODE_STL() { reset(); }

_DIR_NODE_STL::_DIR_NODE_STL(const _DIR_NODE& node) {
  // Needed before the copy: assign_from_node does not set m_using_st_mode_flags, so its value
  // comes from here.
  reset();
  assign_from_node(node);
}

_DIR_NODE_STL::_DIR_NODE_STL(const std::wstring& path, ulong64 aux64, ulong64 size, ushort16 aux16, uint32 mode,
                             ulong64 created, ulong64 altered, ulong64 changed, ulong64 accessed, uint32 permissions) {
  // set_path_strings leaves the folder, name and extension alone when the path does not split, and
  // m_using_st_mode_flags is not among the arguments; both rely on this reset.
  reset();
  set_path_strings(path);
  m_aux64 = aux64;
  m_size = size;
  m_aux16 = aux16;
  m_mode = mode;
  m_created = created;
  m_altered = altered;
  m_changed = changed;
  m_accessed = accessed;
  m_permissions = permissions;
}

_DIR_NODE_STL::_DIR_NODE_STL(const std::string& path, ulong64 aux64, ulong64 size, ushort16 aux16, uint32 mode,
                             ulong64 created, ulong64 altered, ulong64 changed, ulong64 accessed, uint32 permissions)
    : _DIR_NODE_STL(wide_from_path_bytes(path), aux64, size, aux16, mode, created, altered, changed, accessed,
                    permissions) {}

// The second argument is accepted and dropped: m_aux64 and m_aux16 both end as 0.
_DIR_NODE_STL::_DIR_NODE_STL(const std::wstring& path, ulong64, ulong64 size, uint32 mode, ulong64 created,
                             ulong64 altered, ulong64 changed, ulong64 accessed, uint32 permissions)
    : _DIR_NODE_STL(path, 0, size, 0, mode, created, altered, changed, accessed, permissions) {}

void _DIR_NODE_STL::reset() {
  m_path.clear();
  m_path_lower.clear();
  m_dir.clear();
  m_name.clear();
  m_ext.clear();
  m_aux64 = 0;
  m_aux16 = 0;
  m_size = 0;
  m_mode = 0;
  m_created = m_altered = m_changed = m_accessed = 0;
  m_permissions = 0;
  m_using_st_mode_flags = true;
}

bool _DIR_NODE_STL::is_dir() const {
  return mode_is_dir(m_mode, m_using_st_mode_flags, 945, "bool jxportdir::_DIR_NODE_STL::is_dir() const");
}

bool _DIR_NODE_STL::set_from_path(const char* path) {
  reset();
  if (!path) return false;
  m_path = path;
  m_path_lower = m_path;
  to_lower(m_path_lower);
  ulong64 ctime = 0;
  // On failure the record keeps m_path and its lower-case form, with size, mode and times 0.
  if (!get_path_status(m_path, m_size, m_mode, ctime, m_altered, m_accessed)) return false;
  m_created = ctime;
  std::string base, ext;
  if (split_path(path, m_dir, base, ext)) {
    // Safe to ask only now: the mode has just been read, and reset turned on the flag that lets it
    // be taken as st_mode.
    if (is_dir()) {
      m_name = base + "." + ext;
    } else {
      m_name = base;
      m_ext = ext;
    }
  } else {
    // A path that does not split is taken as a name in the current folder; m_ext stays empty from
    // reset.
    m_dir = ".";
    m_name = m_path;
  }
  return true;
}

void _DIR_NODE_STL::set_path_strings(const std::wstring& path) {
  m_path = path_bytes_from_wide(path);
  m_path_lower = m_path;
  std::wstring dir, base, ext;
  if (split_path_w(path, dir, base, ext)) {
    m_ext = path_bytes_from_wide(ext);
    m_dir = path_bytes_from_wide(dir);
    m_name = path_bytes_from_wide(base) + "." + m_ext;
    to_lower(m_path_lower);
  }
}

void _DIR_NODE_STL::assign_from_node(const _DIR_NODE& node) {
  m_dir = path_bytes_from_wide(node.m_directory);
  m_name = path_bytes_from_wide(node.m_name);
  m_ext = path_bytes_from_wide(node.m_ext);
  m_path = m_dir + "\\" + m_name + "." + m_ext;
  m_path_lower = m_path;
  to_lower(m_path_lower);
  m_aux64 = node.m_aux64;
  // _DIR_NODE has no such field, so a value left from earlier use is cleared.
  m_aux16 = 0;
  m_size = node.m_size;
  m_mode = node.m_mode;
  m_created = node.m_created;
  m_altered = node.m_altered;
  m_changed = node.m_changed;
  m_accessed = node.m_accessed;
  m_permissions = node.m_permissions;
}

// ---------------------------------------------------------------- _DIR_NODE

_DIR_NODE::_DIR_NODE() {
  // reset does not touch m_directory, so whoever wants a wholly empty record clears it separately,
  // as the set_from callers also do.
  m_directory[0] = 0;
  reset();
}

_DIR_NODE::_DIR_NODE(const std::wstring& name, ulong64 aux64, ulong64 size, uint32 mode, ulong64 created,
                     ulong64 altered, ulong64 changed, ulong64 accessed, uint32 permissions)
    : _DIR_NODE() {
  copy_to_buffer(m_name, name);
  // m_name keeps the whole text here: "a.txt" gives m_name "a.txt" and m_ext "txt". m_directory
  // stays empty.
  m_ext = text_after_last_dot(name);
  m_aux64 = aux64;
  m_size = size;
  m_mode = mode;
  m_created = created;
  m_altered = altered;
  m_changed = changed;
  m_accessed = accessed;
  m_permissions = permissions;
}

_DIR_NODE::_DIR_NODE(const std::wstring& name, ulong64 size, uint32 mode, ulong64 created, ulong64 altered,
                     ulong64 changed, ulong64 accessed, uint32 permissions)
    : _DIR_NODE(name, 0, size, mode, created, altered, changed, accessed, permissions) {}

void _DIR_NODE::reset() {
  m_name[0] = 0;
  m_ext.clear();
  m_aux64 = 0;
  m_mode = 0;
  m_size = 0;
  m_created = m_altered = m_changed = m_accessed = 0;
  m_permissions = 0;
  m_using_st_mode_flags = true;
  m_spare[0] = m_spare[1] = 0;
}

bool _DIR_NODE::is_dir() const {
  return mode_is_dir(m_mode, m_using_st_mode_flags, 757, "bool jxportdir::_DIR_NODE::is_dir() const");
}

// Expects a record just reset, since is_dir aborts on an st_mode when m_using_st_mode_flags is
// off. join_dir_name decides how a folder is stored: one that splits into "v1" and "2" becomes
// m_name "v1.2" with no extension when true, and stays in two parts when false.
bool _DIR_NODE::set_from(const std::wstring& path, bool join_dir_name) {
  ulong64 ctime = 0;
  if (!get_path_status_w(path, m_size, m_mode, ctime, m_altered, m_accessed)) return false;
  m_created = ctime;
  std::wstring dir, base, ext;
  if (!split_path_w(path, dir, base, ext)) {
    dir = L".";
    base = path;
    ext.clear();
  } else if (join_dir_name && is_dir()) {
    base += L"." + ext;
    ext.clear();
  }
  m_ext = ext;
  // If either text is too long the whole record is emptied, so no caller sees a name without its
  // folder or a status without its name.
  if (!copy_to_buffer(m_directory, dir) || !copy_to_buffer(m_name, base)) {
    m_directory[0] = 0;
    reset();
    return false;
  }
  return true;
}

bool _DIR_NODE::set_from_path(const char* path) {
  m_directory[0] = 0;
  reset();
  if (!path) return false;
  return set_from(wide_from_path_bytes(path), true);
}

bool _DIR_NODE::set_from_wide_path(const wchar_t* path) {
  m_directory[0] = 0;
  reset();
  if (!path) return false;
  return set_from(std::wstring(path), false);
}

bool less_by_created(const _DIR_NODE& a, const _DIR_NODE& b) { return a.m_created < b.m_created; }
// Only m_name is compared, so entries of different folders can be equal. name_less makes the same
// compare_w call, so sorting with it brings the entries this function calls equal next to each
// other.
bool names_equal(const _DIR_NODE& a, const _DIR_NODE& b) { return compare_w(a.m_name, b.m_name, true) == 0; }
bool name_less(const _DIR_NODE& a, const _DIR_NODE& b) { return compare_w(a.m_name, b.m_name, true) < 0; }
// Plain byte order, with case counting: "B" comes before "a".
bool less_by_path(const std::string& a, const std::string& b) { return a < b; }
bool equal_paths(const std::string& a, const std::string& b) { return a == b; }

}  // namespace jxportdir
