// Console status lines: one terminal line rewritten in place (ESC "[2K",
// CR, text, CR), progress lines, the terminal title and a configurable
// status output. Everything goes through one replaceable pair of streams.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "util/cmd_params.h"
#include "util/jx_types.h"

// The streams the console writers use (standard output and error unless
// replaced, e.g. by a test).
struct console_sink {
  FILE* out;
  FILE* err;
};
console_sink& console();
void set_console_sink(FILE* out, FILE* err);

// Paces a progress line: due() is true at its first call and then at most
// per_second times a second, however often it is asked.
class status_pacer {
 public:
  explicit status_pacer(uint32 per_second = 4) : m_interval_ns(1000000000ull / (per_second ? per_second : 1)) {}
  bool due();
  // The same at a given instant (nanoseconds of a steady clock).
  bool due_at(ulong64 now_ns);

 private:
  ulong64 m_interval_ns;
  ulong64 m_next_ns = 0;
  bool m_started = false;
};

void clear_console_line();
void clear_progress_line(const cmd_params& params);
void clear_progress_line_checked(const cmd_params* params);
int clear_console_line_cb(void* unused);
bool set_terminal_title(const char* text);
int32 set_terminal_title_fmt(const char* format, ...) JX_PRINTF_LIKE(1, 2);
int32 print_console_line(bool to_stderr, int32 width, const char* format, va_list args, bool title_mode)
    __attribute__((format(printf, 3, 0)));
int32 print_status(const char* format, ...) JX_PRINTF_LIKE(1, 2);
int32 print_status_width(int32 width, const char* format, ...) JX_PRINTF_LIKE(2, 3);
int32 print_status_stdout(const char* format, ...) JX_PRINTF_LIKE(1, 2);
// Writes the stream's text as it is (it is never used as a format).
void print_console_stream(const std::ostringstream& stream);
int32 print_colored(int32 foreground, int32 background, int32 stream, const char* format, ...) JX_PRINTF_LIKE(4, 5);
int32 print_stderr_line(const char* format, ...) JX_PRINTF_LIKE(1, 2);
uint32 progress_text(uint32 width, const std::string& text);
void print_status_final(const std::string& text);
void offset_progress(ulong64 current, ulong64 end);

// State of one percent-progress sequence.
struct percent_progress_state {
  ulong64 step = 0;
  ulong64 next = 0;
  ulong64 total = 0;
  uint32 step_percent = 0;
  ulong64 last_current = 0;
};
uint32 percent_progress(percent_progress_state& state, uint32 width, ulong64 current, ulong64 total,
                        uint32 step_percent);
// The same with this thread's own sequence, which restarts when the total
// or step changes or the count goes back.
uint32 percent_progress(uint32 width, ulong64 current, ulong64 total, uint32 step_percent);
void percent_title(ulong64 current, ulong64 total);
int last_errno();

// One status destination.
struct status_output {
  enum : ulong64 {
    TITLE = 0x1,
    CONSOLE = 0x2,
    DEBUG_LOG = 0x4,
    PERCENT = 0x8,
    TO_STDERR = 0x10,
    TO_STDOUT = 0x20,
  };
  uint32 m_width = 60;
  ulong64 m_flags = 0;
  ulong64 m_total = 0;
  uint32 m_last_percent = 0;
  uint32 m_min_step = 0;
  cmd_params* m_log = nullptr;
};
void status_printf(status_output& status, const char* format, ...) JX_PRINTF_LIKE(2, 3);
void status_text(status_output& status, const std::string& text);
void status_stream_text(status_output& status, const std::ostringstream& stream);
void status_percent(status_output& status, ulong64 current);

uint32 stream_tell(std::ostream& out);
bool stream_rewind(std::ostream& out, uint32 count);
const ushort16* format_utf16_crlf(std::vector<ushort16>& units, const char* format, ...) JX_PRINTF_LIKE(2, 3);
bool trim_trailing_zero_units(std::vector<ushort16>& units);
