// The name patterns of "-filter_wildcard": a pattern is found anywhere in a
// name, both case folded alike and read as code points (a surrogate pair of
// a name on disk is one, an unpaired surrogate its own); '?' stands for one
// code point and '*' for any run of them, none included. So "*.jpg" finds
// every name holding ".jpg", and "a?c" finds "xabc.txt". The pattern is cut
// at its own '*'s and '?'s before its characters are folded: a character
// that a folding maps to '*' or '?' stays that character.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"
#include "util/name_case.h"

// Patterns compiled together, as a run may give tens of thousands: each
// one's characters folded, in their places, in one text shared by all,
// with a bit for each place telling the pattern's own marks from letters
// (a letter may fold to '*' or '?'). A pattern costs its text and a few
// bytes.
class wildcard_list {
 public:
  // Room for patterns patterns of total_length characters in all.
  void reserve(size_t patterns, size_t total_length);
  // Compiles pattern, case folded by fold, as the next one. An empty
  // pattern takes its place but never matches.
  void add(const std::wstring& pattern, const name_case_fold& fold);
  void clear();

  size_t size() const { return m_ends.size(); }
  bool empty() const { return m_ends.empty(); }

  // Whether the pieces of the pattern at index (those between its '*'s)
  // are found in name (folded by the same folding) one after another;
  // never for an empty name.
  bool matches(size_t index, const std::wstring& name) const;
  // The longest run of the pattern's pieces without a mark (the first of
  // the longest): a name it matches holds that run as it is. length 0 for
  // a pattern of marks only.
  void longest_literal_run(size_t index, const wchar_t*& run, size_t& length) const;

 private:
  size_t begin_of(size_t index) const { return index == 0 ? 0 : m_ends[index - 1]; }
  bool is_mark(size_t at) const { return (m_marks[at / 64] >> (at % 64)) & 1; }
  bool is_star(size_t at) const { return m_text[at] == L'*' && is_mark(at); }
  bool is_any(size_t at) const { return m_text[at] == L'?' && is_mark(at); }
  size_t find_piece(const std::wstring& name, size_t from, size_t piece, size_t length) const;

  std::wstring m_text;           // the patterns one after another, folded; marks as given
  std::vector<ulong64> m_marks;  // a bit for each place of m_text: the pattern's own '*' or '?'
  std::vector<size_t> m_ends;    // where each pattern ends in m_text
};

// One pattern compiled on its own.
struct name_wildcard {
  wildcard_list m_compiled;  // of this pattern alone
  bool m_valid = false;
  std::wstring m_pattern;  // as given, to be compiled again under another folding
};

// Compiles pattern, case folded by fold. False, never matching, for an empty
// pattern.
bool compile_name_wildcard(const std::wstring& pattern, const name_case_fold& fold, name_wildcard& out);
// Whether the pattern is found in name (folded by the same folding); never
// for an empty name.
bool match_name_wildcard(const std::wstring& name, const name_wildcard& wildcard);
