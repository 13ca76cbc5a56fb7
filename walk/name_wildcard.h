// The name patterns of "-filter_wildcard": a pattern is found anywhere in a
// name (as UTF-16LE bytes), both case folded alike; '?' stands for one
// character and '*' for any run of characters, none included. So "*.jpg"
// finds every name holding ".jpg", and "a?c" finds "xabc.txt".
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/file_signature.h"
#include "util/jx_types.h"
#include "util/name_case.h"

struct name_wildcard {
  // The runs between the '*'s in order: a signature (its characters, '?'
  // a gap) or, for a run of '?' alone, the bytes to step over.
  struct piece {
    file_signature m_signature;
    uint32 m_skip = 0;
  };
  std::vector<piece> m_pieces;
  bool m_valid = false;
  std::wstring m_pattern;  // as given, to be compiled again under another folding
};

// Compiles pattern, case folded by fold. A pattern without '*' is one
// signature (file_signature_from_text_w); an empty one never matches.
bool compile_name_wildcard(const std::wstring& pattern, const name_case_fold& fold, name_wildcard& out);
// Whether the pieces are found in name (UTF-16LE bytes, folded by the same
// folding) one after another.
bool match_name_wildcard(const byte_array& name, const name_wildcard& wildcard);
