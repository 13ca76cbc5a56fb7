// The patterns of -filter_wildcard over names read as code points: '?' is
// one code point (a character beyond the basic plane one, an unpaired
// surrogate one), '*' any run, the pattern found anywhere in the name, both
// folded by the folding given.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "util/le_bytes.h"
#include "util/name_case.h"
#include "walk/name_wildcard.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/upcase_tables.h"

namespace {

const wchar_t EMOJI = wchar_t(0x1F600);  // its low unit is U+F600
const wchar_t PRIVATE = wchar_t(0xF600);
const wchar_t HIGH = wchar_t(0xD800);  // an unpaired surrogate

std::wstring text(std::initializer_list<wchar_t> chars) { return std::wstring(chars); }

bool matches(const std::wstring& pattern, const std::wstring& name, const name_case_fold& fold = name_case_fold()) {
  name_wildcard w;
  compile_name_wildcard(pattern, fold, w);
  return match_name_wildcard(fold.folded(name), w);
}

TEST(NameWildcard, PatternsOverCodePoints) {
  const struct {
    std::wstring pattern, name;
    bool match;
  } cases[] = {
      {L"h?llo.txt", L"hello.txt", true},
      {L"h?llo.txt", L"notes.txt", false},
      {L"*.TXT", L"hello.txt", true},
      {L".TXT", L"hello.txt", true},
      {L"*.jpg", L"hello.txt", false},
      {L"h*l*o.t?t", L"hello.txt", true},
      {L"o*h", L"hello.txt", false},
      {L"hello*??*t", L"hello.txt", true},
      {L"hello.txt*?", L"hello.txt", false},
      {L"a?c", L"xabc.txt", true},
      {L"*", L"a", true},
      {L"*", L"", false},
      {L"", L"a", false},
      // A '?' stands for a character that is there, at the end too.
      {L"ab?", L"xab", false},
      {L"ab?", L"xabc", true},
      {L"???", L"ab", false},
      {L"???", L"abc", true},
      // A character beyond the plane is one, never its low unit.
      {L"x?y", text({L'x', EMOJI, L'y', L'.', L't'}), true},
      {L"x??y", text({L'x', EMOJI, L'y'}), false},
      {text({L'*', EMOJI, L'*'}), text({L'x', EMOJI, L'y'}), true},
      {text({L'*', EMOJI, L'*'}), text({L'x', PRIVATE, L'y'}), false},
      {text({PRIVATE}), text({L'x', EMOJI, L'y'}), false},
      {text({L'X', EMOJI}), text({L'x', EMOJI, L'y'}), true},
      // An unpaired surrogate is a code point of its own.
      {L"lone?.txt", text({L'l', L'o', L'n', L'e', HIGH, L'.', L't', L'x', L't'}), true},
      {text({HIGH, L'?', EMOJI}), text({HIGH, L'A', EMOJI, L'.'}), true},
      {text({L'A', L'?', L'.'}), text({HIGH, L'A', EMOJI, L'.'}), true},
      {text({L'?', L'?', L'A'}), text({HIGH, L'A', EMOJI, L'.'}), false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (wchar_t ch : c.pattern) shown += ch < 0x80 ? char(ch) : '#';
    EXPECT_EQ(matches(c.pattern, c.name), c.match) << shown << " (" << c.name.size() << " code points)";
  }
}

// The folding given decides, whatever the locale: Unicode's joins the long
// s and the Kelvin sign to "s" and "k", a volume table that maps ASCII
// alone does not.
TEST(NameWildcard, TheFoldingGivenDecides) {
  const std::vector<byte> table = nesk_test::ascii_upcase_table();
  name_case_fold volume;
  ASSERT_TRUE(volume.use_volume_table(byte_span(table)));
  const name_case_fold builtin;
  const std::wstring long_s = text({wchar_t(0x17F), L'.', L't', L'x', L't'});
  const std::wstring kelvin = text({wchar_t(0x212A), L'.', L't', L'x', L't'});
  for (const char* locale : nesk_test::k_test_locales) {
    SCOPED_TRACE(locale);
    const nesk_test::ctype_locale set(locale);
    ASSERT_NE(set.m_set, nullptr);
    EXPECT_TRUE(matches(L"S.T?T", long_s, builtin));
    EXPECT_FALSE(matches(L"S.T?T", long_s, volume));
    EXPECT_TRUE(matches(L"*k.*", kelvin, builtin));
    EXPECT_FALSE(matches(L"*k.*", kelvin, volume));
    EXPECT_FALSE(matches(text({L'*', wchar_t(0x212A), L'.', L'*'}), L"k.txt", volume));
    EXPECT_TRUE(matches(text({L'*', wchar_t(0x212A), L'.', L'*'}), kelvin, volume));
    EXPECT_TRUE(matches(L"S.T?T", L"s.txt", volume));
  }

  // Compiled again under another folding, from the pattern as given.
  name_wildcard w;
  ASSERT_TRUE(compile_name_wildcard(L"S.T?T", builtin, w));
  EXPECT_TRUE(match_name_wildcard(builtin.folded(long_s), w));
  ASSERT_TRUE(compile_name_wildcard(w.m_pattern, volume, w));
  EXPECT_FALSE(match_name_wildcard(volume.folded(long_s), w));
  EXPECT_FALSE(compile_name_wildcard(L"", builtin, w));
  EXPECT_FALSE(match_name_wildcard(L"a", w));
}

// A damaged volume table may map a letter to '*' or '?'. The pattern is cut
// at its own '*'s and '?'s first, so such a letter stays a letter, found
// where the name holds it (as a full name's would be), never a mark.
TEST(NameWildcard, ALetterFoldedToAMarkStaysALetter) {
  const wchar_t LONG_S = wchar_t(0x17F), E_ACUTE = wchar_t(0xE9);
  const std::vector<byte> table = nesk_test::ascii_upcase_table({{uint32(LONG_S), '*'}, {uint32(E_ACUTE), '?'}});
  name_case_fold marks;
  ASSERT_TRUE(marks.use_volume_table(byte_span(table)));
  const std::wstring long_s(1, LONG_S), e_acute(1, E_ACUTE);
  const struct {
    std::wstring pattern, name;
    bool match;
  } cases[] = {
      {long_s + L".txt", long_s + L".TXT", true},
      {long_s + L".txt", L"notes.txt", false},
      {long_s + L".txt", L"s.txt", false},
      {L"*" + long_s + L"*", L"x" + long_s + L"y", true},
      {L"*" + long_s + L"*", L"xy", false},
      {L"x" + long_s + L"?", L"X" + long_s + L"Z", true},
      {L"x" + long_s + L"?", L"XaZ", false},
      {e_acute + L".txt", e_acute + L".TXT", true},
      {e_acute + L".txt", L"a.txt", false},
      {L"?" + e_acute, L"x" + e_acute, true},
      {L"?" + e_acute, L"xa", false},
      // The pattern's own marks still stand for any code point.
      {L"s?.txt", L"SA.TXT", true},
      {L"s*.txt", L"notes.txt", true},
      {L"?.txt", L"a.txt", true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (wchar_t ch : c.pattern) shown += ch < 0x80 ? char(ch) : '#';
    EXPECT_EQ(matches(c.pattern, c.name, marks), c.match) << shown << " " << c.name.size();
  }
}

// Marks where pieces begin and end, runs of '*', patterns of marks alone,
// and letters folded beyond ASCII.
TEST(NameWildcard, MarksAtTheEdgesOfPieces) {
  const struct {
    std::wstring pattern, name;
    bool match;
  } cases[] = {
      {L"**a**", L"a", true},
      {L"a**b", L"ab", true},
      {L"a*?b", L"ab", false},
      {L"a*?b", L"axb", true},
      {L"a?*b", L"xayb", true},
      {L"?a", L"a", false},
      {L"?a", L"ba", true},
      {L"a?", L"a", false},
      {L"a?", L"ab", true},
      {L"?*?", L"a", false},
      {L"?*?", L"ab", true},
      {L"*?*", L"a", true},
      {L"***", L"a", true},
      {L"***", L"", false},
      {L"?", L"a", true},
      {L"??*??", L"abc", false},
      {L"??*??", L"abcd", true},
      {L"b?*?e", L"abde", false},
      {L"b?*?e", L"abcdef", true},
      {L"b?*d", L"abcd", true},
      {L"\u00c9T\u00c9", L"x\u00e9t\u00e9", true},
      {L"\u00c9?\u00c9", L"\u00e9", false},
      {L"*\u0100*", L"\u0101", true},
      {L"\u0100", L"a", false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (wchar_t ch : c.pattern) shown += ch < 0x80 ? char(ch) : '#';
    EXPECT_EQ(matches(c.pattern, c.name), c.match) << shown << " " << c.name.size();
  }
}

// The pattern found anywhere in the name by plain dynamic programming over
// "*" + pattern + "*": the pattern's own '*' any run, its own '?' one code
// point, any other character equal to the name's once folded.
bool plain_match(const std::wstring& pattern, const std::wstring& name, const name_case_fold& fold) {
  if (pattern.empty() || name.empty()) return false;
  const std::wstring folded = fold.folded(name);
  const std::wstring whole = L"*" + pattern + L"*";
  // took[j]: the pattern's first characters so far match the name's first j.
  std::vector<bool> took(folded.size() + 1, false);
  took[0] = true;
  for (const wchar_t p : whole) {
    std::vector<bool> next(folded.size() + 1, false);
    for (size_t j = 0; j <= folded.size(); ++j) {
      if (p == L'*')
        next[j] = took[j] || (j > 0 && next[j - 1]);
      else if (j > 0)
        next[j] = took[j - 1] && (p == L'?' || fold.fold(p) == folded[j - 1]);
    }
    took = next;
  }
  return took[folded.size()];
}

// Thousands of patterns compiled into one list, where each one's places lie
// anywhere in the shared text (its marks across words of the bitmap): each
// matches what it would alone, by the plain reading above; under a table
// that maps letters to '*' and '?' too.
TEST(NameWildcard, AListMatchesAsEachPatternAlone) {
  const wchar_t LONG_S = wchar_t(0x17F), E_ACUTE = wchar_t(0xE9);
  const std::vector<byte> table = nesk_test::ascii_upcase_table({{uint32(LONG_S), '*'}, {uint32(E_ACUTE), '?'}});
  name_case_fold marks;
  ASSERT_TRUE(marks.use_volume_table(byte_span(table)));
  const std::wstring letters = text({L'a', L'A', L'b', L'*', L'?', LONG_S, E_ACUTE, wchar_t(0xC9), EMOJI, HIGH});
  for (const name_case_fold& fold : {name_case_fold(), marks}) {
    std::mt19937 random(7);
    const auto random_text = [&](size_t most, const std::wstring& from) {
      std::wstring t(random() % (most + 1), L' ');
      for (wchar_t& c : t) c = from[random() % from.size()];
      return t;
    };
    std::vector<std::wstring> patterns(3000);
    size_t total = 0;
    for (std::wstring& p : patterns) total += (p = random_text(7, letters + L"**??")).size();
    wildcard_list list;
    list.reserve(patterns.size(), total);
    for (const std::wstring& p : patterns) list.add(p, fold);
    ASSERT_EQ(patterns.size(), list.size());
    for (int round = 0; round < 20; ++round) {
      const std::wstring name = random_text(8, letters);
      for (size_t i = 0; i < patterns.size(); ++i) {
        std::string shown;
        for (wchar_t ch : patterns[i]) shown += ch < 0x80 ? char(ch) : '#';
        ASSERT_EQ(plain_match(patterns[i], name, fold), list.matches(i, fold.folded(name))) << i << " " << shown;
      }
    }
  }
}

}  // namespace
