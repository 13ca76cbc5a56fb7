// The text of one filter mark: the word that took an entry and, in
// parentheses, the item of its list that took it, in UTF-8
// ("-filter_ext(txt)"). The rows' marks are listed in report/filter_marks.h;
// a list whose items are the same for every entry makes each item's mark
// once, here too.
#pragma once

#include <string>

// The mark of word and item after what out holds.
void append_filter_mark(std::string& out, const char* word, const std::wstring& item);
