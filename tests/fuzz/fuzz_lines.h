// Splitting a fuzz input into lines, for targets that read several texts
// (options, filters, key=value lines) from one input.
#pragma once

#include <string>
#include <vector>

// The input's lines (without their line feeds), at most 64 of them; an
// empty input gives one empty line.
inline std::vector<std::string> fuzz_lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size() && out.size() < 64) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
