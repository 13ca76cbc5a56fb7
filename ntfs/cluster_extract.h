// Cluster extraction with a text log, and the boot-sector dump of a file or
// drive.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "util/jx_types.h"

class CNtfs;

// count clusters from start_lcn of the volume into out_path, each at its
// place (index x cluster size); log_path (when not empty) receives the
// header and one line per cluster. Both are made new (create_new_file,
// fileio/output_file.h): an existing file, the source among them, is
// refused before anything is written, why then saying so ("out.bin exists,
// and an existing file is never replaced"). A cluster that
// cannot be read is logged " [failed]" and leaves a zero-filled hole; one
// cut short by the end of the source is written as far as it was read and
// logged without " [ok]". False when the volume cannot be opened, the
// output or log cannot be created, or start_lcn lies past the volume's
// clusters (count is cut at the volume's end). The forms without why drop
// the reason.
bool extract_clusters_from_drive_w(int32 drive, ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                   const std::wstring& out_path, const std::wstring& log_path);
bool extract_clusters_from_drive(int32 drive, ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                 const std::string& out_path, const std::string& log_path);
// The source is the virtual-disk files when the list is not empty, else the
// source text (an image or device path).
bool extract_clusters_from_source(const std::vector<std::string>& image_files, const std::string& source,
                                  ulong64 volume_offset, ulong64 start_lcn, ulong64 count, const std::string& out_path,
                                  const std::string& log_path);
bool extract_clusters_from_source(const std::vector<std::string>& image_files, const std::string& source,
                                  ulong64 volume_offset, ulong64 start_lcn, ulong64 count, const std::string& out_path,
                                  const std::string& log_path, std::string& why);
bool extract_clusters_from_source_w(const std::vector<std::wstring>& image_files, const std::wstring& source,
                                    ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                    const std::wstring& out_path, const std::wstring& log_path);
bool extract_clusters_from_source_w(const std::vector<std::wstring>& image_files, const std::wstring& source,
                                    ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                    const std::wstring& out_path, const std::wstring& log_path, std::string& why);
// The same on an open volume; source_line is the text after
// "drive/partition:" in the log's first line.
bool extract_clusters_to_files(CNtfs& volume, const std::string& source_line, ulong64 volume_offset, ulong64 start_lcn,
                               ulong64 count, const std::string& out_path, const std::string& log_path);
bool extract_clusters_to_files(CNtfs& volume, const std::string& source_line, ulong64 volume_offset, ulong64 start_lcn,
                               ulong64 count, const std::string& out_path, const std::string& log_path,
                               std::string& why);

// The text dump of a boot sector: of a file (a text longer than 3
// characters; 512 bytes at offset), or of a drive letter ("c:", lower-cased
// and cut to the letter and colon in place; mapped to its device through the
// host's mount table, else false) or a drive number (its first sector).
// True once the 512 bytes were read.
bool dump_source_boot_sector(std::ostream& out, std::string& source, ulong64 offset);
