// Host path names between narrow and wide text without loss.
//
// A name on this machine is any byte string but NUL; it need not be UTF-8.
// The wide form is the escaping decode of text_conversions.h: well-formed
// UTF-8 (an unpaired surrogate's 3-byte form included) gives its values,
// every other byte b its escape BYTE_ESCAPE_BASE + b, above U+10FFFF. The
// narrow form turns each value back into the bytes it came from. A name
// given or read from a folder thus opens the same file after a trip through
// the wide form, and an NTFS name's unpaired surrogate (U+D800..U+DFFF) is
// written in its own 3-byte form, never taken for a byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Never fails; an empty text gives an empty text.
std::wstring wide_from_path_bytes(const std::string& path);
// Escapes become their bytes; values above U+10FFFF that are no escape are
// written as U+FFFD (the name is never cut short).
std::string path_bytes_from_wide(const std::wstring& path);

// A name of a host path and where it ends in the path.
struct host_path_name {
  std::string name;
  size_t end = 0;
};
// The names of a host path between its '/', the one separator of this
// machine (every other byte, '\' and blanks included, is part of a name);
// empty ones (of "a//b", a leading or trailing '/') are left out, as the
// system leaves them out. "." and ".." are names like any other: the
// system resolves them.
std::vector<host_path_name> host_path_names(const std::string& path);
