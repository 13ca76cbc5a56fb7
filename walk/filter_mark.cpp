/*
 * Appends the word as given and only the item converted to UTF-8.
 */
#include "walk/filter_mark.h"

#include "fileio/text_conversions.h"

void append_filter_mark(std::string& out, const char* word, const std::wstring& item) {
  out.append(word).append("(");
  append_wide_as_utf8(out, item);
  out += ")";
}
