// Hostile text through the markup scanners: tokenizers (narrow and UTF-16),
// the tag tidier, element removal and cutting, link and attribute readers,
// brace groups, quoted-printable, the JSON/URL/template extractors, address
// texts and the word search. No crash, no read past the input, and the
// results that have a bound keep it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/address_text.h"
#include "util/html_scan.h"
#include "util/markup_escape.h"
#include "util/tag_scanners.h"
#include "util/text_values.h"
#include "util/word_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The shift binds tighter than the comparison, so inputs up to and including 65536 bytes run.
  // This bound also keeps the later casts of size to int, unsigned and uint32 lossless.
  if (size > 1 << 16) return 0;
  // An exact-size copy without terminator: any read past it is an overrun.
  std::unique_ptr<char[]> exact(new char[size ? size : 1]);
  // An empty input may come with a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size) std::memcpy(exact.get(), data, size);
  const char* p = exact.get();
  const int n = static_cast<int>(size);
  const std::string text(p, size);

  std::vector<std::string> tokens;
  html_tokenize(p, size, tokens, size & 1);
  normalize_tags(tokens);
  std::vector<std::wstring> wide_tokens;
  html_tokenize_utf16(p, size, wide_tokens);
  normalize_tags_w(wide_tokens);

  std::vector<std::string> list;
  text_between_tags(p, n, list);
  tag_link_values(p, n, list);
  std::map<std::string, ulong64> links;
  collect_links(p, n, links);
  // Each value packs two 32-bit numbers: the low half must lie below size, the high half may equal
  // it. In a 5-byte input 0x0000000500000002 passes (2 < 5, 5 <= 5), while a low half of 5 aborts.
  for (const auto& link : links)
    if ((link.second & 0xFFFFFFFF) >= size || (link.second >> 32) > size) abort();

  std::vector<tag_record> tags;
  collect_tag_records(p, n, tags);
  attribute_match match("", 0, 0, 0);
  for (size_t i = 0; i < tags.size() && i < 64; ++i)
    find_tag_attribute(tags[i], unsigned(tags[i].m_text.size()), "href", match);
  std::string name, value;
  find_tag_attribute_in_buffer(p, unsigned(size), "src", value);
  find_quoted_value(p, n, "version", value);
  find_quoted_value(p, n, "", value);
  for (int k = 1; k <= 3; ++k) tag_attribute_at(p, n, k, name, value);
  std::string element;
  element_text(p, n, "b", element);
  // Cutting edits its document, so it gets a copy; text must stay whole for the calls below.
  std::string doc = text;
  cut_element(element, doc, "b");

  // In-place removal may only shrink the buffer.
  std::unique_ptr<byte[]> buf(new byte[size ? size : 1]);
  if (size) std::memcpy(buf.get(), data, size);
  uint32 len = uint32(size);
  remove_elements(buf.get(), &len, "script");
  if (len > size) abort();
  // Rounds down to whole wide characters: with a 4-byte wchar_t, 10 input bytes give 2 characters
  // and the last 2 bytes are dropped. wlen counts bytes, not characters, on the way in and out.
  const size_t chars = size / sizeof(wchar_t);
  std::unique_ptr<wchar_t[]> wbuf(new wchar_t[chars ? chars : 1]);
  if (chars) std::memcpy(wbuf.get(), data, chars * sizeof(wchar_t));
  uint32 wlen = uint32(chars * sizeof(wchar_t));
  remove_elements_w(wbuf.get(), &wlen, L"script");
  if (wlen > chars * sizeof(wchar_t)) abort();

  std::list<std::string> groups;
  split_brace_groups(nullptr, groups, text);

  std::string decoded, encoded, back;
  qp_decode(decoded, text);
  qp_encode(encoded, text);
  // Encoding must be lossless for every byte string, whereas decoding the raw input above has no
  // known answer to compare.
  if (qp_decode(back, encoded) != text) abort();
  html_escape(text.c_str());

  std::vector<std::string> keys = {"a", "Name", "items"}, slots, url_keys, url_values, pieces;
  json_field_values(slots, keys, text);
  json_array_values(slots, keys, text);
  url_query_pairs(url_keys, url_values, text);
  std::map<int, int> positional;
  std::map<char, int> conversions;
  parse_percent_template(pieces, positional, conversions, text);
  // Each mapped value is an index into pieces, so with no pieces any entry aborts.
  for (const auto& e : positional)
    if (e.second < 0 || size_t(e.second) >= pieces.size()) abort();
  std::string rest;
  remove_parenthesized(text, rest);

  byte_array ip6;
  if (parse_ipv6_text(text, ip6) && ip6.size() > 16) abort();
  uint32 ip4 = 0;
  parse_ipv4_text(text.c_str(), &ip4, size & 2);

  std::vector<uint32> offsets;
  find_word_in_strings("ab", p, n, offsets, 0, false);
  for (uint32 o : offsets)
    if (o + 2 > size) abort();
  // offsets still holds the narrow hits here, and the check below relies on the call replacing
  // them: a narrow hit at 0 in the 2-byte input "ab" would fail 0 + 4 > 2.
  find_word_in_strings_utf16("ab", p, unsigned(size), offsets, 0, false);
  for (uint32 o : offsets)
    if (o + 4 > size) abort();
  return 0;
}
