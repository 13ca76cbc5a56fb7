// The name patterns of "-filter_wildcard": a pattern is found anywhere in a
// name, both case folded alike and read as code points (a surrogate pair of
// a name on disk is one, an unpaired surrogate its own); '?' stands for one
// code point and '*' for any run of them, none included. So "*.jpg" finds
// every name holding ".jpg", and "a?c" finds "xabc.txt".
#pragma once

#include <string>
#include <vector>

#include "util/name_case.h"

struct name_wildcard {
  // The folded runs between the '*'s in order, each found after the one
  // before it; a '?' in a run stands for any one code point.
  std::vector<std::wstring> m_pieces;
  bool m_valid = false;
  std::wstring m_pattern;  // as given, to be compiled again under another folding
};

// Compiles pattern, case folded by fold. False, never matching, for an empty
// pattern.
bool compile_name_wildcard(const std::wstring& pattern, const name_case_fold& fold, name_wildcard& out);
// Whether the pieces are found in name (folded by the same folding) one
// after another; never for an empty name.
bool match_name_wildcard(const std::wstring& name, const name_wildcard& wildcard);
