/*
 * Builds a manual page as one string of troff source. Fixed pieces (head, exit status, references)
 * frame sections generated from the usage text and the table of word rules, so a change to a rule
 * shows up on the page without an edit here. The table is passed over several times: by group for
 * words with help, once for words without, once for refused ones. Plain text goes through the
 * escaping function before it joins the page, while macros and font changes are added around it
 * unescaped.
 */
#include "report/walker_manual.h"

#include <vector>

#include "report/walker_usage.h"
#include "walk/walker_word_table.h"

namespace {

// The parts written by hand; the rest comes from the word table and the
// usage text.
const char HEAD[] =
    ".\\\" brimlock32(1): written by the build from the walker's word table.\n"
    ".TH BRIMLOCK32 1 \"\" \"nesk\" \"nesk manual\"\n"
    ".nh\n"
    ".ad l\n"
    ".SH NAME\n"
    "brimlock32 \\- walk the master file table of an NTFS volume, read-only\n";

// Plain text, escaped when it is added to the page, so no troff macros or font changes can be
// written in it.
const char WORDS_NOTE[] =
    "The words are those below, grouped as the usage text (brimlock32 --help) groups them. A word is known "
    "without regard to the case of its ASCII letters. Under a word, \"only with\" names the words one of which "
    "must be given too, and \"not with\" those that cannot be given beside it; a run that breaks either is "
    "refused, and nothing is walked. Words may also come from a script (-script FILE), after the command "
    "line's.";

// Raw troff, appended without escaping: each macro must start its own line, which is why the line
// ends are spelled out.
const char EXIT_STATUS[] =
    ".SH EXIT STATUS\n"
    ".TP\n"
    ".B 0\n"
    "The run is complete.\n"
    ".TP\n"
    ".B 1\n"
    "It failed, the reason on standard error: a word or value refused, a source that does not open, an output "
    "that cannot be written or that is an input of the run, targets that all name nothing, copies of which none "
    "could be written.\n"
    ".TP\n"
    ".B 2\n"
    "It finished, but parts of the source could not be read, or some copies could not be written whole; summary "
    "lines on standard error say which.\n"
    ".TP\n"
    ".B 128 + N\n"
    "Signal N (SIGINT, SIGTERM, SIGHUP) stopped it; the rows of the entries done are written.\n";

const char SEE_ALSO[] =
    ".SH SEE ALSO\n"
    "The manual's pages, in the docs folder of nesk's sources and in nesk under Help > Readme...: "
    "walker-words.md (the rules of the words: targets, selection, checks, exit statuses, stops), outputs.md "
    "(what each output holds), paths-and-names.md (how paths and names are matched) and refusals.md (what is "
    "refused, and why: the write guard, the inputs).\n";

// The "|"-separated words of list.
std::vector<std::string> split_bars(const char* list) {
  // Empty pieces are dropped, and a null or empty list gives no words: "a||b" gives "a" and "b".
  std::vector<std::string> out;
  if (!list) return out;
  std::string word;
  for (const char* p = list;; ++p) {
    if (*p == '|' || !*p) {
      if (!word.empty()) out.push_back(word);
      word.clear();
      // The end of the string is tested only after the last word is stored, as no bar follows that
      // word.
      if (!*p) break;
    } else {
      word += *p;
    }
  }
  return out;
}

// "a", "a or b", "a, b or c".
std::string joined_or(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

// Compares what the lookup returns, not the spelling, so two spellings of one rule match.
bool same_word(const std::string& a, const char* b) { return walker_word_rule_of(a) == walker_word_rule_of(b); }

// The words that cannot be given beside rule: those it names, and those
// that name it.
std::vector<std::string> excluded_words(const walker_word_rule& rule) {
  // An exclusion written in just one of the two rules thus appears in both entries.
  std::vector<std::string> out = split_bars(rule.excludes);
  for (const walker_word_rule& other : walker_word_rules())
    for (const std::string& x : split_bars(other.excludes))
      if (same_word(x, rule.name)) out.push_back(other.name);
  return out;
}

// A word and the form of its value, as the tag of its entry.
std::string tag(const walker_word_rule& rule) {
  const std::string synopsis = walker_word_synopsis(rule);
  const size_t blank = synopsis.find(' ');
  if (blank == std::string::npos) return "\\fB" + troff_text(synopsis) + "\\fR";
  // Only the first blank splits, so a value form with blanks stays whole in italics. The font
  // changes stay outside troff_text, which would turn their backslashes into printed ones.
  return "\\fB" + troff_text(synopsis.substr(0, blank)) + "\\fR \\fI" + troff_text(synopsis.substr(blank + 1)) + "\\fR";
}

// The text of rule's entry: its help line, the explanation of its value's
// form, how often a run takes it and its refusals.
std::string entry_text(const walker_word_rule& rule) {
  std::string text = std::string(rule.help) + ".";
  const std::string form = rule.form;
  const size_t explained = form.find(" (");
  if (explained != std::string::npos && form.back() == ')') {
    // For a form "N (a count)", the blank is at 1 and the size is 11, so 7 characters from 3 give
    // "a count".
    const std::string explanation = form.substr(explained + 2, form.size() - explained - 3);
    // An explanation the help line already contains is not repeated.
    if (text.find(explanation) == std::string::npos) text += " " + form.substr(0, explained) + ": " + explanation + ".";
  }
  if (rule.times == 0) text += " Given as often as needed.";
  if (rule.times == 2) text += " Given at most twice.";
  const std::vector<std::string> needs = split_bars(rule.needs);
  if (!needs.empty()) text += " Only with " + joined_or(needs) + ".";
  const std::vector<std::string> excluded = excluded_words(rule);
  if (!excluded.empty()) text += " Not with " + joined_or(excluded) + ".";
  // Escaped once, over the finished text; the pieces above must stay unescaped or their
  // backslashes would be doubled up.
  return troff_text(text);
}

void group_entries(std::string& out, word_group group) {
  out += ".SS " + troff_text(walker_word_group_title(group)) + "\n";
  for (const walker_word_rule& rule : walker_word_rules()) {
    // Words with empty help get no entry here; walker_manual_page gathers them in one list.
    if (rule.group != group || !*rule.help) continue;
    out += ".TP\n" + tag(rule) + "\n" + entry_text(rule) + "\n";
  }
}

}  // namespace

std::string troff_text(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // A dot or apostrophe opening a line would be read as a request, so a zero-width \& goes
    // before it. The start of the text counts as a line start too.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    line_start = c == '\n';
  }
  return out;
}

std::string walker_manual_page() {
  std::string out = HEAD;

  out += ".SH SYNOPSIS\n.nf\n";
  std::string synopsis = walker_usage_synopsis();
  const std::string usage = "usage: ";
  if (synopsis.compare(0, usage.size(), usage) == 0) synopsis.erase(0, usage.size());
  for (size_t at = 0; at < synopsis.size();) {
    size_t end = synopsis.find('\n', at);
    if (end == std::string::npos) end = synopsis.size();
    std::string line = synopsis.substr(at, end - at);
    // Leading blanks would indent the line even in no-fill mode. For a line of blanks alone the
    // search gives npos, and the erase empties it.
    line.erase(0, line.find_first_not_of(' '));
    out += troff_text(line) + "\n";
    // Steps over the newline; after a last line without one, this passes the size and ends the
    // loop.
    at = end + 1;
  }
  out += ".fi\n";

  // No newline is added after the summary, nor after the values text below, so both must end with
  // their own for the next macro to start a line.
  out += ".SH DESCRIPTION\n" + troff_text(walker_usage_summary());
  out += ".PP\n" + troff_text(WORDS_NOTE) + "\n";
  out += ".PP\n" + troff_text(walker_usage_values());

  out += ".SH OPTIONS\n";
  for (word_group group :
       {word_group::source, word_group::output, word_group::filter, word_group::action, word_group::other})
    group_entries(out, group);
  std::string idle;
  for (const walker_word_rule& rule : walker_word_rules())
    if (rule.group != word_group::refused && !*rule.help)
      idle += std::string(idle.empty() ? "" : ", ") + walker_word_synopsis(rule);
  out += ".SS " + troff_text(walker_word_group_title(word_group::other, false)) + "\n";
  out += troff_text(idle) + ".\n";
  out += ".SS " + troff_text(walker_word_group_title(word_group::refused)) + "\n";
  // Refused words are written without the help test of group_entries: the list above leaves them
  // out, so one with empty help would otherwise be nowhere on the page.
  for (const walker_word_rule& rule : walker_word_rules()) {
    if (rule.group != word_group::refused) continue;
    out += ".TP\n" + tag(rule) + "\n" + entry_text(rule) + "\n";
  }

  out += EXIT_STATUS;
  out += SEE_ALSO;
  return out;
}
