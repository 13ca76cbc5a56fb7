/*
 * Checks the exact bytes that the status, progress, title and colour writers send to the console,
 * and the small stream and UTF-16 helpers beside them. The fixture captures standard output and
 * error. Taking a stream's text also empties it, so each comparison covers only what was written
 * since the last take, and the order of writes and takes matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/console_capture.h"
#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"
#include "util/console_status.h"

namespace {

// Captures what the console writers send to standard output and error.
class ConsoleCapture : public ::testing::Test {
 protected:
  std::string take_err() { return capture_.take_err(); }
  std::string take_out() { return capture_.take_out(); }

  nesk_test::console_capture capture_;
};

// Put before a status text: erase the line, go to its start, write four blanks over it and return
// to the start again.
const std::string kFrame = "\x1b[2K\r    \r";

}  // namespace

TEST_F(ConsoleCapture, StatusLines) {
  std::string hundred(100, 'a');
  // Running letters instead of one repeated letter, so a cut at the wrong place changes the text.
  for (int i = 0; i < 100; ++i) hundred[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(print_status("%s", hundred.c_str()), 60);
  EXPECT_EQ(take_err(), kFrame + hundred.substr(0, 60) + "\r");
  // The result counts the formatted text, 3 characters, although the line break is left out of the
  // output.
  EXPECT_EQ(print_status("a\nb"), 3);
  EXPECT_EQ(take_err(), kFrame + "ab\r");
  // A width of 80 lets 70 characters through; print_status above stopped at 60.
  EXPECT_EQ(print_status_width(80, "%s", hundred.c_str()), 70);
  EXPECT_EQ(take_err(), kFrame + hundred.substr(0, 70) + "\r");
  EXPECT_EQ(print_status_stdout("x%d", 1), 2);
  EXPECT_EQ(take_out(), kFrame + "x1\r");
  // Empty text writes nothing: the next take finds only the frame for "abc".
  EXPECT_EQ(progress_text(5, ""), 0u);
  EXPECT_EQ(progress_text(3, "abcdef"), 3u);
  EXPECT_EQ(take_err(), kFrame + "abc\r");
  print_status_final("done");
  EXPECT_EQ(take_err(), kFrame + "done\n");
  clear_console_line();
  EXPECT_EQ(take_err(), "\x1b[2K\r" + std::string(27, ' ') + "\r");
  cmd_params quiet(0, false);
  quiet.m_progress = false;
  clear_progress_line(quiet);
  clear_progress_line_checked(nullptr);
  EXPECT_EQ(take_err(), "");
  clear_console_line_cb(nullptr);
  EXPECT_EQ(take_err(), "\x1b[2K\r    \r");
}

TEST_F(ConsoleCapture, VolumeTextIsNeverAFormat) {
  std::ostringstream s;
  // The stream's text has to be written as data. Used as a format, %s and %n would read arguments
  // that don't exist.
  s << "name%s%n%x.txt";
  print_console_stream(s);
  EXPECT_EQ(take_out(), kFrame + "name%s%n%x.txt\r");
}

TEST_F(ConsoleCapture, OffsetAndPercentProgress) {
  offset_progress(0x10, 0x100);
  EXPECT_EQ(take_err(), "\x1b[2K\r --> 0x10 of 0x100\r");
  // Reaching the end blanks the line instead of printing the offset.
  offset_progress(0x100, 0x100);
  EXPECT_EQ(take_err(), "\x1b[2K\r" + std::string(45, ' '));

  percent_progress_state st;
  std::vector<ulong64> written;
  // With a total of 1000 and a step of 10 percent, a line is due at 100. 150 is 15 percent, only 5
  // further on, so the next line comes at 200.
  for (ulong64 c : {50, 100, 150, 200, 250, 300}) {
    if (percent_progress(st, 60, c, 1000, 10)) written.push_back(c);
  }
  EXPECT_EQ(written, (std::vector<ulong64>{100, 200, 300}));
  EXPECT_NE(take_err().find("percent done: 30\r"), std::string::npos);
  // A second sequence in the same process starts afresh.
  percent_progress_state second;
  EXPECT_EQ(percent_progress(second, 60, 50, 1000, 10), 0u);
  EXPECT_GT(percent_progress(second, 60, 100, 1000, 10), 0u);
  EXPECT_EQ(percent_progress(second, 60, 5, 0, 10), 0u);  // no total: nothing, no division
  // The thread's own sequence restarts when the count goes back.
  EXPECT_GT(percent_progress(60, 100, 1000, 10), 0u);
  EXPECT_EQ(percent_progress(60, 150, 1000, 10), 0u);
  EXPECT_GT(percent_progress(60, 100, 1000, 10), 0u);
  take_err();
  percent_title(1, 0);
  EXPECT_EQ(take_out(), "");
  percent_title(1, 4);
  EXPECT_EQ(take_out(), "\x1b]0;percent complete: 25\x07");
}

TEST_F(ConsoleCapture, TitleColourAndStderrLines) {
  EXPECT_FALSE(set_terminal_title(nullptr));
  EXPECT_EQ(set_terminal_title_fmt("t%d", 7), 2);
  EXPECT_EQ(take_out(), "\x1b]0;t7\x07");
  print_colored(1, 2, 2, "hi");
  EXPECT_EQ(take_out(), "\x1b[1;31;42mhi");
  EXPECT_EQ(take_err(), "\x1b[0;37;40m");
  // Text too long to be formatted gives 0, and only the line clearing is written, not a shortened
  // text.
  EXPECT_EQ(print_stderr_line("%s", std::string(5000, 'z').c_str()), 0);
  EXPECT_EQ(take_err(), "\x1b[2K\r" + std::string(27, ' ') + "\r");
  EXPECT_EQ(print_stderr_line("ok %d", 5), 4);
  EXPECT_EQ(take_err(), "\x1b[2K\r" + std::string(27, ' ') + "\rok 5");
}

TEST_F(ConsoleCapture, StatusOutput) {
  std::string dir = nesk_test::make_temp_dir("nesk_status");
  cmd_params log(0, false);
  ASSERT_TRUE(nesk_test::open_log(log, dir + "/log.txt"));
  status_output st;
  st.m_width = 40;
  st.m_flags = status_output::CONSOLE | status_output::TO_STDERR | status_output::DEBUG_LOG;
  st.m_log = &log;
  status_printf(st, "n=%d", 3);
  EXPECT_EQ(take_err(), kFrame + "n=3\r");
  st.m_flags |= status_output::PERCENT;
  st.m_total = 100;
  st.m_min_step = 5;
  // From 10 with a step of 5, 12 is too close and stays silent, while 15 is printed. A count of
  // 200 out of 100 is ignored.
  st.m_last_percent = 10;
  status_percent(st, 12);
  EXPECT_EQ(take_err(), "");
  status_percent(st, 15);
  EXPECT_EQ(take_err(), "\x1b[2K\rPercent done: 15%\r");
  status_percent(st, 100);
  EXPECT_EQ(take_err(), "\x1b[2K\rPercent done: 100%\r");
  status_percent(st, 200);
  EXPECT_EQ(take_err(), "");
  // No flag is set by default, so the text goes nowhere.
  status_output none;
  status_text(none, "x");
  EXPECT_EQ(take_err(), "");
}

TEST(ConsoleHelpers, StreamsAndUnits) {
  std::ostringstream s;
  s << "abcd";
  EXPECT_EQ(stream_tell(s), 4u);
  EXPECT_TRUE(stream_rewind(s, 10));
  EXPECT_EQ(stream_tell(s), 0u);
  std::vector<ushort16> units;
  // Each line feed becomes a carriage return and line feed, and the units end with a zero.
  ASSERT_NE(format_utf16_crlf(units, "a\n%c", 'b'), nullptr);
  EXPECT_EQ(units, (std::vector<ushort16>{'a', '\r', '\n', 'b', 0}));
  format_utf16_crlf(units, "%s", "\xc3\xa9");
  EXPECT_EQ(units, (std::vector<ushort16>{0xE9, 0}));
  std::vector<ushort16> z{'a', 'b', 0, 0};
  EXPECT_TRUE(trim_trailing_zero_units(z));
  EXPECT_EQ(z, (std::vector<ushort16>{'a', 'b'}));
  EXPECT_GE(last_errno(), 0);
}

// However often it is asked, a pacer lets a progress line through at its
// first call and then once an interval.
TEST(ConsoleHelpers, StatusPacerLetsFourLinesASecondThrough) {
  status_pacer pacer(4);
  EXPECT_TRUE(pacer.due_at(1000));
  EXPECT_FALSE(pacer.due_at(1000));
  EXPECT_FALSE(pacer.due_at(1000 + 249999999));
  EXPECT_TRUE(pacer.due_at(1000 + 250000000));
  status_pacer busy(4);
  int through = 0;
  // A million polls cover one second. The lines pass at 0, 250, 500 and 750 milliseconds; the one
  // at 1000 lies outside the loop.
  for (ulong64 ns = 0; ns < 1000000000; ns += 1000) through += busy.due_at(ns);
  EXPECT_EQ(through, 4);
}
