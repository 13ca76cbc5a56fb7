/*
 * Splits, cleans and expands path text. Most functions are string work that never asks the file
 * system whether a path exists; templates in the unnamed namespace serve the narrow and wide
 * versions alike. The exceptions read the environment for %name% variables and the link to the
 * running program. Results go into the caller's strings, and a false return mostly means there was
 * nothing to work on. The shadow copy prefix built here is also what both %vss% replacements
 * insert.
 */
#include "util/paths_env.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "fileio/text_conversions.h"
#include "util/text_replace.h"
#include "util/text_trim.h"

namespace {

// The last backslash divides the path if there is one, otherwise the last '/'. A divider at
// position 0 does not split: "/etc" gives parent "." and name "/etc".
template <class S>
void split_parent_impl(const S& path, S& parent, S& name) {
  typedef typename S::value_type C;
  size_t p = path.rfind(C('\\'));
  bool backslash = p != S::npos;
  if (!backslash) p = path.rfind(C('/'));
  if (p != S::npos && p > 0) {
    parent = path.substr(0, p);
    name = path.substr(p + 1);
    // A final ".." is a step up and not a name, so it moves into the parent and the name becomes
    // ".": "a\.." gives parent "a\.." and name ".".
    if (name.size() == 2 && name[0] == C('.') && name[1] == C('.')) {
      name.assign(1, C('.'));
      if (backslash) {
        parent.push_back(C('\\'));
      } else {
        parent.push_back(C('/'));
        parent.push_back(C('/'));
      }
      parent.push_back(C('.'));
      parent.push_back(C('.'));
    }
    return;
  }
  if (path.size() == 2 && path[0] == C('.') && path[1] == C('.')) {
    name.assign(1, C('.'));
    parent = path;
  } else {
    name = path;
    parent.assign(1, C('.'));
  }
}

// Base name and extension at the last '.'; without one, ext is left alone.
template <class S>
void split_extension(const S& name, S& base, S& ext) {
  // "a.tar.gz" gives "a.tar" and "gz"; ".rc" gives an empty base and "rc".
  size_t dot = name.rfind(typename S::value_type('.'));
  if (dot == S::npos) {
    base = name;
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
}

// False means nothing is left, which is also the result for a path made of slashes alone.
template <class S>
bool strip_trailing_impl(S& path) {
  typedef typename S::value_type C;
  while (!path.empty() && (path.back() == C('/') || path.back() == C('\\'))) path.pop_back();
  return !path.empty();
}

template <class S>
S lower_ascii(S s) {
  // Only A to Z change and the length stays the same, so an index found in the result also holds
  // in the original; device_serial_from_path relies on this.
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<typename S::value_type>(c - 'A' + 'a');
  return s;
}

template <class S>
void strip_long_prefix_impl(S& path, bool keep_drive, bool globalroot_only) {
  typedef typename S::value_type C;
  const C prefix[] = {C('\\'), C('\\'), C('?'), C('\\'), C(0)};
  size_t p = path.find(prefix);
  if (p == S::npos) return;
  bool drive_test_made = keep_drive && path.size() > 5;
  // With keep_drive, a drive path such as "\\?\C:\x" is returned unchanged. Once this test has
  // been made, globalroot_only is not looked at.
  if (drive_test_made && p + 5 < path.size() && path[p + 5] == C(':')) return;
  // Only paths of 47 characters or more are checked for "global" after the prefix; shorter ones
  // are cut without that check.
  if (!drive_test_made && globalroot_only && path.size() >= 47) {
    S lower = lower_ascii(path);
    const C global[] = {C('g'), C('l'), C('o'), C('b'), C('a'), C('l'), C(0)};
    if (lower.compare(4, 6, global) != 0) return;
  }
  // Three of the four prefix characters go, so the last backslash stays: "\\?\GLOBALROOT\x"
  // becomes "\GLOBALROOT\x".
  path.erase(p, 3);
}

}  // namespace

bool split_parent_path_w(const std::wstring& path, std::wstring& parent, std::wstring& name) {
  // An empty path returns before the outputs are cleared, while the narrow version clears them
  // first. path is read after the clearing, so it must not be the same object as parent or name.
  if (path.empty()) return false;
  parent.clear();
  name.clear();
  split_parent_impl(path, parent, name);
  return true;
}

bool split_parent_path(const std::string& path, std::string& parent, std::string& name) {
  parent.clear();
  name.clear();
  if (path.empty()) return false;
  split_parent_impl(path, parent, name);
  return true;
}

bool split_parent_path_cstr(const char* path, std::string& parent, std::string& name) {
  if (!path) return false;
  return split_parent_path(std::string(path), parent, name);
}

bool split_parent_path_utf16(const ushort16* path, std::wstring& parent, std::wstring& name) {
  if (!path) return false;
  // A zero-terminated name of at most 500 units, as the UTF-16 readers cap it.
  std::vector<ushort16> units;
  for (size_t i = 0; i < 500 && path[i] != 0; ++i) units.push_back(path[i]);
  std::wstring wide;
  assign_wide_from_utf16(wide, units);
  return split_parent_path_w(wide, parent, name);
}

bool split_path_w(const std::wstring& path, std::wstring& dir, std::wstring& base, std::wstring& ext) {
  if (path.empty()) return false;
  // ext is not cleared, so a name without '.' leaves the caller's value in it; split_path clears
  // it beforehand.
  base.clear();
  std::wstring name;
  bool ok = split_parent_path_w(path, dir, name);
  split_extension(name, base, ext);
  return ok;
}

bool split_path(const char* path, std::string& dir, std::string& base, std::string& ext) {
  dir.clear();
  base.clear();
  ext.clear();
  if (!path) return false;
  std::string name;
  bool ok = split_parent_path(std::string(path), dir, name);
  split_extension(name, base, ext);
  return ok;
}

char extension_separator() { return '.'; }

bool strip_trailing_slashes(std::string& path) { return strip_trailing_impl(path); }

bool strip_trailing_slashes_w(std::wstring& path) { return strip_trailing_impl(path); }

bool normalise_path_slashes(std::string& path, bool expand) {
  if (path.empty()) return false;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (expand) expand_env_vars(path, true);
  // Without a '.' there is no "." or ".." to resolve, and the text is returned with doubled
  // slashes and blanks as they are.
  if (path.find('.') == std::string::npos) return true;

  // Components, blanks trimmed; the first is kept even when empty (a
  // leading '/'), other empty ones and every "." go.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t k = 0;; ++k) {
    size_t slash = path.find('/', start);
    std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    trim_whitespace(piece);
    if (piece != "." && (k == 0 || !piece.empty())) parts.push_back(piece);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }

  std::string out;
  size_t i = 0;
  // An empty first component stands for a leading '/', which is written once here and not joined
  // like the others.
  bool rooted = !parts.empty() && parts[0].empty();
  if (rooted) {
    out = "/";
    i = 1;
  }
  bool need_slash = false;
  for (; i < parts.size(); ++i) {
    // "a/b/../c" keeps "a", drops "b" with the ".." after it, and gives "a/c". A leading ".." has
    // nothing before it to drop and is kept.
    if (parts[i] != ".." && i + 1 < parts.size() && parts[i + 1] == "..") {
      ++i;  // the component and the ".." after it go together
      continue;
    }
    if (need_slash) out += '/';
    out += parts[i];
    need_slash = true;
  }
  path = out;
  return true;
}

void strip_long_path_prefix(std::string& path, bool keep_drive, bool globalroot_only) {
  strip_long_prefix_impl(path, keep_drive, globalroot_only);
}

void strip_long_path_prefix_w(std::wstring& path, bool keep_drive, bool globalroot_only) {
  strip_long_prefix_impl(path, keep_drive, globalroot_only);
}

// The result ends right after "Copy", with neither a volume number nor a separator.
std::string shadow_copy_device_prefix(bool lower_case, bool globalroot) {
  std::string out;
  if (globalroot) out = "\\\\?\\GLOBALROOT";
  out += "\\Device\\HarddiskVolumeShadowCopy";
  if (lower_case) out = lower_ascii(out);
  return out;
}

bool normalise_service_image_path(const char* image_path, std::string& out, const char* system_root) {
  out.clear();
  if (!image_path) return false;
  std::string root = system_root ? system_root : "";
  out = image_path;
  truncate_at(out, " /", false);
  truncate_at(out, " -k", false);
  // Longer spellings go first: replacing the bare "SystemRoot" earlier would leave the percent
  // signs or the backslash around the inserted root.
  replace_first(out, "%SystemRoot%", root, true);
  replace_first(out, "\\SystemRoot", root, true);
  replace_first(out, "SystemRoot", root, true);
  replace_first(out, "%vss%", shadow_copy_device_prefix(false, true), true);
  replace_first(out, "\\??\\", "", false);
  replace_first(out, "\\?\\", "", false);
  out = lower_ascii(out);
  // A path relative to the root gets it in front: "system32\a.sys" with root "C:\Windows" gives
  // "C:\Windows\system32\a.sys". This follows the lower-casing, so the root keeps its case here,
  // unlike one inserted above.
  if (out.compare(0, 8, "system32") == 0) out = root + "\\" + out;
  return true;
}

bool device_serial_from_path(std::string& raw_field, std::string& serial, std::string& separator,
                             const std::string& path) {
  raw_field.clear();
  serial.clear();
  if (path.empty()) return false;
  // A '#' in the path overrides the caller's separator. Otherwise a given separator is used, and
  // an empty one is chosen from the path and handed back.
  if (path.find('#') != std::string::npos) {
    separator = "#";
  } else if (separator.empty()) {
    if (path.find('/') != std::string::npos)
      separator = "/";
    else if (path.find('\\') != std::string::npos)
      separator = "\\";
    else
      return false;
  }
  size_t last = path.rfind(separator);
  if (last == std::string::npos) return false;

  if (separator == "#") {
    std::string lower = lower_ascii(path);
    size_t marker = lower.find("pid_");
    if (marker == std::string::npos) marker = lower.find("rev_");
    if (marker == std::string::npos) marker = lower.find("prod_");
    if (marker == std::string::npos) return false;
    // The field after the one holding the marker is taken: in "usbstor#disk&prod_x#1234&0#z" the
    // marker is "prod_" and raw_field becomes "1234&0".
    size_t field_sep = path.find(separator, marker);
    if (field_sep == std::string::npos || field_sep + 1 >= path.size()) return false;
    size_t begin = field_sep + 1;
    size_t end = path.find(separator, begin);
    raw_field = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  } else if (last + separator.size() >= path.size()) {
    // The path ends in a separator, so the component before it is taken: "a/b/" gives "b". The
    // test for 0 keeps last - 1 from wrapping.
    if (last == 0) return false;
    size_t before = path.rfind(separator, last - 1);
    if (before == std::string::npos) return false;
    size_t begin = before + separator.size();
    raw_field = path.substr(begin, last - begin);
  } else {
    raw_field = path.substr(last + separator.size());
  }
  if (raw_field.empty()) return false;

  size_t amp = raw_field.rfind('&');
  // A final '&' with at most two characters after it is cut off: "1234&0" gives "1234", while
  // "1234&123" stays whole. So does a field with '&' as its second character. The size test comes
  // first and makes index 1 valid.
  if (raw_field.size() > 4 && raw_field[1] != '&' && amp != std::string::npos && amp + 3 >= raw_field.size())
    serial = raw_field.substr(0, amp);
  else
    serial = raw_field;
  return true;
}

std::string expand_env_vars(std::string& text, bool shadow_copy) {
  // A variable whose value names itself would be replaced again and again at
  // the same place: the number of replacements is bounded.
  const int max_replacements = 64;
  int replacements = 0;
  size_t pos = 0;
  // The length is checked before each step, so the last value inserted may carry the text past
  // 512.
  while (text.size() <= 512) {
    size_t open = text.find('%', pos);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value && replacements < max_replacements) {
      text.replace(open, close - open + 1, value);
      ++replacements;
      // Searching again from the same place also expands variables inside the inserted value.
      pos = open;
      continue;
    }
    if (value) {
      // Past the limit the variable stays as written and the scan moves on, which lets the loop
      // end.
      pos = close + 1;
      continue;
    }
    // Reached only when the environment has no value for the name, so a real variable called vss
    // takes precedence.
    if (shadow_copy && lower_ascii(name) == "vss")
      text.replace(open, close - open + 1, shadow_copy_device_prefix(false, true));
    pos = close + 1;
  }
  return text;
}

std::wstring expand_env_vars_w(std::wstring& text) {
  // The wide text goes through UTF-8 and back to use the narrow version. Without the shadow_copy
  // option, "%vss%" is replaced only if the environment defines it.
  std::string narrow;
  assign_utf8_from_wide(narrow, text);
  expand_env_vars(narrow, false);
  assign_wide_from_utf8(text, narrow);
  return text;
}

std::wstring exe_path_w() {
  std::wstring out;
  std::string narrow = exe_path_narrow();
  if (!narrow.empty()) assign_wide_from_utf8(out, narrow);
  return out;
}

std::string exe_path_narrow() {
  std::vector<char> buf(2048, 0);
  // readlink adds no terminator, so the returned count sets the string's length. A link longer
  // than 2047 bytes is cut to that size.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  return std::string(buf.data(), static_cast<size_t>(n));
}

void print_zone_identifier(std::ostream& out, const std::map<std::string, std::string>& entries, bool annotate) {
  if (entries.empty()) return;
  static const char* const zones[] = {" [local machine]", " [intranet]", " [trusted]", " [internet]", " [untrusted]"};
  out << "zone_info"
      << "={";
  bool first = true;
  for (const auto& kv : entries) {
    if (!first) out << ";";
    first = false;
    out << '"' << kv.first << '"' << ":" << '"' << kv.second;
    // The key only has to begin with "ZoneId". The label goes inside the quotes of the value: a
    // value of 3 is printed as "3 [internet]".
    if (annotate && kv.first.compare(0, 6, "ZoneId") == 0) {
      char* end = nullptr;
      // Base 0 accepts decimal, 0x and leading-zero octal forms. A value without a number counts
      // as zone 0; numbers of 5 and above get no label, which keeps the index within the table.
      unsigned long zone = std::strtoul(kv.second.c_str(), &end, 0);
      if (end == kv.second.c_str()) zone = 0;
      if (zone < 5) out << zones[zone];
    }
    out << '"';
  }
  out << "}";
}
