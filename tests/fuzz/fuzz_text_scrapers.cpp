// Hostile text and bytes through the scrapers: output field specs,
// signature databases, hex-dump text, quote-aware splitting, brace-group
// records, zero- and 16-bit-separated buffers and both string extractors.
// No crash, no read past the input, and the results keep their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/output_spec.h"
#include "util/signature_db.h"
#include "util/text_conveniences.h"
#include "util/text_scraping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  // An exact-size copy without terminator: any read past it is an overrun.
  std::unique_ptr<byte[]> exact(new byte[size ? size : 1]);
  if (size) std::memcpy(exact.get(), data, size);
  const byte* p = exact.get();
  const int n = static_cast<int>(size);
  const std::string text(reinterpret_cast<const char*>(p), size);

  output_spec spec;
  std::string spec_text = text;
  parse_output_spec(spec, spec_text);
  // Only "!AP" with a number may give a text longer than its input: a
  // folder path of at most six names.
  if (spec_text != spec.text || spec.text.size() > size + 80 || !spec.parsed) abort();

  file_signature_list sigs;
  if (parse_signature_db(p, uint32(size), size & 1, sigs) != !sigs.empty()) abort();
  for (const file_signature& sig : sigs.items())
    if (!sig.m_valid || sig.m_chunks.empty() || sig.m_chunk_flags.size() != sig.m_chunks.size()) abort();

  byte_array dump;
  if (parse_hex_dump_text(dump, text) && dump.size() > size / 2) abort();

  std::vector<std::string> list;
  split_quoted(text, ',', list, true, false);
  split_quoted(text, ' ', list, false, true);

  std::vector<text_record> records;
  parse_record_groups(records, {"a", "Name", "NAME"}, text);
  for (const text_record& rec : records)
    if (rec.m_names.size() != rec.m_values.size() || rec.m_index.size() > rec.m_names.size()) abort();

  list.clear();
  split_zero_separated(p, n, list);
  if (list.size() > size) abort();
  list.clear();
  if (split_at_u16(p, n, 0x0A0D, list, true) != n) abort();

  std::vector<std::string> strings;
  std::vector<ulong64> offsets;
  for (int utf16 = 0; utf16 < 2; ++utf16) {
    const int min_len = int(size % 7);
    if (utf16)
      extract_utf16_strings(p, n, min_len, strings, offsets, 100, false, size & 2);
    else
      extract_ascii_strings(p, n, min_len, strings, offsets, 100, false, size & 2);
    if (strings.size() != offsets.size()) abort();
    for (size_t i = 0; i < strings.size(); ++i)
      if (offsets[i] < 100 || offsets[i] - 100 + strings[i].size() * (utf16 ? 2 : 1) > size) abort();
  }
  return 0;
}
