// Hostile bytes through the UTF-8 and UTF-16 decoders and the counted-string
// readers: no crash, no overrun, and whatever decodes re-encodes to the same
// bytes; UTF-16 always gives text that decodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/jx_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::wstring wide;
  if (utf8_decode_to_wide(wide, text)) {
    if (wide_to_utf8(wide) != text) abort();
    // U+FFFF has no UTF-16 form here (the encoder refuses it); whatever
    // does encode must come back unchanged.
    std::vector<ushort16> units;
    std::string back;
    bool has_ffff = text.find("\xef\xbf\xbf") != std::string::npos;
    if (!utf16_from_utf8(units, text)) {
      if (!has_ffff && !text.empty()) abort();
    } else if (!utf8_from_utf16_vector(back, units) || back != text) {
      abort();
    }
  }
  count_utf8_chars(text);

  std::string from16;
  if (utf8_from_utf16_string(from16, text) && !from16.empty() && utf8_to_wide(from16).empty()) abort();

  std::string s;
  read_counted_string(s, data, static_cast<unsigned>(size));
  std::vector<std::string> list;
  unsigned used = read_counted_string_list(list, data, static_cast<unsigned>(size));
  if (used > size) abort();
  ulong64 v;
  decode_varint_be(v, data, size);
  decode_varint_le(v, data, size);
  return 0;
}
