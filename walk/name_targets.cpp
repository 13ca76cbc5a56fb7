#include "walk/name_targets.h"

#include <algorithm>

#include "util/text_case.h"

namespace {

// The longest run of a wildcard's pieces without a '?': a name it matches
// holds that run as it is. Empty for a wildcard of '?'s and '*'s only.
std::wstring longest_literal_run(const name_wildcard& wildcard) {
  std::wstring best;
  for (const wildcard_piece& piece : wildcard.m_pieces) {
    const size_t length = piece.m_text.size();
    size_t from = 0;
    while (from < length) {
      size_t end = from;
      while (end < length && !piece.m_any[end]) ++end;
      if (end - from > best.size()) best = piece.m_text.substr(from, end - from);
      from = end + 1;
    }
  }
  return best;
}

}  // namespace

void name_targets::clear() {
  m_names = target_names();
  m_full_names.clear();
  m_partial_names = substring_finder();
  m_empty_partial = NONE;
  m_extension_texts.clear();
  m_extensions.clear();
  m_wildcards.clear();
  m_wildcard_runs = substring_finder();
  m_unanchored.clear();
  m_built = false;
}

void name_targets::build(const std::vector<name_wildcard>& wildcards, const name_case_fold& fold) {
  // The parts of names by their places, keyed as the full names are.
  m_partial_names = substring_finder();
  m_empty_partial = NONE;
  std::wstring key;  // kept for its room
  for (size_t i = 0; i < m_names.partial.size(); ++i) {
    key.assign(m_names.partial[i]);
    for (wchar_t& c : key) c = fold.fold(lower_char_w(c));
    if (key.empty())
      m_empty_partial = std::min(m_empty_partial, uint32(i));
    else
      m_partial_names.add(key, uint32(i));
  }
  m_partial_names.build();
  m_full_names.build(m_names.full, fold);
  m_extensions.build(m_extension_texts, fold);

  m_wildcards = wildcards;
  m_wildcard_runs = substring_finder();
  m_unanchored.clear();
  for (size_t i = 0; i < wildcards.size(); ++i) {
    if (!wildcards[i].m_valid) continue;
    const std::wstring run = longest_literal_run(wildcards[i]);
    if (run.empty())
      m_unanchored.push_back(uint32(i));
    else
      m_wildcard_runs.add(run, uint32(i));
  }
  m_wildcard_runs.build();
  m_built = true;
}

bool name_targets::first_name(const std::vector<std::wstring>& folded, std::wstring_view& target) const {
  const char* word = nullptr;
  return first_name(folded, target, word);
}

bool name_targets::first_name(const std::vector<std::wstring>& folded, std::wstring_view& target,
                              const char*& word) const {
  // A part of a name comes before every full name: its place is its own,
  // a full name's follows the parts'.
  const size_t parts = m_names.partial.size();
  size_t best = folded.empty() ? NONE : m_empty_partial;
  for (const std::wstring& name : folded) {
    m_partial_names.each_found(name, [&best](uint32 id) { best = std::min(best, size_t(id)); });
    if (best < parts) continue;  // no full name comes before a part of a name
    const uint32 full = m_full_names.find(m_names.full, name);
    if (full != folded_key_set::NONE) best = std::min(best, parts + full);
  }
  if (best == NONE) return false;
  if (best < parts) {
    target = m_names.partial[best];
    word = "-filter_name";
  } else {
    target = m_names.full[best - parts];
    word = "-filter_fullname";
  }
  return true;
}

bool name_targets::first_extension(const std::vector<const std::wstring*>& names,
                                   const std::vector<std::wstring>& folded, std::wstring_view& target) const {
  uint32 best = NONE;
  for (size_t i = 0; i < names.size() && i < folded.size(); ++i) {
    // The extension follows the name's last dot as on disk; the folding
    // keeps every character's place.
    const size_t dot = names[i]->rfind(L'.');
    if (dot == std::wstring::npos || folded[i].size() != names[i]->size()) continue;
    const uint32 found = m_extensions.find(m_extension_texts, std::wstring_view(folded[i]).substr(dot + 1));
    if (found != folded_key_set::NONE) best = std::min(best, found);
  }
  if (best == NONE) return false;
  target = m_extension_texts[best];
  return true;
}

bool name_targets::first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index) const {
  const std::wstring* pattern = nullptr;
  return first_wildcard(folded, name_index, pattern);
}

bool name_targets::first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index,
                                  const std::wstring*& pattern) const {
  if (m_wildcards.empty()) return false;
  uint32 best = NONE;
  thread_local std::vector<uint32> candidates;  // kept for its room
  for (size_t i = 0; i < folded.size(); ++i) {
    candidates.assign(m_unanchored.begin(), m_unanchored.end());
    m_wildcard_runs.each_found(folded[i], [&](uint32 id) {
      if (id < best) candidates.push_back(id);
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const uint32 id : candidates) {
      if (id >= best) break;
      if (match_name_wildcard(folded[i], m_wildcards[id])) {
        best = id;
        name_index = i;
        break;
      }
    }
  }
  if (best == NONE) return false;
  pattern = &m_wildcards[best].m_pattern;
  return true;
}
