// The compiled name, extension and wildcard lists choose, for any names of
// an entry, the target that trying each one in the list's order would
// choose: checked against that plain loop over random lists and names of a
// small alphabet (so needles overlap, repeat and hold one another), folded
// by the built-in folding and by a volume table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/name_case.h"
#include "util/text_list.h"
#include "walk/filter_mark.h"
#include "walk/name_targets.h"
#include "walk/name_wildcard.h"
#include "walk/substring_finder.h"
#include "walk/target_item.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/upcase_tables.h"

namespace {

const wchar_t ALPHABET[] = {L'a', L'b',
                            L'A', L'.',
                            L'x', wchar_t(0x17F) /* long s */,
                            L's', wchar_t(0x212A) /* Kelvin */,
                            L'k', wchar_t(0x1F600)};

std::wstring random_text_of(std::mt19937& random, size_t most, const std::wstring& letters) {
  std::wstring text(random() % (most + 1), L' ');
  for (wchar_t& c : text) c = letters[random() % letters.size()];
  return text;
}

std::wstring random_text(std::mt19937& random, size_t most, const std::wstring& extra = std::wstring()) {
  return random_text_of(random, most, std::wstring(std::begin(ALPHABET), std::end(ALPHABET)) + extra);
}

// A target's key: its text folded, as an entry's names are, whatever the
// locale.
std::wstring key_of(std::wstring text, const name_case_fold& fold) { return fold.folded(text); }

// The lists tried one target after another, as each one is meant.
struct plain_lists {
  const std::vector<std::wstring>& partial;
  const std::vector<std::wstring>& full;
  const std::vector<std::wstring>& extensions;
  const std::vector<name_wildcard>& wildcards;
  const name_case_fold& fold;

  // Names in their lists' order: the parts of names in the order given,
  // then the full names in theirs; the target's text as given.
  bool first_name(const std::vector<std::wstring>& entry, std::wstring& found, bool& is_partial) const {
    for (int list = 0; list < 2; ++list)
      for (const std::wstring& target : list == 0 ? partial : full) {
        const std::wstring key = key_of(target, fold);
        for (const std::wstring& name : entry) {
          const std::wstring folded = fold.folded(name);
          if ((list == 0 && folded.find(key) != std::wstring::npos) || folded == key) {
            found = target;
            is_partial = list == 0;
            return true;
          }
        }
      }
    return false;
  }
  bool first_extension(const std::vector<std::wstring>& entry, std::wstring& found) const {
    for (const std::wstring& ext : extensions)
      for (const std::wstring& name : entry) {
        // The text after the last dot, when that has text before and after.
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot != 0 && dot + 1 != name.size() &&
            fold.folded(name.substr(dot + 1)) == key_of(ext, fold)) {
          found = ext;
          return true;
        }
      }
    return false;
  }
  bool first_wildcard(const std::vector<std::wstring>& entry, size_t& index, const std::wstring*& pattern) const {
    for (const name_wildcard& w : wildcards)
      for (size_t i = 0; i < entry.size(); ++i)
        if (match_name_wildcard(fold.folded(entry[i]), w)) {
          index = i;
          pattern = &w.m_pattern;
          return true;
        }
    return false;
  }
};

text_list list_of(const std::vector<std::wstring>& items) {
  text_list list;
  for (const std::wstring& item : items) list.push_back(item);
  return list;
}

void compare_with_plain_lists(const name_case_fold& fold, uint32 seed) {
  std::mt19937 random(seed);
  for (int round = 0; round < 60; ++round) {
    // Lists with repeats, in other cases too, and texts given in both name
    // lists.
    std::vector<std::wstring> partial, full, extensions;
    std::vector<name_wildcard> wildcards;
    std::vector<std::wstring> patterns;
    const size_t count = 1 + random() % (round < 30 ? 6 : 300);
    for (size_t i = 0; i < count; ++i) {
      std::wstring name = random_text(random, 4);
      if (name.empty()) name = L"a";
      (random() % 2 ? partial : full).push_back(name);
      if (random() % 8 == 0) (random() % 2 ? partial : full).push_back(name);
      extensions.push_back(random_text(random, 3));
      patterns.push_back(random_text(random, 5, L"??**"));
      name_wildcard w;
      compile_name_wildcard(patterns.back(), fold, w);
      wildcards.push_back(w);
    }
    name_targets targets;
    targets.set_names(target_names{list_of(partial), list_of(full)});
    targets.set_extensions(list_of(extensions));
    targets.build(patterns, fold);
    const plain_lists plain{partial, full, extensions, wildcards, fold};
    for (int e = 0; e < 200; ++e) {
      std::vector<std::wstring> entry(random() % 4);
      for (std::wstring& n : entry) n = random_text(random, 9);
      std::vector<const std::wstring*> on_disk;
      std::vector<std::wstring> folded;
      for (const std::wstring& n : entry) {
        on_disk.push_back(&n);
        folded.push_back(fold.folded(n));
      }
      std::wstring want;
      std::wstring_view got;
      const char* word = nullptr;
      bool is_partial = false;
      const bool name_expected = plain.first_name(entry, want, is_partial);
      ASSERT_EQ(name_expected, targets.first_name(folded, got, word)) << round << "/" << e;
      if (name_expected) {
        ASSERT_EQ(want, got);
        ASSERT_STREQ(word, is_partial ? "-filter_name" : "-filter_fullname");
      }
      const bool ext_expected = plain.first_extension(entry, want);
      ASSERT_EQ(ext_expected, targets.first_extension(on_disk, got)) << round << "/" << e;
      if (ext_expected) {
        ASSERT_EQ(want, got);
      }
      size_t want_index = 0, got_index = 0, got_wildcard = 0;
      const std::wstring* want_pattern = nullptr;
      const bool wildcard_expected = plain.first_wildcard(entry, want_index, want_pattern);
      ASSERT_EQ(wildcard_expected, targets.first_wildcard(folded, got_index, got_wildcard)) << round << "/" << e;
      if (wildcard_expected) {
        ASSERT_EQ(want_index, got_index);
        ASSERT_EQ(*want_pattern, patterns.at(got_wildcard));
      }
    }
  }
}

TEST(NameTargets, ChooseWhatTryingEachTargetInTurnChooses) {
  for (const char* locale : nesk_test::k_test_locales) {
    SCOPED_TRACE(locale);
    const nesk_test::ctype_locale set(locale);
    ASSERT_NE(set.m_set, nullptr);
    compare_with_plain_lists(name_case_fold(), 1);
    // A volume table that leaves the long s and the Kelvin sign alone.
    const std::vector<byte> table = nesk_test::ascii_upcase_table();
    name_case_fold volume;
    ASSERT_TRUE(volume.use_volume_table(byte_span(table)));
    compare_with_plain_lists(volume, 2);
  }
}

// A target and a name have one key, the volume's fold of their text: with a
// table that keeps the Kelvin sign apart from k, a target of it takes its
// own name and not k's, in a locale that lowers it to k as in one that
// does not; so do a full name, a part of names and an extension.
TEST(NameTargets, OneKeyForTargetsAndNamesInEveryLocale) {
  const std::vector<byte> table = nesk_test::ascii_upcase_table();
  name_case_fold fold;
  ASSERT_TRUE(fold.use_volume_table(byte_span(table)));
  const std::wstring kelvin(1, wchar_t(0x212A));
  const struct {
    std::wstring target;
    int kind;  // 0 full name, 1 part of names, 2 extension
    std::wstring name;
    bool taken;
  } cases[] = {
      {kelvin + L".txt", 0, kelvin + L".TXT", true},
      {kelvin + L".txt", 0, L"k.txt", false},
      {L"K.txt", 0, L"k.txt", true},
      {L"K.txt", 0, kelvin + L".txt", false},
      {kelvin, 1, L"a" + kelvin + L"b", true},
      {kelvin, 1, L"akb", false},
      {kelvin, 2, L"a." + kelvin, true},
      {kelvin, 2, L"a.k", false},
      {L"K", 2, L"a.k", true},
      {L"k", 2, L"a." + kelvin, false},
  };
  for (const char* locale : nesk_test::k_test_locales) {
    const nesk_test::ctype_locale set(locale);
    ASSERT_NE(set.m_set, nullptr) << locale;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + std::to_string(c.kind) + " " + std::to_string(c.target[0]) + " " +
                   std::to_string(c.name[c.name.size() > 1 && c.kind != 0 ? c.name.size() - 1 : 0]));
      name_targets targets;
      target_names names;
      if (c.kind == 0) names.full = list_of({c.target});
      if (c.kind == 1) names.partial = list_of({c.target});
      targets.set_names(std::move(names));
      if (c.kind == 2) targets.set_extensions(list_of({c.target}));
      targets.build({}, fold);
      const std::vector<const std::wstring*> on_disk = {&c.name};
      const std::vector<std::wstring> folded = {fold.folded(c.name)};
      std::wstring_view found;
      const bool taken = c.kind == 2 ? targets.first_extension(on_disk, found) : targets.first_name(folded, found);
      EXPECT_EQ(taken, c.taken);
      if (taken) {
        EXPECT_EQ(found, c.target);
      }
    }
  }
}

// A letter a damaged table maps to '*' or '?' is a letter in a wildcard's
// plain runs too: "\u017f.txt" is not ".txt", "\u00e9" not any one code
// point.
TEST(NameTargets, ALetterFoldedToAMarkStaysALetter) {
  const std::vector<byte> table = nesk_test::ascii_upcase_table({{0x17F, '*'}, {0xE9, '?'}});
  name_case_fold fold;
  ASSERT_TRUE(fold.use_volume_table(byte_span(table)));
  name_targets targets;
  targets.build({L"\u017f.txt", L"\u00e9"}, fold);
  const struct {
    std::vector<std::wstring> names;
    bool found;
    size_t index;
  } cases[] = {
      {{L"notes.txt"}, false, 0},
      {{L"b"}, false, 0},
      {{L"a.txt", L"\u017f.TXT"}, true, 1},
      {{L"\u00e9.txt", L"\u017f.txt"}, true, 1},
      {{L"x\u00e9"}, true, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> folded;
    for (const std::wstring& n : c.names) folded.push_back(fold.folded(n));
    size_t index = 99;
    EXPECT_EQ(targets.first_wildcard(folded, index), c.found) << c.names.size();
    if (c.found) {
      EXPECT_EQ(index, c.index);
    }
  }
}

// Thousands of wildcards, many taking the same name: the first in the
// order given wins, anchored (found through its literal run) or not (tried
// on every name), whatever their runs share.
TEST(NameTargets, TheFirstOfThousandsOfWildcardsWins) {
  const name_case_fold fold;
  std::vector<std::wstring> patterns;
  for (int i = 0; i < 5000; ++i) patterns.push_back(L"FILE_" + std::to_wstring(i) + L".t?t");
  patterns[3000] = L"*.TXT";
  patterns[4000] = L"????";
  patterns[4001] = L"*";
  patterns[2500] = L"";
  name_targets targets;
  targets.build(patterns, fold);
  const struct {
    std::vector<std::wstring> names;
    bool found;
    size_t index, wildcard;
  } cases[] = {
      {{L"file_12.txt"}, true, 0, 12},
      {{L"x", L"FILE_4500.TXT"}, true, 1, 3000},
      {{L"file_4500.tmt"}, true, 0, 4000},
      {{L"file_40.tmt", L"file_4.txt"}, true, 1, 4},
      {{L"file_4.txt", L"file_40.tmt"}, true, 0, 4},
      {{L"abc"}, true, 0, 4001},
      {{L"abcd"}, true, 0, 4000},
      {{L"file_2500.txt"}, true, 0, 3000},
      {{}, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> folded;
    for (const std::wstring& n : c.names) folded.push_back(fold.folded(n));
    size_t index = 99, wildcard = 99;
    EXPECT_EQ(targets.first_wildcard(folded, index, wildcard), c.found) << c.names.size();
    if (c.found) {
      EXPECT_EQ(index, c.index);
      EXPECT_EQ(wildcard, c.wildcard);
    }
  }
}

// A thread that asks one list after another about the same extension gets
// each list's own answer, whatever the other answered last: lists of the
// same text under two foldings, and one list built again with other
// extensions, or cleared.
TEST(NameTargets, EachListAnswersForItselfAboutAnExtensionAskedAgain) {
  const std::vector<byte> table = nesk_test::ascii_upcase_table();
  name_case_fold volume;
  ASSERT_TRUE(volume.use_volume_table(byte_span(table)));
  // The built-in folding takes the Kelvin sign for k; the table keeps it.
  name_targets builtin_k, volume_k;
  builtin_k.set_extensions(list_of({L"k"}));
  builtin_k.build({}, name_case_fold());
  volume_k.set_extensions(list_of({L"k"}));
  volume_k.build({}, volume);
  const std::wstring kelvin = L"a." + std::wstring(1, wchar_t(0x212A));
  const std::vector<const std::wstring*> names = {&kelvin};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::wstring_view found;
    EXPECT_TRUE(builtin_k.first_extension(names, found));
    EXPECT_FALSE(volume_k.first_extension(names, found));
  }

  const std::wstring text = L"b.TXT";
  const std::vector<const std::wstring*> text_names = {&text};
  const struct {
    std::vector<std::wstring> extensions;
    bool taken;
    uint32 place;
  } lists[] = {{{L"txt"}, true, 0}, {{L"doc", L"txt"}, true, 1}, {{L"pdf"}, false, 0}, {{L"txt", L"TXT"}, true, 0}};
  name_targets targets;
  for (const auto& l : lists) {
    SCOPED_TRACE(l.extensions.size());
    targets.set_extensions(list_of(l.extensions));
    targets.build({}, name_case_fold());
    uint32 place = 99;
    ASSERT_EQ(targets.first_extension(text_names, place), l.taken);
    if (l.taken) {
      EXPECT_EQ(place, l.place);
    }
  }
  targets.clear();
  uint32 place = 99;
  EXPECT_FALSE(targets.first_extension(text_names, place));
}

// An extension's mark is made once, as its list is built: the word and, in
// parentheses, the extension as the list gave it, in UTF-8; as the text
// without its dots when the list gave no other.
TEST(NameTargets, AnExtensionsMarkNamesItAsGiven) {
  name_targets targets;
  targets.set_extensions(list_of({L"txt", L"\u00e9t\u00e9", L"doc"}), list_of({L".TXT", L"\u00c9T\u00c9", L"doc"}));
  targets.build({}, name_case_fold());
  name_targets plain;
  plain.set_extensions(list_of({L"txt"}));
  plain.build({}, name_case_fold());
  const struct {
    const name_targets& list;
    std::wstring name;
    std::wstring given;
    std::string mark;
  } cases[] = {
      {targets, L"a.txt", L".TXT", "-filter_ext(.TXT)"},
      {targets, L"b.\u00c9t\u00e9", L"\u00c9T\u00c9", "-filter_ext(\xc3\x89T\xc3\x89)"},
      {targets, L"c.DOC", L"doc", "-filter_ext(doc)"},
      {plain, L"d.Txt", L"txt", "-filter_ext(txt)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    const std::vector<const std::wstring*> names = {&c.name};
    uint32 place = 99;
    ASSERT_TRUE(c.list.first_extension(names, place));
    EXPECT_EQ(c.list.extension_given(place), c.given);
    EXPECT_EQ(c.list.extension_mark(place), c.mark);
    std::string made = "x";
    append_filter_mark(made, name_targets::EXTENSION_WORD, c.given);
    EXPECT_EQ(made, "x" + c.mark);
  }
}

TEST(SubstringFinder, ReportsEveryPlaceANeedleEnds) {
  substring_finder finder;
  const std::wstring needles[] = {L"he", L"she", L"his", L"hers", L"e", L"\U0001F600x"};
  for (uint32 i = 0; i < 6; ++i) finder.add(needles[i], i);
  finder.add(L"", 99);  // never found
  finder.build();
  const std::wstring text = L"ushers he \U0001F600x";
  std::map<uint32, int> found;
  finder.each_found(text, [&](uint32 id) { ++found[id]; });
  std::map<uint32, int> expected;
  for (uint32 i = 0; i < 6; ++i)
    for (size_t at = text.find(needles[i]); at != std::wstring::npos; at = text.find(needles[i], at + 1)) ++expected[i];
  EXPECT_EQ(expected, found);
  substring_finder none;
  none.build();
  none.each_found(text, [&](uint32) { ADD_FAILURE(); });
}

// Thousands of needles over a small alphabet (so they repeat, begin and end
// one another), some beyond the root's table or the basic plane: every place
// each one ends is reported, once; built again, the needles added since.
TEST(SubstringFinder, ThousandsOfNeedlesAsPlainSearchFindsThem) {
  std::mt19937 random(3);
  const std::wstring letters = {L'a', L'b', L'c', wchar_t(0xE9), wchar_t(0x1F600), wchar_t(0xD800)};
  substring_finder finder;
  for (int build = 0; build < 2; ++build) {
    std::vector<std::wstring> needles(4000);
    size_t total = 0;
    for (std::wstring& n : needles) total += (n = random_text_of(random, 6, letters)).size();
    finder.reserve(needles.size(), total);
    for (uint32 i = 0; i < needles.size(); ++i) finder.add(needles[i], i);
    finder.build();
    for (int round = 0; round < 50; ++round) {
      const std::wstring text = random_text_of(random, 12, letters);
      std::map<uint32, int> found, expected;
      finder.each_found(text, [&](uint32 id) { ++found[id]; });
      for (uint32 i = 0; i < needles.size(); ++i)
        if (!needles[i].empty())
          for (size_t at = text.find(needles[i]); at != std::wstring::npos; at = text.find(needles[i], at + 1))
            ++expected[i];
      ASSERT_EQ(expected, found) << build << "/" << round;
    }
  }
}

}  // namespace
