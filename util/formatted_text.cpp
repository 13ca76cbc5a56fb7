/*
 * Formats into a 160-byte stack buffer first and runs a second time, straight into the string,
 * when the first pass reports a text that did not fit.
 */
#include "util/formatted_text.h"

#include <cstdarg>
#include <cstdio>

std::string formatted_text(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return text;
  }
  if (size_t(n) < sizeof line) {
    text.assign(line, size_t(n));
  } else {
    text.resize(size_t(n) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(size_t(n));
  }
  va_end(again);
  return text;
}
