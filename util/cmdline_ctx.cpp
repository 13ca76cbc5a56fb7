/*
 * Runs the end-of-run steps of a command-line engine from a destructor, so they happen on every
 * normal way out of the owner's scope. take_settings decides which steps apply; the destructor
 * then clears the status line, reports the elapsed time and calls back, in that order.
 */
#include "util/cmdline_ctx.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "util/console_status.h"

cmdline_ctx::cmdline_ctx() { reset(); }

void cmdline_ctx::reset() {
  m_user_value = 0;
  m_clear_line = false;
  m_start.clear();
  m_report_elapsed = false;
  m_log_params = nullptr;
  m_exit_text.clear();
  m_exit_callback = nullptr;
}

cmdline_ctx::~cmdline_ctx() {
  if (m_clear_line) clear_console_line();
  if (!m_start.is_zero()) {
    const long double elapsed = stamp_diff_seconds(m_start, stamp_now());
    std::ostringstream text;
    text << "->" << elapsed << " secs";
    if (m_report_elapsed) {
      std::fprintf(console().err, "%s\n", text.str().c_str());
      std::fflush(console().err);
    }
    // Looked up again here because the record may have closed its log since take_settings.
    std::ostream* log = m_log_params && m_log_params->debug_on() ? m_log_params->m_debug_log : nullptr;
    if (log) {
      // Through the stream the log was opened as, after all it holds.
      const std::string line = text.str();
      log->write(line.data(), static_cast<std::streamsize>(line.size()));
      log->flush();
    }
  }
  if (m_exit_callback && !m_exit_text.empty()) m_exit_callback(&m_exit_text);
}

void cmdline_ctx::take_settings(const cmd_params& params, exit_callback callback) {
  if (params.m_progress) m_clear_line = true;
  if (params.m_debug && params.m_debug_log && params.m_debug_log->good()) m_log_params = &params;
  m_report_elapsed = params.m_profile;
  // Without a report wanted the stamp stays zero, and the destructor skips the whole elapsed
  // block.
  if (m_report_elapsed || m_log_params) get_stamp_now(m_start);
  if (callback && !params.m_signal.empty()) {
    m_exit_callback = callback;
    m_exit_text = params.m_signal;
  }
}
