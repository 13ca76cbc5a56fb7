/*
 * Walks a byte buffer once, gathering printable characters into a run, and searches that run as
 * soon as an unprintable byte or the end of the buffer closes it. The ASCII and UTF-16LE scanners
 * differ in how they step through the bytes. Both hand their runs to search_run, which turns a
 * hit's place in the run back into a byte offset and empties the run for the next string.
 */
#include "util/word_search.h"

#include "util/text_case.h"

namespace {

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Appends the offsets of word (lower-cased) in the run (lower-cased here)
// that started at byte offset start, each character being step bytes wide.
void search_run(std::string& run, size_t start, size_t step, const std::string& word, std::vector<uint32>& offsets,
                uint32 base) {
  if (!word.empty() && run.size() >= word.size()) {
    to_lower(run);
    // A hit at character 3 of a UTF-16 run that began at byte 10 lies at byte 10 + 3 * 2 = 16,
    // plus base.
    for (size_t f = run.find(word); f != std::string::npos; f = run.find(word, f + word.size()))
      offsets.push_back(base + static_cast<uint32>(start + f * step));
  }
  run.clear();
}

}  // namespace

bool find_word_in_strings(const std::string& word, const char* p, int n, std::vector<uint32>& offsets, uint32 base,
                          bool append) {
  if (!p || n <= 0) return false;
  if (!append) offsets.clear();
  std::string w(word);
  to_lower(w);
  std::string run;
  size_t start = 0;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (!printable(c)) {
      search_run(run, start, 1, w, offsets, base);
    } else if (!run.empty() || c != ' ') {
      if (run.empty()) start = i;
      run += static_cast<char>(c);
    }
  }
  search_run(run, start, 1, w, offsets, base);
  return !offsets.empty();
}

bool find_word_in_strings_utf16(const std::string& word, const char* p, unsigned count, std::vector<uint32>& offsets,
                                uint32 base, bool append) {
  if (!p || count == 0) return false;
  if (!append) offsets.clear();
  std::string w(word);
  to_lower(w);
  std::string run;
  size_t start = 0;
  for (size_t i = 0; i < count;) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (i + 1 < count && printable(c) && p[i + 1] == 0) {
      if (!run.empty() || c != ' ') {
        if (run.empty()) start = i;
        run += static_cast<char>(c);
      }
      i += 2;
    } else {
      search_run(run, start, 2, w, offsets, base);
      // One byte, not two, so that a string starting at an odd offset is still found.
      i += 1;
    }
  }
  search_run(run, start, 2, w, offsets, base);
  return true;
}
