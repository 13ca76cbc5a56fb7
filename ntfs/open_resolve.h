// Open-and-resolve front ends: a volume opened and validated on a source (a
// drive number, an image or device path, virtual-disk files, or a text that
// names a volume and a path on it at once) and a path resolved on it, in one
// call. The volume belongs to the caller once it opened, also when the path
// does not resolve; a failed open leaves the caller's pointer null.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

class CNtfs;
class cmd_params;

// Source kind of a volume text: 0x20 when ':' is its second character, 0x23
// when it begins with two backslashes, else 0x21 (an image path).
int32 volume_text_kind(const std::wstring& text);
int32 volume_text_kind(const std::string& text);

// Opens text as a source of kind. A drive letter (0x20) is mapped to its
// device through the host's mount table and fails when the table has none:
// it is never opened as a file named after the letter.
bool open_ntfs_by_kind(const std::wstring& text, CNtfs*& volume, int32 kind);

bool open_drive_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::wstring& resolved, uint32 drive,
                                 ulong64 volume_offset, const std::wstring& path, bool follow_links, cmd_params* sink);
// text names the volume and the path on it ("c:\dir\file", a device path).
bool open_path_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::wstring& resolved,
                                const std::wstring& text, bool follow_links, cmd_params* sink);
bool open_source_and_resolve_path(CNtfs*& volume, ulong64& entry, std::wstring& resolved, const std::wstring& source,
                                  ulong64 volume_offset, const std::wstring& path, bool follow_links, cmd_params* sink);
bool open_disk_images_and_resolve_path(CNtfs*& volume, ulong64& entry, std::wstring& resolved,
                                       const std::vector<std::wstring>& files, ulong64 volume_offset,
                                       const std::wstring& path, bool follow_links, cmd_params* sink);
// The path is prepared in place first (shadow-copy and snapshot device parts
// dropped); result receives the entry.
bool open_ntfs_by_source_path(ulong64& result, CNtfs*& volume, std::wstring& resolved, const std::wstring& source,
                              ulong64 volume_offset, std::wstring& path, bool follow_links);

// UTF-8 forms; resolved is written back only when the call succeeded and
// links were followed.
bool open_drive_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::string& resolved, uint32 drive,
                                 ulong64 volume_offset, const std::string& path, bool follow_links, cmd_params* sink);
bool open_path_and_resolve_path(CNtfs*& volume, ulong64& entry, ulong64& parent, std::string& resolved,
                                const std::string& text, bool follow_links, cmd_params* sink);
bool open_source_and_resolve_path(CNtfs*& volume, ulong64& entry, std::string& resolved, const std::string& source,
                                  ulong64 volume_offset, const std::string& path, bool follow_links, cmd_params* sink);
bool open_disk_images_and_resolve_path(CNtfs*& volume, ulong64& entry, std::string& resolved,
                                       const std::vector<std::string>& files, ulong64 volume_offset,
                                       const std::string& path, bool follow_links, cmd_params* sink);
// No links followed, no parent or resolved text.
bool open_path_and_find_inode(CNtfs*& volume, ulong64& entry, const std::string& text);
bool open_source_and_find_inode(CNtfs*& volume, ulong64& entry, const std::string& source, const std::string& path);
bool open_source_and_find_inode(CNtfs*& volume, ulong64& entry, const std::string& source, ulong64 volume_offset,
                                const std::string& path);

// Opens a volume named by source. kind 255 chooses: ':' second gives a drive
// letter, a text without two leading backslashes an image (at the offset),
// two leading backslashes a device path, which when it does not open is
// tried again with only its shadow-copy or snapshot device part. Kind 0x21
// opens an image at the offset; other kinds open the text as that kind.
bool open_volume_by_name(CNtfs*& volume, const std::string& source, int32 kind, ulong64 volume_offset);
