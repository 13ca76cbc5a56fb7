// cmdline_ctx: the scope object of a command-line run of an engine. Its owner
// records the run's start and what is wanted at the end; when the object goes
// away it erases the console status line, reports the elapsed time
// ("->12 secs") on standard error and through the options record's debug
// log, and hands the exit text to the exit callback. Nothing is opened here:
// the log is the stream the options record already holds, so the options
// record given to take_settings must outlive this object.
#pragma once

#include <string>

#include "time/ntp_stamp.h"
#include "util/cmd_params.h"
#include "util/jx_types.h"

class cmdline_ctx {
 public:
  typedef void (*exit_callback)(const std::string* text);

  uint32 m_user_value;             // the owner's; nothing here reads it
  bool m_clear_line;               // erase the console status line at the end
  profile_stamp m_start;           // zero: no start recorded, no elapsed report
  bool m_report_elapsed;           // elapsed line on standard error
  const cmd_params* m_log_params;  // whose open debug log receives the elapsed text
  std::string m_exit_text;         // handed to m_exit_callback when not empty
  exit_callback m_exit_callback;

  cmdline_ctx();
  virtual ~cmdline_ctx();
  cmdline_ctx(const cmdline_ctx&) = delete;
  cmdline_ctx& operator=(const cmdline_ctx&) = delete;

  void reset();
  // Takes the end-of-run wishes from an options record: the status line
  // (m_progress), its debug log (m_debug with an open, good log; the text
  // goes to the log the record holds at the end, if it still holds one),
  // the elapsed line (m_profile), the start time when anything will report
  // it, and the callback with a copy of m_signal when both are there.
  void take_settings(const cmd_params& params, exit_callback callback);
};
