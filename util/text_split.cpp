#include "util/text_split.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <unordered_set>

#include "util/text_case.h"
#include "util/text_list.h"
#include "util/text_trim.h"

namespace {

void trim_piece(std::string& s) { trim_whitespace(s); }
void trim_piece(std::wstring& s) { trim_whitespace_w(s); }

// Calls emit(piece) for each of the k + 1 pieces of the n characters at p cut
// at sep; returns the number of separators.
template <class C, class Emit>
int cut_at(const C* p, size_t n, C sep, Emit emit) {
  int seps = 0;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == sep) {
      emit(std::basic_string<C>(p + start, i - start));
      start = i + 1;
      ++seps;
    }
  }
  emit(std::basic_string<C>(p + start, n - start));
  return seps;
}

// The part of text that is read: up to the first zero character, unless the
// separator is the zero character itself.
template <class S>
size_t text_extent(const S& text, typename S::value_type sep) {
  if (sep == 0) return text.size();
  size_t z = text.find(typename S::value_type(0));
  return z == S::npos ? text.size() : z;
}

template <class S, class Add>
void cut_text(const S& text, typename S::value_type sep, bool trim, bool keep_empty, Add add) {
  cut_at(text.data(), text_extent(text, sep), sep, [&](S piece) {
    if (trim) trim_piece(piece);
    if (!piece.empty() || keep_empty) add(std::move(piece));
  });
}

// Cuts at the first of the separators that occurs in text and returns it;
// without one the list holds the whole text and the result is 0.
template <class S>
char split_at_first(std::vector<S>& list, const S& text, bool trim, bool keep_empty, const std::string& separators) {
  using C = typename S::value_type;
  list.clear();
  if (text.empty()) return 0;
  for (char sep : separators) {
    const C c = static_cast<C>(static_cast<unsigned char>(sep));
    if (sep != 0 && text.find(c) != S::npos) {
      cut_text(text, c, trim, keep_empty, [&](S piece) { list.push_back(std::move(piece)); });
      return sep;
    }
  }
  list.push_back(text);
  return 0;
}

template <class C>
int split_buffer(const C* p, int n, C sep, std::vector<std::basic_string<C>>& list, int* count, bool trim) {
  if (!p || n <= 0) return 0;
  if (count) *count = 0;
  int seps = cut_at(p, static_cast<size_t>(n), sep, [&](std::basic_string<C> piece) {
    if (trim) trim_piece(piece);
    if (!piece.empty()) list.push_back(std::move(piece));
  });
  if (count) *count = seps;
  return n;
}

// Joins the items; with skip_empty, a separator that ends up last (because
// only skipped items followed it) is removed again, exactly as appended.
template <class S, class Range>
S& join_items(S& out, const Range& items, size_t count, const S& sep, bool skip_empty) {
  out.clear();
  size_t i = 0;
  bool ends_with_sep = false;
  for (const S& item : items) {
    bool last = ++i == count;
    if (skip_empty && item.empty()) continue;
    out += item;
    ends_with_sep = false;
    if (!last && !sep.empty()) {
      out += sep;
      ends_with_sep = true;
    }
  }
  if (skip_empty && ends_with_sep) out.resize(out.size() - sep.size());
  return out;
}

template <class S>
bool join_quoted_items(S& out, int* count, const std::vector<S>& list) {
  out.clear();
  if (count) *count = static_cast<int>(list.size());
  if (list.empty()) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    const S& item = list[i];
    if (item.empty()) continue;
    if (i > 0) out += typename S::value_type(' ');
    bool quote = item.find(typename S::value_type(' ')) != S::npos;
    if (quote) out += typename S::value_type('"');
    out += item;
    if (quote) out += typename S::value_type('"');
  }
  trim_piece(out);
  return true;
}

template <class S>
bool remove_item(int index, std::vector<S>& list) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return false;
  list.erase(list.begin() + index);
  return true;
}

template <class S>
void unique_items(std::vector<S>& list) {
  std::unordered_set<S> seen;
  std::vector<S> rebuilt;
  rebuilt.reserve(list.size());
  for (S& item : list)
    if (seen.insert(item).second) rebuilt.push_back(std::move(item));
  list.swap(rebuilt);
}

// A double-quoted item of a list: where its quotes stand in the text.
struct quoted_run {
  size_t open, close;
};

bool is_blank_w(wchar_t c) { return c == L' ' || c == L'\t'; }

// The text between the quotes of run, each "" read as one quote.
std::wstring quoted_item(const std::wstring& text, const quoted_run& run) {
  std::wstring item;
  for (size_t i = run.open + 1; i < run.close; ++i) {
    item += text[i];
    if (text[i] == L'"') ++i;
  }
  return item;
}

// The quoted items of text (an item opens with a quote at the start or after
// any separator character, blanks before it skipped) and the separator
// characters that stand outside them. False for a quote never closed.
bool find_quoted_runs(const std::wstring& text, const std::wstring& separators, std::vector<quoted_run>& runs,
                      std::wstring& outside) {
  // Without a quote there is no quoted item, and every separator stands
  // outside.
  if (text.find(L'"') == std::wstring::npos) {
    for (wchar_t c : separators)
      if (text.find(c) != std::wstring::npos) outside += c;
    return true;
  }
  bool item_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (item_start && is_blank_w(c)) continue;
    if (item_start && c == L'"') {
      size_t close = i + 1;
      while ((close = text.find(L'"', close)) != std::wstring::npos && close + 1 < text.size() &&
             text[close + 1] == L'"')
        close += 2;
      if (close == std::wstring::npos) return false;
      runs.push_back({i, close});
      i = close;
      item_start = false;
      continue;
    }
    item_start = false;
    for (wchar_t sep : separators) item_start = item_start || c == sep;
    // Each separator once: which of them stand outside is what counts.
    if (item_start && outside.find(c) == std::wstring::npos) outside += c;
  }
  return true;
}

// One piece [begin, end) of a quoted list given to keep(pointer, length)
// when not empty; false with why when a quoted item in it does not stand
// alone. next: the first of runs not before the piece, moved past those
// inside it. An unquoted piece is given where it lies in text; a quoted one
// from quoted (its room kept between pieces).
template <class Keep>
bool take_list_piece(const std::wstring& text, size_t begin, size_t end, const std::vector<quoted_run>& runs,
                     size_t& next, std::wstring& quoted, Keep& keep, std::string& why) {
  const quoted_run* run = next < runs.size() && runs[next].open < end ? &runs[next] : nullptr;
  while (next < runs.size() && runs[next].open < end) ++next;
  if (!run) {
    trim_whitespace_bounds_w(text.data(), begin, end);
    if (end > begin) keep(text.data() + begin, end - begin);
    return true;
  }
  for (size_t i = begin; i < run->open; ++i)
    if (!is_blank_w(text[i])) {
      why = "text stands before the double quote that opens an item";
      return false;
    }
  for (size_t i = run->close + 1; i < end; ++i)
    if (!is_blank_w(text[i])) {
      why = "text follows the double quote that closes an item";
      return false;
    }
  quoted = quoted_item(text, *run);
  if (!quoted.empty()) keep(quoted.data(), quoted.size());
  return true;
}

// The one reading of a quoted list: each item given to keep(pointer,
// length) in order, never before the text it is read from has been read
// (so keep may write over the text before the item).
template <class Keep>
bool read_quoted_list(const std::wstring& text, const std::string& separators, Keep keep, std::string& why) {
  why.clear();
  std::wstring seps;
  for (char c : separators)
    if (c != 0) seps += wchar_t(static_cast<unsigned char>(c));
  std::vector<quoted_run> runs;
  std::wstring outside;
  if (!find_quoted_runs(text, seps, runs, outside)) {
    why = "the double quote that opens an item is never closed";
    return false;
  }
  std::wstring quoted;
  if (runs.empty()) {
    // Cut at the first separator of the list that occurs, up to a zero
    // character; a value of one item is trimmed as an item of a list is.
    wchar_t sep = 0;
    for (wchar_t c : seps)
      if (text.find(c) != std::wstring::npos) {
        sep = c;
        break;
      }
    const size_t extent = sep ? text_extent(text, sep) : text.size();
    size_t begin = 0;
    for (size_t i = 0; i <= extent; ++i) {
      if (i < extent && (sep == 0 || text[i] != sep)) continue;
      size_t b = begin, e = i;
      trim_whitespace_bounds_w(text.data(), b, e);
      if (e > b) keep(text.data() + b, e - b);
      begin = i + 1;
    }
    return true;
  }
  wchar_t sep = 0;
  for (wchar_t c : seps)
    if (outside.find(c) != std::wstring::npos) {
      sep = c;
      break;
    }
  size_t begin = 0;
  size_t skip_run = 0, piece_run = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (skip_run < runs.size() && i == runs[skip_run].open) {
      i = runs[skip_run++].close;
      continue;
    }
    if (i < text.size() && (sep == 0 || text[i] != sep)) continue;
    if (!take_list_piece(text, begin, i, runs, piece_run, quoted, keep, why)) return false;
    begin = i + 1;
  }
  return true;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool ends_with_quote(const std::string& w) { return !w.empty() && w.back() == '"'; }

}  // namespace

bool split_by_char(const std::string& text, char sep, std::vector<std::string>& list, bool trim, bool keep_empty,
                   bool append) {
  if (!append) list.clear();
  if (text.empty()) return false;
  cut_text(text, sep, trim, keep_empty, [&](std::string piece) { list.push_back(std::move(piece)); });
  return true;
}

bool split_by_char_w(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& list, bool trim,
                     bool keep_empty) {
  list.clear();
  if (text.empty()) return false;
  cut_text(text, sep, trim, keep_empty, [&](std::wstring piece) { list.push_back(std::move(piece)); });
  return true;
}

bool split_w(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& list) {
  return split_by_char_w(text, sep, list, false, false);
}

bool split_to_set(const std::string& text, char sep, std::set<std::string>& out, bool trim, bool append) {
  if (!append) out.clear();
  if (text.empty()) return false;
  cut_text(text, sep, trim, false, [&](std::string piece) { out.insert(std::move(piece)); });
  return true;
}

char split_at_first_found(std::vector<std::string>& list, const std::string& text, bool trim, bool keep_empty,
                          const std::string& separators) {
  return split_at_first(list, text, trim, keep_empty, separators);
}

char split_at_first_found_w(std::vector<std::wstring>& list, const std::wstring& text, bool trim, bool keep_empty,
                            const std::string& separators) {
  return split_at_first(list, text, trim, keep_empty, separators);
}

bool split_quoted_list_w(const std::wstring& text, const std::string& separators, std::vector<std::wstring>& list,
                         std::string& why) {
  list.clear();
  const auto keep = [&list](const wchar_t* item, size_t length) { list.emplace_back(item, length); };
  if (read_quoted_list(text, separators, keep, why)) return true;
  list.clear();
  return false;
}

bool split_quoted_list_w(std::wstring&& text, const std::string& separators, text_list& list, std::string& why) {
  // At most one item more than the separators the text holds (a list may
  // hold millions of characters: each is looked up once, not compared with
  // each separator).
  bool is_separator[256] = {};
  for (char sep : separators)
    if (sep != 0) is_separator[static_cast<unsigned char>(sep)] = true;
  size_t items = 1;
  for (wchar_t c : text) items += uint32(c) < 256 && is_separator[uint32(c)];
  list.begin_in_place(std::move(text), items);
  const auto keep = [&list](const wchar_t* item, size_t length) { list.keep_in_place(item, length); };
  if (!read_quoted_list(list.in_place_text(), separators, keep, why)) {
    list.clear();
    return false;
  }
  list.end_in_place();
  return true;
}

int split_buffer_by_char(const char* p, int n, char sep, std::vector<std::string>& list, int* count, bool trim) {
  return split_buffer(p, n, sep, list, count, trim);
}

int split_buffer_by_char_w(const wchar_t* p, int n, wchar_t sep, std::vector<std::wstring>& list, int* count,
                           bool trim) {
  return split_buffer(p, n, sep, list, count, trim);
}

bool split_multi_string_w(const wchar_t* begin, const wchar_t* end, std::vector<std::wstring>& list) {
  list.clear();
  if (!begin || !end || end <= begin) return false;
  return split_w(std::wstring(begin, end), L'\0', list);
}

int split_command_words(const char* text, int max_words, std::vector<std::string>& list, bool join_quoted,
                        bool* unclosed) {
  if (unclosed) *unclosed = false;
  if (!text) return 0;
  std::vector<std::string> words;
  const char* q = text;
  while (*q && (max_words <= 0 || static_cast<int>(words.size()) < max_words)) {
    while (*q && is_space(*q)) ++q;
    const char* start = q;
    while (*q && !is_space(*q)) ++q;
    if (q > start) words.emplace_back(start, q);
  }
  int read = static_cast<int>(words.size());
  if (!join_quoted || words.size() <= 1) {
    // A word alone is kept as it stands, its quotes included.
    if (join_quoted && unclosed && words.size() == 1) {
      const std::string& w = words[0];
      *unclosed = w[0] == '"' && !(w.size() > 1 && ends_with_quote(w));
    }
    list.insert(list.end(), words.begin(), words.end());
    return read;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w[0] != '"') {
      list.push_back(w);
      continue;
    }
    if (w.size() > 1 && ends_with_quote(w)) {
      list.push_back(w.substr(1, w.size() - 2));
      continue;
    }
    std::string group = w.substr(1) + " ";
    bool closed = false;
    while (!closed && i + 1 < words.size()) {
      const std::string& next = words[++i];
      if (ends_with_quote(next)) {
        group += next.substr(0, next.size() - 1);
        closed = true;
      } else {
        group += next + " ";
      }
    }
    if (!closed && unclosed) *unclosed = true;
    list.push_back(group);
  }
  return read;
}

bool args_to_list(std::vector<std::string>& list, int argc, const char* const* argv, char sep) {
  std::string line;
  if (!command_line_from_argv(line, argc, argv)) return false;
  list.clear();
  if (sep == ' ') return split_command_words(line.c_str(), 0, list, true) > 0;
  return split_by_char(line, sep, list, false, false, false);
}

bool split_words(const std::string& text, std::vector<std::string>& list) {
  if (text.empty()) return false;
  return split_command_words(text.c_str(), 0, list, true) > 0;
}

std::string& join_strings(std::string& out, const std::vector<std::string>& list, const std::string& sep,
                          bool skip_empty) {
  return join_items(out, list, list.size(), sep, skip_empty);
}

std::string& join_set(std::string& out, const std::set<std::string>& items, const std::string& sep, bool skip_empty) {
  return join_items(out, items, items.size(), sep, skip_empty);
}

std::wstring& join_wide_list(std::wstring& out, const std::vector<std::wstring>& list, const std::wstring& sep,
                             bool skip_empty) {
  return join_items(out, list, list.size(), sep, skip_empty);
}

bool join_quoted(std::string& out, int* count, const std::vector<std::string>& list) {
  return join_quoted_items(out, count, list);
}

bool join_quoted_w(std::wstring& out, int* count, const std::vector<std::wstring>& list) {
  return join_quoted_items(out, count, list);
}

bool join_command_line(std::string& out, int* count, const std::vector<std::string>& list, bool quote_values) {
  out.clear();
  if (count) *count = static_cast<int>(list.size());
  if (list.empty()) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string item = list[i];
    if (item.empty()) continue;
    if (i > 0) out += ' ';
    bool quote = item.find(' ') != std::string::npos || (quote_values && i > 0 && item[0] != '-');
    if (quote) {
      item.erase(std::remove(item.begin(), item.end(), '"'), item.end());
      out += '"' + item + '"';
    } else {
      out += item;
    }
  }
  trim_whitespace(out);
  return true;
}

bool command_line_from_argv(std::string& out, int argc, const char* const* argv) {
  if (argc <= 0 || !argv) return false;
  out.clear();
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i > 0) out += ' ';
    if (arg.find(' ') != std::string::npos)
      out += '"' + arg + '"';
    else
      out += arg;
  }
  return true;
}

bool remove_list_item(int index, std::vector<std::string>& list) { return remove_item(index, list); }

bool remove_list_item_w(int index, std::vector<std::wstring>& list) { return remove_item(index, list); }

void unique_keep_order(std::vector<std::string>& list) { unique_items(list); }

void unique_keep_order_w(std::vector<std::wstring>& list) { unique_items(list); }

bool sorted_difference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                       std::vector<std::string>& out, bool lower) {
  std::multiset<std::string> rest;
  for (std::string item : a) rest.insert(lower ? to_lower(item) : item);
  for (std::string item : b) rest.erase(lower ? to_lower(item) : item);
  out.insert(out.end(), rest.begin(), rest.end());
  return true;
}

bool interleave_lists(std::vector<std::string>& out, const std::vector<std::string>& a,
                      const std::vector<std::string>& b) {
  out.clear();
  if (a.size() == b.size()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].empty()) {
        out.clear();
        break;
      }
      out.push_back(a[i]);
      if (!b[i].empty()) out.push_back(b[i]);
    }
  }
  return !out.empty();
}

bool all_items_empty(const std::vector<std::string>& list) {
  return std::all_of(list.begin(), list.end(), [](const std::string& s) { return s.empty(); });
}

bool set_difference_u64(std::vector<ulong64>& out, const std::set<ulong64>& a, const std::set<ulong64>& b) {
  out.clear();
  if (a.empty()) return false;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return !out.empty();
}
