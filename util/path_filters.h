// Path filters: building "-filter" style lists from text ("|" or ","
// separated items of name patterns with "*", an optional ":stream" pattern,
// an optional leading "/" anchor) and testing paths against a list and the
// run window of a cmd_params.
//
// Content is never read by the matchers themselves: a signature entry reads
// the file's bytes through the reader the caller passes. Without a reader
// (paths that do not name a host file, e.g. paths taken from an examined
// volume) such an entry does not match and the could-not-open flag is set.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/path_filter.h"

class cmd_params;
struct file_info;

// Reads the content a signature entry compares.
class filter_content_reader {
 public:
  virtual ~filter_content_reader() = default;
  // The len bytes at offset of the file at path into out. False when the
  // file cannot be opened (opened then false) or is shorter than
  // offset + len (opened true).
  virtual bool read_at(const std::wstring& path, ulong64 offset, uint32 len, byte_array& out, bool& opened) const = 0;
};

// Reads files of this machine, read-only.
class host_file_reader : public filter_content_reader {
 public:
  bool read_at(const std::wstring& path, ulong64 offset, uint32 len, byte_array& out, bool& opened) const override;
};

// Replaces the list; the text is lower-cased in place. True when the list
// is not empty.
bool parse_filter_list(std::vector<path_filter>& list, std::string& text);
// The same; every entry is restricted to the
// directory text, lower-cased in place, when that is not empty.
bool parse_filter_list_with_path(std::vector<path_filter>& list, std::string& text, std::string& path);

// path_matches_filters on a process-wide cmd_params without run windows
// and without a file record.
bool path_matches_filters_default(bool& could_not_open, const std::wstring& path,
                                  const std::vector<path_filter>& filters, bool split_stream,
                                  const filter_content_reader* reader = nullptr);
// Narrow front end: an empty path fails, an empty list passes.
bool path_matches_filters_narrow(cmd_params& params, bool& could_not_open, const std::string& path,
                                 const std::vector<path_filter>& filters, file_info* info, bool split_stream,
                                 const filter_content_reader* reader = nullptr);
