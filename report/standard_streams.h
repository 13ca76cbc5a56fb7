// The walker's standard output and standard error as outputs of its run,
// and the one judgement of where its messages may go. A standard
// descriptor that is closed when the walker starts is opened on /dev/null
// at once, so that no file the run opens takes its number (and gets the
// rows or the messages meant for the stream): messages to a closed
// standard error go nowhere, and rows or the usage text meant for a closed
// standard output are refused. Standard output, when it takes the rows or
// the usage text, is checked by the run's guard as any output is. Standard
// error is refused only when it reaches an input itself (it is one, lies on
// a file system kept in one, or is a block device: write_guard's
// reaches_input), never for what else is refused: every refusal is said
// there when it may be written to.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "disk/write_guard.h"

class standard_streams {
 public:
  // Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed;
  // which were is kept.
  void open_closed();
  // Judges standard error (whether it reaches an input) and standard
  // output (as an output, also against outputs, the files the run writes:
  // it may not be one of them) against guard. Judged again as the guard
  // learns more of the run.
  void judge(const write_guard& guard, const std::vector<run_path>& outputs);

  // Standard output was closed when the walker started.
  bool output_closed() const { return m_closed[1]; }
  // Why standard output may not be written to; "" when it may.
  const std::string& output_refusal() const { return m_output_refusal; }
  // Why standard error may not be written to; "" when it may.
  const std::string& error_refusal() const { return m_error_refusal; }
  // Where a message line goes: standard error; when that is refused,
  // standard output if it is open and may be written to (the run then ends
  // with the refusal said); else nowhere (null).
  std::FILE* for_messages() const;
  // Whether a line may be rewritten in place on standard error: it is a
  // terminal, and the descriptor the rows are written to (rows; -1: none
  // yet) is not that same terminal, where the rows would be drawn over the
  // line.
  bool line_rewritable(int rows) const;

 private:
  bool m_closed[3] = {false, false, false};
  std::string m_output_refusal;
  std::string m_error_refusal;
};
