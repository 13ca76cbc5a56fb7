#include "walk/name_wildcard.h"

#include <utility>

namespace {

// The first place at or after from where piece lies in name; npos for none.
size_t find_piece(const std::wstring& name, size_t from, const std::wstring& piece) {
  const size_t length = piece.size();
  for (size_t at = from; at <= name.size() && name.size() - at >= length; ++at) {
    size_t i = 0;
    while (i < length && (piece[i] == L'?' || piece[i] == name[at + i])) ++i;
    if (i == length) return at;
  }
  return std::wstring::npos;
}

}  // namespace

bool compile_name_wildcard(const std::wstring& given, const name_case_fold& fold, name_wildcard& out) {
  name_wildcard made;  // given may be out's own pattern
  made.m_pattern = given;
  const std::wstring pattern = fold.folded(given);
  size_t from = 0;
  while (from <= pattern.size()) {
    size_t star = pattern.find(L'*', from);
    if (star == std::wstring::npos) star = pattern.size();
    if (star > from) made.m_pieces.push_back(pattern.substr(from, star - from));
    from = star + 1;
  }
  made.m_valid = !given.empty();
  out = std::move(made);
  return out.m_valid;
}

bool match_name_wildcard(const std::wstring& name, const name_wildcard& wildcard) {
  if (!wildcard.m_valid || name.empty()) return false;
  size_t at = 0;
  for (const std::wstring& piece : wildcard.m_pieces) {
    const size_t found = find_piece(name, at, piece);
    if (found == std::wstring::npos) return false;
    at = found + piece.size();
  }
  return true;
}
