/*
 * Splits HTML-like text into tags and the text between them, rewrites tags into a uniform shape,
 * collects link values and extracts or removes elements. The tokenizer, the tag rewriting and the
 * element cut are templates shared by narrow and wide callers, while the two element removers are
 * separate code with different rules for where an element ends. Lists from html_tokenize can go on
 * to normalize_tags, which rewrites the items that start with '<'. Several functions add to the
 * caller's list or map, and their result then tells whether it holds anything, earlier entries
 * included.
 */
#include "util/html_scan.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

#include "util/le_bytes.h"
#include "util/tag_scanners.h"
#include "util/text_case.h"
#include "util/text_trim.h"

namespace {

template <class Char>
Char lower_ascii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// The first n characters of text equal word (ASCII case ignored).
template <class Str>
bool begins_with_ci(const Str& text, const char* word) {
  // word must be in lower case, since the folding is applied to text alone.
  const size_t n = std::strlen(word);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower_ascii(text[i]) != static_cast<typename Str::value_type>(word[i])) return false;
  return true;
}

void add_item(std::vector<std::string>& list, std::string& item, bool trim) {
  // With trim, an item is kept if trim_whitespace returns true; without it even an empty item goes
  // in. Either way item is emptied, because the tokenizer goes on collecting in the same string.
  if (trim) {
    if (trim_whitespace(item)) list.push_back(item);
  } else {
    list.push_back(item);
  }
  item.clear();
}

void add_item(std::vector<std::wstring>& list, std::wstring& item, bool) {
  list.push_back(item);
  item.clear();
}

// The tokenizer over n characters given by at(i).
template <class Str, class At>
bool tokenize(size_t n, At at, std::vector<Str>& list, bool trim) {
  Str text, tag;
  // raw marks stretches where '<' and '>' are mostly plain characters: inside "<?" or "<%" blocks,
  // and after a "<pre>" or "<script" tag. "</" ends it, and so does "?>" or "%>" within a block.
  bool in_tag = false, raw = false;
  for (size_t i = 0; i < n; ++i) {
    const auto b = at(i);
    if (b == '<') {
      const auto next = i + 1 < n ? at(i + 1) : 0;
      if (!raw && (next == '?' || next == '%')) {
        // Text before such a block goes in as it stands, without trimming and even when empty.
        list.push_back(text);
        text.clear();
        in_tag = true;
        raw = true;
      } else if (!raw || next == '/') {
        add_item(list, text, trim);
        in_tag = true;
        raw = false;
      }
    }
    (in_tag ? tag : text) += static_cast<typename Str::value_type>(b);
    if (b == '>') {
      // Inside a tag the string holds at least its '<', so an empty one means a '>' in plain text,
      // which has already been added to text.
      if (tag.empty()) {
        in_tag = false;
        continue;
      }
      if (raw) {
        const auto prev = i > 0 ? at(i - 1) : 0;
        if (prev != '?' && prev != '%') continue;
        raw = false;
      } else if (begins_with_ci(tag, "<pre>") || begins_with_ci(tag, "<script")) {
        // "<pre>" must stand without attributes, while "<script" may have them. From here on "a<b"
        // in a script stays text, because no '/' follows the '<'.
        raw = true;
      }
      add_item(list, tag, trim);
      in_tag = false;
    }
  }
  // Characters collected after the last finished tag are not added: without trim, "<b>x" gives an
  // empty item and "<b>".
  return !list.empty();
}

// Narrow text folds ASCII letters alone and leaves other bytes as they are; wide text follows the
// C locale through towlower.
char lower_char(char c) { return lower_ascii(c); }
wchar_t lower_char(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

// Rewrites one tag as normalize_tags describes.
template <class Str>
Str normalize_tag(const Str& tag) {
  using Char = typename Str::value_type;
  Str out;
  out.reserve(tag.size() + 8);
  // Puts quotes around bare values, lowers letters outside quotes and closes up blanks: "<A HREF =
  // x.gif>" becomes "<a href="x.gif">".
  bool dq = false, sq = false, blank_seen = false, after_eq = false, in_value = false;
  // Both flags delay a quote until the next character is written: the opening one goes before the
  // first character of the value, the closing one before the blank or '>' that ends it.
  bool open_pending = false, close_pending = false;
  for (const Char c : tag) {
    bool output = true;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // Drops blanks after a space and after '='. This holds inside quotes too, where a run of
      // spaces comes down to one.
      const bool drop = blank_seen || after_eq;
      if (c == ' ') blank_seen = true;
      if (in_value) close_pending = true;
      output = !drop;
    } else if (c == '"' || c == '\'') {
      bool& mine = c == '"' ? dq : sq;
      const bool other = c == '"' ? sq : dq;
      // A value that brings its own quotes must not get a second pair.
      after_eq = false;
      // A quote of the other kind is plain text, so the apostrophe in "it's" does not close the
      // double quotes.
      if (!other) {
        mine = !mine;
        if (mine) {
          out += c;  // an opening quote as it stands
          output = false;
        }
      }
    } else if (c == '=') {
      if (dq || sq) {
        out += c;
        output = false;
      } else {
        after_eq = true;
        // Takes back the blank already written before the '='.
        if (blank_seen && !out.empty()) out.pop_back();
      }
    } else if (c == '>') {
      blank_seen = false;
      if (in_value) close_pending = true;
    } else {
      if (after_eq) {
        after_eq = false;
        open_pending = true;
      }
      blank_seen = false;
    }
    if (!output) continue;
    if (dq || sq) {
      out += c;
    } else if (open_pending) {
      out += Char('"');
      out += c;
      in_value = true;
      open_pending = false;
    } else if (close_pending) {
      out += Char('"');
      out += lower_char(c);
      in_value = false;
      close_pending = false;
    } else {
      out += lower_char(c);
    }
  }
  return out;
}

template <class Str>
bool normalize_list(std::vector<Str>& list) {
  if (list.empty()) return false;
  // Text items and "<?" or "<%" blocks are left unchanged.
  for (Str& item : list)
    if (!item.empty() && item[0] == '<' && !begins_with_ci(item, "<?") && !begins_with_ci(item, "<%"))
      item = normalize_tag(item);
  return true;
}

// Appends the value of the first name that the tag holds.
bool tag_values(const char* p, int n, std::vector<std::string>& list, const char* first, const char* second) {
  std::vector<std::string> tags;
  if (!collect_tags(p, n, tags)) return !list.empty();
  std::string value;
  for (const std::string& tag : tags) {
    const unsigned size = static_cast<unsigned>(tag.size());
    // A tag gives at most one value; second is tried only when first is not found.
    if (find_tag_attribute_in_buffer(tag.data(), size, first, value) ||
        (second && find_tag_attribute_in_buffer(tag.data(), size, second, value)))
      list.push_back(value);
  }
  return !list.empty();
}

template <class Str>
bool cut_element_impl(Str& out, Str& doc, const Str& name) {
  out.clear();
  if (doc.empty() || name.empty()) return false;
  using Char = typename Str::value_type;
  // The opening tag is searched without its '>' so that attributes may follow the name. Unlike in
  // remove_elements, upper and lower case must match.
  const Str open = Char('<') + name;
  const Str close = Str(1, Char('<')) + Char('/') + name + Char('>');
  const size_t start = doc.find(open);
  if (start == Str::npos) return false;
  const size_t end = doc.find(close, start + name.size());
  if (end == Str::npos) return false;
  // out gets the element with both of its tags, and doc loses the same stretch. The first closing
  // tag ends it, even if an element of the same name is nested inside.
  out = doc.substr(start, end + close.size() - start);
  doc.erase(start, end + close.size() - start);
  return true;
}

// The caller must make sure that a has at least b.size() characters.
bool equals_ci_w(const wchar_t* a, const std::wstring& b) {
  for (size_t i = 0; i < b.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

}  // namespace

bool html_tokenize(const char* p, size_t n, std::vector<std::string>& list, bool trim) {
  if (!p) return !list.empty();
  return tokenize(
      n, [p](size_t i) { return p[i]; }, list, trim);
}

bool html_tokenize_utf16(const void* p, size_t byte_count, std::vector<std::wstring>& list) {
  if (!p) return !list.empty();
  const byte* b = static_cast<const byte*>(p);
  // Each two-byte unit becomes one character, surrogates are not joined, and an odd last byte is
  // ignored.
  return tokenize(
      byte_count / 2, [b](size_t i) { return static_cast<wchar_t>(le16_at(b + 2 * i)); }, list, false);
}

bool normalize_tags(std::vector<std::string>& list) { return normalize_list(list); }
bool normalize_tags_w(std::vector<std::wstring>& list) { return normalize_list(list); }

bool text_between_tags(const char* p, int n, std::vector<std::string>& list) {
  if (!p || n <= 0) return false;
  std::string text;
  bool in_tag = false;
  for (int i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      // Text is stored when the '>' of the tag after it arrives, so "a<b>c" lists "a" but not "c".
      if (trim_whitespace(text)) list.push_back(text);
      text.clear();
    } else if (!in_tag) {
      text += c;
    }
  }
  return !list.empty();
}

bool tag_src_values(const char* p, int n, std::vector<std::string>& list) {
  return tag_values(p, n, list, "src", nullptr);
}
bool tag_href_values(const char* p, int n, std::vector<std::string>& list) {
  return tag_values(p, n, list, "href", nullptr);
}
bool tag_link_values(const char* p, int n, std::vector<std::string>& list) {
  return tag_values(p, n, list, "href", "src");
}

bool collect_links(const char* p, int n, std::map<std::string, ulong64>& links) {
  std::vector<tag_record> tags;
  if (!collect_tag_records(p, n, tags)) return !links.empty();
  attribute_match match("", 0, 0, 0);
  for (const tag_record& tag : tags) {
    const unsigned size = static_cast<unsigned>(tag.m_text.size());
    // The value packs the length above the offset: length 5 at offset 0x20 gives
    // 0x0000000500000020. emplace keeps the first entry when the same link comes again.
    if (find_tag_attribute(tag, size, "href", match) || find_tag_attribute(tag, size, "src", match))
      links.emplace(match.m_value, (match.m_length << 32) | (match.m_offset & 0xFFFFFFFFu));
  }
  return !links.empty();
}

bool element_text(const char* doc, int n, const char* name, std::string& out) {
  out.clear();
  if (!doc || n <= 0 || !name) return false;
  // The document ends at its first zero byte, if it has one before n.
  const void* z = std::memchr(doc, 0, static_cast<size_t>(n));
  const std::string text(doc, z ? static_cast<const char*>(z) - doc : n);
  const std::string open = std::string("<") + name;
  const std::string close = std::string("</") + name + ">";
  const size_t start = text.find(open);
  if (start == std::string::npos) return false;
  const size_t gt = text.find('>', start + open.size());
  if (gt == std::string::npos) return false;
  const size_t end = text.find(close, gt + 1);
  if (end == std::string::npos) return false;
  // The content without its tags: "<p class=a>hi</p>" with the name p gives "hi".
  out = text.substr(gt + 1, end - gt - 1);
  return true;
}

bool cut_element(std::string& out, std::string& doc, const std::string& name) {
  return cut_element_impl(out, doc, name);
}

bool cut_element_w(std::wstring& out, std::wstring& doc, const std::wstring& name) {
  return cut_element_impl(out, doc, name);
}

bool remove_elements(byte* buf, uint32* len, const char* name) {
  if (!buf || !len || *len == 0 || !name) return false;
  const size_t n = *len;
  const std::string open = std::string("<") + name;
  const std::string close = std::string("</") + name + ">";
  const size_t o = open.size(), c = close.size();
  // Each input byte is kept at most once, so n bytes are enough. If the allocation fails, buf and
  // *len stay untouched.
  byte* kept = new (std::nothrow) byte[n];
  if (!kept) return false;
  const char* text = reinterpret_cast<const char*>(buf);
  size_t p = 0, k = 0;
  int depth = 0;
  bool inside = false, removed = false;
  // With fewer than c bytes left no closing tag can fit, and the loop after this one copies the
  // rest.
  while (p < n && n - p >= c) {
    if (equals_ignore_case_n(text + p, open.c_str(), static_cast<int>(o))) {
      removed = true;
      inside = true;
      p += o + 1;  // the byte after the name is passed over unseen (p < n: c = o + 2 bytes remained)
    } else if (!inside) {
      kept[k++] = buf[p++];
      depth = 0;
      continue;
    }
    // depth counts the '<' seen inside the element, and "/>" lowers it. At depth 0 "/>" ends the
    // element itself, as in "<x a/>"; in "<x><y/>" it belongs to y and the removal goes on.
    if (buf[p] == '<') ++depth;
    if (buf[p] == '/' && p + 1 < n && buf[p + 1] == '>') {
      if (depth == 0) {
        ++p;  // onto the '>', passed below
        inside = false;
      } else {
        --depth;
      }
    }
    if (n - p >= c && equals_ignore_case_n(text + p, close.c_str(), static_cast<int>(c))) {
      p += c - 1;  // onto the closing '>', passed below
      inside = false;
      depth = 0;
    }
    ++p;
  }
  while (p < n) kept[k++] = buf[p++];
  // The result is never longer than the input and fits back into buf; bytes past the new length
  // keep their old content.
  if (removed && k) std::memcpy(buf, kept, k);
  delete[] kept;
  *len = static_cast<uint32>(k);
  return true;
}

bool remove_elements_w(wchar_t* buf, uint32* len, const wchar_t* name) {
  if (!buf || !len || *len == 0 || !name) return false;
  // *len counts bytes on the way in and out, while the loop counts characters.
  const size_t n = *len / sizeof(wchar_t);
  const std::wstring open = std::wstring(L"<") + name;
  const std::wstring close = std::wstring(L"</") + name + L">";
  wchar_t* kept = new (std::nothrow) wchar_t[n ? n : 1];
  if (!kept) return false;
  size_t p = 0, k = 0;
  bool inside = false, removed = false;
  while (p < n) {
    // Here "/>" has no meaning: an element ends at its closing tag, and one without a closing tag
    // is removed up to the end of the buffer.
    if (!inside && n - p >= open.size() && equals_ci_w(buf + p, open)) {
      inside = removed = true;
      p += open.size();
    } else if (inside && n - p >= close.size() && equals_ci_w(buf + p, close)) {
      inside = false;
      p += close.size();
    } else if (inside) {
      ++p;
    } else {
      kept[k++] = buf[p++];
    }
  }
  // When nothing matched, both buf and *len stay exactly as they came.
  if (removed) {
    if (k) std::wmemcpy(buf, kept, k);
    *len = static_cast<uint32>(k * sizeof(wchar_t));
  }
  delete[] kept;
  return true;
}
