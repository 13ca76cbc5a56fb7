// A name's extension, the one rule every cell, filter and sort key asks:
// the text after the name's last '.', when that dot has text before it and
// after it. "a.txt" has "txt", "a.b.c" "c", "A.TXT" "TXT"; ".hidden",
// "dot.", "dots..." and "noext" have none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the extension of name starts (the place after its dot); false when
// name has none. Written here, as it is asked of every name a filter or a
// cell looks at.
template <typename View>
bool name_extension_start(View name, size_t& start) {
  // after: the place after the last dot (0 without one).
  size_t after = name.size();
  while (after > 0 && name[after - 1] != typename View::value_type('.')) --after;
  if (after <= 1 || after == name.size()) return false;
  start = after;
  return true;
}
inline bool name_extension_at(std::wstring_view name, size_t& start) { return name_extension_start(name, start); }
inline bool name_extension_at(std::string_view name, size_t& start) { return name_extension_start(name, start); }

// The extension of name as it stands, or an empty text when it has none.
std::wstring_view name_extension(std::wstring_view name);
std::string_view name_extension(std::string_view name);
