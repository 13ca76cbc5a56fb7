/*
 * Writes one-row status text, progress counts and terminal titles to a shared, replaceable pair of
 * streams. print_status and its variants format into a bounded buffer, cut the text to a width,
 * put erase codes before it and end with a carriage return, so that the next status overwrites the
 * row. Output described by a status_output goes through deliver_status instead, which serves
 * console, title and debug log in one call according to the flags. The last functions are helpers
 * for stream positions and UTF-16 text.
 */
#include "util/console_status.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "fileio/text_conversions.h"

namespace {

const char k_erase[] = "\x1b[2K\r";
const char k_frame[] = "\x1b[2K\r    \r";

void put(FILE* f, const std::string& s, bool flush) {
  std::fwrite(s.data(), 1, s.size(), f);
  if (flush) std::fflush(f);
}

std::string without_lf(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

// Formats at most limit characters; false on a format error.
bool format_limited(std::string& out, size_t buffer, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// Text that does not fit is cut and still counts as success. The size passed on is buffer - 1 and
// includes the terminator, so a buffer of 256 holds at most 254 characters. buffer must be at
// least 1, or the subtraction wraps around.
bool format_limited(std::string& out, size_t buffer, const char* format, va_list args) {
  std::vector<char> buf(buffer, 0);
  int n = std::vsnprintf(buf.data(), buffer - 1, format, args);
  if (n < 0) return false;
  out.assign(buf.data());
  return true;
}

// CONSOLE alone prints nothing: it also needs TO_STDERR or TO_STDOUT, and TO_STDERR wins when both
// are set. The console line is not flushed here.
void deliver_status(status_output& st, const std::string& text, bool framed) {
  if (st.m_flags & status_output::CONSOLE) {
    std::string line = text + "\r";
    if (st.m_flags & status_output::TO_STDERR)
      put(console().err, line, false);
    else if (st.m_flags & status_output::TO_STDOUT)
      put(console().out, line, false);
  }
  // Framed text starts with an erase escape of four characters (ESC, "[2K"), which title and log
  // do not get. The min keeps substr from throwing when the width cut left fewer than four.
  std::string plain = framed ? text.substr(std::min<size_t>(4, text.size())) : text;
  if (st.m_flags & status_output::TITLE) set_terminal_title(plain.c_str());
  if (st.m_flags & status_output::DEBUG_LOG) debug_text_checked(st.m_log, plain);
}

void status_deliver_text(status_output& st, std::string text) {
  bool framed = (st.m_flags & status_output::CONSOLE) != 0;
  if (framed) text = k_frame + text;
  // The frame counts towards the width here: k_frame is 10 characters, so a width of 60 leaves 50
  // for the text.
  if (text.size() > st.m_width) text.resize(st.m_width);
  deliver_status(st, text, framed);
}

// Writes text cut to width as a framed status line (or as the title).
int32 put_console_line(bool to_stderr, int32 width, std::string text, bool title_mode) {
  if (width < 0) width = 0;
  if (text.size() > static_cast<size_t>(width)) text.resize(static_cast<size_t>(width));
  // Measured before the frame is added and before line feeds are removed, so callers get the
  // length of the cut text, not the number of bytes written.
  size_t length = text.size();
  std::string line = title_mode ? text : k_frame + text + "\r";
  // A line feed would move the cursor to the next row, and the closing carriage return could then
  // no longer bring it back to the start of this status.
  line = without_lf(line);
  if (to_stderr)
    put(console().err, line, true);
  else if (title_mode)
    set_terminal_title(line.c_str());
  else
    put(console().out, line, true);
  return static_cast<int32>(length);
}

}  // namespace

// Returned by reference to one static object, so a change made by set_console_sink reaches the
// writers at their next call.
console_sink& console() {
  static console_sink sink = {stdout, stderr};
  return sink;
}

void set_console_sink(FILE* out, FILE* err) {
  console().out = out ? out : stdout;
  console().err = err ? err : stderr;
}

// The 27 blanks overwrite the start of the row even where the terminal ignores the erase escape.
void clear_console_line() { put(console().err, std::string(k_erase) + std::string(27, ' ') + "\r", true); }

void clear_progress_line(const cmd_params& params) {
  if (params.m_progress) clear_console_line();
}

void clear_progress_line_checked(const cmd_params* params) {
  if (params) clear_progress_line(*params);
}

int clear_console_line_cb(void*) {
  std::string s = std::string(k_erase) + "    \r";
  std::fwrite(s.data(), 1, s.size(), console().err);
  return std::fflush(console().err);
}

bool set_terminal_title(const char* text) {
  if (!text) return false;
  put(console().out, std::string("\x1b]0;") + text + "\x07", true);
  return true;
}

int32 set_terminal_title_fmt(const char* format, ...) {
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  std::string text;
  bool ok = format_limited(text, 256, format, ap);
  va_end(ap);
  if (!ok) return 0;
  set_terminal_title(text.c_str());
  return static_cast<int32>(text.size());
}

int32 print_console_line(bool to_stderr, int32 width, const char* format, va_list args, bool title_mode) {
  if (!format) return 0;
  size_t size = width > 256 ? static_cast<size_t>(width) + 1 : 256;
  std::string text;
  if (!format_limited(text, size, format, args)) return 0;
  return put_console_line(to_stderr, width, text, title_mode);
}

bool status_pacer::due() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return due_at(ulong64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

// The next instant counts from the accepted call, not from a fixed grid, so a long pause does not
// lead to a burst. With 4 per second the interval is 250,000,000 ns: after a call accepted at
// 1,000,000,000, calls are refused until 1,250,000,000.
bool status_pacer::due_at(ulong64 now_ns) {
  if (m_started && now_ns < m_next_ns) return false;
  m_started = true;
  m_next_ns = now_ns + m_interval_ns;
  return true;
}

int32 print_status(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int32 n = print_console_line(true, 60, format, ap, false);
  va_end(ap);
  return n;
}

int32 print_status_width(int32 width, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int32 n = print_console_line(true, width > 70 ? 70 : width, format, ap, false);
  va_end(ap);
  return n;
}

int32 print_status_stdout(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int32 n = print_console_line(false, 60, format, ap, false);
  va_end(ap);
  return n;
}

void print_console_stream(const std::ostringstream& stream) {
  // Text from a volume may hold '%': it is printed, never used as a format.
  put_console_line(false, 60, stream.str().c_str(), false);
}

int32 print_colored(int32 foreground, int32 background, int32 stream, const char* format, ...) {
  char colour[32];
  // The colours are offsets into the terminal's colour codes, 0 to 7 each: foreground 1 on
  // background 4 gives ESC "[1;31;44m", bold red on blue.
  std::snprintf(colour, sizeof colour, "%c[%d;%d;%dm", 0x1B, 1, 30 + foreground, 40 + background);
  std::fputs(colour, console().out);
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(console().out, format, ap);
    va_end(ap);
  }
  std::snprintf(colour, sizeof colour, "%c[%d;%d;%dm", 0x1B, 0, 37, 40);
  std::fputs(colour, stream == 2 ? console().err : console().out);
  return 0;
}

int32 print_stderr_line(const char* format, ...) {
  clear_console_line();
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  // The measuring pass uses up its argument list, so it works on a copy and leaves ap for the real
  // formatting.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Text of more than 4096 characters is dropped, not cut, and 0 is returned; the status line has
  // been cleared by then.
  if (n < 0 || n >= 4097) {
    va_end(ap);
    return 0;
  }
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap);
  va_end(ap);
  put(console().err, std::string(buf.data(), static_cast<size_t>(n)), true);
  return n;
}

uint32 progress_text(uint32 width, const std::string& text) {
  if (text.empty()) return 0;
  std::string cut = text.substr(0, width);
  put(console().err, without_lf(k_frame + cut + "\r"), true);
  return static_cast<uint32>(cut.size());
}

// Ends with a line feed instead of a carriage return, so this text stays on screen and the next
// status starts on a new row.
void print_status_final(const std::string& text) { put(console().err, k_frame + text + "\n", true); }

void offset_progress(ulong64 current, ulong64 end) {
  char buf[96];
  if (current < end)
    std::snprintf(buf, sizeof buf, "%s --> 0x%llx of 0x%llx\r", k_erase, static_cast<unsigned long long>(current),
                  static_cast<unsigned long long>(end));
  else
    std::snprintf(buf, sizeof buf, "%s%45s", k_erase, "");
  put(console().err, buf, true);
}

// Prints once current reaches the next threshold, and each print moves that threshold by one step
// only. With total 1000 and step 10 the thresholds are 100, 200, 300: a first call at 250 prints
// 25, a call at 251 prints again, and one at 252 is silent. If the step rounds down to 0, each
// call prints.
uint32 percent_progress(percent_progress_state& st, uint32 width, ulong64 current, ulong64 total, uint32 step_percent) {
  if (total == 0) return 0;
  st.total = total;
  st.step_percent = step_percent;
  // Stored even when nothing is printed, because the overload below compares against it to notice
  // that a count went back.
  st.last_current = current;
  if (st.next == 0) {
    st.step = static_cast<ulong64>(step_percent / 100.0 * static_cast<double>(total));
    st.next = st.step;
  }
  if (current < st.next) return 0;
  st.next += st.step;
  uint32 percent = static_cast<uint32>(static_cast<ulong64>(static_cast<double>(current) / total * 100.0));
  std::string text = "percent done: " + std::to_string(percent);
  text = text.substr(0, width);
  put(console().err, k_frame + text + "\r", true);
  return static_cast<uint32>(text.size());
}

uint32 percent_progress(uint32 width, ulong64 current, ulong64 total, uint32 step_percent) {
  // One state per thread: two sequences with different totals that take turns on a thread restart
  // each other at every switch.
  thread_local percent_progress_state st;
  if (st.total != total || st.step_percent != step_percent || current < st.last_current) st = percent_progress_state();
  return percent_progress(st, width, current, total, step_percent);
}

void percent_title(ulong64 current, ulong64 total) {
  if (total == 0) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "percent complete: %u", static_cast<uint32>(current * 100 / total));
  set_terminal_title(buf);
}

int last_errno() { return errno; }

void status_printf(status_output& st, const char* format, ...) {
  if (!format || !(st.m_flags & (status_output::TITLE | status_output::CONSOLE | status_output::DEBUG_LOG))) return;
  va_list ap;
  va_start(ap, format);
  std::string text;
  bool ok = format_limited(text, static_cast<size_t>(st.m_width) + 256, format, ap);
  va_end(ap);
  if (!ok) return;
  if (text.size() > st.m_width) text.resize(st.m_width);
  status_deliver_text(st, text);
}

void status_text(status_output& st, const std::string& text) {
  if (!(st.m_flags & (status_output::TITLE | status_output::CONSOLE | status_output::DEBUG_LOG))) return;
  status_deliver_text(st, text);
}

void status_stream_text(status_output& st, const std::ostringstream& stream) { status_text(st, stream.str()); }

void status_percent(status_output& st, ulong64 current) {
  if (!(st.m_flags & (status_output::TITLE | status_output::CONSOLE | status_output::DEBUG_LOG))) return;
  // 100 acts as a latch: once it has been reported, further calls do nothing until the owner
  // resets m_last_percent.
  if (!(st.m_flags & status_output::PERCENT) || st.m_last_percent == 100) return;
  bool framed = (st.m_flags & status_output::CONSOLE) != 0;
  std::string text = framed ? k_erase : "";
  text += "Percent done: ";
  // This branch also takes a total of 0, which keeps the division below from dividing by zero.
  if (current >= st.m_total) {
    st.m_last_percent = 100;
    text += "100%";
  } else {
    uint32 percent = static_cast<uint32>(current * 100 / st.m_total);
    // Zero percent is not shown, and each report must be m_min_step above the last. With a step of
    // 5 and a total of 200, a current of 8 (4%) is silent, 10 prints 5%, and the next print comes
    // at 20.
    if (percent == 0 || percent < st.m_min_step || percent < st.m_last_percent + st.m_min_step) return;
    st.m_last_percent = percent;
    text += std::to_string(percent) + "%";
  }
  if (text.size() > st.m_width) text.resize(st.m_width);
  deliver_status(st, text, framed);
}

// A result of 0 can mean a failed stream, one without a position, or the start.
uint32 stream_tell(std::ostream& out) {
  if (out.fail()) return 0;
  auto pos = out.tellp();
  if (pos == decltype(pos)(-1)) return 0;
  return static_cast<uint32>(pos);
}

// Moves only the write position; what was written stays until it is overwritten. A count larger
// than the position goes to the start: position 3 with count 10 gives 0.
bool stream_rewind(std::ostream& out, uint32 count) {
  if (out.fail()) return false;
  auto pos = out.tellp();
  if (pos == decltype(pos)(-1)) return false;
  auto back = static_cast<std::streamoff>(count);
  out.seekp(pos < back ? decltype(pos)(0) : pos - back);
  return true;
}

// The returned pointer points into units and holds only until units is changed or destroyed. The
// closing zero is part of units.size(): "a\n" gives four units, a, CR, LF and 0. A null format or
// a format error returns null and leaves units empty.
const ushort16* format_utf16_crlf(std::vector<ushort16>& units, const char* format, ...) {
  units.clear();
  if (!format) return nullptr;
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(ap);
    return nullptr;
  }
  std::vector<char> buf(static_cast<size_t>(n) + 10);
  std::vsnprintf(buf.data(), buf.size(), format, ap);
  va_end(ap);
  // Decoded as UTF-8 (names hold non-ASCII characters), not widened byte by byte.
  std::vector<ushort16> plain;
  utf16_from_utf8(plain, std::string(buf.data(), static_cast<size_t>(n)));
  for (ushort16 u : plain) {
    if (u == '\n') units.push_back('\r');
    units.push_back(u);
  }
  units.push_back(0);
  return units.data();
}

bool trim_trailing_zero_units(std::vector<ushort16>& units) {
  while (!units.empty() && units.back() == 0) units.pop_back();
  return true;
}
