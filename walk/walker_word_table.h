// Every word the walker reads, described once: its name, the kind of its
// value (and so the reader of that value), its help line, how often a run
// takes it, the words it needs and those it cannot go with. The word check
// (report/walker_words), the engine's parser (walk/engine_options), the
// window's row check (script/target_words) and the usage text
// (report/walker_usage) all read this description, and a value is read by
// one reader wherever it is read: what the check takes the engine reads the
// same way, and what the check refuses never reaches the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/byte_array.h"
#include "util/engine_options.h"
#include "util/jx_types.h"
#include "util/text_list.h"

// What a word's value is, which says how it is read.
enum class word_kind {
  none,         // a flag: no value
  text,         // any word
  path,         // a host file or folder: not empty; any bytes (host paths are bytes)
  number,       // a number of the option language
  small,        // the same, below 2^31
  records,      // record numbers, each optionally with ":STREAM"
  size,         // bytes
  time,         // a date, optionally a blank and a time of day
  bytes,        // hex bytes
  digests,      // md5, sha1, sha256 (a list)
  hash_words,   // the same, separated by blanks too
  signatures,   // the "-filter_sig" words
  object_id,    // a GUID
  names,        // a list of names or paths on the volume
  extensions,   // a list of extensions: each loses its dots
  folders,      // a list of folders on the volume, each optionally with a depth
  pattern,      // a wildcard pattern of names: not empty
  run_time,     // an end of the run window: "YYYY/MM/DD [hh:mm:ss]"
  date_format,  // the pattern of dates in the rows
  time_format,  // the pattern of times in the rows
  separator,    // what separates the CSV cells
  alias_pairs,  // KEY|VALUE pairs
};

// Where the usage text lists a word.
enum class word_group { source, output, filter, action, other, refused };

struct walker_word_rule {
  const char* name;
  word_kind kind;
  const char* form;      // the value's form, for messages; up to " (" its usage form
  uint32 times;          // how often a run takes it: 1, 2, or 0 for any number
  const char* needs;     // "|"-separated: one of them must be given too
  const char* excludes;  // "|"-separated: none of them may be given too
  word_group group;
  const char* help;  // its line of the usage text
};

// Every described word, in the order of the usage text.
const std::vector<walker_word_rule>& walker_word_rules();

// The rule of word (compared without regard to case), or null when no
// word of the walker is word.
const walker_word_rule* walker_word_rule_of(std::string_view word);

// Whether text is short enough to be a word: a list of names is not.
bool may_be_word(std::string_view text);
// Whether text is word, as words are compared everywhere (words_equal:
// ASCII letters without regard to case, in every locale).
bool word_is(const std::string& text, const char* word);

// Whether the values of kind are names, paths or text compared against the
// volume's names, so UTF-8 text (host paths are not: they are bytes).
bool word_kind_is_volume_text(word_kind kind);

// One item of a record-number list.
struct record_item {
  ulong64 number = 0;
  std::wstring stream;  // as given; empty for the whole record
};

// A value as its kind's reader read it.
struct word_value {
  ulong64 number = 0;                // number, small, size
  ulong64 first = 0, last = 0;       // time: the FILETIMEs of its first and last second
  text_list items;                   // names, folders, extensions (dots taken off) as given;
                                     // digests, hash words and signatures lower-cased
  text_list given;                   // extensions as the list gave them, when a dot was taken off one
  std::vector<record_item> records;  // records
  byte_array bytes;                  // bytes; object_id
};

// A list the word check read from one long word, handed to the engine
// with what its reader read, so that its text is decoded once: the option
// it is the value of, as the description names it.
struct handed_value {
  std::string option;
  word_value value;
};

// The value of a word of rule read by its kind's reader. False, with why
// (the reason, without the word: "not a number", "\"x\" is not a record
// number", "not UTF-8 text", ...), when the value is not of its form.
bool read_word_value(const walker_word_rule& rule, const std::string& value, word_value& out, std::string& why);

// The reason read_word_value gives for a value that is not UTF-8.
extern const char* const NOT_UTF8;

// The items of a list value: cut at the first of '|', ',' and ';' that
// stands outside double quotes; an unquoted item trimmed of blanks at both
// ends, alone as in a list; an item in double quotes taken whole, blanks and
// separators included ("" inside standing for a quote). Items keep their
// case; empty ones are dropped. False, with why, when a quote does not read.
bool split_option_list(std::vector<std::wstring>& out, const std::wstring& value, std::string& why);
// The same into a list that takes value and keeps the items in its room.
bool split_option_list(text_list& out, std::wstring&& value, std::string& why);
