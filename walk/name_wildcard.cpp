/*
 * Packs folded wildcard patterns into one shared text and finds them in names folded the same way.
 * add appends a pattern and sets a bit for each of its own marks; matches then takes the pieces
 * between stars from left to right, placing each through find_piece. longest_literal_run picks out
 * a stretch that a matching name must hold. The two free functions wrap a list of a single
 * pattern.
 */
#include "walk/name_wildcard.h"

#include <utility>

void wildcard_list::reserve(size_t patterns, size_t total_length) {
  m_ends.reserve(m_ends.size() + patterns);
  m_text.reserve(m_text.size() + total_length);
  // One bit per character, rounded up to whole words: 130 characters take 3.
  m_marks.reserve((m_text.size() + total_length + 63) / 64);
}

void wildcard_list::add(const std::wstring& pattern, const name_case_fold& fold) {
  const size_t from = m_text.size();
  m_text.resize(from + pattern.size());
  m_marks.resize((m_text.size() + 63) / 64, 0);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const wchar_t c = pattern[i];
    const size_t at = from + i;
    if (c == L'*' || c == L'?') {
      m_text[at] = c;
      m_marks[at / 64] |= ulong64(1) << (at % 64);
    } else {
      m_text[at] = fold.fold(c);
    }
  }
  m_ends.push_back(m_text.size());
}

void wildcard_list::clear() {
  m_text.clear();
  m_marks.clear();
  m_ends.clear();
}

// The first place at or after from where the piece of length characters at
// piece lies in name; npos for none.
size_t wildcard_list::find_piece(const std::wstring& name, size_t from, size_t piece, size_t length) const {
  // at may equal name.size(); testing that bound first keeps the unsigned subtraction from
  // wrapping.
  for (size_t at = from; at <= name.size() && name.size() - at >= length; ++at) {
    size_t i = 0;
    while (i < length && (is_any(piece + i) || m_text[piece + i] == name[at + i])) ++i;
    if (i == length) return at;
  }
  return std::wstring::npos;
}

bool wildcard_list::matches(size_t index, const std::wstring& name) const {
  const size_t end = m_ends[index];
  size_t piece = begin_of(index);
  if (piece == end || name.empty()) return false;
  size_t at = 0;
  while (piece < end) {
    if (is_star(piece)) {
      ++piece;
      continue;
    }
    size_t length = 1;
    while (piece + length < end && !is_star(piece + length)) ++length;
    // Taking the leftmost place leaves the most room for later pieces, so no earlier choice needs
    // retrying. "a?c" in "xabc.txt" is found at 1, and a next piece would be sought from 4.
    const size_t found = find_piece(name, at, piece, length);
    if (found == std::wstring::npos) return false;
    at = found + length;
    piece += length;
  }
  return true;
}

void wildcard_list::longest_literal_run(size_t index, const wchar_t*& run, size_t& length) const {
  const size_t end = m_ends[index];
  run = m_text.data() + begin_of(index);
  length = 0;
  size_t from = begin_of(index);
  while (from < end) {
    size_t stop = from;
    while (stop < end && !is_mark(stop)) ++stop;
    if (stop - from > length) {
      run = m_text.data() + from;
      length = stop - from;
    }
    from = stop + 1;
  }
}

bool compile_name_wildcard(const std::wstring& given, const name_case_fold& fold, name_wildcard& out) {
  name_wildcard made;  // given may be out's own pattern
  made.m_pattern = given;
  made.m_compiled.add(given, fold);
  made.m_valid = !given.empty();
  out = std::move(made);
  return out.m_valid;
}

bool match_name_wildcard(const std::wstring& name, const name_wildcard& wildcard) {
  // A default-made name_wildcard has no pattern 0 to index, hence the test for empty first.
  return !wildcard.m_compiled.empty() && wildcard.m_compiled.matches(0, name);
}
