#include "walk/name_wildcard.h"

bool compile_name_wildcard(const std::wstring& given, const name_case_fold& fold, name_wildcard& out) {
  out = name_wildcard();
  out.m_pattern = given;
  const std::wstring pattern = fold.folded(given);
  if (pattern.find(L'*') == std::wstring::npos) {
    name_wildcard::piece p;
    out.m_valid = file_signature_from_text_w(pattern, p.m_signature);
    out.m_pieces.push_back(p);
    return out.m_valid;
  }
  size_t from = 0;
  while (from <= pattern.size()) {
    size_t star = pattern.find(L'*', from);
    if (star == std::wstring::npos) star = pattern.size();
    const std::wstring run = pattern.substr(from, star - from);
    from = star + 1;
    if (run.empty()) continue;
    name_wildcard::piece p;
    if (run.find_first_not_of(L'?') == std::wstring::npos) {
      // Only gaps: with '*' on either side, just so many characters more.
      p.m_skip = uint32(run.size()) * 2;
    } else if (!file_signature_from_text_w(run, p.m_signature)) {
      out.m_pieces.clear();
      return false;
    }
    out.m_pieces.push_back(p);
  }
  out.m_valid = true;
  return true;
}

bool match_name_wildcard(const byte_array& name, const name_wildcard& wildcard) {
  if (!wildcard.m_valid || name.empty()) return false;
  const ulong64 length = name.size();
  ulong64 at = 0;
  for (const name_wildcard::piece& p : wildcard.m_pieces) {
    if (p.m_skip) {
      at += p.m_skip;
      if (at > length) return false;
      continue;
    }
    uint32 offset = 0;
    if (at >= length || !match_file_signature(name.data() + at, uint32(length - at), p.m_signature, offset))
      return false;
    // A gap at the end of a piece may run past the name, as in a signature.
    at += offset + p.m_signature.length();
  }
  return true;
}
