#include "walk/name_targets.h"

#include <algorithm>
#include <atomic>

#include "util/name_extension.h"
#include "walk/filter_mark.h"

namespace {

// The number of the last build of any targets.
std::atomic<ulong64> g_last_build{0};

// The extension a thread last looked up, as on disk, the build of the
// targets it asked and the place they gave: the names of a folder mostly
// share their extension, which is then compared again rather than folded
// and looked up.
struct extension_memo {
  ulong64 build = 0;
  std::wstring text;  // kept for its room
  uint32 place = 0;
};
thread_local extension_memo t_extension_memo;

}  // namespace

void name_targets::clear() {
  m_names = target_names();
  m_full_names.clear();
  m_partial_names = substring_finder();
  m_empty_partial = NONE;
  m_extension_texts.clear();
  m_extension_given.clear();
  m_extensions.clear();
  m_extension_marks.clear();
  m_extension_mark_ends.clear();
  m_build = 0;
  m_wildcards = wildcard_list();
  m_wildcard_runs = substring_finder();
  m_unanchored.clear();
  m_built = false;
}

void name_targets::build(const std::vector<std::wstring>& wildcards, const name_case_fold& fold) {
  // The parts of names by their places, keyed as the full names are.
  m_partial_names = substring_finder();
  m_empty_partial = NONE;
  size_t partial_length = 0;
  for (std::wstring_view part : m_names.partial) partial_length += part.size();
  m_partial_names.reserve(m_names.partial.size(), partial_length);
  std::wstring key;  // kept for its room
  for (size_t i = 0; i < m_names.partial.size(); ++i) {
    key.assign(m_names.partial[i]);
    for (wchar_t& c : key) c = fold.fold(c);
    if (key.empty())
      m_empty_partial = std::min(m_empty_partial, uint32(i));
    else
      m_partial_names.add(key, uint32(i));
  }
  m_partial_names.build();
  m_full_names.build(m_names.full, fold);
  m_extensions.build(m_extension_texts, fold);
  // Each extension's mark, made once here: every entry it takes shows it.
  // Their room is taken once, for the most their UTF-8 may need (a
  // character is at most four bytes): what is not written is never
  // touched.
  m_extension_marks.clear();
  m_extension_mark_ends.clear();
  m_extension_mark_ends.reserve(m_extension_texts.size());
  size_t most = 0;
  for (uint32 i = 0; i < m_extension_texts.size(); ++i)
    most += std::char_traits<char>::length(EXTENSION_WORD) + 2 + 4 * extension_given(i).size();
  m_extension_marks.reserve(most);
  for (uint32 i = 0; i < m_extension_texts.size(); ++i) {
    key.assign(extension_given(i));
    append_filter_mark(m_extension_marks, EXTENSION_WORD, key);
    m_extension_mark_ends.push_back(m_extension_marks.size());
  }

  // Compiled where they are kept, each one's longest literal run copied
  // once into the automaton; the room for both taken at once.
  m_wildcards = wildcard_list();
  m_wildcard_runs = substring_finder();
  m_unanchored.clear();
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
  m_built = true;
  m_build = ++g_last_build;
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

bool name_targets::first_extension(const std::vector<const std::wstring*>& names, std::wstring_view& target,
                                   std::wstring_view* given) const {
  uint32 place = NONE;
  if (!first_extension(names, place)) return false;
  target = extension_text(place);
  if (given) *given = extension_given(place);
  return true;
}

bool name_targets::first_extension(const std::vector<const std::wstring*>& names, uint32& place) const {
  return first_extension_of(
      names, [](const std::wstring* name) -> std::wstring_view { return *name; }, place);
}

uint32 name_targets::extension_place(std::wstring_view name) const {
  size_t start = 0;
  if (!name_extension_at(name, start)) return NONE;
  const std::wstring_view extension = name.substr(start);
  // The place is checked against the list too: targets moved from keep
  // their number, not their items.
  extension_memo& memo = t_extension_memo;
  if (m_build != 0 && memo.build == m_build && memo.text == extension &&
      (memo.place == NONE || memo.place < m_extension_texts.size()))
    return memo.place;
  const uint32 found = m_extensions.find_folding(m_extension_texts, extension);
  memo.build = m_build;
  memo.text.assign(extension);
  memo.place = found == folded_key_set::NONE ? NONE : found;
  return memo.place;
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
