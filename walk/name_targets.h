// The name, extension and wildcard targets of a walk, folded once and
// matched against all of an entry's names at once: full names and
// extensions through hashed sets of folded keys, partial names and the
// wildcards' literal runs through one automaton each, so the cost for an
// entry does not grow with the lists. The target chosen is the one the
// lists' own order puts first, as if each were tried in turn: the items of
// "-filter_name" in the order given, then those of "-filter_fullname";
// extensions and wildcards in the order given. The lists of names and
// extensions are held here, once, as the options give them, and each
// extension's filter mark, made once; the wildcards are compiled here,
// their patterns as given left to the options.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "util/name_case.h"
#include "util/text_list.h"
#include "util/folded_key_set.h"
#include "walk/name_wildcard.h"
#include "walk/substring_finder.h"

// The name targets as given: the items of "-filter_name" (parts of names)
// and those of "-filter_fullname", each list in the order given.
struct target_names {
  text_list partial;
  text_list full;
  bool empty() const { return partial.empty() && full.empty(); }
};

class name_targets {
 public:
  // The word of the extensions' list, that their marks name.
  static constexpr const char* EXTENSION_WORD = "-filter_ext";

  // The targets as the options give them; build compiles them.
  void set_names(target_names names) {
    m_names = std::move(names);
    m_built = false;
  }
  // The extensions without their dots, and as the list gave them (the
  // texts of the marks; empty: as without their dots).
  void set_extensions(text_list extensions, text_list given = text_list()) {
    m_extension_texts = std::move(extensions);
    m_extension_given = given.size() == m_extension_texts.size() ? std::move(given) : text_list();
    m_built = false;
  }
  const target_names& names() const { return m_names; }
  const text_list& extensions() const { return m_extension_texts; }

  // Compiles the targets set (and the wildcards, in the order given,
  // compiled under fold), folded by fold: a name's or an extension's key is
  // its text folded, as an entry's names are.
  void build(const std::vector<std::wstring>& wildcards, const name_case_fold& fold);
  // Clears the targets set and what was built of them.
  void clear();
  // Whether build has run since the targets were last set.
  bool built() const { return m_built; }

  bool has_names() const { return !m_names.empty(); }
  bool has_extensions() const { return !m_extension_texts.empty(); }
  bool has_wildcards() const { return !m_wildcards.empty(); }

  // The entry's names (as on disk) and the same folded, in the entry's
  // order. Each returns false when no target of its kind takes any name;
  // else the first target in its order that takes one: for names and
  // extensions the target's text, for wildcards the index of the first name
  // the first such wildcard takes (and the wildcard's, its place in the
  // list build was given).
  bool first_name(const std::vector<std::wstring>& folded, std::wstring_view& target) const;
  // The same with the word of the target's list ("-filter_name",
  // "-filter_fullname").
  bool first_name(const std::vector<std::wstring>& folded, std::wstring_view& target, const char*& word) const;
  // The extension's target without its dots; given, when asked, as the
  // list gave it (the text of its mark).
  bool first_extension(const std::vector<const std::wstring*>& names, std::wstring_view& target,
                       std::wstring_view* given = nullptr) const;
  // The same as the target's place in the list, whose texts the three
  // below give; of any range of names, name_of giving each one's text.
  bool first_extension(const std::vector<const std::wstring*>& names, uint32& place) const;
  template <class Names, class NameOf>
  bool first_extension_of(const Names& names, NameOf name_of, uint32& place) const {
    uint32 best = NONE;
    for (const auto& name : names) {
      best = std::min(best, extension_place(name_of(name)));
      if (best == 0) break;  // none comes before the list's first
    }
    if (best == NONE) return false;
    place = best;
    return true;
  }
  // By an extension's place in the list: its text without its dots, as the
  // list gave it, and the filter mark of the latter (made once, by build).
  std::wstring_view extension_text(uint32 place) const { return m_extension_texts[place]; }
  std::wstring_view extension_given(uint32 place) const {
    return place < m_extension_given.size() ? m_extension_given[place] : m_extension_texts[place];
  }
  std::string_view extension_mark(uint32 place) const {
    if (place >= m_extension_mark_ends.size()) return std::string_view();
    const size_t begin = place == 0 ? 0 : m_extension_mark_ends[place - 1];
    return std::string_view(m_extension_marks).substr(begin, m_extension_mark_ends[place] - begin);
  }
  bool first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index) const;
  bool first_wildcard(const std::vector<std::wstring>& folded, size_t& name_index, size_t& wildcard) const;

 private:
  static constexpr uint32 NONE = 0xFFFFFFFFu;

  // The place of the extension target that takes name, NONE for none: the
  // name's extension as on disk, folded as it is compared.
  uint32 extension_place(std::wstring_view name) const;

  bool m_built = false;
  // This build's own number, by which a thread knows the targets it last
  // asked (0: nothing built).
  ulong64 m_build = 0;

  // Names: in the order of the lists, the parts of names before the full
  // names. Full names by key; parts of names in the automaton, each by its
  // place, one empty part (found in every name) apart.
  target_names m_names;
  folded_key_set m_full_names;
  substring_finder m_partial_names;
  uint32 m_empty_partial = NONE;

  text_list m_extension_texts;
  text_list m_extension_given;
  folded_key_set m_extensions;
  // The extensions' marks, back to back, each found by where it ends.
  std::string m_extension_marks;
  std::vector<size_t> m_extension_mark_ends;

  // Wildcards: each one's longest literal run is in the automaton; those
  // without one are tried on every name.
  wildcard_list m_wildcards;
  substring_finder m_wildcard_runs;
  std::vector<uint32> m_unanchored;
};
