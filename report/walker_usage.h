// The walker program's usage text, printed for -h, -help and --help: the
// synopsis, its sources, outputs, filters and actions, and its exit
// statuses.
#pragma once

#include <string>

#include "walk/walker_word_table.h"

// The usage text, lines ending in "\n".
const std::string& walker_usage();

// Its parts that the manual page (report/walker_manual) shows too, each
// the text the usage prints, lines ending in "\n": the synopsis lines, the
// sentence that says what the walker does, and the paragraph on values.
const char* walker_usage_synopsis();
const char* walker_usage_summary();
const char* walker_usage_values();

// A word as the usage shows it: its name and the form of its value, up to
// the form's explanation.
std::string walker_word_synopsis(const walker_word_rule& rule);

// The title the usage gives the words of group; for word_group::other,
// with_effect false gives the title of the words taken with no effect.
const char* walker_word_group_title(word_group group, bool with_effect = true);
