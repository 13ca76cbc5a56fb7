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

#include "util/name_case.h"

// A run of the pattern between two '*'s: its characters folded, and where
// the pattern has '?' any one code point.
struct wildcard_piece {
  std::wstring m_text;      // folded; '?' where m_any is set
  std::vector<bool> m_any;  // for each place of m_text: a '?' of the pattern
};

struct name_wildcard {
  // The runs between the '*'s in order, each found after the one before it.
  std::vector<wildcard_piece> m_pieces;
  bool m_valid = false;
  std::wstring m_pattern;  // as given, to be compiled again under another folding
};

// Compiles pattern, case folded by fold. False, never matching, for an empty
// pattern.
bool compile_name_wildcard(const std::wstring& pattern, const name_case_fold& fold, name_wildcard& out);
// Whether the pieces are found in name (folded by the same folding) one
// after another; never for an empty name.
bool match_name_wildcard(const std::wstring& name, const name_wildcard& wildcard);
