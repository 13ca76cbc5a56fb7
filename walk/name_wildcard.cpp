#include "walk/name_wildcard.h"

#include <utility>

namespace {

// The first place at or after from where piece lies in name; npos for none.
size_t find_piece(const std::wstring& name, size_t from, const wildcard_piece& piece) {
  const size_t length = piece.m_text.size();
  for (size_t at = from; at <= name.size() && name.size() - at >= length; ++at) {
    size_t i = 0;
    while (i < length && (piece.m_any[i] || piece.m_text[i] == name[at + i])) ++i;
    if (i == length) return at;
  }
  return std::wstring::npos;
}

}  // namespace

bool compile_name_wildcard(const std::wstring& given, const name_case_fold& fold, name_wildcard& out) {
  name_wildcard made;  // given may be out's own pattern
  made.m_pattern = given;
  wildcard_piece piece;
  for (size_t i = 0; i <= given.size(); ++i) {
    if (i == given.size() || given[i] == L'*') {
      if (!piece.m_text.empty()) made.m_pieces.push_back(std::move(piece));
      piece = wildcard_piece();
      continue;
    }
    const bool any = given[i] == L'?';
    piece.m_text.push_back(any ? L'?' : fold.fold(given[i]));
    piece.m_any.push_back(any);
  }
  made.m_valid = !given.empty();
  out = std::move(made);
  return out.m_valid;
}

bool match_name_wildcard(const std::wstring& name, const name_wildcard& wildcard) {
  if (!wildcard.m_valid || name.empty()) return false;
  size_t at = 0;
  for (const wildcard_piece& piece : wildcard.m_pieces) {
    const size_t found = find_piece(name, at, piece);
    if (found == std::wstring::npos) return false;
    at = found + piece.m_text.size();
  }
  return true;
}
