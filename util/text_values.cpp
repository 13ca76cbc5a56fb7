/*
 * Pulls pieces out of text by plain searching rather than by a full parser: values of JSON-like
 * fields, the pairs of a URL query, the placeholders of a percent template and parenthesized
 * parts. The two JSON lookups find keys in a lower-cased copy and cut the values from the original
 * at the same positions, which holds only while lowering keeps the length. Results go to output
 * parameters, which are reset at the start of a call.
 */
#include "util/text_values.h"

#include "util/hex_text.h"
#include "util/number_text.h"
#include "util/text_case.h"
#include "util/text_split.h"
#include "util/text_trim.h"

namespace {

constexpr size_t npos = std::string::npos;

// Sizes out to one empty slot per key and gives the lower-cased text; false
// for an empty text or key list or no memory.
bool prepare_slots(std::vector<std::string>& out, const std::vector<std::string>& keys, const std::string& text,
                   std::string& lowered) {
  // Emptied before the tests, so a failed call leaves no values from an earlier one.
  out.clear();
  if (text.empty() || keys.empty()) return false;
  try {
    out.resize(keys.size());
    lowered = text;
  } catch (...) {
    out.clear();
    return false;
  }
  to_lower(lowered);
  return true;
}

std::string quoted_key(const std::string& key) {
  std::string k = key;
  to_lower(k);
  // The quotes make the match cover a whole name: id is not found inside "uid".
  return "\"" + k + "\"";
}

// End of the value that starts at start, or npos.
size_t field_end(const std::string& t, size_t start) {
  const size_t comma_quote = t.find(",\"", start);
  // A '}' right before the comma closes the object and stays out of the value: for 1},"b" the end
  // is 1, not 2.
  if (comma_quote != npos) return (comma_quote > start && t[comma_quote - 1] == '}') ? comma_quote - 1 : comma_quote;
  const size_t comma = t.find(',', start);
  if (comma != npos) {
    // This comma may lie inside a string. In "x,y"} the quotes at 0 and 4 enclose the comma at 2,
    // so the end is 5, just past the closing quote.
    const size_t open = t.find('"', start);
    if (open != npos && open < comma) {
      const size_t close = t.find('"', open + 1);
      if (close != npos && close >= comma) return close + 1;
    }
    return comma;
  }
  return t.find('}', start);
}

// Position of c in [from, last] of t, or npos.
size_t find_within(const std::string& t, char c, size_t from, size_t last) {
  for (size_t i = from; i <= last && i < t.size(); ++i)
    if (t[i] == c) return i;
  return npos;
}

bool is_digit_1_9(char c) { return c >= '1' && c <= '9'; }

}  // namespace

bool json_field_values(std::vector<std::string>& out, const std::vector<std::string>& keys, const std::string& text) {
  std::string lt;
  if (!prepare_slots(out, keys, text, lt)) return false;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The slot of an empty key stays empty, so out[i] still belongs to keys[i].
    if (keys[i].empty()) continue;
    const std::string qk = quoted_key(keys[i]);
    size_t from = 0;
    for (;;) {
      const size_t hit = lt.find(qk, from);
      if (hit == npos) break;
      // A ':' or an end that is missing after this hit is missing after every
      // later one too: the search stops there instead of trying each hit.
      const size_t colon = lt.find(':', hit + qk.size());
      if (colon == npos) break;
      const size_t start = colon + 1;
      const size_t end = field_end(text, start);
      if (end == npos) break;
      // Cut from the original to keep its case. For {"Id": "A7","n":1} and the key id, start is 6
      // and end is 11, and trim_quotes then takes the blank and the quotes off, leaving A7.
      std::string value = text.substr(start, end > start ? end - start : 0);
      trim_quotes(value);
      out[i] = value;
      break;
    }
  }
  return true;
}

bool json_array_values(std::vector<std::string>& out, const std::vector<std::string>& keys, const std::string& text) {
  std::string lt;
  if (!prepare_slots(out, keys, text, lt)) return false;
  bool filled = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].empty()) continue;
    const std::string qk = quoted_key(keys[i]);
    size_t next_close = 0;  // the first ']' after the last '[' looked at
    for (size_t hit = lt.find(qk); hit != npos; hit = lt.find(qk, hit + 1)) {
      // Both bounds count, so at most two characters may stand between the key and its ':', and at
      // most one between the ':' and the '['. A hit that does not fit is passed over for the next
      // one.
      const size_t colon = find_within(lt, ':', hit + qk.size(), hit + qk.size() + 2);
      if (colon == npos) continue;
      const size_t open = find_within(lt, '[', colon + 1, colon + 2);
      if (open == npos) continue;
      // The '[' of later hits lie further on: the ']' found for an earlier
      // one is theirs too while it lies after them.
      if (next_close <= open) next_close = lt.find(']', open);
      if (next_close == npos) break;
      const size_t close = next_close;
      size_t brace = npos;
      // Looks back over at most five characters before the ']' and never past the '['.
      for (size_t b = close; b > open && close - b < 5 && brace == npos; --b)
        if (lt[b - 1] == '}') brace = b - 1;
      if (brace == npos) continue;
      std::string value = text.substr(hit, close - hit);
      trim_quotes(value);
      out[i] = value;
      filled = true;
      break;
    }
  }
  return filled;
}

bool url_query_pairs(std::vector<std::string>& keys, std::vector<std::string>& values, const std::string& url) {
  keys.clear();
  values.clear();
  if (url.empty()) return false;
  std::string decoded;
  if (!percent_decode(decoded, url, 0, std::string())) decoded = url;
  const size_t q = decoded.find('?');
  if (q == npos || q + 1 >= decoded.size()) return false;
  std::vector<std::string> items;
  // Empty items are kept: a=1&&b yields three pairs, the middle one with an empty key and value.
  split_by_char(decoded.substr(q + 1), '&', items, true, true);
  for (const std::string& item : items) {
    const size_t eq = item.find('=');
    if (eq == npos) {
      keys.push_back(item);
      values.emplace_back();
    } else {
      // Only the first '=' divides, so a=b=c gives the key a and the value b=c.
      keys.push_back(item.substr(0, eq));
      values.push_back(item.substr(eq + 1));
    }
  }
  return !keys.empty();
}

bool parse_percent_template(std::vector<std::string>& pieces, std::map<int, int>& positional,
                            std::map<char, int>& conversions, const std::string& tmpl) {
  pieces.clear();
  positional.clear();
  conversions.clear();
  if (tmpl.empty()) return false;
  size_t i = tmpl.find('%');
  if (i == npos) {
    pieces.push_back(tmpl);
    return true;
  }
  // Literal text and placeholders alternate from here on, an empty piece standing where no text
  // lies between. "%1 of %s" gives "", "%1", " of ", "%s", with positional 1 at index 1 and
  // conversion s at index 3.
  pieces.push_back(tmpl.substr(0, i));
  while (i + 1 < tmpl.size()) {
    const char c = tmpl[i + 1];
    const int index = static_cast<int>(pieces.size());
    size_t len = 2;
    if (is_digit_1_9(c)) {
      if (i + 2 < tmpl.size() && is_digit_1_9(tmpl[i + 2])) len = 3;
      int32 number = 0;
      parse_int_str(tmpl.substr(i + 1, len - 1), number);
      // emplace leaves an existing entry alone, so a repeated number keeps the index of its first
      // placeholder.
      positional.emplace(number, index);
    } else {
      conversions.emplace(c, index);
    }
    pieces.push_back(tmpl.substr(i, len));
    const size_t after = i + len;
    if (after >= tmpl.size()) break;
    const size_t next = tmpl.find('%', after);
    pieces.push_back(tmpl.substr(after, next == npos ? npos : next - after));
    if (next == npos) break;
    i = next;
  }
  return !pieces.empty();
}

bool text_in_parentheses(const std::string& text, std::string& out) {
  // Runs before text is read, so out must not be the same string as text.
  out.clear();
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  // The first '(' pairs with the last ')', so f(a(b)) gives a(b).
  if (open != npos && close != npos && close >= open) out = text.substr(open + 1, close - open - 1);
  return !out.empty();
}

bool remove_parenthesized(const std::string& text, std::string& out) {
  out = text;
  if (text.empty() || text.find('(') == npos) return false;
  std::string kept;
  bool removed = false;
  size_t from = 0;
  for (;;) {
    const size_t open = text.find('(', from);
    const size_t close = open == npos ? npos : text.find(')', open);
    // With no further complete pair the rest is copied as it is, an unclosed '(' included: a(b)c(d
    // becomes ac(d.
    if (close == npos) {
      kept.append(text, from, npos);
      break;
    }
    kept.append(text, from, open - from);
    removed = true;
    from = close + 1;
  }
  out.swap(kept);
  return removed;
}
