/*
 * Finds the line breaks in 8-bit, UTF-16 and 4-byte text and cuts, marks or measures lines by
 * them. detect_kind and find_breaks fetch characters through a callable, so one scan serves
 * several character widths. expand_by_rule works out the blanks for both tab expanders, while the
 * lambdas they pass do the copying. split_text_lines and text_buffer_to_wide_lines settle on one
 * kind of break from a probe at the start and then split by it; the other splitters cut at line
 * ends as they meet them. Nothing is kept between calls.
 */
#include "util/text_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "fileio/text_conversions.h"
#include "util/byte_search.h"
#include "util/text_case.h"
#include "util/text_split.h"
#include "util/text_trim.h"

namespace {

const unsigned CR = 0x0D;
const unsigned LF = 0x0A;
const int probe_limit = 1024;

// A 16-bit unit read in the machine's order from any alignment.
ushort16 unit_at(const void* p, size_t i) {
  // The copy through memcpy is what allows an odd address; reading through a ushort16 pointer
  // there would be undefined.
  ushort16 v;
  std::memcpy(&v, static_cast<const byte*>(p) + 2 * i, sizeof v);
  return v;
}

// The line-ending kind of n characters fetched by at(i).
template <class At>
int detect_kind(size_t n, At at) {
  int kind = LINE_ENDS_NONE;
  // Records the first kind seen and refuses a different one later, which ends the scan as
  // LINE_ENDS_MIXED.
  auto take = [&kind](int k) {
    if (kind != LINE_ENDS_NONE && kind != k) return false;
    kind = k;
    return true;
  };
  // Written as i + 1 < n so that n = 0 does not wrap around. A break that is the very last
  // character is not counted: "a\n" gives LINE_ENDS_NONE, "a\nb" gives LINE_ENDS_LF.
  for (size_t i = 0; i + 1 < n;) {
    unsigned c = at(i), d = at(i + 1);
    if (c == CR || c == LF) {
      bool pair = (c == CR && d == LF) || (c == LF && d == CR);
      int k = c == CR ? (pair ? LINE_ENDS_CRLF : LINE_ENDS_CR) : (pair ? LINE_ENDS_LFCR : LINE_ENDS_LF);
      if (!take(k)) return LINE_ENDS_MIXED;
      // A pair is passed as a whole; otherwise the LF of a CR LF would be taken as a second kind
      // and plain CR LF text would come out as mixed.
      i += pair ? 2 : 1;
    } else {
      ++i;
    }
  }
  return kind;
}

// The comparison is made unsigned, before the cast, so a length above INT_MAX is cut to INT_MAX
// instead of turning negative.
int int_length(uint32 n) { return n > static_cast<uint32>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// The library's tab rule. tabs and breaks are positions in ascending order;
// copy(from, to) writes the text between, blanks(k) writes k blanks. Returns
// the position just past the last tab.
template <class Copy, class Blanks>
ulong64 expand_by_rule(const std::vector<ulong64>& tabs, const std::vector<ulong64>& breaks, ulong64 break_length,
                       int width, Copy copy, Blanks blanks) {
  size_t b = 0;
  ulong64 line_start = 0, next = 0;
  long64 added = 0;
  for (ulong64 t : tabs) {
    // Both lists ascend, so b only moves forward and the two are walked once. Each break before
    // the tab restarts the column count just past itself.
    while (b < breaks.size() && breaks[b] < t) {
      line_start = breaks[b] + break_length;
      added = 0;
      ++b;
    }
    copy(next, t);
    // t - line_start counts each earlier tab of the line as one character, and added holds the
    // extra columns those tabs produced. With width 4 and "a\tb\tc" the first tab has c = 1,
    // writes 4 blanks and adds 3; the second has c = (3 + 3) % 4 = 2 and writes 3.
    long64 c = (added + static_cast<long64>(t - line_start)) % width;
    long64 k = c != 0 ? width - c + 1 : (added == 0 ? width : 1);
    blanks(k);
    added += c != 0 ? width - c : k;
    next = t + 1;
  }
  return next;
}

// Positions of every CR LF pair when there is one, else of every LF, else of
// every CR, over n characters fetched by at(i); break_length receives 2 or 1.
template <class At>
std::vector<ulong64> find_breaks(size_t n, At at, ulong64& break_length) {
  std::vector<ulong64> found;
  // The i++ inside push_back steps over the LF. Once a pair is found, lone CR or LF characters no
  // longer count as breaks.
  for (size_t i = 0; i + 1 < n; ++i)
    if (at(i) == CR && at(i + 1) == LF) found.push_back(i++);
  break_length = 2;
  if (!found.empty()) return found;
  break_length = 1;
  for (unsigned brk : {LF, CR}) {
    for (size_t i = 0; i < n; ++i)
      if (at(i) == brk) found.push_back(i);
    if (!found.empty()) break;
  }
  return found;
}

template <class S>
S& mark_breaks(S& text) {
  using C = typename S::value_type;
  if (text.empty() || text.find_first_of(S{C(CR), C(LF)}) == S::npos) return text;
  S out;
  out.reserve(text.size() + 50);
  auto put = [&out](const char* marker) {
    for (; *marker; ++marker) out += C(*marker);
  };
  size_t from = 0;
  if (text.find(C(LF)) != S::npos) {
    for (size_t j = text.find(C(LF)); j != S::npos; j = text.find(C(LF), j + 1)) {
      // j > from makes sure the CR was not already used by the marker before. In "\n\r\n" the
      // first two characters become "[LFCR]" and from is 2; at j = 2 the CR must not be taken
      // again, or the length j - 1 - from would wrap around. The result is "[LFCR][LF]".
      if (j > from && text[j - 1] == C(CR)) {
        out.append(text, from, j - 1 - from);
        put("[CRLF]");
        from = j + 1;
      } else if (j + 1 < text.size() && text[j + 1] == C(CR)) {
        out.append(text, from, j - from);
        put("[LFCR]");
        from = j + 2;
      } else {
        out.append(text, from, j - from);
        put("[LF]");
        from = j + 1;
      }
    }
  } else {
    for (size_t j = text.find(C(CR)); j != S::npos; j = text.find(C(CR), j + 1)) {
      out.append(text, from, j - from);
      put("[CR]");
      from = j + 1;
    }
  }
  out.append(text, from, S::npos);
  text.swap(out);
  return text;
}

}  // namespace

int detect_line_endings(const char* p, int n) {
  if (!p || n <= 0) return LINE_ENDS_NONE;
  return detect_kind(static_cast<size_t>(n), [p](size_t i) { return static_cast<unsigned char>(p[i]); });
}

int detect_line_endings_utf16(const ushort16* p, uint32 byte_count) {
  if (!p) return LINE_ENDS_NONE;
  // Halving drops an odd last byte.
  return detect_kind(byte_count / 2, [p](size_t i) { return unit_at(p, i); });
}

bool skip_to_next_line_utf16(const ushort16** pos, int* remaining) {
  if (!pos || !*pos || !remaining || *remaining <= 0) return false;
  const ushort16* p = *pos;
  const int n = *remaining;
  for (int i = 0; i < n;) {
    ushort16 u = unit_at(p, i);
    if (u == CR) {
      if (i + 1 < n && unit_at(p, i + 1) == LF) {
        *pos = p + i + 2;
        *remaining = n - (i + 2);
        return true;
      }
      // In CR CR LF both CRs are passed here and the LF then ends the line by the other branch, so
      // the position reached is still just past the LF.
      i += 2;
    } else if (u == LF) {
      // Past the LF, so that a caller's loop always moves on.
      *pos = p + i + 1;
      *remaining = n - (i + 1);
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

int split_text_lines(const char* p, int n, std::vector<std::string>& list) {
  list.clear();
  if (!p || n <= 0) return 0;
  // Only the probe decides, so a different kind of break further on goes unnoticed and is not
  // split at.
  int kind = detect_line_endings(p, std::min(n, probe_limit));
  int count = 0;
  switch (kind) {
    case LINE_ENDS_CRLF:
    // CR LF text is split at the LF alone; each piece still carries its CR when it reaches the
    // trim below.
    case LINE_ENDS_LF:
      split_buffer_by_char(p, n, '\n', list, &count, false);
      break;
    case LINE_ENDS_CR:
      split_buffer_by_char(p, n, '\r', list, &count, false);
      break;
    // The split is made at CR, so the LF before each CR is first turned into a blank at the end of
    // its line: "a\n\rb" is split as "a \rb". This needs a copy, because the caller's buffer is
    // const.
    case LINE_ENDS_LFCR: {
      std::string copy(p, static_cast<size_t>(n));
      std::replace(copy.begin(), copy.end(), '\n', ' ');
      split_buffer_by_char(copy.data(), n, '\r', list, &count, false);
      break;
    }
    // Text without a break gives no lines rather than one. That includes "abc\n", whose only LF is
    // the last byte probed, while split_lines returns "abc" for it.
    default:
      return 0;
  }
  for (std::string& line : list) trim_whitespace(line);
  return static_cast<int>(list.size());
}

void split_at_any_line_end(const char* p, size_t n, std::vector<std::string>& list) {
  list.clear();
  if (!p) return;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\r' && p[i] != '\n') continue;
    list.emplace_back(p + start, i - start);
    trim_whitespace(list.back());
    // Only CR LF counts as one line end. LF CR counts as two, so "a\n\rb" gives "a", an empty line
    // and "b".
    if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text that ends with a break gets no extra empty line after it.
  if (start < n) {
    list.emplace_back(p + start, n - start);
    trim_whitespace(list.back());
  }
}

bool split_lines(const byte_array& text, std::vector<std::string>& list) {
  list.clear();
  if (text.empty()) return false;
  const char* p = reinterpret_cast<const char*>(text.data());
  const size_t n = text.size();
  size_t start = 0;
  bool any_lf = false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\n') continue;
    // CRs at the front of a line are skipped, which takes off the second half of an LF CR break
    // before it.
    size_t s = start;
    while (s < i && p[s] == '\r') ++s;
    std::string line(p + s, i - s);
    trim_whitespace(line);
    list.push_back(line);
    start = i + 1;
    any_lf = true;
  }
  // One byte left after the last LF is dropped: "a\nb" gives only "a", while "a\nbc" gives both
  // lines. Without any LF even a single byte is kept.
  if (!any_lf || n - start >= 2) {
    std::string tail(p + start, n - start);
    trim_whitespace(tail);
    list.push_back(tail);
  }
  return !list.empty();
}

bool split_lines_utf16(const byte_array& text, std::vector<std::wstring>& list) {
  list.clear();
  if (text.size() < 2) return false;
  const size_t n = text.size() / 2;
  const byte* p = text.data();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (unit_at(p, i) != LF) continue;
    size_t s = start;
    while (s < i && unit_at(p, s) == CR) ++s;
    std::wstring line;
    for (size_t k = s; k < i; ++k) line += static_cast<wchar_t>(unit_at(p, k));
    trim_whitespace_w(line);
    list.push_back(line);
    start = i + 1;
  }
  return !list.empty();
}

bool split_lines_any(std::vector<std::string>& list, const char* p, uint32 n, bool trim, bool skip_empty) {
  list.clear();
  if (!p || n < 2) return false;
  // The n < 4 test comes first, so p[2] and p[3] are read only when the buffer has them.
  bool eight_bit = p[0] && p[1] && (n < 4 || (p[2] && p[3]));
  if (eight_bit) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = p[i];
      if (c != '\n' && c != 0) continue;
      std::string line(p + start, i - start);
      if (c == '\n' && line.size() > 1 && line.back() == '\r') line.pop_back();
      if (!line.empty()) {
        // Emptiness is tested before the trim here, but after it in split_complete_lines: with
        // skip_empty, a line of blanks is still added by this function.
        if (trim) trim_whitespace(line);
        list.push_back(line);
      } else if (!skip_empty) {
        list.push_back(std::string());
      }
      start = i + 1;
      // A zero byte closes the last line and ends the scan. "ab\ncd" gives only "ab" when n is 5,
      // but also "cd" when n is 6 and takes in the terminating zero.
      if (c == 0) break;
    }
  } else {
    const size_t units = n / 2;
    size_t start = 0;
    for (size_t i = 0; i < units; ++i) {
      if (unit_at(p, i) != LF) continue;
      std::vector<ushort16> line;
      for (size_t k = start; k < i; ++k) line.push_back(unit_at(p, k));
      if (line.size() > 1 && line.back() == CR) line.pop_back();
      start = i + 1;
      if (line.empty()) {
        if (!skip_empty) list.push_back(std::string());
        continue;
      }
      if (trim) {
        // The trim needs wide text, so the line goes through w and back. The elements of w must
        // still be 16-bit units, or the assign below would cut them.
        std::wstring w = widen_utf16_units(line);
        trim_whitespace_w(w);
        line.assign(w.begin(), w.end());
      }
      // Surrogate pairs are joined here, so that UTF-8 keeps every
      // character outside the basic plane.
      std::string utf8;
      utf8_from_utf16_vector(utf8, line);
      list.push_back(utf8);
    }
  }
  return !list.empty();
}

bool split_complete_lines(uint32* consumed, std::vector<std::string>& list, const char* p, uint32 n, bool trim,
                          bool skip_empty) {
  // These early returns leave *consumed and list as they were, so a caller must not read them as
  // fresh results.
  if (n == 0 || !p || !consumed) return false;
  *consumed = 0;
  list.clear();
  uint32 start = 0;
  for (uint32 i = 0; i < n; ++i) {
    if (p[i] != '\n') continue;
    uint32 s = start;
    while (s < i && p[s] == '\r') ++s;
    std::string line(p + s, i - s);
    if (line.size() > 1 && line.back() == '\r') line.pop_back();
    if (trim) trim_whitespace(line);
    if (!line.empty() || !skip_empty) list.push_back(line);
    start = i + 1;
    *consumed = start;
  }
  // False does not mean that nothing was consumed: "\n\n" with skip_empty gives an empty list and
  // *consumed = 2.
  return !list.empty();
}

bool count_lines_and_width(int* lines, int* width, const std::string& text) {
  // Empty text counts as one line of width 0. Width is counted in bytes and includes a CR:
  // "ab\r\nc" gives 2 lines and width 3.
  int count = 1, widest = 0, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++count;
      current = 0;
    } else {
      widest = std::max(widest, ++current);
    }
  }
  if (lines) *lines = count;
  if (width) *width = widest;
  return true;
}

bool lf_to_crlf(const char* p, int n, std::string& out) {
  // This check also turns away null and n <= 0. The whole buffer is looked at, so text that
  // already holds a CR LF is refused and no CR is doubled.
  if (detect_line_endings(p, n) != LINE_ENDS_LF) return false;
  out.clear();
  // Room for one break in 16 bytes; text with shorter lines just makes the string grow.
  out.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) / 16);
  for (int i = 0; i < n; ++i) {
    if (p[i] == '\n') out += '\r';
    out += p[i];
  }
  return true;
}

std::string& mark_newlines(std::string& text) { return mark_breaks(text); }

std::wstring& mark_newlines_w(std::wstring& text) { return mark_breaks(text); }

std::string& mark_all_newlines(std::string& text) {
  if (text.find('\r') == std::string::npos && text.find('\n') == std::string::npos) return text;
  mark_breaks(text);
  // mark_breaks leaves a lone CR in place when the text also has an LF: "a\rb\nc" is now
  // "a\rb[LF]c", and the loop below turns the CR into "[CR]".
  if (text.find('\r') == std::string::npos && text.find('\n') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\r')
      out += "[CR]";
    else if (c == '\n')
      out += "[LF]";
    else
      out += c;
  }
  text.swap(out);
  return text;
}

bool expand_tabs(const char* p, int n, int tab_width, std::string& out, bool look_for_utf16) {
  if (!p || n <= 0) return false;
  if (tab_width <= 0) tab_width = 4;
  const byte* b = reinterpret_cast<const byte*>(p);
  const uint32 len = static_cast<uint32>(n);
  // One array serves both searches: two bytes for the UTF-16 tab, its first byte alone for the
  // 8-bit tab.
  static const byte utf16_tab[2] = {0x09, 0x00};
  std::vector<uint32> found;
  if (look_for_utf16 && bmh_search_offsets(b, len, utf16_tab, 2, found, false, true))
    return expand_tabs_utf16(p, n, tab_width, out);
  if (!bmh_search_offsets(b, len, utf16_tab, 1, found, false, false)) return false;
  std::vector<ulong64> tabs(found.begin(), found.end());
  ulong64 break_length = 1;
  std::vector<ulong64> breaks = find_breaks(
      len, [b](size_t i) { return b[i]; }, break_length);
  // Cleared only once a tab is known to exist, so a false return leaves out alone. The UTF-16 path
  // above does not come here and appends to what out holds.
  out.clear();
  // Each tab writes between 1 and tab_width blanks, so this is enough for the whole result.
  out.reserve(len + tabs.size() * static_cast<size_t>(tab_width));
  ulong64 next = expand_by_rule(
      tabs, breaks, break_length, tab_width, [&](ulong64 from, ulong64 to) { out.append(p + from, to - from); },
      [&](long64 k) { out.append(static_cast<size_t>(k), ' '); });
  out.append(p + next, len - next);
  return true;
}

bool expand_tabs_utf16(const char* p, int byte_count, int tab_width, std::string& out) {
  if (!p || byte_count < 2) return false;
  if (tab_width <= 0) tab_width = 4;
  const size_t units = static_cast<size_t>(byte_count) / 2;
  auto at = [p](size_t i) { return unit_at(p, i); };
  std::vector<ulong64> tabs;
  for (size_t i = 0; i < units; ++i)
    if (at(i) == 0x0009) tabs.push_back(i);
  if (tabs.empty()) return false;
  ulong64 break_length = 1;
  std::vector<ulong64> breaks = find_breaks(units, at, break_length);
  // The rule works in units; the lambdas double each position to get bytes.
  ulong64 next = expand_by_rule(
      tabs, breaks, break_length, tab_width,
      [&](ulong64 from, ulong64 to) { out.append(p + 2 * from, 2 * (to - from)); },
      [&](long64 k) {
        // The length 2 is given because the literal holds a zero byte, at which a plain append
        // would stop.
        for (long64 i = 0; i < k; ++i) out.append(" \0", 2);
      });
  // Measured from byte_count and not from units, so an odd last byte is carried over.
  out.append(p + 2 * next, static_cast<size_t>(byte_count) - 2 * next);
  return true;
}

bool find_lines_starting_with(const char* p, int n, const char* prefix, std::vector<std::string>& list, bool all) {
  if (!p || n <= 0 || !prefix) return false;
  // The break is this call's own: the function may run on several threads.
  const std::string text(p, static_cast<size_t>(n - 1));
  std::string brk;
  // One CR LF anywhere makes CR LF the only separator, and a lone LF then stays inside its line.
  // Text with no LF returns false even if it begins with prefix.
  if (text.find("\r\n") != std::string::npos)
    brk = "\r\n";
  else if (text.find('\n') != std::string::npos)
    brk = "\n";
  else
    return false;
  const size_t plen = std::strlen(prefix);
  bool added = false;
  for (size_t start = 0;;) {
    size_t end = text.find(brk, start);
    size_t line_end = end == std::string::npos ? text.size() : end;
    // The length is compared first, so a line shorter than prefix cannot match by running on into
    // the next line.
    if (line_end - start >= plen && equals_ignore_case_n(text.data() + start, prefix, static_cast<int>(plen))) {
      list.push_back(text.substr(start, line_end - start));
      added = true;
      if (!all) break;
    }
    if (end == std::string::npos) break;
    start = end + brk.size();
  }
  return added;
}

bool text_buffer_to_wide_lines(const byte* p, uint32 byte_count, std::vector<std::wstring>& list) {
  list.clear();
  if (!p || byte_count < 2) return false;
  // A zero among the first four bytes is taken as the sign of 4-byte characters, since a 4-byte
  // ASCII character has three of them.
  bool wide = p[0] == 0 || p[1] == 0 || (byte_count >= 4 && (p[2] == 0 || p[3] == 0));
  if (!wide) {
    std::vector<std::string> lines;
    if (split_text_lines(reinterpret_cast<const char*>(p), int_length(byte_count), lines) <= 0) return false;
    utf8_list_to_wide(list, lines);
    return true;
  }
  // 4-byte characters: probed and split as characters.
  std::wstring text(byte_count / 4, L'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    uint32 v;
    std::memcpy(&v, p + 4 * i, sizeof v);
    text[i] = static_cast<wchar_t>(v);
  }
  // The probe counts characters, so it covers up to 4096 bytes here, against 1024 in
  // split_text_lines.
  int kind = detect_kind(std::min<size_t>(text.size(), probe_limit),
                         [&text](size_t i) { return static_cast<unsigned>(text[i]); });
  wchar_t sep;
  switch (kind) {
    case LINE_ENDS_CRLF:
    case LINE_ENDS_LF:
      sep = L'\n';
      break;
    case LINE_ENDS_CR:
      sep = L'\r';
      break;
    case LINE_ENDS_LFCR:
      // Same treatment of LF CR as in split_text_lines, but done in place because text is already
      // a copy.
      std::replace(text.begin(), text.end(), L'\n', L' ');
      sep = L'\r';
      break;
    default:
      return false;
  }
  int count = 0;
  split_buffer_by_char_w(text.data(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)), sep, list, &count,
                         false);
  for (std::wstring& line : list) trim_whitespace_w(line);
  return !list.empty();
}
