// A name's extension, the one rule every cell, filter and sort key asks:
// the text after the name's last '.', when that dot has text before it and
// after it. "a.txt" has "txt", "a.b.c" "c", "A.TXT" "TXT"; ".hidden",
// "dot.", "dots..." and "noext" have none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the extension of name starts (the place after its dot); false when
// name has none.
bool name_extension_at(std::wstring_view name, size_t& start);
bool name_extension_at(std::string_view name, size_t& start);

// The extension of name as it stands, or an empty text when it has none.
std::wstring_view name_extension(std::wstring_view name);
std::string_view name_extension(std::string_view name);
