// A spawned walker's standard error as the window keeps it: lines without
// the progress line, the log written as lines end, the last lines kept, a
// log that fails.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "script/walker_stderr.h"

namespace {

// What the walker's progress line writes: erase, a blank frame, the text,
// back to the line's start.
std::string progress(const std::string& text) { return "\x1b[2K\r    \r" + text + "\r"; }

// What a finished walker_stderr leaves behind, copied out so that it can be compared after the
// object is gone. The log ends each line with a newline, while the entries of lines carry none.
struct kept {
  std::vector<std::string> lines;
  std::string log;
};

// Feeds text in pieces of size step (0: all at once) and finishes.
kept feed(const std::string& text, size_t step) {
  std::stringbuf log;
  walker_stderr errors(&log);
  if (step == 0) {
    errors.take(text.data(), text.size());
  } else {
    // The last piece is usually shorter than step, and std::min keeps take from being handed bytes
    // past the end of the text. With an empty text this loop makes no call at all.
    for (size_t at = 0; at < text.size(); at += step) errors.take(text.data() + at, std::min(step, text.size() - at));
  }
  // Must come before the results are read: a last line without its line end, such as "brimlock32:
  // two" in one case below, is expected in both the lines and the log.
  errors.finish();
  EXPECT_FALSE(errors.log_failed());
  kept k;
  k.lines.assign(errors.lines().begin(), errors.lines().end());
  k.log = log.str();
  return k;
}

TEST(WalkerStderrTest, LinesWithoutTheProgressLine) {
  struct stderr_case {
    const char* what;
    std::string written;
    std::vector<std::string> lines;
  } cases[] = {
      {"plain lines", "brimlock32: one\nbrimlock32: two\n", {"brimlock32: one", "brimlock32: two"}},
      {"progress updates before and between lines",
       progress("analyzing entry 1 of 9") + progress("analyzing entry 5 of 9") + "brimlock32: one\n" +
           progress("analyzing entry 7 of 9") + "brimlock32: two\n",
       {"brimlock32: one", "brimlock32: two"}},
      {"a progress update erased by the line written after it",
       "\x1b[2K\ranalyzing entry 53 of 108\x1b[2K\rbrimlock32: 2 streams could not be read whole\n",
       {"brimlock32: 2 streams could not be read whole"}},
      {"the progress line cleared with blanks", progress("chunk: 3") + "\x1b[2K\r" + std::string(27, ' ') + "\r", {}},
      {"an erased line ended with blanks is no line", "\x1b[2K" + std::string(45, ' ') + "\nerr: x\n", {"err: x"}},
      {"an unfinished progress update at the end",
       "brimlock32: one\n\x1b[2K\r    \ranalyzing entry 3 of 9",
       {"brimlock32: one"}},
      {"a last line without its line end", "brimlock32: one\nbrimlock32: two", {"brimlock32: one", "brimlock32: two"}},
      {"CR LF ends a line", "one\r\ntwo\r\n", {"one", "two"}},
      {"colours are taken out", "\x1b[1;31;40mred\x1b[0;37;40m text\n", {"red text"}},
      {"an escape broken by a line end", "a\x1b[12\nb\n", {"a", "b"}},
      {"empty lines and blanks of the walker's own stay", "\n  indented\n", {"", "  indented"}},
      {"nothing", "", {}},
  };
  for (const stderr_case& c : cases) {
    // The expected log follows from the expected lines, so "one\r\ntwo\r\n" must be logged as
    // "one\ntwo\n", and an unended last line gains its newline.
    std::string log;
    for (const std::string& line : c.lines) log += line + "\n";
    // However the pipe cuts the text, the same lines.
    for (size_t step : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(step));
      const kept k = feed(c.written, step);
      EXPECT_EQ(k.lines, c.lines);
      EXPECT_EQ(k.log, log);
    }
  }
}

TEST(WalkerStderrTest, TheLastLinesAreKeptAndTheLogHasThemAll) {
  std::stringbuf log;
  walker_stderr errors(&log);
  std::string all;
  for (int i = 1; i <= 45; ++i) {
    const std::string line = "brimlock32: line " + std::to_string(i) + "\n";
    // One whole line per call, and finish has not run yet, so the check below fails if logging
    // waits for the end.
    errors.take(line.data(), line.size());
    all += line;
    // Each line is in the log once it has ended.
    EXPECT_EQ(log.str(), all);
  }
  errors.finish();
  ASSERT_EQ(errors.lines().size(), walker_stderr::LINES_KEPT);
  EXPECT_EQ(errors.lines().front(), "brimlock32: line 6");
  EXPECT_EQ(errors.lines().back(), "brimlock32: line 45");
  EXPECT_EQ(log.str(), all);

  // A line longer than the most kept is cut, and says so.
  walker_stderr long_line(nullptr);
  const std::string huge(walker_stderr::LINE_MOST + 100, 'x');
  // The overlong line arrives without its end, and the newline opening the next call completes it.
  // The 100 surplus characters are dropped, the mark is added beyond LINE_MOST, and "next" must
  // come through whole.
  long_line.take(huge.data(), huge.size());
  long_line.take("\nnext\n", 6);
  ASSERT_EQ(long_line.lines().size(), 2u);
  EXPECT_EQ(long_line.lines()[0], std::string(walker_stderr::LINE_MOST, 'x') + walker_stderr::LINE_CUT_MARK);
  EXPECT_EQ(long_line.lines()[1], "next");
}

TEST(WalkerStderrTest, TheWalkersNameIsLeftOutOfTheMessage) {
  walker_stderr errors;
  const std::string text = progress("analyzing entry 1 of 2") +
                           "brimlock32: 104 records could not be read (first at entry 4, offset 0x4000)\n"
                           "==123==ERROR: something else\n"
                           "brimlock32: 2 streams could not be read whole\n";
  errors.take(text.data(), text.size());
  errors.finish();
  // Only the leading name is removed here: a line that never had it, like the "==123==" one, stays
  // as it was and in its place.
  EXPECT_EQ(errors.text_without_name(),
            "104 records could not be read (first at entry 4, offset 0x4000)\n"
            "==123==ERROR: something else\n"
            "2 streams could not be read whole\n");
  // Here a line without the name is left out altogether, and the others lose their name as above.
  EXPECT_EQ(errors.named_lines(),
            "104 records could not be read (first at entry 4, offset 0x4000)\n"
            "2 streams could not be read whole\n");
}

// A log that takes a few bytes and then fails (a full disk).
class failing_log : public std::stringbuf {
 public:
  explicit failing_log(size_t room) : m_room(room) {}

 protected:
  // A write is taken whole or not at all: one larger than the remaining room stores nothing and
  // returns 0, a short count by which a streambuf reports failure. Room shrinks only on accepted
  // writes, so a smaller write could still succeed after a refusal.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (size_t(n) > m_room) return 0;
    m_room -= size_t(n);
    return std::stringbuf::xsputn(s, n);
  }

 private:
  size_t m_room;
};

TEST(WalkerStderrTest, ALogThatFailsIsToldAndTheLinesAreStillKept) {
  // Room for "first\n", whose 6 bytes leave 4, but not for "second line". The expected log also
  // rules out any later, shorter write landing after the failure.
  failing_log log(10);
  walker_stderr errors(&log);
  const std::string text = "first\nsecond line\nthird\n";
  errors.take(text.data(), text.size());
  errors.finish();
  EXPECT_TRUE(errors.log_failed());
  EXPECT_EQ(log.str(), "first\n");
  // Keeping lines doesn't depend on the log: the line whose write failed and the one after it are
  // both here.
  EXPECT_EQ(errors.lines(), (std::deque<std::string>{"first", "second line", "third"}));
}

}  // namespace
