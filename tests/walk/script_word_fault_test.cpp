// What one word of a walker script can carry is what the script's reader
// gives back: script_word_fault refuses a text exactly when the reader,
// given the text quoted (or standing alone) between two other words, does
// not give back those three words with the text byte for byte. Every text
// of up to four bytes of blanks, quotes, line ends, a zero byte, a list
// separator and a letter is tried, at the line's end and before another
// word; and the reasons are those a person reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk/engine_options.h"

namespace {

// Whether the reader gives back {"-x", text} (then "-y" when more) from
// the line that writes text quoted or alone.
bool read_back(const std::string& text, bool quoted, bool more) {
  const std::string word = quoted ? "\"" + text + "\"" : text;
  const std::string script = "-x " + word + (more ? " -y" : "") + "\n";
  std::vector<script_word> words;
  std::string why;
  if (!option_script_words(script, words, why)) return false;
  std::vector<std::string> got;
  for (const script_word& w : words) got.push_back(w.text);
  std::vector<std::string> want = {"-x", text};
  if (more) want.push_back("-y");
  return got == want;
}

TEST(ScriptWordFault, RefusesExactlyWhatTheReaderCannotGiveBack) {
  const std::string alphabet("a \t\v\f\"\r\n,\0", 10);
  std::vector<std::string> texts = {""};
  for (size_t length = 1, from = 0; length <= 4; ++length) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  size_t carried = 0, refused = 0;
  for (const std::string& text : texts)
    for (bool quoted : {true, false})
      for (bool more : {true, false}) {
        const bool fault = !script_word_fault(text, quoted).empty();
        ASSERT_EQ(fault, !read_back(text, quoted, more))
            << "[" << text << "] " << (quoted ? "quoted" : "alone") << (more ? ", another word after it" : "");
        ++(fault ? refused : carried);
      }
  EXPECT_GT(carried, 0u);
  EXPECT_GT(refused, 0u);
}

TEST(ScriptWordFault, SaysWhatCannotBeCarried) {
  const struct {
    std::string text;
    bool quoted;
    const char* why;
  } cases[] = {
      {"two  blanks\tand a tab.img", true, ""},
      {"say \"hi\".txt", true, ""},
      {"\"quoted\"", true, ""},
      {"a,b|c;d", true, ""},
      {"", true, ""},
      {"odd\" one", true, "a double quote before a blank"},
      {"odd\"\tone", true, "a double quote before a tab"},
      {"odd\"\vone", true, "a double quote before a vertical tab"},
      {"odd\"\fone", true, "a double quote before a form feed"},
      {"line\nbreak", true, "a line break"},
      {"cr\rname", true, "a line break"},
      {std::string("zero\0byte", 9), true, "a zero byte"},
      {"hh:mm:ss.xxx", false, ""},
      {"a\"b", false, ""},
      {"a b", false, "a blank"},
      {"a\tb", false, "a tab"},
      {"\"ab", false, "a double quote at its start"},
      {"", false, "nothing"},
      {"a\nb", false, "a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(script_word_fault(c.text, c.quoted), c.why);
  }
}

}  // namespace
