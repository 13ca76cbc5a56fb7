// The walker's manual page, brimlock32(1), in troff's man macros: the
// synopsis, what the walker does and how values are read (the usage
// text's own words), every word of the word table (walk/walker_word_table)
// under its group with its value's form, its help line, how often a run
// takes it, the words it needs and those it cannot go with, then the exit
// statuses and where the manual goes on. The build writes it from the
// table (report/walker_manual_main.cpp), so the page lists the words the
// walker reads.
#pragma once

#include <string>

// The page, lines ending in "\n".
std::string walker_manual_page();

// text as troff shows it in filled text: a backslash as "\e", every '-' as
// "\-" (so a word copied from the page is the word), a line that would
// start with '.' or '\'' led by "\&".
std::string troff_text(const std::string& text);
