#include "report/walker_words.h"

#include <cctype>
#include <map>

#include "fileio/text_conversions.h"
#include "time/jx_time.h"
#include "time/jx_time_calendar.h"
#include "time/jx_time_parse.h"
#include "util/date_time_text.h"
#include "util/guid_text.h"
#include "util/text_case.h"
#include "util/text_trim.h"
#include "walk/engine_options.h"

namespace {

// What an option's value is.
enum class value_kind {
  none,        // a flag: no value
  text,        // any word
  path,        // a file or folder: not empty
  number,      // a number of the option language
  small,       // the same, below 2^31
  records,     // record numbers, each optionally with ":STREAM"
  size,        // bytes
  time,        // a date, optionally a blank and a time
  bytes,       // hex bytes
  digests,     // md5, sha1, sha256 (split as "-hashfile" splits them)
  hash_words,  // the same, split as "-action_hash" splits them
  signatures,  // the "-filter_sig" words
  object_id,   // a GUID
  names,       // a list of names or paths
  folders,     // a list of folders, each optionally with a depth
  pattern,     // a wildcard pattern: not empty
};

struct option_rule {
  const char* name;
  value_kind kind;
  const char* form;      // the value's form, for messages
  uint32 times;          // how often a run takes it: 1, 2, or 0 for any number
  const char* needs;     // "|"-separated: one of them must be given too
  const char* excludes;  // "|"-separated: none of them may be given too
};

const char* const NUMBER_FORM = "N (decimal, or hexadecimal after 0x)";
const char* const RECORDS_FORM = "N[:STREAM][,...] (N a record number: decimal, or hexadecimal after 0x)";
const char* const SIZE_FORM = "BYTES (decimal, or hexadecimal after 0x; no unit)";
const char* const TIME_FORM = "\"MM/DD/YYYY [hh:mm[:ss]]\" (a real date, from 1601)";
const char* const DIGEST_FORM = "md5|sha1|sha256[,...]";

// Every word the walker's parsers take, in the order of the usage text
// where it names them.
const option_rule RULES[] = {
    // Sources.
    {"-image", value_kind::path, "FILE", 1, nullptr, "-mftfile|-partition|-drivenum|-vmdk|-mounted_vmdk|-indxfile"},
    {"-offset", value_kind::number, "BYTES (decimal, or hexadecimal after 0x)", 1,
     "-image|-vmdk|-mounted_vmdk|-drivenum", nullptr},
    {"-ignore_image_size", value_kind::none, "", 1, "-image|-vmdk|-mounted_vmdk|-drivenum", nullptr},
    {"-partition", value_kind::path, "DEVICE|DIR", 1, nullptr, "-mftfile|-drivenum|-vmdk|-mounted_vmdk|-indxfile"},
    {"-drivenum", value_kind::small, NUMBER_FORM, 1, nullptr, "-mftfile|-vmdk|-mounted_vmdk|-indxfile"},
    {"-vmdk", value_kind::path, "FILE[|FILE...]", 0, nullptr, "-mftfile|-mounted_vmdk|-indxfile"},
    {"-mounted_vmdk", value_kind::path, "DEV|FILE", 1, nullptr, "-mftfile|-indxfile"},
    {"-mftfile", value_kind::path, "FILE", 1, nullptr, "-indxfile"},
    {"-script", value_kind::path, "FILE", 1, nullptr, nullptr},
    {"-vss", value_kind::text, "N", 1, nullptr, nullptr},
    // Outputs.
    {"-bodyfile", value_kind::none, "", 1, nullptr, nullptr},
    {"-csv", value_kind::none, "", 1, nullptr, nullptr},
    {"-csvl2t", value_kind::none, "", 1, nullptr, nullptr},
    {"-csvperpath", value_kind::none, "", 1, nullptr, nullptr},
    {"-hashfile", value_kind::digests, DIGEST_FORM, 1, nullptr, nullptr},
    {"-indxfile", value_kind::path, "FILE", 1, nullptr, nullptr},
    {"-outfile", value_kind::path, "FILE", 1, nullptr, "-out"},
    {"-out", value_kind::path, "FILE", 1, nullptr, nullptr},
    {"-append", value_kind::none, "", 1, nullptr, nullptr},
    {"-default_output", value_kind::none, "", 1, nullptr, nullptr},
    {"-filepath_only", value_kind::none, "", 1, nullptr, nullptr},
    {"-csvgen", value_kind::none, "", 1, nullptr, nullptr},
    {"-xml", value_kind::none, "", 1, nullptr, nullptr},
    {"-multiline", value_kind::none, "", 1, nullptr, nullptr},
    // Filters.
    {"-mftstart", value_kind::number, NUMBER_FORM, 1, nullptr, nullptr},
    {"-mftrange", value_kind::number, NUMBER_FORM, 1, nullptr, nullptr},
    {"-filter_inode", value_kind::records, RECORDS_FORM, 1, nullptr, nullptr},
    {"-filter_dir_inode", value_kind::records, RECORDS_FORM, 1, nullptr, nullptr},
    {"-filter_dir", value_kind::folders, "PATH[\\*N|\\*|\\*?][,...]", 1, nullptr, nullptr},
    {"-filter_dir_recurse", value_kind::folders, "PATH[,...]", 1, nullptr, nullptr},
    {"-filter_file", value_kind::names, "PATH[:STREAM][,...]", 2, nullptr, nullptr},
    {"-filter_name", value_kind::names, "PART[,...]", 1, nullptr, nullptr},
    {"-filter_fullname", value_kind::names, "NAME[,...]", 1, nullptr, nullptr},
    {"-filter_ext", value_kind::names, "EXT[,...]", 1, nullptr, nullptr},
    {"-filter_wildcard", value_kind::pattern, "PATTERN", 0, nullptr, nullptr},
    {"-filter_min_size", value_kind::size, SIZE_FORM, 1, nullptr, nullptr},
    {"-filter_max_size", value_kind::size, SIZE_FORM, 1, nullptr, nullptr},
    {"-filter_min_ads_size", value_kind::size, SIZE_FORM, 1, nullptr, nullptr},
    {"-filter_deleted_files", value_kind::none, "", 1, nullptr, nullptr},
    {"-filter_unalloc_clusters", value_kind::none, "", 1, nullptr, nullptr},
    {"-filter_all_clusters", value_kind::none, "", 1, nullptr, nullptr},
    {"-filter_deleted_files_all", value_kind::none, "", 1, nullptr, nullptr},
    {"-filter_start_time", value_kind::time, TIME_FORM, 1, nullptr, nullptr},
    {"-filter_stop_time", value_kind::time, TIME_FORM, 1, nullptr, nullptr},
    {"-filter_sig", value_kind::signatures, "mz|pe|16bit_mz|32bit_pe|64bit_pe|sqlite|lnk|evt|hive[,...]", 1, nullptr,
     nullptr},
    {"-filter_pattern", value_kind::bytes,
     "BYTES (hex bytes, each one or two digits, separated by blanks, commas, colons or dashes: \"4d 5a\", 4d,5a, "
     "4d:5a, 4d-5a)",
     1, nullptr, nullptr},
    {"-scanstart", value_kind::number, NUMBER_FORM, 1, "-filter_pattern", nullptr},
    {"-scansize", value_kind::number, NUMBER_FORM, 1, "-filter_pattern", nullptr},
    {"-filter_AND_logic", value_kind::none, "", 1, nullptr, nullptr},
    {"-find_mft", value_kind::number, NUMBER_FORM, 1, nullptr, nullptr},
    {"-find_objid", value_kind::object_id, "GUID (8-4-4-4-12 hex digits)", 1, nullptr, nullptr},
    // Actions.
    {"-action_copy_files", value_kind::path, "DIR", 1, nullptr, "-find_mft"},
    {"-named_data", value_kind::none, "", 1, "-action_copy_files", "-all|-normal_data"},
    {"-all", value_kind::none, "", 1, "-action_copy_files", "-normal_data"},
    {"-normal_data", value_kind::none, "", 1, "-action_copy_files", nullptr},
    {"-raw", value_kind::none, "", 1, nullptr, nullptr},
    {"-skip_sparse_clusters", value_kind::none, "", 1, nullptr, nullptr},
    {"-use_orig_ext", value_kind::none, "", 1, nullptr, nullptr},
    {"-regen_mft", value_kind::none, "", 1, nullptr, nullptr},
    {"-action_hash", value_kind::hash_words, DIGEST_FORM, 0, nullptr, nullptr},
    {"-md5", value_kind::none, "", 1, nullptr, nullptr},
    {"-sha1", value_kind::none, "", 1, nullptr, nullptr},
    {"-sha256", value_kind::none, "", 1, nullptr, nullptr},
    {"-action_include_header", value_kind::none, "", 1, nullptr, nullptr},
    {"-action_include_header_ex", value_kind::text, "WORD (any word; it is not read)", 1, nullptr, nullptr},
    {"-action_find_strings_in_hdr", value_kind::none, "", 1, nullptr, nullptr},
    {"-action_include_clusterinfo", value_kind::none, "", 1, nullptr, nullptr},
    {"-action_include_zoneinfo", value_kind::none, "", 1, nullptr, nullptr},
    {"-action_include_ownersid", value_kind::none, "", 1, nullptr, nullptr},
    {"-hexdump", value_kind::none, "", 1, nullptr, nullptr},
    {"-filerecord_offset", value_kind::none, "", 1, nullptr, nullptr},
    {"-hide_dos_fntimes", value_kind::none, "", 1, nullptr, nullptr},
    {"-jp", value_kind::none, "", 1, nullptr, nullptr},
    {"-lnk", value_kind::none, "", 1, nullptr, nullptr},
    // The options shared by the engines.
    {"-quiet", value_kind::none, "", 1, nullptr, nullptr},
    {"-diags", value_kind::path, "FILE", 1, nullptr, nullptr},
    {"-l2", value_kind::none, "", 1, "-diags", "-l3"},
    {"-l3", value_kind::none, "", 1, "-diags", nullptr},
    {"-base10", value_kind::none, "", 1, nullptr, nullptr},
    {"-base16", value_kind::none, "", 1, nullptr, nullptr},
    {"-verbose", value_kind::none, "", 1, nullptr, "-v"},
    {"-v", value_kind::none, "", 1, nullptr, nullptr},
    {"-pair_datetime", value_kind::none, "", 1, nullptr, nullptr},
    {"-no_whitespace", value_kind::none, "", 1, nullptr, nullptr},
    {"-enable_quoted_csv_fields", value_kind::none, "", 1, nullptr, nullptr},
    {"-csv_separator", value_kind::text, "TEXT", 1, nullptr, nullptr},
    {"-dateformat", value_kind::text, "PATTERN", 1, nullptr, nullptr},
    {"-timeformat", value_kind::text, "PATTERN", 1, nullptr, nullptr},
    {"-hostname", value_kind::text, "NAME", 1, nullptr, nullptr},
    {"-username", value_kind::text, "NAME", 1, nullptr, nullptr},
    {"-alias", value_kind::text, "KEY|VALUE[|...]", 1, nullptr, nullptr},
    {"-aliaspath", value_kind::text, "KEY|VALUE[|...]", 1, nullptr, nullptr},
    {"-filter", value_kind::text, "FILTERS", 0, nullptr, nullptr},
    {"-filter_skip", value_kind::text, "FILTERS", 0, nullptr, nullptr},
    {"-filter_path", value_kind::text, "PATH", 1, "-filter|-filter_skip", nullptr},
    {"-cmd_start_time", value_kind::text, "\"YYYY/MM/DD [hh:mm:ss]\"", 1, nullptr, nullptr},
    {"-cmd_stop_time", value_kind::text, "\"YYYY/MM/DD [hh:mm:ss]\"", 1, nullptr, nullptr},
    {"-outdir", value_kind::path, "DIR", 1, nullptr, nullptr},
    {"-enumdir", value_kind::path, "DIR", 1, nullptr, nullptr},
    {"-num_subdirs", value_kind::small, NUMBER_FORM, 1, nullptr, nullptr},
    {"-threads", value_kind::small, NUMBER_FORM, 1, nullptr, nullptr},
    {"-cpu", value_kind::small, NUMBER_FORM, 1, nullptr, nullptr},
    {"-cpuinst", value_kind::small, NUMBER_FORM, 1, nullptr, nullptr},
    {"-fragment_files", value_kind::small, NUMBER_FORM, 1, nullptr, nullptr},
    {"-separate_files", value_kind::none, "", 1, nullptr, nullptr},
    {"-split_pathfile", value_kind::none, "", 1, nullptr, nullptr},
    {"-signal", value_kind::text, "TEXT", 1, nullptr, nullptr},
    {"-profile", value_kind::none, "", 1, nullptr, nullptr},
    {"-pipe", value_kind::none, "", 1, nullptr, nullptr},
    {"-gzip", value_kind::none, "", 1, nullptr, nullptr},
    {"-zlib", value_kind::none, "", 1, nullptr, nullptr},
    {"-zlibex", value_kind::text, "TEXT", 1, nullptr, nullptr},
    {"-sqlite", value_kind::text, "TEXT", 1, nullptr, "-sqlite_log"},
    {"-sqlite_log", value_kind::text, "TEXT", 1, nullptr, nullptr},
};

// The words the report of a file of INDX blocks ("-indxfile", a source of
// its own) has no use for: the filters and the actions on streams (the
// words from "-mftstart" to "-lnk", "-hexdump" aside, which dumps its
// entries), and the tables it is not written as.
bool unused_in_indx_report(const option_rule* rule) {
  static const char* const TABLES[] = {"-csvperpath", "-hashfile", "-filepath_only", "-csvgen"};
  for (const char* table : TABLES)
    if (std::string(rule->name) == table) return true;
  size_t first = 0, last = 0;
  for (size_t i = 0; i < sizeof RULES / sizeof RULES[0]; ++i) {
    if (std::string(RULES[i].name) == "-mftstart") first = i;
    if (std::string(RULES[i].name) == "-lnk") last = i;
  }
  const size_t at = size_t(rule - RULES);
  return at >= first && at <= last && std::string(rule->name) != "-hexdump";
}

std::string lower(const std::string& text) {
  std::wstring wide = utf8_to_wide(text);
  return wide_to_utf8(to_lower_w(wide));
}

bool same_word(const std::string& a, const std::string& b) { return a.size() == b.size() && lower(a) == lower(b); }

const option_rule* rule_of(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return nullptr;
  const std::string key = lower(word);
  for (const option_rule& r : RULES)
    if (key == lower(r.name)) return &r;
  return nullptr;
}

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
  return w.file.empty() ? std::string() : w.file + ":" + std::to_string(w.line) + ": ";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool all_digits(const std::string& text, size_t low, size_t high) {
  if (text.size() < low || text.size() > high) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff", optionally with "am" or "pm"
// (after a blank or not): a time of day that exists.
bool time_of_day_exists(std::string text) {
  text = lower(text);
  bool meridian = false;
  if (text.size() > 2 && (text.compare(text.size() - 2, 2, "am") == 0 || text.compare(text.size() - 2, 2, "pm") == 0)) {
    meridian = true;
    text.resize(text.size() - 2);
    if (!text.empty() && text.back() == ' ') text.pop_back();
  }
  const size_t c1 = text.find(':');
  if (c1 == std::string::npos) return false;
  const size_t c2 = text.find(':', c1 + 1);
  const std::string hour = text.substr(0, c1);
  const std::string minute = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  if (!all_digits(hour, 1, 2) || !all_digits(minute, 2, 2)) return false;
  const int h = std::stoi(hour), m = std::stoi(minute);
  if (meridian ? (h < 1 || h > 12) : h > 23) return false;
  if (m > 59) return false;
  if (c2 == std::string::npos) return true;
  const std::string seconds = text.substr(c2 + 1);
  const size_t dot = seconds.find('.');
  if (!all_digits(seconds.substr(0, dot), 2, 2) || std::stoi(seconds.substr(0, dot)) > 59) return false;
  return dot == std::string::npos || all_digits(seconds.substr(dot + 1), 1, 3);
}

// "MM/DD/YYYY" or "MM-DD-YYYY" (the day before a month's name: "DD/Mon/
// YYYY"; a year of two digits is 1931 to 2030), a date that exists, from
// 1601 on; optionally a blank and a time of day. What is wrong with the
// value; empty when nothing is.
std::string date_time_problem(const std::string& value) {
  const size_t blank = value.find(' ');
  const std::string date = value.substr(0, blank);
  if (blank != std::string::npos) {
    std::string time = value.substr(blank + 1);
    trim_whitespace(time);
    if (!time_of_day_exists(time)) return "no such time of day " + quoted(time);
  }
  const char sep = date.find('-') != std::string::npos ? '-' : '/';
  const size_t s1 = date.find(sep), s2 = s1 == std::string::npos ? s1 : date.find(sep, s1 + 1);
  if (s2 == std::string::npos || date.find(sep, s2 + 1) != std::string::npos) return "not a date";
  const std::string f1 = date.substr(0, s1), f2 = date.substr(s1 + 1, s2 - s1 - 1), f3 = date.substr(s2 + 1);
  if (!all_digits(f1, 1, 2) || !(all_digits(f3, 2, 2) || all_digits(f3, 4, 4))) return "not a date";
  int month, day;
  if (all_digits(f2, 1, 2)) {
    month = std::stoi(f1);
    day = std::stoi(f2);
  } else if (f2.size() == 3 && month_index(f2.c_str()) > 0) {
    day = std::stoi(f1);
    month = month_index(f2.c_str());
  } else {
    return "not a date";
  }
  int year = std::stoi(f3);
  if (f3.size() == 2) year += year > 30 ? 1900 : 2000;
  if (year < 1601) return "a year before 1601";
  if (month < 1 || month > 12 || day < 1 || day > jx::k_days_per_month[jx::is_leap_year(year) ? 1 : 0][month - 1])
    return "no such date " + quoted(date);
  return std::string();
}

// The FILETIME the engine reads from a window value (a date alone: its
// start, or with end_of_day its last second).
ulong64 window_time(const std::string& value, bool end_of_day) {
  const size_t blank = value.find(' ');
  const std::wstring date = utf8_to_wide(value.substr(0, blank));
  const std::wstring time =
      blank == std::string::npos ? std::wstring(end_of_day ? L"23:59:59" : L"") : utf8_to_wide(value.substr(blank + 1));
  jx::_windows_systemtime st;
  if (!parse_date_time_wide(date.c_str(), time.c_str(), st)) return 0;
  return systemtime_to_filetime(st);
}

// "4d", "0x4d", "x4d", "d": one byte.
bool is_hex_byte(std::string item) {
  if (item.size() > 1 && (item[0] == 'x' || item[0] == 'X')) item.erase(0, 1);
  if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) item.erase(0, 2);
  if (item.empty() || item.size() > 2) return false;
  for (char c : item)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The items of a list value; false, with why, when its quotes do not read.
bool items_of(const std::string& value, std::vector<std::string>& items, std::string& why) {
  std::vector<std::wstring> wide;
  if (!split_option_list(wide, utf8_to_wide(value), why)) return false;
  items.clear();
  for (const std::wstring& w : wide) items.push_back(wide_to_utf8(w));
  return true;
}

bool is_digest(const std::string& word) { return word == "md5" || word == "sha1" || word == "sha256"; }

// What is wrong with the value of an option of kind; empty when nothing is.
std::string value_problem(value_kind kind, const std::string& value) {
  ulong64 n = 0;
  std::vector<std::string> items;
  std::string why;
  switch (kind) {
    case value_kind::none:
    case value_kind::text:
      return std::string();
    case value_kind::path:
    case value_kind::pattern:
      return value.empty() ? "empty" : std::string();
    case value_kind::number:
    case value_kind::size:
      return read_option_number(utf8_to_wide(value), n) ? std::string() : "not a number";
    case value_kind::small:
      if (!read_option_number(utf8_to_wide(value), n)) return "not a number";
      return n > 0x7FFFFFFFull ? "too large" : std::string();
    case value_kind::records: {
      // Read as the engine reads them, without a copy of each item: a list
      // may hold a hundred thousand numbers.
      std::vector<std::wstring> wide;
      if (!split_option_list(wide, utf8_to_wide(value), why)) return why;
      if (wide.empty()) return "no record number";
      std::wstring digits;
      for (const std::wstring& item : wide) {
        digits.assign(item, 0, item.find(L':'));
        if (!read_option_number(digits, n) || n > 0xFFFFFFFFFFFFull) {
          const std::string number = wide_to_utf8(digits);
          return (number == lower(value) ? std::string() : quoted(number) + " is ") + "not a record number";
        }
      }
      return std::string();
    }
    case value_kind::time:
      return date_time_problem(value);
    case value_kind::bytes: {
      char sep = 0;
      for (char c : {' ', ',', ':', '-'})
        if (!sep && value.find(c) != std::string::npos) sep = c;
      size_t start = 0;
      for (;;) {
        const size_t end = sep ? value.find(sep, start) : std::string::npos;
        std::string item = value.substr(start, end == std::string::npos ? end : end - start);
        // "4d, 5a": a separator of another kind may follow a byte.
        while (item.size() > 1 && std::string(" ,:-").find(item.back()) != std::string::npos) item.pop_back();
        if (!is_hex_byte(item)) return (item == value ? std::string() : quoted(item) + " is ") + "not a hex byte";
        if (end == std::string::npos) return std::string();
        start = end + 1;
      }
    }
    case value_kind::digests:
    case value_kind::hash_words: {
      if (kind == value_kind::digests) {
        if (!items_of(value, items, why)) return why;
      } else {
        std::string word;
        for (char c : lower(value) + " ") {
          if (c == '|' || c == ',' || c == ';' || c == ' ') {
            if (!word.empty()) items.push_back(word);
            word.clear();
          } else {
            word += c;
          }
        }
      }
      if (items.empty()) return "no digest";
      for (const std::string& item : items)
        if (!is_digest(item)) return "unknown digest " + quoted(item);
      return std::string();
    }
    case value_kind::signatures: {
      if (!items_of(value, items, why)) return why;
      if (items.empty()) return "no signature";
      for (const std::string& item : items)
        if (!is_signature_word(utf8_to_wide(item))) return "unknown signature " + quoted(item);
      return std::string();
    }
    case value_kind::object_id: {
      byte_array bytes;
      return guid_from_text(value, bytes) && bytes.size() >= 16 ? std::string() : "not an object id";
    }
    case value_kind::names:
      if (!items_of(value, items, why)) return why;
      return items.empty() ? "no item" : std::string();
    case value_kind::folders: {
      if (!items_of(value, items, why)) return why;
      if (items.empty()) return "no folder";
      for (const std::string& item : items) {
        const size_t star = item.find('*');
        if (star == std::string::npos) continue;
        const std::string depth = item.substr(star + 1);
        if (!depth.empty() && depth != "?" && !all_digits(depth, 1, 9))
          return "the depth " + quoted(depth) + " of " + quoted(item) + " is not a number";
      }
      return std::string();
    }
  }
  return std::string();
}

// Where a word stands, each time it is given, and where its values stand.
struct use {
  std::vector<size_t> places;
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

std::vector<std::string> word_texts(const std::vector<walker_word>& words) {
  std::vector<std::string> texts;
  for (const walker_word& w : words) texts.push_back(w.text);
  return texts;
}

bool gather_walker_words(const std::vector<std::string>& args, std::vector<walker_word>& words, std::string& why) {
  words.clear();
  size_t script = args.size();
  for (size_t i = 0; i + 1 < args.size() && script == args.size(); ++i)
    if (same_word(args[i], "-script")) script = i;
  for (size_t i = 0; i < args.size(); ++i)
    if (i != script && i != script + 1) words.push_back(walker_word{args[i], std::string(), 0});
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
    return false;
  }
  for (const script_word& s : lines) {
    if (same_word(s.text, "-script")) {
      why = path + ":" + std::to_string(s.line) + ": -script: a script names no other script";
      return false;
    }
    words.push_back(walker_word{s.text, path, s.line});
  }
  return true;
}

void check_walker_words(const std::vector<walker_word>& words, word_findings& found) {
  found = word_findings();
  std::map<const option_rule*, use> uses;
  std::vector<const option_rule*> order;
  // Unknown words, gathered by the place they stand.
  std::vector<std::pair<std::string, std::vector<std::string>>> unknown;
  const auto fault = [&found](const walker_word& at, const std::string& text) {
    found.faults.push_back(origin(at) + text);
  };

  for (size_t i = 0; i < words.size(); ++i) {
    const walker_word& w = words[i];
    if (is_help_word(w.text)) {
      found.help = true;
      continue;
    }
    const option_rule* rule = rule_of(w.text);
    if (!rule) {
      const std::string place = origin(w);
      if (unknown.empty() || unknown.back().first != place) unknown.push_back({place, {}});
      unknown.back().second.push_back(w.text);
      continue;
    }
    use& u = uses[rule];
    if (u.places.empty()) order.push_back(rule);
    u.places.push_back(i);
    if (rule->kind == value_kind::none) continue;
    const std::string expected = "; expected " + std::string(rule->name) + " " + rule->form;
    if (i + 1 >= words.size()) {
      fault(w, std::string(rule->name) + ": no value" + expected);
      continue;
    }
    const walker_word& v = words[i + 1];
    if (rule_of(v.text)) {
      fault(w, std::string(rule->name) + ": no value (" + v.text + " after it is an option)" + expected);
      continue;
    }
    u.values.push_back(++i);
    const std::string problem = value_problem(rule->kind, v.text);
    if (!problem.empty()) fault(w, std::string(rule->name) + " " + quoted(v.text) + ": " + problem + expected);
  }
  for (const auto& place : unknown) {
    std::string text = place.first + "unknown option words:";
    for (const std::string& w : place.second) text += " " + w;
    found.unknown.push_back(text);
  }

  const auto given = [&uses](const char* name) {
    const option_rule* r = rule_of(name);
    const auto it = r ? uses.find(r) : uses.end();
    return it == uses.end() ? nullptr : &it->second;
  };
  for (const option_rule* rule : order) {
    const use& u = uses[rule];
    const walker_word& at = words[u.places[0]];
    const size_t count = u.places.size();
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
  const use *start = given("-filter_start_time"), *stop = given("-filter_stop_time");
  if (start && stop && !start->values.empty() && !stop->values.empty() && date_time_problem(value_of(start)).empty() &&
      date_time_problem(value_of(stop)).empty() &&
      window_time(value_of(start), false) > window_time(value_of(stop), true))
    fault(words[stop->places[0]], "-filter_start_time " + quoted(value_of(start)) + " is after -filter_stop_time " +
                                      quoted(value_of(stop)) + ": no time lies between them");
  const use *min = given("-filter_min_size"), *max = given("-filter_max_size");
  ulong64 low = 0, high = 0;
  if (min && max && read_option_number(utf8_to_wide(value_of(min)), low) &&
      read_option_number(utf8_to_wide(value_of(max)), high) && low > high)
    fault(words[max->places[0]], "-filter_min_size " + value_of(min) + " is above -filter_max_size " + value_of(max) +
                                     ": no size lies between them");
}
