/*
 * Converts host path names between bytes and wide text, and splits them at '/'.
 */
#include "fileio/path_text.h"

#include "fileio/text_conversions.h"

std::wstring wide_from_path_bytes(const std::string& path) { return utf8_to_wide(path); }

std::string path_bytes_from_wide(const std::wstring& path) {
  std::string out;
  if (append_wide_as_utf8(out, path)) return out;
  std::wstring kept = path;
  for (wchar_t& c : kept)
    if (static_cast<uint32>(c) > 0x10FFFF && !is_byte_escape(c)) c = 0xFFFD;
  // Whatever the failed first try appended must go, or it would stand before the full name.
  out.clear();
  append_wide_as_utf8(out, kept);
  return out;
}

std::vector<host_path_name> host_path_names(const std::string& path) {
  std::vector<host_path_name> names;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    // "/a//bc" gives {"a", 2} and {"bc", 6}.
    if (slash > at) names.push_back({path.substr(at, slash - at), slash});
    at = slash + 1;
  }
  return names;
}
