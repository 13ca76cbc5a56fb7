// Paths and file status of the file layer: the current directory, turning a
// relative path into an absolute one, stat of narrow and wide paths, the
// directory test, the file index number and the "Zone.Identifier" companion.
//
// Narrow paths are UTF-8. Every failure is a result (false, 0, -1 or an empty
// string) with errno as the system call left it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "util/file_info.h"
#include "util/jx_types.h"

namespace uni {
class fileio;
}

// The current directory ("" when it cannot be had).
std::string get_current_dir();
std::wstring get_current_dir_w();

// Makes path absolute, lexically: the path is trimmed in place (quotes are
// kept, they are legal in names); a path that begins with its separator comes
// back unchanged; a relative path is joined to the current directory and its
// "." and ".." parts are resolved against the path itself ("a/../b" is "b" in
// the current directory); doubled separators collapse. The separator is '/'
// when the path holds one, else '\' when it holds one, else default_sep. A
// drive form ("C:\x") is not joined, it gets the separator in front. When the
// current directory is unknown the normalised relative path is returned.
std::string make_absolute_path(std::string& path, char default_sep = '/');
std::wstring make_absolute_path_w(const std::wstring& path, char default_sep = '/');

// stat64 of descriptors and paths. stat_init clears the record (null ignored).
void stat_init(struct stat64* st);
int stat_fd(int fd, struct stat64* st);
int stat_path_raw(const char* path, struct stat64* st);
int stat_path_wchar(const wchar_t* path, struct stat64* st);
bool stat_path_w(struct stat64& st, const std::wstring& path);
// Trailing '/' and '\' are removed before the stat.
bool stat_path(struct stat64& st, const std::string& path);

bool is_directory(const std::string& path);
bool is_directory_w(const std::wstring& path);
// Whether the kernel finds a folder at path asked as it is (stat_path_raw:
// no separator taken off).
bool is_directory_raw(const std::string& path);

// The file's index (inode) number, 0 when stat fails.
ulong64 get_file_index(const std::wstring& path);
ulong64 get_file_index_narrow(const std::string& path);

// Fills the file part of rec from the path's status: mode, index number,
// size, modification/change/access times (Unix seconds), the time kind (8, or
// 0x10 when the modification time is before 1970) and the directory flag.
// The record's file fields are cleared first; false when stat fails.
bool get_file_status(file_info& rec, const std::wstring& path);

// Lists "<path>:Zone.Identifier" when such a file exists next to the open
// file. true when the list is not empty.
bool list_alternate_streams(uni::fileio& file, std::vector<std::string>& list);
bool list_zone_identifier_stream(std::vector<std::string>& list, const std::string& path);
