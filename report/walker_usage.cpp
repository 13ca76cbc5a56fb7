/*
 * Builds the walker's usage text from fixed prose blocks and the rows of the word table.
 * build_usage puts the synopsis and summary first, then one section for each group whose words are
 * explained, then the words without help and the refused ones as two running lists, then the
 * closing blocks. Lines made from the table pass through wrapped; the fixed blocks are copied as
 * they stand, so their line breaks are kept by hand. The text is built on the first walker_usage
 * call and kept; the small accessors hand out single blocks, titles and synopses.
 */
#include "report/walker_usage.h"

#include <vector>

#include "walk/walker_word_table.h"

namespace {

const char SYNOPSIS[] =
    "usage: brimlock32 SOURCE [OUTPUT] [-outfile FILE [-append]] [FILTER...] [ACTION...]\n"
    "       brimlock32 -script FILE [OPTION...]\n"
    "       brimlock32 -h | -help | --help\n";

const char SUMMARY[] =
    "Walks the master file table of an NTFS volume, read-only, and writes rows\n"
    "for the entries it selects to standard output or to -outfile.\n";

// In the quoted example the comma belongs to the first item, so the value gives two items:
// \a,b.txt and \c.txt.
const char VALUES[] =
    "Values: N, COUNT and BYTES are whole numbers, decimal or hexadecimal after\n"
    "0x; [,...] takes more items after ',' (or '|' or ';'); an item is trimmed\n"
    "of blanks at both ends, alone as in a list, unless it stands in double\n"
    "quotes: then it is one item as it stands, blanks and separators included,\n"
    "\"\" standing for a quote (-filter_file '\"\\a,b.txt\"|\\c.txt'); names are\n"
    "compared without regard to case, as the volume's $UpCase table has it. An\n"
    "option is given once (-vmdk, -filter_wildcard and -action_hash as often as\n"
    "needed). A word no option takes, an option without its value or a value\n"
    "not of its form is refused with what was expected, and nothing is walked.\n";

// With N the signal's number, SIGINT (2) gives 130 and SIGTERM (15) gives 143.
const char EXIT_STATUS[] =
    "Exit status: 0 the run is complete; 1 it failed (the reason on standard\n"
    "error); 2 it finished, but parts of the source could not be read;\n"
    "128 + N signal N (SIGINT, SIGTERM, SIGHUP) stopped it, the rows of the\n"
    "entries done written.\n";

const char SEE_ALSO[] = "See README for the rest.\n";

const size_t WIDTH = 79;
// Help starts after 27 columns, which leaves 79 - 27 = 52 for its text on each line.
const size_t HELP_COLUMN = 27;

// text after lead, its words wrapped at WIDTH, each further line indented
// by indent.
void wrapped(std::string& out, std::string lead, const std::string& text, size_t indent) {
  std::string line = lead;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // A line still as long as lead has no word yet, so the first word follows lead without a blank
    // and is never wrapped, even when it is too long.
    const bool first = line.size() == lead.size();
    // The 1 is the blank before the word: a line of 70 takes a word of 8 (79 in all), while one of
    // 9 starts the next line.
    if (!first && line.size() + 1 + word.size() > WIDTH) {
      out += line + "\n";
      line = std::string(indent, ' ');
    } else if (!first) {
      line += ' ';
    }
    line += word;
  }
  out += line + "\n";
}

void group_lines(std::string& out, word_group group) {
  out += "\n";
  wrapped(out, "", std::string(walker_word_group_title(group)) + ":", 0);
  for (const walker_word_rule& rule : walker_word_rules()) {
    // Words without help are left to build_usage, which gathers them in its idle list.
    if (rule.group != group || !*rule.help) continue;
    const std::string word = "  " + walker_word_synopsis(rule);
    // At least two blanks part word and help: a word of 25, its indent counted, still shares the
    // line, one of 26 stands alone above its help.
    if (word.size() + 1 < HELP_COLUMN) {
      wrapped(out, word + std::string(HELP_COLUMN - word.size(), ' '), rule.help, HELP_COLUMN);
    } else {
      out += word + "\n";
      wrapped(out, std::string(HELP_COLUMN, ' '), rule.help, HELP_COLUMN);
    }
  }
}

std::string build_usage() {
  std::string out = std::string(SYNOPSIS) + "\n" + SUMMARY;
  for (word_group group :
       {word_group::source, word_group::output, word_group::filter, word_group::action, word_group::other})
    group_lines(out, group);
  std::string idle, refused;
  for (const walker_word_rule& rule : walker_word_rules()) {
    // Refused is asked first, so a refused word never lands in the idle list, even with empty
    // help; its help is shown as the reason in parentheses.
    if (rule.group == word_group::refused)
      refused += std::string(refused.empty() ? "" : ", ") + walker_word_synopsis(rule) + " (" + rule.help + ")";
    else if (!*rule.help)
      idle += std::string(idle.empty() ? "" : ", ") + walker_word_synopsis(rule);
  }
  out += "\n";
  wrapped(out, "", std::string(walker_word_group_title(word_group::other, false)) + ": " + idle + ".", 0);
  wrapped(out, "", std::string(walker_word_group_title(word_group::refused)) + ": " + refused + ".", 0);
  return out + "\n" + VALUES + "\n" + EXIT_STATUS + "\n" + SEE_ALSO;
}

}  // namespace

std::string walker_word_synopsis(const walker_word_rule& rule) {
  std::string form = rule.form;
  // Only the part before the first " (" is kept: a form "N (decimal)" after the name "-x" gives
  // "-x N".
  const size_t explained = form.find(" (");
  if (explained != std::string::npos) form.resize(explained);
  return form.empty() ? std::string(rule.name) : std::string(rule.name) + " " + form;
}

const char* walker_word_group_title(word_group group, bool with_effect) {
  switch (group) {
    case word_group::source:
      return "Sources (one)";
    case word_group::output:
      return "Outputs (one table a run; without any, a table padded with blanks; when two are asked for, or "
             "-action_copy_files replaces one, standard error says which is written)";
    case word_group::filter:
      return "Filters";
    case word_group::action:
      return "Actions";
    case word_group::other:
      // with_effect changes this title alone, since build_usage heads two sections from the one
      // group.
      return with_effect ? "Other" : "Taken, with no effect in this build";
    case word_group::refused:
      return "Refused";
  }
  return "";
}

const char* walker_usage_synopsis() { return SYNOPSIS; }
const char* walker_usage_summary() { return SUMMARY; }
const char* walker_usage_values() { return VALUES; }

const std::string& walker_usage() {
  static const std::string text = build_usage();
  return text;
}
