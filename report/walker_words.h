// The words the walker reads, checked before any of them is acted on, as
// their one description (walk/walker_word_table) has them: each one a
// parser takes, each value read by the reader of its kind (the one the
// engine reads it with), no option given more often than a run takes it,
// none without the option it serves and none beside one it excludes. Each fault is named with the word, the
// value and what was expected, and, for a word of a script, the script's
// name and line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/walker_word_table.h"

// A word of the run and where it stands: the command line (file empty) or
// a line of the script.
struct walker_word {
  std::string text;
  std::shared_ptr<const std::string> file;  // null on the command line; shared by a script's words
  uint32 line = 0;
};

// The words of the command line args with those of the script its first
// "-script" names merged in, as the engine merges them: the script's words
// after the command line's, "-script" and its value taken out. False, with
// why, when the script cannot be read or names another script; words then
// holds what was read (the words of a script read before its fault among
// them), only to know which files the run's words name.
bool gather_walker_words(const std::vector<std::string>& args, std::vector<walker_word>& words, std::string& why);

// The words' texts, taken from words (left without their texts).
std::vector<std::string> take_word_texts(std::vector<walker_word>& words);

// What the check found, each a line to show.
struct word_findings {
  bool help = false;                 // -h, -help or --help as a word of its own
  std::vector<std::string> unknown;  // words no parser takes, a line for each place
  std::vector<std::string> faults;   // the other refusals, in the order of the words
  std::vector<std::string> notes;    // taken, but worth saying
  // The lists given once, each as one word too long to be an option, as
  // their readers read them, and the places of their values among the
  // words: for the engine (run_from_command_line's handed), which then
  // need not decode their text again.
  std::vector<handed_value> lists;
  std::vector<size_t> list_places;
  bool refused() const { return !unknown.empty() || !faults.empty(); }
};
void check_walker_words(const std::vector<walker_word>& words, word_findings& found);

// Whether word asks for the usage text (any case).
bool is_help_word(const std::string& word);

// "a", "a or b", "a, b or c".
std::string joined_or(const std::vector<std::string>& words);
