// Host path names between narrow and wide text without loss.
//
// A name on this machine is any byte string; it need not be UTF-8. The wide
// form decodes well-formed UTF-8 and keeps every other byte b (0x80..0xFF)
// as the lone surrogate U+DC00 + b, which no well-formed text holds; the
// narrow form turns such a value back into its byte. A name read from a
// folder thus opens the same file after a trip through the wide form.
#pragma once

#include <string>

// Never fails; an empty text gives an empty text.
std::wstring wide_from_path_bytes(const std::string& path);
// Values U+DC80..U+DCFF become their byte; other surrogates and values above
// U+10FFFF are written as U+FFFD.
std::string path_bytes_from_wide(const std::wstring& path);
