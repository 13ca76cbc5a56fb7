/*
 * Scans markup and bracketed lists with bounded loops and hands back copies of the pieces found.
 * The two tag collectors run the same span loop and differ in how an item is stored; the two
 * attribute lookups share one matcher and differ in whether the value's position is reported. A
 * record from collect_tag_records can go straight into find_tag_attribute, whose offsets then
 * count from the start of the scanned buffer. Position helpers return the length they were given
 * when nothing is found, so callers compare with that length. No state is kept between calls.
 */
#include "util/tag_scanners.h"

#include <algorithm>
#include <cstring>

namespace {

// Maximum length of an attribute name looked for.
constexpr size_t max_attribute_name = 256;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the text at p, at most n (a zero byte ends it).
size_t bounded_length(const char* p, size_t n) {
  // The text need not be zero-terminated, so the search for a zero byte is limited to n.
  const void* z = std::memchr(p, 0, n);
  return z ? static_cast<size_t>(static_cast<const char*>(z) - p) : n;
}

// Position of c in [from, n) of p, or n.
size_t find_char(const char* p, size_t n, size_t from, char c) {
  // from may already lie past n (tag_attribute_at passes q1 + 1 after a failed search); without
  // this test n - from would wrap to a huge count.
  if (from >= n) return n;
  const void* f = std::memchr(p + from, c, n - from);
  return f ? static_cast<size_t>(static_cast<const char*>(f) - p) : n;
}

// Index 0 is a possible place for the '=' when the name is empty, so "none" needs a value outside
// the text.
constexpr size_t no_position = static_cast<size_t>(-1);

// The attribute search over n characters, for a name of at most
// max_attribute_name characters. eq receives the index of the '=' (when one
// is found, else no_position) and length the characters from after it
// through the value (0 when the value does not end within n).
bool attribute_in_text(const char* p, size_t n, const char* name, std::string& value, size_t& eq, size_t& length) {
  eq = no_position;
  length = 0;
  const size_t l = std::strlen(name);
  value.clear();
  if (!p || l >= n) return false;
  size_t at = n;
  // The bound leaves at least one character after the name, since a name that ends the text has no
  // room for its '='.
  for (size_t i = 0; i + l < n; ++i) {
    size_t k = 0;
    while (k < l && lower_ascii(p[i + k]) == lower_ascii(name[k])) ++k;
    if (k == l) {
      at = i;
      break;
    }
  }
  if (at == n) return false;
  const size_t e = find_char(p, n, at, '=');
  if (e == n) return false;
  eq = e;
  size_t i = e + 1;
  while (i < n && p[i] == ' ') ++i;
  if (i >= n) return false;
  if (p[i] == '"' || p[i] == '\'') {
    const char quote = p[i];
    for (++i; i < n; ++i) {
      const char c = p[i];
      if (c == quote) {
        // Both quotes count: in id="ab" the '=' is at 2 and the closing quote at 6, which gives 4.
        length = i - e;
        return true;
      }
      if (c != '\r' && c != '\n') value += c;
    }
    return false;
  }
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == ' ' || c == '\r') {
      // The ending blank or CR is not counted: in id=ab followed by a blank, the '=' is at 2 and
      // the blank at 5, which gives 2.
      length = i - e - 1;
      return true;
    }
    value += c;
  }
  return false;
}

// Passes each item to add with its position: "a<b>c>" gives "<b>" at 1 and an empty item at 5.
// Items already in the list count towards the result.
template <class Item, class Add>
bool collect_spans(const char* p, int n, std::vector<Item>& list, Add add) {
  if (!p || n <= 0) return false;
  bool open = false;
  size_t start = 0;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const char c = p[i];
    if (c == '<' && !open) {
      open = true;
      start = i;
    } else if (c == '>') {
      if (open)
        add(list, std::string(p + start, i + 1 - start), start);
      else
        add(list, std::string(), i);
      open = false;
    }
  }
  return !list.empty();
}

}  // namespace

attribute_match::attribute_match(const std::string& text, uint32 offset_low, uint32 offset_high, ulong64 length) {
  reset();
  m_value = text;
  // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 2 give 0x100000002.
  m_offset = (static_cast<ulong64>(offset_high) << 32) | offset_low;
  m_length = length;
}

void attribute_match::reset() {
  m_extra1.clear();
  m_extra2.clear();
  m_value.clear();
  std::memset(m_extra_bytes, 0, sizeof m_extra_bytes);
  m_offset = 0;
  m_length = 0;
}

bool collect_tags(const char* p, int n, std::vector<std::string>& list) {
  return collect_spans(p, n, list,
                       [](std::vector<std::string>& l, std::string&& text, size_t) { l.push_back(std::move(text)); });
}

bool collect_tag_records(const char* p, int n, std::vector<tag_record>& list) {
  return collect_spans(p, n, list, [](std::vector<tag_record>& l, std::string&& text, size_t at) {
    // n is an int, so the position fits in 32 bits.
    l.push_back(tag_record{std::move(text), static_cast<uint32>(at)});
  });
}

bool find_tag_attribute(const tag_record& record, unsigned n, const char* name, attribute_match& match) {
  // A refused name returns before match is touched, so match keeps its earlier contents.
  if (!name || std::strlen(name) > max_attribute_name) return false;
  const size_t scan = std::min<size_t>(n, record.m_text.size());
  size_t eq = 0, length = 0;
  const bool found = attribute_in_text(record.m_text.data(), scan, name, match.m_value, eq, length);
  // When an '=' was found but its value does not end, the offset is still set while the length
  // stays 0. Without an '=' the base is left out too.
  match.m_offset = eq == no_position ? 0 : static_cast<ulong64>(record.m_base) + eq;
  match.m_length = length;
  return found;
}

bool find_tag_attribute_in_buffer(const char* p, unsigned n, const char* name, std::string& value) {
  if (!name || std::strlen(name) > max_attribute_name) return false;
  size_t eq = 0, length = 0;
  return attribute_in_text(p, p ? n : 0, name, value, eq, length);
}

bool find_quoted_value(const char* p, int n, const char* key, std::string& out) {
  out.clear();
  if (!p || n <= 0 || !key) return false;
  // std::string::find has no upper bound of its own, so the limits are applied once by copying the
  // permitted part.
  const std::string text(p, bounded_length(p, static_cast<size_t>(n)));
  const size_t k = text.find(key);
  if (k == std::string::npos) return false;
  // The search starts at the key's first character, so a key that itself contains '=' is matched
  // by its own.
  const size_t eq = text.find('=', k);
  if (eq == std::string::npos) return false;
  const size_t open = text.find('"', eq + 1);
  if (open == std::string::npos) return false;
  const size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return false;
  // An empty pair of quotes counts as found: out is empty and the result is true.
  out = text.substr(open + 1, close - open - 1);
  return true;
}

bool tag_attribute_at(const char* p, int size, int k, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  if (!p || size <= 0 || k <= 0) return false;
  const size_t n = bounded_length(p, static_cast<size_t>(size));
  if (n < 2 || p[0] != '<' || p[1] == ' ') return false;
  const size_t gt = find_char(p, n, 0, '>');
  if (gt == n) return false;
  int equals = 0;
  // An early refusal only: an '=' inside a quoted value is counted too, so passing this test does
  // not prove that k attributes exist.
  for (size_t i = 1; i < gt; ++i)
    if (p[i] == '=') ++equals;
  if (equals < k) return false;
  const size_t blank = find_char(p, gt, 0, ' ');
  if (blank == gt) return false;
  size_t start = blank + 1;
  // Each round consumes one name="value" pair. For <a b="1" c="2"> and k = 2, the first round runs
  // from 3 to the quote at 7, and the second starts at 8, finds '=' at 10 and yields c and 2.
  for (int count = 1;; ++count) {
    const size_t eq = find_char(p, gt, start, '=');
    if (eq == gt) return false;
    const size_t q1 = find_char(p, gt, eq + 1, '"');
    const size_t q2 = find_char(p, gt, q1 + 1, '"');
    if (count == k) {
      // If the opening quote is missing, q1 is gt and the search from q1 + 1 returns gt as well,
      // so testing q2 covers both quotes.
      if (q2 >= gt) return false;
      for (size_t i = start; i < eq; ++i)
        if (p[i] != ' ') name += p[i];
      value.assign(p + q1 + 1, q2 - q1 - 1);
      return true;
    }
    if (q2 >= gt) return false;
    start = q2 + 1;
    if (start >= gt) return false;
  }
}

bool split_brace_groups(const void* /*owner*/, std::list<std::string>& list, const std::string& text) {
  list.clear();
  const size_t bracket = text.find('[');
  if (bracket == std::string::npos) {
    list.push_back(text);
    return true;
  }
  const size_t brace = text.find('{');
  if (brace == std::string::npos) return false;
  // Here the bracket lies after the first brace, as in {"a":[1]}, so the text is taken as one
  // object and not as a list.
  if (brace < bracket) {
    list.push_back(text);
    return true;
  }
  bool open = false;
  size_t start = 0, opened = 0, closed = 0;
  for (size_t i = brace; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      if (!open) {
        open = true;
        start = i;
        opened = 0;
        closed = 0;
      }
      ++opened;
    } else if (c == '}' && open) {
      // A group ends when its counts meet: in {a{b}c} the inner '}' makes 1 of 2 and the last one
      // 2 of 2, so the whole text is one group.
      if (++closed == opened) {
        list.push_back(text.substr(start, i + 1 - start));
        open = false;
      }
    }
  }
  return !list.empty();
}
