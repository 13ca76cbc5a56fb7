// extract_request: what one extraction front end call is to do (which
// source, which file or entry, where its data and report go) and what it
// found out (data offsets and the overlay-compressed stream).
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"

struct extract_request {
  int32 m_drive;                            // physical drive number; -1: none
  ulong64 m_volume_offset;                  // byte offset of the volume on its source
  std::wstring m_path;                      // file inside the volume; ":" in the last segment names a stream
  std::vector<std::wstring> m_image_files;  // virtual-disk files of the source
  std::wstring m_source;                    // image file or device path
  std::wstring m_volume_name;               // a drive letter and colon, or a device path
  ulong64 m_entry;                          // entry number to use instead of the path; ~0: none
  std::ostream* m_out_stream;               // target of stream delivery
  std::wstring m_out_path;                  // target of file delivery
  std::wstring m_report_path;               // optional metadata report
  // Options: raw allocated size, digest-named file, runs in VCN order.
  byte m_use_allocated;
  byte m_digest_name;
  byte m_sort_runs;
  // Delivery kinds (standard output first, then the stream, else the file).
  byte m_to_stdout;
  byte m_to_stream;
  byte m_to_file;
  byte m_show_progress;  // console progress lines during stream delivery
  byte m_wof_found;      // out: the entry keeps its data in "WofCompressedData"
  ulong64 m_wof_size;    // out: that stream's size
  std::map<std::string, std::string> m_extra;
  ulong64 m_data_offset;      // out: byte offset of the delivered data's first cluster
  ulong64 m_wof_data_offset;  // out: the same for "WofCompressedData"
  std::string m_refusal;      // out: why an output was refused ("r.txt exists, and ..."); empty when none was
  ulong64 m_reserved;

  extract_request() { reset(); }
  void reset();

  void to_stream(const std::wstring& path, std::ostream* out, int32 drive, ulong64 volume_offset);
  void to_stream(const std::wstring& path, std::ostream* out, const std::wstring& source, ulong64 volume_offset);
  void to_stream(const std::wstring& path, std::ostream* out);
  void to_stdout(const std::wstring& path, int32 drive, ulong64 volume_offset);
  void to_stdout(const std::wstring& path, const std::wstring& source, ulong64 volume_offset);
  void to_stdout(const std::wstring& path);
  void to_file(const std::wstring& path, const std::wstring& out_path, int32 drive, ulong64 volume_offset);
  void to_file(const std::wstring& path, const std::wstring& out_path, const std::wstring& source,
               ulong64 volume_offset);
  void to_file(const std::wstring& path, const std::wstring& out_path);
  // Assigns the five texts in place (no reset, no delivery kind chosen).
  void set_paths(const std::wstring& path, const std::wstring& out_path, const std::vector<std::wstring>& image_files,
                 const std::wstring& report_path, const std::wstring& source);
};
