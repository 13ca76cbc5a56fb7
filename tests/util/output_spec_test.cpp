/*
 * Checks three things built on text with markup: parse_output_spec, the jx::time constructor that
 * takes a parsed spec, and load_command_list. A spec text such as "Size !TF" goes through the
 * parser, which takes the tokens out, records them as flags, numbers and bracketed values, and
 * leaves the plain text behind. The parsed spec then decides how a raw time value is read, so
 * parsing has to come first. The command list tests write small files into a temporary folder and
 * compare the loaded lists item by item.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "time/jx_time.h"
#include "util/output_spec.h"

namespace {

// One input with its expected result. The flags are compared as a whole, so an unexpected extra
// bit fails a row just as a missing one does.
struct spec_case {
  const char* in;
  const char* text;
  ulong64 flags;
  uint32 number;
};

TEST(OutputSpec, TokensBitsNumbersAndText) {
  // After a time token the first digit says how many digits belong to the number: "!TC213" reads
  // the count 2, then "13". In "!TF27" the count 2 finds a single digit and gives 7, and "!TF2"
  // finds none and gives 0. "!SP7" has no count, its digit is the number itself. Blanks around a
  // cut token stay, hence the double blank in "A  B", while the ends of the text are trimmed.
  const spec_case cases[] = {
      {"Visit !TC213", "Visit", SPEC_TC, 13},
      {"Modified !DM!TU1", "Modified", SPEC_DM | SPEC_TU, 0},  // the count promises a digit that is not there
      {"Size !TF2", "Size", SPEC_TF, 0},
      {"Size !TF27", "Size", SPEC_TF, 7},
      {"A !TS0 B", "A  B", SPEC_TS, 0},
      {"A !TSx", "A x", SPEC_TS, 0},
      {"A !TS15 !TMZ17", "A", SPEC_TS | SPEC_TMZ, 7},  // the last numbered token in table order wins
      {"!TAH3 x", "3 x", SPEC_TAH, 0},                 // no count
      {"(unnamed) !R", "(unnamed)", SPEC_UNNAMED | SPEC_R, 0},
      {"(all dates)", "(all dates)", SPEC_ALL_DATES, 0},
      {"(other fields)", "(other fields)", SPEC_OTHER_FIELDS, 0},
      {"Name !AN !R", "Name  !R", SPEC_AN, 0},  // exclusive: only "!AN" is cut
      {"File !AF!TF", "File !TF", SPEC_AF, 0},
      {"!AP3", "Library/Preferences/", SPEC_AP, 0},
      {"a/b!AP", "a/b", SPEC_AP, 0},
      {"x !SKV !SK y", "x   y", SPEC_SKV | SPEC_SK, 0},
      {"x !SKA", "x A", SPEC_SK, 0},
      {"!JC!WP!NR!SS!B64!Z!L2TS!DA!DC!DB!DE t", "t",
       SPEC_JC | SPEC_WP | SPEC_NR | SPEC_SS | SPEC_B64 | SPEC_Z | SPEC_L2TS | SPEC_DA | SPEC_DC | SPEC_DB | SPEC_DE,
       0},
      {"p !SP7", "p", SPEC_SP, 7},
      {"p !SP", "p", SPEC_SP, 0},
      {"v !CT", "v", 0, 0},
      {"line\\n two ", "line two", 0, 0},
      {"  \tplain\r\n", "plain", 0, 0},
      {"!TG!TO!TH!TAA!TMG!BP x", "x", SPEC_TG | SPEC_TO | SPEC_TH | SPEC_TAA | SPEC_TMG | SPEC_BP, 0},
  };
  for (const spec_case& c : cases) {
    output_spec spec;
    // The parser rewrites the string it is given, so it gets a copy of the literal.
    std::string text = c.in;
    EXPECT_TRUE(parse_output_spec(spec, text));
    EXPECT_EQ(spec.text, c.text) << c.in;
    EXPECT_EQ(text, spec.text);
    EXPECT_EQ(spec.flags, c.flags) << c.in;
    EXPECT_EQ(spec.number, c.number) << c.in;
    // Also expected for rows without a token, so parsed tells that the parser ran, not that it
    // found something.
    EXPECT_TRUE(spec.parsed);
    EXPECT_EQ(spec.index, -1);
  }
}

TEST(OutputSpec, BracketedTokens) {
  output_spec spec;
  std::string text = "T !S(a:1)!S(a:2)!S(b:3) !SR(x)!SR(y) !SC(c) !AFN(first)!CFN(second)";
  parse_output_spec(spec, text);
  EXPECT_EQ(spec.text, "T");
  // !AFN and !CFN each set their own flag but share the name field, where "second" is what
  // remains.
  EXPECT_EQ(spec.flags, SPEC_S | SPEC_SR | SPEC_SC | SPEC_AFN | SPEC_CFN);
  EXPECT_EQ(spec.pairs.size(), 2u);
  EXPECT_EQ(spec.pairs["a"], "1");  // the first value of a key stays
  EXPECT_EQ(spec.pairs["b"], "3");
  EXPECT_EQ(spec.items, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(spec.extra_text, "c");
  EXPECT_EQ(spec.name, "second");

  // The count 1 takes the "(" along: the rest is a malformed part.
  text = "T !CT1(n:v) rest";
  // The same spec is used again. Flags of 0 show that a parse drops what the one before left.
  parse_output_spec(spec, text);
  EXPECT_EQ(spec.flags, 0u);
  EXPECT_EQ(spec.number, 0u);
  EXPECT_EQ(spec.text, "T");
  // A count of 0 takes no characters, so the bracket stays whole and splits at the colon into name
  // and extra_text.
  text = "T !CT0(n:v) rest";
  parse_output_spec(spec, text);
  EXPECT_EQ(spec.flags, SPEC_CT);
  EXPECT_EQ(spec.name, "n");
  EXPECT_EQ(spec.extra_text, "v");
  EXPECT_EQ(spec.text, "T  rest");
}

TEST(OutputSpec, UnclosedTokensAreCutToTheNextToken) {
  // A part without its ")" or ":" is removed from its "!" up to the next "!" or the end, and sets
  // no flag. In "a !SR(x !SR(y) b" the first part goes up to the second, which is well formed and
  // is cut normally, leaving "a  b".
  const spec_case cases[] = {
      {"a !SC(open !R", "a", SPEC_R, 0},  // "!R" was cut first
      {"a !SC(open !TF", "a", SPEC_TF, 0},
      {"a !SR(x !SR(y) b", "a  b", SPEC_SR, 0},
      {"a !S(k !S(k2:v) b", "a  b", SPEC_S, 0},
      {"a !S(k:v b", "a", 0, 0},
      {"a !AFN(x", "a", 0, 0},
      {"a !CFN(x !TC210", "a", SPEC_TC, 10},
      {"a !CT(n:v b", "a", 0, 0},
      {"a !CT(nv) b", "a", 0, 0},
      {"a !S(", "a", 0, 0},
      {"!S(!S(!S(", "", 0, 0},
  };
  for (const spec_case& c : cases) {
    output_spec spec;
    std::string text = c.in;
    parse_output_spec(spec, text);
    EXPECT_EQ(spec.text, c.text) << c.in;
    EXPECT_EQ(spec.flags, c.flags) << c.in;
    EXPECT_EQ(spec.number, c.number) << c.in;
    // A broken "!S(" must not leave a half-read pair behind.
    EXPECT_TRUE(spec.pairs.empty() || c.flags & SPEC_S) << c.in;
  }
}

TEST(OutputSpec, ResetClearsEveryField) {
  // The fields get values that differ from the cleared state, so one that reset() misses shows up.
  output_spec spec;
  spec.text = "x";
  spec.name = "n";
  spec.index = 4;
  spec.flags = 9;
  spec.parsed = true;
  spec.extra_number = 3;
  spec.number = 2;
  spec.pairs["k"] = "v";
  spec.items.push_back("i");
  spec.extra_text = "e";
  spec.reset();
  EXPECT_TRUE(spec.text.empty() && spec.name.empty() && spec.pairs.empty() && spec.items.empty() &&
              spec.extra_text.empty());
  // The cleared index is -1, not 0 like the other numbers.
  EXPECT_EQ(spec.index, -1);
  EXPECT_EQ(spec.flags, 0u);
  EXPECT_FALSE(spec.parsed);
  EXPECT_EQ(spec.extra_number, 0u);
  EXPECT_EQ(spec.number, 0u);
}

TEST(OutputSpec, TimeFromFieldSpec) {
  const ulong64 ft = 132668352000000000ull;  // 2021-06-01 08:00:00 UTC
  struct row {
    const char* spec;
    ulong64 value;
    bool valid;
  } rows[] = {{"Created !TF", ft, true},      {"Created !TU", 1622534400, true},
              {"Created !TC", ft / 10, true}, {"Created !TMZ", 1622534400000000ull, true},
              {"Created !TH", 0, true},       {"Created !TS", ft, false},  // eight bytes hold no SYSTEMTIME
              {"Created", ft, false},         {"Created !TO", ft, false}};
  for (const row& r : rows) {
    output_field_spec spec;
    std::string text = r.spec;
    parse_output_spec(spec, text);
    const jx::time t(r.value, spec, false);
    EXPECT_EQ(t.m_valid, r.valid) << r.spec;
    // Of the valid rows only "!TF" carries ft unchanged, so only there must the stored file time
    // equal the input.
    if (r.valid && r.value == ft) {
      EXPECT_EQ(t.m_filetime, ft);
    }
  }
  output_field_spec unparsed;
  // The flag alone is not enough: without parse_output_spec the time is invalid, though the same
  // value is valid with a parsed "!TF".
  unparsed.flags = SPEC_TF;
  EXPECT_FALSE(jx::time(ft, unparsed, false).m_valid);
  // Fixes the mask at 0x1f18, so moving a time flag to another bit fails here.
  EXPECT_EQ(SPEC_TIME_ENCODING_BITS, 0x8u | 0x10 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000);
}

class CommandListFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = nesk_test::make_temp_dir("cmdlist"); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(CommandListFile, CommandsArgumentsAndWords) {
  command_list list;
  const std::string raw = "copy <!arg=src>a b</!arg> x";
  ASSERT_TRUE(load_command_list(list, write("one.txt", "<!cmd>" + raw + "</!cmd>"), false));
  ASSERT_EQ(list.size(), 1u);
  // Item 0 is the raw content, then come the name and value of each argument, then the remaining
  // words. "copy" therefore follows "a b" although it stands first in the text.
  EXPECT_EQ(list[0], (std::vector<std::string>{raw, "src", "a b", "copy", "x"}));

  const std::string text =
      "head <!cmd>run \"two words\"\r\n\tnext</!cmd> mid <!cmd></!cmd>"
      "<!cmd><!arg=\"q'n\">v</!arg></!cmd><!cmd>tail <!arg=z>never closed</!cmd> <!cmd>open";
  // Text outside the tags is ignored and the last "<!cmd>" has no end, which leaves four commands.
  // The entry loaded before is gone.
  ASSERT_TRUE(load_command_list(list, write("many.txt", text), false));
  ASSERT_EQ(list.size(), 4u);
  // With the flag false a line break and the tab after it become one blank. A quoted part stays
  // one word without its quotes.
  EXPECT_EQ(list[0], (std::vector<std::string>{"run \"two words\" next", "run", "two words", "next"}));
  EXPECT_TRUE(list[1].empty());  // nothing but its raw content
  EXPECT_EQ(list[2], (std::vector<std::string>{"<!arg=\"q'n\">v</!arg>", "qn", "v"}));
  // An argument without its closing tag drops the last item and ends the
  // argument pass; the words still follow.
  EXPECT_EQ(list[3], (std::vector<std::string>{"tail", "<!arg=z>never", "closed"}));

  // With the flag true the line break is kept, and it does not separate words.
  ASSERT_TRUE(load_command_list(list, write("lf.txt", "<!cmd>a\nb</!cmd>"), true));
  EXPECT_EQ(list[0], (std::vector<std::string>{"a\nb", "a\nb"}));
}

TEST_F(CommandListFile, Refusals) {
  command_list list;
  // A failed load must empty the list too, not leave old commands in it.
  list.append().push_back("stale");
  EXPECT_FALSE(load_command_list(list, write("none.txt", "no commands <!cmd> here"), false));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_FALSE(load_command_list(list, "", false));
  EXPECT_FALSE(load_command_list(list, dir_ + "/missing.txt", false));
  EXPECT_FALSE(load_command_list(list, write("empty.txt", ""), false));
  // An argument whose name has no '>' before its closing tag: empty value.
  ASSERT_TRUE(load_command_list(list, write("gt.txt", "<!cmd><!arg=n</!arg>w</!cmd>"), false));
  EXPECT_EQ(list[0], (std::vector<std::string>{"<!arg=n</!arg>w", "n", "", "w"}));
}

}  // namespace
