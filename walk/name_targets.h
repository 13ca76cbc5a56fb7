// The name, extension and wildcard targets of a walk, folded once and
// matched against all of an entry's names at once: full names and
// extensions through hashed sets of folded keys, partial names and the
// wildcards' literal runs through one automaton each, so the cost for an
// entry does not grow with the lists. The target chosen is the one the
// lists' own order puts first, as if each were tried in turn: the items of
// "-filter_name" in the order given, then those of "-filter_fullname";
// extensions and wildcards in the order given. The targets are copied in
// (the wildcards compiled, their patterns as given left to the options):
// the sets do not depend on the options they came from.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/name_case.h"
#include "walk/name_wildcard.h"
#include "walk/substring_finder.h"
#include "walk/target_item.h"

// A name target as the options hold it, keyed by its lower-cased text: the
// text as given when it differs from that key (empty when it does not), its
// kind (TARGET_PARTIAL_NAME for "-filter_name", TARGET_FULL_NAME for
// "-filter_fullname") and its place in its list. A list may hold a hundred
// thousand of them: each costs its texts and a few bytes.
struct name_target {
  std::wstring m_name;
  uint32 m_kind = TARGET_UNSET;
  uint32 m_place = 0;

  name_target() = default;
  name_target(const std::wstring& key, const std::wstring& given, uint32 kind, uint32 place)
      : m_name(given == key ? std::wstring() : given), m_kind(kind), m_place(place) {}
  // The text as given, that of key when it is the key's own.
  const std::wstring& text(const std::wstring& key) const { return m_name.empty() ? key : m_name; }
};

class name_targets {
 public:
  // From the targets as the options hold them (names by their texts, each
  // with its kind and its place in its list; extensions and wildcards in
  // the order given, the wildcards' patterns as given), folded by fold.
  void build(const std::map<std::wstring, name_target>& names, const std::vector<std::wstring>& extensions,
             const std::vector<std::wstring>& wildcards, const name_case_fold& fold);
  void clear();

  bool has_names() const { return !m_name_texts.empty(); }
  bool has_extensions() const { return !m_extension_texts.empty(); }
  bool has_wildcards() const { return !m_wildcards.empty(); }

  // The entry's names (as on disk) and the same folded, in the entry's
  // order. Each returns false when no target of its kind takes any name;
  // else the first target in its order that takes one: for names and
  // extensions the target's text, for wildcards the index of the first name
  // the first such wildcard takes (and the wildcard's, its place in the
  // list build was given).
  bool first_name(const std::vector<std::wstring>& folded, const std::wstring*& target) const;
  // The same with the word of the target's list ("-filter_name",
  // "-filter_fullname").
  bool first_name(const std::vector<std::wstring>& folded, const std::wstring*& target, const char*& word) const;
  bool first_extension(const std::vector<const std::wstring*>& names, const std::vector<std::wstring>& folded,
                       const std::wstring*& target) const;
  bool first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index) const;
  bool first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index, size_t& wildcard) const;

 private:
  static constexpr uint32 NONE = 0xFFFFFFFFu;

  // Names: the texts in order; exact names by folded key (the first in
  // order for each); partial names in the automaton, one empty partial name
  // (found in every name) apart.
  std::vector<std::wstring> m_name_texts;
  std::vector<const char*> m_name_words;
  std::unordered_map<std::wstring, uint32> m_exact_names;
  substring_finder m_partial_names;
  uint32 m_empty_partial = NONE;

  std::vector<std::wstring> m_extension_texts;
  std::unordered_map<std::wstring, uint32> m_extensions;

  // Wildcards: each one's longest literal run is in the automaton; those
  // without one are tried on every name.
  wildcard_list m_wildcards;
  substring_finder m_wildcard_runs;
  std::vector<uint32> m_unanchored;
};
