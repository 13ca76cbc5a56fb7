/*
 * Builds filter lists from text and tests paths against them. Both parsers end in build_list,
 * which turns each item into a name pattern, star flags and an optional stream pattern. The
 * matchers first apply the run window, then accept a list that passes everything, and otherwise
 * try the entries in order until one matches. Patterns are lower-cased when built, so the matchers
 * lower-case their side before comparing. The free functions at the end are front ends that reach
 * the same member matcher.
 */
#include "util/path_filters.h"

#include <algorithm>

#include "fileio/fileio.h"
#include "fileio/path_status.h"
#include "fileio/text_conversions.h"
#include "time/jx_time.h"
#include "util/cmd_params.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "util/text_split.h"

namespace {

// Time kinds of file_info::m_time_kind the run window understands.
const ulong64 TIME_KIND_FILETIME = 1;
const ulong64 TIME_KIND_UNIX_SECONDS = 8;

// Removes every '*': the lead flag for one at position 0, the trail flag for
// one that is the last character when it is removed.
void apply_star_rule(std::wstring& pattern, bool& lead, bool& trail) {
  size_t at;
  while ((at = pattern.find(L'*')) != std::wstring::npos) {
    // Must be read before the erase shortens the pattern. "*.tx*" loses the star at 0 (lead), then
    // the one at 3, by then the last character (trail), and ends as ".tx". A lone "*" sets both
    // flags.
    const bool last = at + 1 == pattern.size();
    pattern.erase(at, 1);
    if (at == 0) lead = true;
    if (last) trail = true;
  }
}

// path must already be lower-cased, as it is compared with a lower-cased directory. An empty one
// leaves m_path_len at 0, which means no restriction.
void set_path(path_filter& entry, const std::wstring& path) {
  if (path.empty()) return;
  entry.m_path = path;
  entry.m_path_len = static_cast<uint32>(path.size());
}

bool build_list(std::vector<path_filter>& list, std::string& text, const std::wstring& path) {
  list.clear();
  to_lower(text);
  const std::wstring wide = utf8_to_wide(text);
  std::vector<std::wstring> items;
  if (wide.find(L'|') != std::wstring::npos) split_by_char_w(wide, L'|', items, true, false);
  if (wide.find(L',') != std::wstring::npos) split_by_char_w(wide, L',', items, true, false);
  // Text without a separator is one item. Empty text therefore gives one entry with an empty name,
  // which matches no path by name, and not an empty list, which would pass every path.
  if (items.empty()) items.push_back(wide);
  list.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::wstring& item = items[i];
    path_filter& entry = list[i];
    if (item == L"*") {
      // Every name and every stream: whatever an earlier item put into the
      // first entry would narrow it again.
      list.resize(1);
      // item refers into items and survives the resize; entry may refer to a removed element and
      // must not be used from here on.
      list[0].reset();
      list[0].m_any_name = true;
      list[0].m_item = item;
      list[0].m_name = item;
      set_path(list[0], path);
      break;
    }
    entry.m_item = item;
    entry.m_name = item;
    // The first ':' divides the item: "a.txt:zone" becomes name "a.txt" and stream "zone".
    const size_t colon = item.find(L':');
    if (colon != std::wstring::npos) {
      entry.m_has_stream = true;
      entry.m_stream = item.substr(colon + 1);
      entry.m_name.resize(colon);
      if (entry.m_stream == L"*")
        entry.m_any_stream = true;
      else
        apply_star_rule(entry.m_stream, entry.m_stream_lead_star, entry.m_stream_trail_star);
      // Unlike a plain "*", this does not end the list: the stream pattern still narrows the
      // entry, so the other items are needed. m_name stays "*" and is not compared, because
      // m_any_name is tested first.
      if (entry.m_name == L"*") {
        entry.m_any_name = true;
        set_path(entry, path);
        continue;
      }
    }
    apply_star_rule(entry.m_name, entry.m_name_lead_star, entry.m_name_trail_star);
    set_path(entry, path);
    // Tested after the stars are gone, so a '/' that followed a leading star anchors the entry
    // too.
    if (!entry.m_name.empty() && entry.m_name[0] == L'/') entry.m_anchored = true;
  }
  return !list.empty();
}

bool ends_with(const std::wstring& text, const std::wstring& tail) {
  // The size test comes first because the subtraction would wrap for a text shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool begins_with(const std::wstring& text, const std::wstring& head) { return text.compare(0, head.size(), head) == 0; }

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

bool pattern_matches(const std::wstring& text, const std::wstring& pattern, bool lead, bool trail) {
  // With both flags an empty pattern, left from a lone star, is found in any text.
  if (lead && trail) return contains(text, pattern);
  if (lead) return ends_with(text, pattern);
  if (trail) return begins_with(text, pattern);
  return text == pattern;
}

// The stream part of an entry against the path's stream (only with the
// stream flag).
bool stream_passes(const path_filter& entry, bool has_stream, const std::wstring& stream) {
  // An entry without a stream pattern accepts only paths without a stream. "*" as stream pattern
  // accepts paths with and without one; other patterns need a stream to compare.
  if (!entry.m_has_stream) return !has_stream;
  if (entry.m_any_stream) return true;
  if (!has_stream) return false;
  return pattern_matches(stream, entry.m_stream, entry.m_stream_lead_star, entry.m_stream_trail_star);
}

// A list that passes every name before any test: one entry for any name
// that has no stream part to test.
bool passes_every_path(const std::vector<path_filter>& filters) {
  return filters.empty() || (filters.size() == 1 && filters[0].m_any_name && !filters[0].m_has_stream);
}

// Cuts the last component at its first ':' into name and stream.
void split_stream_off(std::wstring& name, bool& has_stream, std::wstring& stream) {
  // name must be the last component alone, or a ':' in the directory would be taken for the
  // divider. Later colons stay in stream, which is left untouched when there is none.
  const size_t colon = name.find(L':');
  has_stream = colon != std::wstring::npos;
  if (!has_stream) return;
  stream = name.substr(colon + 1);
  name.resize(colon);
}

// The run window of params against the file record (filled from the path
// when it has no modification time). True when the file is inside.
bool inside_run_window(const cmd_params& params, file_info* info, const std::wstring& path) {
  const time_bound& start = params.m_start_window;
  const time_bound& stop = params.m_stop_window;
  if (!info || (!start.m_valid && !stop.m_valid)) return true;
  // This can fill the caller's record. A file whose status cannot be read, or that still has no
  // modification time, counts as outside once a bound is set.
  if (info->m_modified_time == 0 && !get_file_status(*info, path)) return false;
  if (info->m_modified_time == 0) return false;
  const ulong64 t1 = info->m_modified_time;
  const ulong64 t2 = info->m_created_time;
  ulong64 start_value, stop_value;
  // The bounds are held in both units, so the record's kind picks the matching pair and nothing is
  // converted. Other kinds count as outside.
  if (info->m_time_kind == TIME_KIND_FILETIME) {
    start_value = start.m_filetime;
    stop_value = stop.m_filetime;
  } else if (info->m_time_kind == TIME_KIND_UNIX_SECONDS) {
    start_value = start.m_unix_seconds;
    stop_value = stop.m_unix_seconds;
  } else {
    return false;
  }
  // The bounds differ: one time at or after the start is enough, but both must not exceed the
  // stop. With bounds 100 and 200, times 90 and 150 pass, while 150 and 250 fail.
  if (start.m_valid && t1 < start_value && t2 < start_value) return false;
  if (stop.m_valid && (t1 > stop_value || t2 > stop_value)) return false;
  return true;
}

// The signature of the entry at its offset of the content the reader gives.
bool signature_matches(const path_filter& entry, const std::wstring& path, const filter_content_reader* reader,
                       bool& could_not_open) {
  if (entry.m_signature.empty()) return false;
  if (!reader) {
    could_not_open = true;
    return false;
  }
  // The length is passed as uint32 below; a larger signature would be cut by the cast.
  if (entry.m_signature.size() > 0xFFFFFFFFu) return false;
  byte_array bytes;
  bool opened = false;
  if (!reader->read_at(path, entry.m_signature_offset, static_cast<uint32>(entry.m_signature.size()), bytes, opened)) {
    // A file that opens but is too short is a plain mismatch, so the flag is left as it was.
    if (!opened) could_not_open = true;
    return false;
  }
  return bytes.size() == entry.m_signature.size() && std::equal(bytes.begin(), bytes.end(), entry.m_signature.begin());
}

}  // namespace

bool host_file_reader::read_at(const std::wstring& path, ulong64 offset, uint32 len, byte_array& out,
                               bool& opened) const {
  out.clear();
  uni::fileio file;
  opened = file.open(path, false);
  if (!opened) return false;
  const ulong64 size = file.cached_size();
  // offset is compared first so that the subtraction cannot wrap, and offset + len, which could
  // overflow, is never formed. Size 10, offset 8 and len 4 leave 2 bytes, so the read fails with
  // opened true.
  if (offset > size || size - offset < len) return false;
  if (len == 0) return true;
  return file.read_bytes_at(out, len, offset) && out.size() == len;
}

bool parse_filter_list(std::vector<path_filter>& list, std::string& text) {
  return build_list(list, text, std::wstring());
}

bool parse_filter_list_with_path(std::vector<path_filter>& list, std::string& text, std::string& path) {
  if (!path.empty()) to_lower(path);
  return build_list(list, text, utf8_to_wide(path));
}

bool cmd_params::path_matches_filters(bool& could_not_open, const std::wstring& path,
                                      const std::vector<path_filter>& filters, file_info* info, bool split_stream,
                                      const filter_content_reader* reader) {
  if (path.empty()) return false;
  // Cleared once and afterwards only set, so it can be true even when a later entry matches.
  could_not_open = false;
  if (!inside_run_window(*this, info, path)) return false;
  if (passes_every_path(filters)) return true;

  std::wstring dir, name, stream;
  if (!split_parent_path_w(path, dir, name)) return false;
  to_lower_w(name);
  bool has_stream = false;
  if (split_stream) split_stream_off(name, has_stream, stream);

  // The directory is needed for anchored entries alone, so it is lower-cased at the first of them
  // and then reused.
  bool dir_lowered = false;
  for (const path_filter& entry : filters) {
    if (entry.m_anchored) {
      if (!dir_lowered) {
        to_lower_w(dir);
        dir_lowered = true;
      }
      size_t at = dir.find(entry.m_name);
      // Anchors are written with '/', so a directory with backslashes is converted and searched
      // again. The conversion stays in dir for the entries that follow.
      if (at == std::wstring::npos && dir.find(L'\\') != std::wstring::npos) {
        std::replace(dir.begin(), dir.end(), L'\\', L'/');
        at = dir.find(entry.m_name);
      }
      if (at != std::wstring::npos) {
        // The match must end at a component boundary: "/docs" is accepted in "/home/docs/x" but
        // not in "/home/docs2".
        const size_t end = at + entry.m_name.size();
        if (end == dir.size() || dir[end] == L'/') return true;
      }
    }
    if (split_stream && !stream_passes(entry, has_stream, stream)) continue;
    if (entry.m_any_name) return true;
    if (entry.m_name_lead_star || entry.m_name_trail_star) {
      if (pattern_matches(name, entry.m_name, entry.m_name_lead_star, entry.m_name_trail_star)) return true;
      // A star entry is decided by its name alone; its signature is not read.
      continue;
    }
    if (!entry.m_name.empty() && entry.m_name == name) return true;
    // Comes last because it can read the file; entries settled by name return before this.
    if (signature_matches(entry, path, reader, could_not_open)) return true;
  }
  return false;
}

bool cmd_params::path_matches_filters_in_dir(bool& could_not_open, const std::wstring& dir, const std::wstring& name,
                                             const std::vector<path_filter>& filters, file_info* info,
                                             bool split_stream) {
  // This variant applies the entry's directory text m_path and compares names; it neither reads
  // signatures nor treats a leading '/' as an anchor. An empty dir hands name over as the whole
  // path.
  if (name.empty()) return false;
  if (dir.empty()) return path_matches_filters(could_not_open, name, filters, info, split_stream);
  if (!inside_run_window(*this, info, dir + L"/" + name)) return false;
  if (passes_every_path(filters)) return true;

  std::wstring low_dir = dir, low_name = name, stream;
  to_lower_w(low_dir);
  to_lower_w(low_name);
  bool has_stream = false;
  if (split_stream) split_stream_off(low_name, has_stream, stream);

  for (const path_filter& entry : filters) {
    // The restriction is a substring test, so m_path may stand anywhere in the directory.
    if (entry.m_path_len != 0 && !contains(low_dir, entry.m_path)) continue;
    if (split_stream && !stream_passes(entry, has_stream, stream)) continue;
    if (entry.m_any_name) return true;
    if (entry.m_name_lead_star || entry.m_name_trail_star) {
      if (pattern_matches(low_name, entry.m_name, entry.m_name_lead_star, entry.m_name_trail_star)) return true;
      continue;
    }
    if (!entry.m_name.empty() && entry.m_name == low_name) return true;
  }
  return false;
}

bool path_matches_filters_default(bool& could_not_open, const std::wstring& path,
                                  const std::vector<path_filter>& filters, bool split_stream,
                                  const filter_content_reader* reader) {
  if (path.empty()) return false;
  if (filters.empty()) return true;
  // Built on the first call that gets here and shared by later ones, so it keeps the time of that
  // call. The null file record below makes the run window pass.
  static cmd_params params(jx::time::now().m_filetime, true);
  return params.path_matches_filters(could_not_open, path, filters, nullptr, split_stream, reader);
}

bool path_matches_filters_narrow(cmd_params& params, bool& could_not_open, const std::string& path,
                                 const std::vector<path_filter>& filters, file_info* info, bool split_stream,
                                 const filter_content_reader* reader) {
  if (path.empty()) return false;
  // Returns before the run window is looked at, whereas path_matches_filters applies the window
  // even to an empty list.
  if (filters.empty()) return true;
  return params.path_matches_filters(could_not_open, utf8_to_wide(path), filters, info, split_stream, reader);
}
