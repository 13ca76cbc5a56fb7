#include "walk/name_targets.h"

#include <algorithm>

#include "util/text_case.h"

void name_targets::clear() {
  m_name_texts.clear();
  m_name_words.clear();
  m_exact_names.clear();
  m_partial_names = substring_finder();
  m_empty_partial = NONE;
  m_extension_texts.clear();
  m_extensions.clear();
  m_wildcards = wildcard_list();
  m_wildcard_runs = substring_finder();
  m_unanchored.clear();
}

void name_targets::build(const std::map<std::wstring, name_target>& names, const std::vector<std::wstring>& extensions,
                         const std::vector<std::wstring>& wildcards, const name_case_fold& fold) {
  clear();
  // The names in their lists' order: those of "-filter_name" (partial) by
  // their places, then the full names by theirs.
  std::vector<const std::pair<const std::wstring, name_target>*> ordered;
  ordered.reserve(names.size());
  for (const auto& target : names) ordered.push_back(&target);
  const auto partial = [](const name_target& t) { return t.m_kind == TARGET_PARTIAL_NAME; };
  std::stable_sort(ordered.begin(), ordered.end(), [&partial](const auto* a, const auto* b) {
    if (partial(a->second) != partial(b->second)) return partial(a->second);
    return a->second.m_place < b->second.m_place;
  });
  m_name_texts.reserve(ordered.size());
  m_name_words.reserve(ordered.size());
  size_t exact = 0;
  for (const auto* entry : ordered) exact += partial(entry->second) ? 0 : 1;
  m_exact_names.reserve(exact);
  for (const auto* entry : ordered) {
    const auto& target = *entry;
    const uint32 index = uint32(m_name_texts.size());
    // The target's text as given; its key is the map's.
    m_name_texts.push_back(target.second.text(target.first));
    m_name_words.push_back(partial(target.second) ? "-filter_name" : "-filter_fullname");
    std::wstring key = fold.folded(target.first);
    if (!partial(target.second))
      m_exact_names.emplace(std::move(key), index);
    else if (key.empty())
      m_empty_partial = std::min(m_empty_partial, index);
    else
      m_partial_names.add(key, index);
  }
  m_partial_names.build();

  for (const std::wstring& extension : extensions) {
    // Keyed as a name is: lower-cased, then folded.
    std::wstring key = extension;
    to_lower_w(key);
    m_extensions.emplace(fold.folded(key), uint32(m_extension_texts.size()));
    m_extension_texts.push_back(extension);
  }

  // Compiled where they are kept, each one's longest literal run copied
  // once into the automaton; the room for both taken at once.
  size_t wildcard_length = 0;
  for (const std::wstring& pattern : wildcards) wildcard_length += pattern.size();
  m_wildcards.reserve(wildcards.size(), wildcard_length);
  m_wildcard_runs.reserve(wildcards.size(), wildcard_length);
  for (size_t i = 0; i < wildcards.size(); ++i) {
    m_wildcards.add(wildcards[i], fold);
    if (wildcards[i].empty()) continue;  // never matches
    const wchar_t* run = nullptr;
    size_t length = 0;
    m_wildcards.longest_literal_run(i, run, length);
    if (length == 0)
      m_unanchored.push_back(uint32(i));
    else
      m_wildcard_runs.add(run, length, uint32(i));
  }
  m_wildcard_runs.build();
}

bool name_targets::first_name(const std::vector<std::wstring>& folded, const std::wstring*& target) const {
  const char* word = nullptr;
  return first_name(folded, target, word);
}

bool name_targets::first_name(const std::vector<std::wstring>& folded, const std::wstring*& target,
                              const char*& word) const {
  uint32 best = folded.empty() ? NONE : m_empty_partial;
  for (const std::wstring& name : folded) {
    if (!m_exact_names.empty()) {
      const auto it = m_exact_names.find(name);
      if (it != m_exact_names.end()) best = std::min(best, it->second);
    }
    m_partial_names.each_found(name, [&best](uint32 id) { best = std::min(best, id); });
  }
  if (best == NONE) return false;
  target = &m_name_texts[best];
  word = m_name_words[best];
  return true;
}

bool name_targets::first_extension(const std::vector<const std::wstring*>& names,
                                   const std::vector<std::wstring>& folded, const std::wstring*& target) const {
  uint32 best = NONE;
  thread_local std::wstring key;  // kept for its room
  for (size_t i = 0; i < names.size() && i < folded.size(); ++i) {
    // The extension follows the name's last dot as on disk; the folding
    // keeps every character's place.
    const size_t dot = names[i]->rfind(L'.');
    if (dot == std::wstring::npos || folded[i].size() != names[i]->size()) continue;
    key.assign(folded[i], dot + 1, std::wstring::npos);
    const auto it = m_extensions.find(key);
    if (it != m_extensions.end()) best = std::min(best, it->second);
  }
  if (best == NONE) return false;
  target = &m_extension_texts[best];
  return true;
}

bool name_targets::first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index) const {
  size_t wildcard = 0;
  return first_wildcard(folded, name_index, wildcard);
}

bool name_targets::first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index, size_t& wildcard) const {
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
      if (m_wildcards.matches(id, folded[i])) {
        best = id;
        name_index = i;
        break;
      }
    }
  }
  if (best == NONE) return false;
  wildcard = best;
  return true;
}
