// The walker's manual page, brimlock32(1), and the manual's page of its
// words (docs/walker-words.md) against the word table: each names every
// word of the table and no word the table lacks; the page the build wrote
// is the one the table makes, gives each word the refusals the word check
// makes, and renders as a manual page.
#include "report/walker_manual.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "walk/walker_word_table.h"

namespace {

// The words the walker reads besides those of the table: its help.
const std::set<std::string> HELP_WORDS = {"-h", "-help", "--help"};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool word_byte(unsigned char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c >= 0x80; }

// Every "-word" and "--word" of text: a dash (or two) that no letter,
// digit, underscore or dash stands right before, a letter, then letters,
// digits, underscores and any bytes of UTF-8 letters ("-fİlter_ext" is one
// token, so a word written with a letter beyond ASCII is no word of the
// table).
std::set<std::string> dash_words(const std::string& text) {
  std::set<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-') continue;
    if (i > 0 && (word_byte(text[i - 1]) || text[i - 1] == '-')) continue;
    size_t start = i, at = i + 1;
    if (at < text.size() && text[at] == '-') ++at;
    if (at >= text.size() || !ascii_letter(text[at])) continue;
    while (at < text.size() && word_byte(text[at])) ++at;
    out.insert(text.substr(start, at - start));
    i = at - 1;
  }
  return out;
}

// The text troff shows of page: its escapes read back ("\-" a dash, "\e" a
// backslash, "\&" nothing, a font change nothing).
std::string troff_shown(const std::string& page) {
  std::string out;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] != '\\' || i + 1 == page.size()) {
      out += page[i];
      continue;
    }
    const char c = page[++i];
    if (c == '-')
      out += '-';
    else if (c == 'e')
      out += '\\';
    else if (c == 'f')
      ++i;  // the font's letter
    else if (c != '&')
      out += std::string("\\") + c;
  }
  return out;
}

std::set<std::string> table_words() {
  std::set<std::string> words;
  for (const walker_word_rule& rule : walker_word_rules()) words.insert(rule.name);
  return words;
}

// The table's words text does not name, and the words it names that the
// walker does not read (allowed apart: words text names as words the
// walker refuses, each checked to be no word of the table).
void expect_the_table_words(const std::string& text, const std::set<std::string>& allowed) {
  const std::set<std::string> named = dash_words(text);
  for (const std::string& word : table_words()) EXPECT_TRUE(named.count(word)) << word << " is not named";
  for (const std::string& word : named) {
    if (HELP_WORDS.count(word)) continue;
    if (allowed.count(word)) {
      EXPECT_EQ(walker_word_rule_of(word), nullptr) << word << " is named as no word, but the table has it";
      continue;
    }
    EXPECT_NE(walker_word_rule_of(word), nullptr) << word << " is named, but the table lacks it";
  }
}

// The text of word's entry in the page's list of words, from its tag to
// the next entry; empty when it has none.
std::string entry_of(const std::string& shown, const std::string& word) {
  const std::string head = ".TP\n" + word;
  size_t at = shown.find(head + " ");
  if (at == std::string::npos) at = shown.find(head + "\n");
  if (at == std::string::npos) return "";
  size_t end = shown.find("\n.", at + head.size());
  return shown.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(WalkerManual, TroffTextKeepsEveryCharacterShown) {
  EXPECT_EQ(troff_text("-a\\b"), "\\-a\\eb");
  EXPECT_EQ(troff_text(".x\n'y\nz.w"), "\\&.x\n\\&'y\nz.w");
  EXPECT_EQ(troff_shown(troff_text(".x -filter_dir '\\a\\*2'\n'y")), ".x -filter_dir '\\a\\*2'\n'y");
}

TEST(WalkerManual, DashWordsFindsTheWordsAText) {
  EXPECT_EQ(dash_words("a read-only -image X, `-filter_ext(txt)` --help -fİlter_ext -1 MM-DD x--y -"),
            (std::set<std::string>{"--help", "-filter_ext", "-fİlter_ext", "-image"}));
}

// What the build installs is the page the table makes now.
TEST(WalkerManual, TheBuiltPageIsTheOneTheTableMakes) {
  const std::string built = file_text(NESK_WALKER_MANUAL);
  ASSERT_FALSE(built.empty()) << NESK_WALKER_MANUAL << " was not written";
  EXPECT_EQ(built, walker_manual_page());
}

TEST(WalkerManual, ThePageNamesEveryWordOfTheTableAndNoOther) {
  const std::string shown = troff_shown(walker_manual_page());
  expect_the_table_words(shown, {});
  // Each word has an entry of its own, or stands in the list of the words
  // taken with no effect.
  for (const walker_word_rule& rule : walker_word_rules()) {
    if (!*rule.help) continue;
    EXPECT_NE(entry_of(shown, rule.name), "") << rule.name;
  }
}

TEST(WalkerManual, TheManualOfWordsNamesEveryWordOfTheTableAndNoOther) {
  const std::string words = file_text(std::string(NESK_SOURCE_DIR) + "/docs/walker-words.md");
  ASSERT_FALSE(words.empty());
  // Named as examples of words refused: one unknown, one with a letter
  // beyond ASCII.
  expect_the_table_words(words, {"-bogus", "-fİlter_ext"});
}

// Each word's entry names the words it needs and every word it cannot go
// with, whichever of the two names the other in the table.
TEST(WalkerManual, EachEntryGivesTheWordsRefusals) {
  const std::string shown = troff_shown(walker_manual_page());
  EXPECT_NE(entry_of(shown, "-scanstart").find("Only with -filter_pattern."), std::string::npos);
  EXPECT_NE(entry_of(shown, "-offset").find("Only with -image, -vmdk, -mounted_vmdk or -drivenum."), std::string::npos);
  EXPECT_NE(entry_of(shown, "-image")
                .find("Not with -mftfile, -partition, -drivenum, -vmdk, -mounted_vmdk or "
                      "-indxfile."),
            std::string::npos);
  // -mftfile names only -indxfile; the sources that name it are its
  // refusals too.
  const std::string mftfile = entry_of(shown, "-mftfile");
  for (const char* other : {"-indxfile", "-image", "-partition", "-drivenum", "-vmdk", "-mounted_vmdk",
                            "-filter_unalloc_clusters", "-filter_all_clusters", "-filter_deleted_files_all"})
    EXPECT_NE(mftfile.find(other), std::string::npos) << other << " in\n" << mftfile;
  EXPECT_NE(entry_of(shown, "-out").find("Not with -outfile."), std::string::npos);
  EXPECT_NE(entry_of(shown, "-filter_wildcard").find("Given as often as needed."), std::string::npos);
  EXPECT_NE(entry_of(shown, "-filter_file").find("Given at most twice."), std::string::npos);
  for (const walker_word_rule& rule : walker_word_rules()) {
    if (!*rule.help) continue;
    const std::string entry = entry_of(shown, rule.name);
    EXPECT_EQ(entry.find("Only with") != std::string::npos, rule.needs != nullptr) << entry;
  }
}

// The page reads as a manual page: groff finds nothing to warn of, and man
// shows its sections and every word.
TEST(WalkerManual, RendersAsAManualPage) {
  std::string out, err;
  const int groff = nesk_test::run_program({"groff", "-man", "-Tutf8", "-ww", "-z", NESK_WALKER_MANUAL}, out, err);
  if (groff == -1 || groff == 127) GTEST_SKIP() << "groff is not installed";
  EXPECT_EQ(groff, 0) << err;
  EXPECT_EQ(err, "");
  std::string shown;
  const int man = nesk_test::run_program({"man", "-l", NESK_WALKER_MANUAL}, shown, err);
  if (man == -1 || man == 127) GTEST_SKIP() << "man is not installed";
  ASSERT_EQ(man, 0) << err;
  // Dashes may be shown as minus or hyphen signs; bold and underlining as
  // overstrikes or as SGR sequences.
  std::string plain;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 3, "\xe2\x88\x92") == 0 || shown.compare(i, 3, "\xe2\x80\x90") == 0) {
      plain += '-';
      i += 2;
    } else if (shown[i] == '\b' && !plain.empty()) {
      plain.pop_back();
    } else if (shown[i] == '\x1b' && shown.compare(i, 2, "\x1b[") == 0) {
      i = shown.find('m', i);
      if (i == std::string::npos) break;
    } else {
      plain += shown[i];
    }
  }
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"})
    EXPECT_NE(plain.find(std::string("\n") + section + "\n"), std::string::npos) << section << " in\n" << plain;
  const std::set<std::string> named = dash_words(plain);
  for (const std::string& word : table_words()) EXPECT_TRUE(named.count(word)) << word << " is not shown";
}

}  // namespace
