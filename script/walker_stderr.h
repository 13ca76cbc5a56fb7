// The standard error of a spawned walker run, as the window keeps it: cut
// into lines, the progress line left out, every line written to the run's
// log as it comes and the last lines kept for the message that tells how the
// run ended.
#pragma once

#include <cstddef>
#include <deque>
#include <streambuf>
#include <string>

#include "fileio/child_process.h"

// The file beside "script.txt" in a spawned run's folder that keeps the
// walker's standard error.
extern const char* const WALKER_STDERR_FILE;

// A progress line is rewritten in place: ESC "[2K" (or any ESC "[" ... "K")
// erases the line, and a carriage return not followed by a line feed starts
// it again; what a progress update wrote is dropped with it. A line that
// holds nothing but blanks once its progress updates are gone, and an
// unfinished progress update at the end, are no lines. Other ESC "[" ...
// sequences (colours) are taken out of the text; CR LF ends a line as LF
// does. A line longer than LINE_MOST bytes is cut there and ends in
// LINE_CUT_MARK.
class walker_stderr : public child_output_sink {
 public:
  static constexpr size_t LINES_KEPT = 40;
  static constexpr size_t LINE_MOST = 64 * 1024;
  static const char* const LINE_CUT_MARK;

  // log, when given, receives each line with its line end as it is finished
  // (not owned).
  explicit walker_stderr(std::streambuf* log = nullptr) : m_log(log) {}

  void take(const char* data, size_t count) override;
  // The child's standard error has ended: a last line without a line end
  // that is not a progress update counts as a line.
  void finish();

  // The last LINES_KEPT lines, oldest first, without their line ends.
  const std::deque<std::string>& lines() const { return m_lines; }
  // The lines, each with a line end, a leading "brimlock32: " taken off.
  std::string text_without_name() const;
  // The walker's own lines ("brimlock32: ...") alone, without the name,
  // each with a line end: a finished run's summary of what it could not
  // read.
  std::string named_lines() const;
  // A write to the log failed or wrote less than a line; the lines after it
  // were not written.
  bool log_failed() const { return m_log_failed; }

 private:
  enum class escape { none, started, control };

  void put(char c);
  void end_line();
  void erase_line();

  std::streambuf* m_log;
  bool m_log_failed = false;
  std::deque<std::string> m_lines;
  std::string m_line;       // the line being written, as a terminal shows it
  bool m_progress = false;  // the line was erased or started again
  bool m_carriage = false;  // the last byte was a carriage return
  bool m_cut = false;       // the line reached LINE_MOST
  escape m_escape = escape::none;
};
