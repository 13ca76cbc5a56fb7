// jxportdir: the path services the rest of nesk calls by name (the program's
// own path, folder creation, existence, delete, file heads, C streams for
// reading, path status) and the two directory-entry records.
//
// Narrow paths are byte strings, normally UTF-8. Every wide form converts its
// paths with path_bytes_from_wide (fileio/path_text.h) and calls its narrow
// twin, so a name that is not UTF-8 survives the trip.
//
// Folders are made with uni::DIR_CREATE_MODE (0755) under the user's umask,
// which nothing here changes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

namespace jxportdir {

// The target of /proc/self/exe (at most 1023 bytes); empty when unreadable.
std::string exe_path();
std::wstring exe_path_as_wide();

// stat of the path succeeds (links followed).
bool file_exists(const std::string& path);
bool file_exists_w(const std::wstring& path);

// The first min(size, max) bytes of the file into out (cleared first). True
// when at least one byte was read.
bool read_path_head(byte_array& out, const std::string& path, uint32 max);
bool read_path_head_w(byte_array& out, const std::wstring& path, uint32 max);
// fopen of the path for reading only ("rb" with binary, else "r"); out is
// null when it does not open.
bool open_file_for_read(FILE*& out, const std::wstring& path, bool binary);

// stat (links followed): size, st_mode and the change, modification and
// access times as 64-bit Unix seconds (negative ones as two's complement).
// All outputs are 0 first; false for an empty or null path or a failed stat.
bool get_path_status(const std::string& path, ulong64& size, uint32& mode, ulong64& ctime, ulong64& mtime,
                     ulong64& atime);
bool get_path_status_w(const std::wstring& path, ulong64& size, uint32& mode, ulong64& ctime, ulong64& mtime,
                       ulong64& atime);
bool get_path_status_cstr(const char* path, ulong64& size, uint32& mode, ulong64& ctime, ulong64& mtime,
                          ulong64& atime);
// The same times as FILETIMEs (0 for a time outside 1900..3000).
bool get_path_filetimes(const std::string& path, ulong64& size, uint32& mode, ulong64& created, ulong64& altered,
                        ulong64& accessed);
bool get_path_filetimes_w(const std::wstring& path, ulong64& size, uint32& mode, ulong64& created, ulong64& altered,
                          ulong64& accessed);

void clear_path_list(std::vector<std::string>& list);

struct _DIR_NODE;

// One file or folder, narrow. m_mode of 8 or less is a kind code (bit 1 =
// directory); above that, with m_using_st_mode_flags, st_mode bits.
struct _DIR_NODE_STL {
  std::string m_path;
  std::string m_path_lower;
  std::string m_dir;
  std::string m_name;
  std::string m_ext;
  ulong64 m_aux64;
  ushort16 m_aux16;
  ulong64 m_size;
  uint32 m_mode;
  ulong64 m_created;
  ulong64 m_altered;
  ulong64 m_changed;
  ulong64 m_accessed;
  uint32 m_permissions;
  bool m_using_st_mode_flags;

  _DIR_NODE_STL();
  explicit _DIR_NODE_STL(const _DIR_NODE& node);
  _DIR_NODE_STL(const std::wstring& path, ulong64 aux64, ulong64 size, ushort16 aux16, uint32 mode, ulong64 created,
                ulong64 altered, ulong64 changed, ulong64 accessed, uint32 permissions);
  _DIR_NODE_STL(const std::string& path, ulong64 aux64, ulong64 size, ushort16 aux16, uint32 mode, ulong64 created,
                ulong64 altered, ulong64 changed, ulong64 accessed, uint32 permissions);
  _DIR_NODE_STL(const std::wstring& path, ulong64 unused, ulong64 size, uint32 mode, ulong64 created, ulong64 altered,
                ulong64 changed, ulong64 accessed, uint32 permissions);

  void reset();
  bool is_dir() const;
  // Fills the record from the path's status; a folder's m_name is its whole
  // last component (base + "." + extension), its m_ext empty.
  bool set_from_path(const char* path);
  void assign_from_node(const _DIR_NODE& node);

 private:
  void set_path_strings(const std::wstring& path);
};

// The same entry with wide text in fixed buffers (511 characters and a NUL).
struct _DIR_NODE {
  enum { BUFFER_CHARS = 512 };
  wchar_t m_directory[BUFFER_CHARS];
  wchar_t m_name[BUFFER_CHARS];
  std::wstring m_ext;
  ulong64 m_aux64;
  uint32 m_mode;
  ulong64 m_size;
  ulong64 m_created;
  ulong64 m_altered;
  ulong64 m_changed;
  ulong64 m_accessed;
  uint32 m_permissions;
  bool m_using_st_mode_flags;
  byte m_spare[2];

  _DIR_NODE();
  _DIR_NODE(const std::wstring& name, ulong64 aux64, ulong64 size, uint32 mode, ulong64 created, ulong64 altered,
            ulong64 changed, ulong64 accessed, uint32 permissions);
  _DIR_NODE(const std::wstring& name, ulong64 size, uint32 mode, ulong64 created, ulong64 altered, ulong64 changed,
            ulong64 accessed, uint32 permissions);

  void reset();
  bool is_dir() const;
  // False for a null path, a failed status or a folder or name of 512
  // characters or more (a cut name would name another file).
  bool set_from_path(const char* path);
  bool set_from_wide_path(const wchar_t* path);

 private:
  bool set_from(const std::wstring& path, bool join_dir_name);
};

bool less_by_created(const _DIR_NODE& a, const _DIR_NODE& b);
bool names_equal(const _DIR_NODE& a, const _DIR_NODE& b);
bool name_less(const _DIR_NODE& a, const _DIR_NODE& b);
bool less_by_path(const std::string& a, const std::string& b);
bool equal_paths(const std::string& a, const std::string& b);

}  // namespace jxportdir
