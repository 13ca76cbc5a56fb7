/*
 * Joins the words of the command line with those of a script and checks the joined list against
 * the word table. gather_walker_words builds the list, each word with its place, and
 * check_walker_words reads it in two stages. The first goes through the words in order, pairs an
 * option with the value after it and notes per table row where both stand. The second uses those
 * notes to judge repeats, needed and excluded options and reversed ranges. Faults are collected,
 * so one check can show several.
 */
#include "report/walker_words.h"

#include <map>

#include "fileio/text_conversions.h"
#include "util/text_case.h"
#include "walk/engine_options.h"
#include "walk/walker_word_table.h"

namespace {

using option_rule = walker_word_rule;

// The words the report of a file of INDX blocks ("-indxfile", a source of
// its own) has no use for: the filters and the actions on streams (the
// words from "-mftstart" to "-lnk", "-hexdump" aside, which dumps its
// entries), and the tables it is not written as.
bool unused_in_indx_report(const option_rule* rule) {
  static const char* const TABLES[] = {"-csvperpath", "-hashfile", "-filepath_only", "-csvgen"};
  for (const char* table : TABLES)
    if (std::string(rule->name) == table) return true;
  // The range is found by position, so the order of the table's rows matters here: a row moved
  // across "-mftstart" or "-lnk" changes whether it is refused beside -indxfile. Both ends belong
  // to the range.
  const std::vector<walker_word_rule>& rules = walker_word_rules();
  size_t first = 0, last = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (std::string(rules[i].name) == "-mftstart") first = i;
    if (std::string(rules[i].name) == "-lnk") last = i;
  }
  // Valid only for a rule that points into this same vector, not for a copy of a row.
  const size_t at = size_t(rule - rules.data());
  return at >= first && at <= last && std::string(rule->name) != "-hexdump";
}

bool same_word(const std::string& a, const std::string& b) { return word_is(a, b.c_str()); }

const option_rule* rule_of(const std::string& word) { return walker_word_rule_of(word); }

// Splits "-a|-b" into "-a" and "-b". Null gives an empty list, so a row that excludes nothing can
// be passed as it is.
std::vector<std::string> split_bars(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == '|' || *p == '\0') {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (!*p) break;
    } else {
      item += *p;
    }
  }
  return out;
}

std::string origin(const walker_word& w) {
  return !w.file ? std::string() : *w.file + ":" + std::to_string(w.line) + ": ";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A list value long enough that its reading is kept for the engine.
bool hands_over(const option_rule& rule, const std::string& value) {
  const bool list = rule.kind == word_kind::names || rule.kind == word_kind::extensions ||
                    rule.kind == word_kind::folders || rule.kind == word_kind::records;
  return list && !may_be_word(value);
}

// Where a word stands, each time it is given, and where its values stand.
struct use {
  std::vector<size_t> places;
  // Can be shorter than places: an option without a value adds a place and no value. A value its
  // reader refuses is still noted here.
  std::vector<size_t> values;
};

}  // namespace

bool is_help_word(const std::string& word) {
  return same_word(word, "-h") || same_word(word, "-help") || same_word(word, "--help");
}

std::string joined_or(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

std::vector<std::string> take_word_texts(std::vector<walker_word>& words) {
  std::vector<std::string> texts;
  texts.reserve(words.size());
  // Count and order stay as they were, so the indexes in word_findings::list_places fit the texts
  // as well.
  for (walker_word& w : words) texts.push_back(std::move(w.text));
  return texts;
}

bool gather_walker_words(const std::vector<std::string>& args, std::vector<walker_word>& words, std::string& why) {
  words.clear();
  size_t script = args.size();
  // A "-script" that is the last word has no path after it; it is not taken as a script and stays
  // among the words. For {"-csv", "-script", "run.txt", "-xml"} script becomes 1 and the words
  // kept are -csv and -xml.
  for (size_t i = 0; i + 1 < args.size() && script == args.size(); ++i)
    if (same_word(args[i], "-script")) script = i;
  for (size_t i = 0; i < args.size(); ++i)
    if (i != script && i != script + 1) words.push_back(walker_word{args[i], nullptr, 0});
  if (script == args.size()) return true;
  for (const walker_word& w : words)
    if (same_word(w.text, "-script")) {
      why = "-script: given twice; a run reads one script";
      return false;
    }
  const std::string& path = args[script + 1];
  std::vector<script_word> lines;
  std::string problem;
  uint32 line = 0;
  if (!read_option_script(utf8_to_wide(path), lines, problem, line)) {
    why = (line ? path + ":" + std::to_string(line) : "-script " + path) + ": " + problem;
    // What the script names before its fault, for the files the run must
    // not write into; never run.
    for (script_word& s : lines) words.push_back(walker_word{std::move(s.text), nullptr, s.line});
    return false;
  }
  // A script may hold 65,536 words: each names its script through one
  // shared text, and its own is moved, not copied.
  const auto file = std::make_shared<const std::string>(path);
  words.reserve(words.size() + lines.size());
  for (script_word& s : lines) {
    if (same_word(s.text, "-script")) {
      why = path + ":" + std::to_string(s.line) + ": -script: a script names no other script";
      return false;
    }
    words.push_back(walker_word{std::move(s.text), file, s.line});
  }
  return true;
}

void check_walker_words(const std::vector<walker_word>& words, word_findings& found) {
  found = word_findings();
  std::map<const option_rule*, use> uses;
  // The map sorts by address; this keeps the order in which the options first appear, so the order
  // of the faults does not depend on where the table lies in memory.
  std::vector<const option_rule*> order;
  // Unknown words, gathered by the place they stand.
  std::vector<std::pair<std::string, std::vector<std::string>>> unknown;
  const auto fault = [&found](const walker_word& at, const std::string& text) {
    found.faults.push_back(origin(at) + text);
  };

  for (size_t i = 0; i < words.size(); ++i) {
    const walker_word& w = words[i];
    // Only a word in an option's place gets here: one taken as a value is stepped over below, so a
    // help word there does not ask for help.
    if (is_help_word(w.text)) {
      found.help = true;
      continue;
    }
    const option_rule* rule = rule_of(w.text);
    if (!rule) {
      const std::string place = origin(w);
      // Neighbours with the same origin share one line. Command line words have an empty origin
      // and are gathered first, so they form a single entry, while a script's are kept apart by
      // line.
      if (unknown.empty() || unknown.back().first != place) unknown.push_back({place, {}});
      unknown.back().second.push_back(w.text);
      continue;
    }
    use& u = uses[rule];
    if (u.places.empty()) order.push_back(rule);
    u.places.push_back(i);
    if (rule->kind == word_kind::none) continue;
    const std::string expected = "; expected " + std::string(rule->name) + " " + rule->form;
    if (i + 1 >= words.size()) {
      fault(w, std::string(rule->name) + ": no value" + expected);
      continue;
    }
    const walker_word& v = words[i + 1];
    // i is not moved on, so the word found here is read next as an option of its own. With
    // "-filter_min_size -filter_max_size 10" the first is refused and the second still gets its
    // 10.
    if (rule_of(v.text)) {
      fault(w, std::string(rule->name) + ": no value (" + v.text + " after it is an option)" + expected);
      continue;
    }
    u.values.push_back(++i);
    word_value read;
    std::string problem;
    if (read_word_value(*rule, v.text, read, problem)) {
      if (hands_over(*rule, v.text)) {
        found.lists.push_back(handed_value{rule->name, std::move(read)});
        found.list_places.push_back(i);
      }
      continue;
    }
    // Bytes that are not UTF-8 are not shown: the line they stand on is.
    if (problem == NOT_UTF8)
      fault(v, std::string(rule->name) + ": " +
                   (!v.file ? "the value is not UTF-8 text" : "the script's line is not UTF-8 text") +
                   " (names on the volume are compared as text)");
    else
      fault(w, std::string(rule->name) + " " + quoted(v.text) + ": " + problem + expected);
  }
  // Only a list its option gives once: a second one replaces it or is
  // refused, which the engine says as it reads the words.
  size_t kept = 0;
  // Closes the gaps in place and moves both vectors in step, since an index means the same list in
  // each. Options A, B, A leave B alone, moved from 1 to 0, with kept at 1.
  for (size_t k = 0; k < found.lists.size(); ++k) {
    if (uses[rule_of(found.lists[k].option)].places.size() != 1) continue;
    if (kept != k) {
      found.lists[kept] = std::move(found.lists[k]);
      found.list_places[kept] = found.list_places[k];
    }
    ++kept;
  }
  found.lists.resize(kept);
  found.list_places.resize(kept);
  for (const auto& place : unknown) {
    std::string text = place.first + "unknown option words:";
    for (const std::string& w : place.second) text += " " + w;
    found.unknown.push_back(text);
  }

  // Null when the option was not given, and also for a name the table does not know.
  const auto given = [&uses](const char* name) {
    const option_rule* r = rule_of(name);
    const auto it = r ? uses.find(r) : uses.end();
    return it == uses.end() ? nullptr : &it->second;
  };
  for (const option_rule* rule : order) {
    const use& u = uses[rule];
    const walker_word& at = words[u.places[0]];
    const size_t count = u.places.size();
    // times 0 sets no limit. The fault stands at the first occurrence beyond the limit: with times
    // 1 and three occurrences that is places[1], and the text says "given 3 times; a run takes
    // one".
    if (rule->times && count > rule->times)
      fault(words[u.places[rule->times]], std::string(rule->name) + ": given " +
                                              (count == 2 ? std::string("twice") : std::to_string(count) + " times") +
                                              "; a run takes " + (rule->times == 1 ? "one" : "two"));
    else if (rule->times == 2 && count == 2)
      found.notes.push_back(origin(words[u.places[1]]) + rule->name +
                            " given twice: the second list replaces the first");
    if (rule->needs) {
      const std::vector<std::string> needs = split_bars(rule->needs);
      bool met = false;
      for (const std::string& n : needs) met = met || given(n.c_str());
      if (!met) fault(at, std::string(rule->name) + ": only with " + joined_or(needs));
    }
    // Each pair once, named at the later of the two.
    for (const option_rule* other : order) {
      // Passes over the rule itself and options that first appear later; those pairs come up when
      // the other one is the rule. Either row's excludes list is enough, so a pair need not be
      // entered in both.
      if (uses[other].places[0] >= u.places[0]) continue;
      bool excluded = false;
      for (const std::string& x : split_bars(rule->excludes)) excluded = excluded || same_word(x, other->name);
      for (const std::string& x : split_bars(other->excludes)) excluded = excluded || same_word(x, rule->name);
      if (excluded) fault(at, std::string(rule->name) + ": not with " + other->name + "; give one");
    }
    if (given("-indxfile") && unused_in_indx_report(rule))
      fault(at, std::string(rule->name) + ": not with -indxfile; the report of a file of INDX blocks does not use it");
    // The walker's rows are tables: no writer of it makes XML.
    if (std::string(rule->name) == "-xml")
      fault(at,
            "-xml: the walker writes no XML; its rows are the tables of -csv, -csvperpath, -csvl2t, -bodyfile or "
            "-hashfile");
  }

  // Values that exclude each other.
  const auto value_of = [&words](const use* u) { return u && !u->values.empty() ? words[u->values[0]].text : ""; };
  // Each value read by its word's reader, as the engine reads it.
  const auto read_of = [&value_of](const char* name, const use* u, word_value& read) {
    std::string why;
    // A missing value or one its reader refuses gives false, which skips the range check; the loop
    // above has already reported it.
    return u && !u->values.empty() && read_word_value(*rule_of(name), value_of(u), read, why);
  };
  const use *start = given("-filter_start_time"), *stop = given("-filter_stop_time");
  word_value from, to;
  // first of the start is set against last of the stop, so two values that read as overlapping
  // spans are accepted.
  if (start && stop && read_of("-filter_start_time", start, from) && read_of("-filter_stop_time", stop, to) &&
      from.first > to.last)
    fault(words[stop->places[0]], "-filter_start_time " + quoted(value_of(start)) + " is after -filter_stop_time " +
                                      quoted(value_of(stop)) + ": no time lies between them");
  const use *run_start = given("-cmd_start_time"), *run_stop = given("-cmd_stop_time");
  if (run_start && run_stop && read_of("-cmd_start_time", run_start, from) && read_of("-cmd_stop_time", run_stop, to) &&
      to.last < from.first)
    fault(words[run_stop->places[0]], "-cmd_stop_time " + quoted(value_of(run_stop)) + ": before -cmd_start_time");
  const use *min = given("-filter_min_size"), *max = given("-filter_max_size");
  word_value low, high;
  // Equal bounds are accepted and leave one size; 10 against 5 is refused.
  if (min && max && read_of("-filter_min_size", min, low) && read_of("-filter_max_size", max, high) &&
      low.number > high.number)
    fault(words[max->places[0]], "-filter_min_size " + value_of(min) + " is above -filter_max_size " + value_of(max) +
                                     ": no size lies between them");
}
