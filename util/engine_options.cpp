/*
 * Turns the words of a command line into the fields of cmd_params, taking each option it
 * understands out of the list so that what is left can go to another parser. parse_common_options
 * runs the groups of options in a fixed order, because later groups adjust what earlier ones set,
 * such as the separator chosen by the output kind. parse_image_options adds the image files and
 * the volume offset and lets the caller's two checks judge them. The read_ functions only judge or
 * convert a text and give a reason in why; the option takers turn that reason into one message on
 * the error stream and a false result. A refused command line can leave cmd_params partly filled,
 * so its contents count only after true.
 */
#include "util/engine_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileio/text_conversions.h"
#include "fileio/whole_file.h"
#include "time/jx_time.h"
#include "time/jx_time_parse.h"
#include "util/argv_lists.h"
#include "util/console_status.h"
#include "util/number_text.h"
#include "util/path_filters.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "util/text_replace.h"
#include "util/text_split.h"
#include "util/text_trim.h"
#include "util/utf16_text.h"

namespace {

// The version file is a small property list; anything larger is not one.
const uint32 VERSION_FILE_MAXIMUM = 1u << 20;

// The path sits in a function-local static, built on first use and handed out by reference, so
// that set_host_version_file can replace it in place. No lock guards a replacement.
std::string& version_file_path() {
  static std::string path = "/System/Library/CoreServices/SystemVersion.plist";
  return path;
}

// The text is written with fwrite rather than as a format, so a percent sign in a user's value
// comes out as it is. The flush puts the message out before the caller goes on to abort.
void print_error(const std::string& raw) {
  std::FILE* err = console().err;
  const std::string text = shown_bytes(raw);
  std::fwrite(text.data(), 1, text.size(), err);
  std::fflush(err);
}

std::string expanded(std::string text) { return expand_env_vars(text, true); }

void set_separator(cmd_params& p, const char* text) {
  std::string separator(text);
  p.set_csv_separator(separator, false);
}

// Output kinds: each clears the others it names.
void take_output_kinds(cmd_params& p, std::vector<std::string>& list) {
  // The kinds are tried in the order of this code, not of the command line, so "-xml -csv" ends as
  // XML: the -csv step sets m_csv, and the later -xml step clears it again.
  if (take_option_flag("-csv", list, false)) {
    p.m_xml = false;
    p.m_csv = true;
    p.m_csvl2t = p.m_bodyfile = p.m_multiline = false;
    set_separator(p, ",");
    // Depends on -pair_datetime having been read already, which is why parse_common_options takes
    // that flag before it calls this function.
    p.m_no_whitespace = !p.m_pair_datetime;
  }
  if (take_option_flag("-csvgen", list, false)) {
    p.m_xml = false;
    p.m_csvgen = true;
    p.m_csv = p.m_csvl2t = p.m_bodyfile = p.m_multiline = false;
    set_separator(p, ",");
    p.m_no_whitespace = true;
  }
  if (take_option_flag("-csvl2t", list, false)) {
    p.m_xml = p.m_bodyfile = p.m_csv = false;
    p.m_csvl2t = true;
    p.m_multiline = false;
    p.m_header_pending = true;
    set_separator(p, ",");
  }
  if (take_option_flag("-bodyfile", list, false)) {
    p.m_xml = false;
    p.m_bodyfile = true;
    p.m_csv = p.m_csvl2t = p.m_multiline = false;
    p.m_header_pending = true;
    set_separator(p, "|");
  }
  if (take_option_flag("-xml", list, false)) {
    p.m_xml = true;
    p.m_bodyfile = p.m_csv = p.m_csvl2t = p.m_multiline = false;
    p.m_header_pending = false;
    set_separator(p, "");
  }
  if (take_option_flag("-multiline", list, false)) {
    p.m_xml = p.m_bodyfile = p.m_csv = p.m_csvl2t = false;
    p.m_multiline = true;
    p.m_header_pending = true;
    // No separator text applies here, so the text and its two single-character companions are
    // cleared directly instead of through set_separator.
    p.m_separator.clear();
    p.m_sep_char = 0;
    p.m_sep_replacement = 0;
  }
}

// A value of an option that does not read is refused, with why: it never
// falls back to a value of its own.
bool refuse_value(const char* option, const std::string& value, const std::string& why) {
  // The result is false in every case, so a caller can report and fail in a single return
  // statement.
  print_error(std::string("Error: ") + option + " \"" + value + "\": " + why + ", aborting\n");
  return false;
}

// Fills the two alias maps from KEY|VALUE lists. Keys are lower-cased after expansion, while
// targets keep their case: "-alias Disk|/Mnt" stores "disk" with "/Mnt".
bool take_aliases(cmd_params& p, std::vector<std::string>& list) {
  std::string value, why;
  std::vector<std::string> items;
  if (take_option_value("-alias", list, value)) {
    if (!read_alias_pairs(value, false, items, why)) return refuse_value("-alias", value, why);
    // Stepping by two and reading items[i + 1] stays in range because read_alias_pairs succeeds
    // only with an even number of items.
    for (size_t i = 0; i < items.size(); i += 2) {
      std::string key = expanded(items[i]);
      to_lower(key);
      p.m_aliases.insert({key, expanded(items[i + 1])});
    }
  }
  if (take_option_value("-aliaspath", list, value)) {
    if (!read_alias_pairs(value, true, items, why)) return refuse_value("-aliaspath", value, why);
    // Unlike -alias, -aliaspath may come without any pair; that is recorded as a single entry
    // under the key "*".
    if (items.empty()) p.m_alias_paths.insert({"*", expanded(std::string())});
    for (size_t i = 0; i < items.size(); i += 2) {
      std::string key = expanded(items[i]);
      to_lower(key);
      // One trailing slash is dropped from key and target alike, so "/Vol/|/data/" is stored as
      // "/vol" with "/data", and a lone "/" becomes empty.
      if (!key.empty() && key.back() == '/') key.pop_back();
      std::string target = expanded(items[i + 1]);
      // Quotes go before the slash test, otherwise a target ending in a slash and a quote would
      // keep its slash.
      remove_char(target, '"');
      if (!target.empty() && target.back() == '/') target.pop_back();
      p.m_alias_paths.insert({key, target});
    }
  }
  return true;
}

// -outfile is looked for only when -out is absent. With neither of them, or with the standard
// output word, the output fields and m_append_output stay as they were.
bool take_output_file(cmd_params& p, std::vector<std::string>& list) {
  std::string value;
  if (!take_option_value("-out", list, value) && !take_option_value("-outfile", list, value)) return true;
  // "-" is standard output, where the rows go without the word: no file
  // named "-" is made.
  if (value == STANDARD_OUTPUT_WORD) return true;
  // As given, every byte: the kernel alone resolves it.
  p.m_out_file = value;
  p.m_out_file_set = true;
  // Looked at, not taken: the engine's own parser takes it.
  p.m_append_output = has_option("-append", list, 1);
  // Nothing is tried or made at the path here: the writer judges the
  // output where it lands when the run opens it.
  return true;
}

// Every occurrence of option appends its entries to filters; the first
// "-filter_path" found once the list has entries restricts all of them.
void take_filter_lists(const char* option, std::vector<path_filter>& filters, std::vector<std::string>& list) {
  std::string value;
  while (take_option_value(option, list, value)) {
    std::vector<path_filter> entries;
    parse_filter_list(entries, value);
    filters.insert(filters.end(), entries.begin(), entries.end());
    std::string dir;
    // The path is taken only once filters has entries; until then the option stays in the list. As
    // -filter_skip is handled before -filter, a single -filter_path given beside both goes to the
    // skip filters.
    if (!filters.empty() && take_option_value("-filter_path", list, dir)) {
      to_lower(dir);
      const std::wstring wide = utf8_to_wide(dir);
      for (path_filter& f : filters) {
        f.m_path = wide;
        // The length counts wide characters, not UTF-8 bytes, and must be set together with
        // m_path.
        f.m_path_len = static_cast<uint32>(wide.size());
      }
    }
  }
}

// Blank-separated pieces of hex digits ("4d 5a", "4d5a", "0x4d"); each pair
// of digits is one byte. False for a piece of an odd number of digits or
// with anything but hex digits.
bool parse_signature_bytes(const std::string& text, byte_array& out) {
  // On false, out may already hold the bytes of the pieces before the bad one, so callers must not
  // use it then.
  out.clear();
  std::vector<std::string> pieces;
  std::string normal = text;
  replace_char(normal, '\t', ' ', false);
  split_by_char(normal, ' ', pieces, true, false);
  for (std::string piece : pieces) {
    // The prefix is dropped only when digits follow it. A bare "0x" is kept whole and then
    // refused, because x is not a hex digit.
    if (piece.size() > 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) piece.erase(0, 2);
    if (piece.empty() || piece.size() % 2) return false;
    for (size_t i = 0; i < piece.size(); i += 2) {
      const int high = hex_digit_value(piece[i]);
      const int low = hex_digit_value(piece[i + 1]);
      if (high < 0 || low < 0) return false;
      // The first digit is the high half: "4d" gives 4 * 16 + 13 = 77.
      out.push_back(static_cast<byte>(high * 16 + low));
    }
  }
  return true;
}

// Each -filter_sig value is "bytes", "bytes|offset" or "bytes,offset" and adds one entry to
// m_filters. This runs after take_filter_lists, so a -filter_path does not reach these entries.
bool take_signature_filters(cmd_params& p, std::vector<std::string>& list) {
  std::string value;
  while (take_option_value("-filter_sig", list, value)) {
    std::vector<std::string> items;
    if (value.find('|') != std::string::npos) split_by_char(value, '|', items, true, false);
    if (value.find(',') != std::string::npos) split_by_char(value, ',', items, true, false);
    // A value without either separator is the signature alone, and its offset stays 0.
    if (items.empty()) items.push_back(value);
    byte_array bytes;
    if (!parse_signature_bytes(items[0], bytes)) {
      print_error("invalid signature bytes " + value + ", aborting\n");
      return false;
    }
    ulong64 offset = 0;
    if (items.size() == 2) parse_uint64_str(items[1], offset);
    // A value that yields no bytes is passed over without an entry and without an error.
    if (bytes.empty()) continue;
    path_filter entry;
    entry.reset();
    entry.m_signature = bytes;
    entry.m_signature_offset = offset;
    p.m_filters.push_back(entry);
  }
  return true;
}

// A small number option through the one number reader: 1 absent, 0 read
// into n, -1 refused (the message written; no value of its own is taken).
int take_small_number(const char* option, std::vector<std::string>& list, ulong64& n) {
  // Callers must test for -1 first and use n only on 0; on 1 the field keeps the value it had.
  std::string value, why;
  if (!take_option_value(option, list, value)) return 1;
  if (read_small_number(value, n, why)) return 0;
  print_error(std::string("Error: ") + option + " \"" + value + "\": " + why + ", aborting\n");
  return -1;
}

// refused means that the date part does not even look like a date, unset that it looks like one
// but gives no valid time. Only set leaves a usable bound.
enum class window_read { refused, unset, set };

// One end of the run window from "date[ time]"; refused for a date part
// that is empty or has neither '/' nor '-'.
window_read read_window(time_bound& bound, const std::string& value, const char* default_time) {
  // The bound is emptied first, so a failed read never leaves an older time standing in it.
  bound = time_bound();
  const size_t blank = value.find(' ');
  const std::string date = value.substr(0, blank);
  // The default time applies only when there is no blank at all. "2024/01/02" with the default
  // "23:59:59" means the end of that day, whereas a blank after the date makes the rest of the
  // text the time, even if nothing follows.
  const std::string time_text = blank == std::string::npos ? std::string(default_time) : value.substr(blank + 1);
  if (date.empty()) return window_read::refused;
  // A slash anywhere in the date decides the separator; the dash is used only when there is no
  // slash.
  const bool slash = date.find('/') != std::string::npos;
  if (!slash && date.find('-') == std::string::npos) return window_read::refused;
  jx::_windows_systemtime st;
  if (!parse_date_time_text(date.c_str(), time_text.c_str(), "YMD", slash ? '/' : '-', st)) return window_read::unset;
  bound.m_filetime = systemtime_to_filetime(st);
  // Converting the file time back through jx::time confirms that it is valid and also supplies the
  // Unix seconds, so both forms in the bound describe the same moment.
  const jx::time t(bound.m_filetime, jx::tt_filetime);
  if (!t.m_valid) {
    // m_filetime has been written by now, so the whole bound is reset rather than left half
    // filled.
    bound = time_bound();
    return window_read::unset;
  }
  bound.m_valid = true;
  bound.m_unix_seconds = static_cast<uint32>(t.m_unix_seconds);
  return window_read::set;
}

// The start must be read before the stop, because the stop is compared with it and may replace the
// open end that the start sets.
bool take_run_window(cmd_params& p, std::vector<std::string>& list) {
  std::string value, why;
  ulong64 filetime = 0;
  if (take_option_value("-cmd_start_time", list, value)) {
    if (!read_run_time(value, "", filetime, why)) return refuse_value("-cmd_start_time", value, why);
    // read_run_time has just accepted the same text with the same default time, so this second
    // read fills the window and its result needs no test.
    read_window(p.m_start_window, value, "");
    p.m_stop_window.m_valid = true;
    // A start without a stop leaves the window open at the far end: both stop fields take their
    // largest value until -cmd_stop_time overwrites them.
    p.m_stop_window.m_filetime = ~0ull;
    p.m_stop_window.m_unix_seconds = 0xFFFFFFFFu;
  }
  if (take_option_value("-cmd_stop_time", list, value)) {
    if (!read_run_time(value, "23:59:59", filetime, why)) return refuse_value("-cmd_stop_time", value, why);
    // The order is checked only when a valid start is known. A stop equal to the start is
    // accepted.
    if (p.m_start_window.m_valid && filetime < p.m_start_window.m_filetime)
      return refuse_value("-cmd_stop_time", value, "before -cmd_start_time");
    read_window(p.m_stop_window, value, "23:59:59");
  }
  return true;
}

// Must run after take_output_kinds, since the options here replace or trim the separator which the
// output kind has set.
bool take_layout_options(cmd_params& p, std::vector<std::string>& list) {
  std::string value;
  if (take_option_flag("-base10", list, false)) p.m_hex_numbers = false;
  // With both flags given, -base16 wins because it is tested second.
  if (take_option_flag("-base16", list, false)) p.m_hex_numbers = true;
  std::string why;
  if (take_option_value("-csv_separator", list, value)) {
    if (!read_csv_separator(value, why)) return refuse_value("-csv_separator", value, why);
    // The check does not alter the value, so the words "tab" and "\t" reach set_csv_separator as
    // they were typed.
    p.set_csv_separator(value, false);
  }
  if (take_option_flag("-enable_quoted_csv_fields", list, false)) {
    p.m_quoted_csv_fields = true;
    // A separator with a tab in it is left alone, because trimming whitespace could take the tab
    // away and leave nothing between the cells.
    if (p.m_separator.find('\t') == std::string::npos) trim_whitespace(p.m_separator);
    p.m_pad_fields = false;
    p.m_sep_char = 0;
  }
  if (take_option_flag("-no_whitespace", list, false)) {
    p.m_no_whitespace = true;
    p.m_pad_fields = false;
    // Only blanks are removed, so " , " becomes "," while a tab separator survives.
    remove_char(p.m_separator, ' ');
  }
  if (take_option_value("-dateformat", list, value)) {
    if (!read_date_format(value, why)) return refuse_value("-dateformat", value, why);
    // read_date_format ignores case, so the pattern is stored in lower case, the form in which it
    // was judged.
    p.m_date_format = to_lower(value);
  }
  if (take_option_value("-timeformat", list, value)) {
    if (!read_time_format(value, why)) return refuse_value("-timeformat", value, why);
    p.m_time_format = to_lower(value);
  }
  // -v is looked for only when -verbose is absent; given both, -v stays in the list.
  if (take_option_flag("-verbose", list, false) || take_option_flag("-v", list, false)) p.m_verbose = true;
  if (take_option_flag("-quiet", list, false)) p.m_progress = false;
  return true;
}

// "... >ProductVersion< ... <string>13.4.1</string>": the version text and
// its first three numbers.
void read_host_version(cmd_params& p) {
  // The host version is a best effort: when the file is unreadable, empty, too large or lacks the
  // entry, the function returns quietly and the version fields keep their values.
  byte_array bytes;
  if (!read_file_bytes(bytes, version_file_path(), VERSION_FILE_MAXIMUM) || bytes.empty()) return;
  const std::string text(bytes.begin(), bytes.end());
  const size_t key = text.find(">ProductVersion<");
  if (key == std::string::npos) return;
  // The search starts at the key, so a string value standing earlier in the file is not mistaken
  // for the version.
  const size_t open = text.find("<string>", key);
  if (open == std::string::npos) return;
  // Skips the eight characters of "<string>" to reach the text itself.
  const size_t start = open + 8;
  // Without a closing tag the rest of the file is taken as the version text.
  const size_t close = text.find("</s", start);
  p.m_os_version = text.substr(start, close == std::string::npos ? std::string::npos : close - start);
  if (p.m_os_version.empty()) return;
  std::vector<std::string> items;
  split_by_char(p.m_os_version, '.', items, true, false);
  uint32* const numbers[] = {&p.m_os_version_major, &p.m_os_version_minor, &p.m_os_version_patch};
  // Reads at most three numbers: "13.4.1" gives 13, 4 and 1, while "14.0" leaves the patch number
  // as it was.
  for (size_t i = 0; i < items.size() && i < 3; ++i) parse_uint_str(items[i], *numbers[i]);
}

}  // namespace

// Reads a whole text as an unsigned number: "0x1F" and "x1F" are 31, "o17" is 15, and "010" is
// decimal 10, since a leading zero alone selects no base. A sign, a blank or any other stray
// character fails.
bool read_option_number(const std::wstring& text, ulong64& n) {
  size_t i = 0;
  uint32 base = 10;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    i = 2;
  } else if (text.size() > 1 && (text[0] == L'x' || text[0] == L'X')) {
    base = 16;
    i = 1;
  } else if (text.size() > 1 && (text[0] == L'o' || text[0] == L'O')) {
    base = 8;
    i = 1;
  }
  // Only an empty text ends here, because each prefix test asks for at least one character after
  // the prefix. A bare "0x" goes on as decimal and fails at the x.
  if (i >= text.size()) return false;
  ulong64 value = 0;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    uint32 digit;
    if (c >= L'0' && c <= L'9')
      digit = uint32(c - L'0');
    else if (c >= L'a' && c <= L'f')
      digit = uint32(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F')
      digit = uint32(c - L'A' + 10);
    else
      return false;
    // Tests for overflow before multiplying. With value 1844674407370955161 in base 10, the digit
    // 5 just fits and gives 2^64 - 1, while the digit 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (digit >= base || value > (~0ull - digit) / base) return false;
    value = value * base + digit;
  }
  // n is written only on success, so a caller's earlier value survives a text that does not read.
  n = value;
  return true;
}

// The limit 0x7FFFFFFF lets the callers store the number in a signed or an unsigned 32-bit field.
// After "too large", n already holds the oversized number, so it counts only on true.
bool read_small_number(const std::string& text, ulong64& n, std::string& why) {
  if (!read_option_number(utf8_to_wide(text), n)) {
    why = "not a number";
    return false;
  }
  if (n <= 0x7FFFFFFFull) return true;
  why = "too large";
  return false;
}

// Both failing outcomes of read_window become the same reason, and filetime is left untouched
// then.
bool read_run_time(const std::string& value, const char* default_time, ulong64& filetime, std::string& why) {
  time_bound bound;
  if (read_window(bound, value, default_time) != window_read::set) {
    why = "not a date and time of the form YYYY/MM/DD [hh:mm:ss]";
    return false;
  }
  filetime = bound.m_filetime;
  return true;
}

bool read_date_format(const std::string& value, std::string& why) {
  if (value.size() != 8 && value.size() != 10) {
    why = "not a date pattern (8 or 10 characters)";
    return false;
  }
  // The pattern as its fields and separators, in the order they stand.
  std::string pattern = value;
  to_lower(pattern);
  // The pattern is reduced to three strings that the final tests compare. "YYYY/MM/DD" gives order
  // "ymd", separators "//" and shape "fsfsf"; "ddmmyyyy" gives "dmy", no separators and "fff".
  std::string order, separators, shape;
  // The loop has no step of its own: a separator advances i by one, a field by the length of its
  // run of equal letters.
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '/' || c == '-' || c == ' ') {
      separators += c;
      shape += 's';
      ++i;
      continue;
    }
    size_t run = i;
    while (run < pattern.size() && pattern[run] == c) ++run;
    const size_t length = run - i;
    // Tested ahead of the general field check so that a month's name gets its own explanation.
    if (c == 'm' && length == 3) {
      why = "a month's name (mmm) does not fit 8 or 10 characters with a day and a year";
      return false;
    }
    if (!((c == 'd' || c == 'm') && length == 2) && !(c == 'y' && (length == 2 || length == 4))) {
      why = "\"" + pattern.substr(i, length) + "\" is not a field (dd, mm, yy or yyyy)";
      return false;
    }
    // With repeats refused here, order can hold each of d, m and y at most once, which lets the
    // size test below detect a missing field.
    if (order.find(c) != std::string::npos) {
      why = std::string("names the ") + (c == 'd' ? "day" : c == 'm' ? "month" : "year") + " twice";
      return false;
    }
    order += c;
    shape += 'f';
    i = run;
  }
  if (order.size() != 3) {
    why = "names no " + std::string(order.find('d') == std::string::npos   ? "day"
                                    : order.find('m') == std::string::npos ? "month"
                                                                           : "year");
    return false;
  }
  if (order != "dmy" && order != "mdy" && order != "ymd") {
    why = "not in the order day-month-year, month-day-year or year-month-day";
    return false;
  }
  // One separator between each two fields, the same one, or none at all.
  if (shape != "fff" && !(shape == "fsfsf" && separators[0] == separators[1])) {
    // Reached, for example, by "dd-mm/yy", whose separators differ, and by "dd--mmyy", whose shape
    // is "fssff".
    why = "not one separator ('/', '-' or a blank) between each two fields";
    return false;
  }
  return true;
}

bool read_time_format(const std::string& value, std::string& why) {
  std::string pattern = value;
  to_lower(pattern);
  // Passing this test means at least eight characters, so after the length 8 has returned,
  // subtracting 9 below cannot wrap around.
  if (pattern.compare(0, 8, "hh:mm:ss") != 0) {
    why = "not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x)";
    return false;
  }
  if (pattern.size() == 8) return true;
  // Counts what follows the dot: "hh:mm:ss.xxx" has 12 characters and so 3 digits, while a dot
  // with nothing behind it counts 0 and is refused.
  const size_t digits = pattern.size() - 9;
  if (pattern[8] == '.' && digits >= 3 && digits <= 9 && pattern.find_first_not_of('x', 9) == std::string::npos)
    return true;
  why = "not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x)";
  return false;
}

bool read_csv_separator(const std::string& value, std::string& why) {
  std::string word = value;
  to_lower(word);
  // The words come first because their letters would be refused by the character test below.
  if (word == "tab" || word == "\\t") return true;
  if (value.empty()) {
    why = "empty: the cells would run together";
    return false;
  }
  if (value.find_first_not_of(' ') == std::string::npos) {
    why = "blanks alone: the cells are padded with blanks";
    return false;
  }
  // One refused character anywhere is enough: " | " passes, but "|1" fails on its digit. Bytes
  // above the ASCII range are accepted.
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '.' || c == ':' ||
        c == '-' || c == '/' || c == '"' || c == '\r' || c == '\n') {
      why = std::string("holds ") +
            (c == '\r' || c == '\n' ? std::string("a line break") : "'" + std::string(1, c) + "'") +
            ", which the cells carry";
      return false;
    }
  }
  return true;
}

// Succeeds with an even number of items, zero included when none_taken is set. "a|b|c" gives three
// items and is refused.
bool read_alias_pairs(const std::string& value, bool none_taken, std::vector<std::string>& items, std::string& why) {
  items.clear();
  split_by_char(value, '|', items, true, false);
  if (items.empty() && !none_taken) {
    why = "no KEY|VALUE pair";
    return false;
  }
  if (items.size() % 2 == 0) return true;
  why = "imbalanced alias: " + std::to_string(items.size()) + (items.size() == 1 ? " item" : " items") +
        ", not KEY|VALUE pairs";
  // Cleared only after the count has gone into the message, so a caller never sees an unpaired
  // list.
  items.clear();
  return false;
}

const std::string& host_version_file() { return version_file_path(); }

// Returns the path in use before, so a caller can put it back later. The new path is used from the
// next read_host_version on.
std::string set_host_version_file(const std::string& path) {
  std::string before = version_file_path();
  version_file_path() = path;
  return before;
}

// list[0] is taken as the program's own path. False means an empty list or a refused option.
bool parse_common_options(cmd_params& p, std::vector<std::string>& list) {
  if (list.empty()) return false;
  // The command line must be recorded before any option is taken, as taking shortens the list.
  // Text already present is kept, so a second call does not overwrite it with the remainder.
  if (p.m_command_line.empty()) argv_join_quoted(p.m_command_line, list, '"');
  if (p.m_program_name.empty()) {
    // Strips the directories and the last extension: "/opt/bin/scan.x64" becomes "scan".
    std::string name = list[0];
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    p.m_program_name = name;
  }

  std::string value;
  if (take_option_flag("-pair_datetime", list, false)) p.m_pair_datetime = true;
  const bool logged = take_option_value("-diags", list, value);
  // Only noted: the log is an output, opened by the caller with the write
  // guard of what it reads.
  if (logged) p.m_debug_log_path = value;
  if (logged) {
    // The level flags are taken only together with -diags; without it they stay in the list. -l2
    // is tried first and wins over -l3.
    if (take_option_flag("-l2", list, false))
      p.m_debug_level = 2;
    else if (take_option_flag("-l3", list, false))
      p.m_debug_level = 3;
  }
  take_output_kinds(p, list);
  if (!take_aliases(p, list)) return false;
  if (take_option_flag("-gzip", list, false)) p.m_compress = p.m_gzip = true;
  if (take_option_flag("-zlib", list, false)) p.m_compress = p.m_zlib = true;
  ulong64 n = 0;
  int r = take_small_number("-threads", list, n);
  if (r < 0) return false;
  if (r == 0) p.m_threads = int32(n);
  if (take_option_value("-zlibex", list, value)) {
    p.m_compress = p.m_zlibex = true;
    p.m_zlibex_text = value;
  }
  // Either option is refused whatever its value, rather than left in the list without effect.
  if (take_option_value("-sqlite_log", list, value) || take_option_value("-sqlite", list, value)) {
    print_error("This option is not offered in this build\n");
    return false;
  }
  if (take_option_value("-signal", list, value)) p.m_signal = value;
  if (take_option_value("-hostname", list, value)) {
    p.m_hostname = value;
    p.m_hostname_set = true;
  }
  if (take_option_flag("-split_pathfile", list, false)) p.m_split_pathfile = true;
  if (take_option_value("-username", list, value)) {
    p.m_username = value;
    p.m_username_set = true;
  }
  if ((r = take_small_number("-cpuinst", list, n)) < 0) return false;
  if (r == 0) p.m_cpuinst = uint32(n);
  if ((r = take_small_number("-cpu", list, n)) < 0) return false;
  if (r == 0) p.m_cpu = uint32(n);
  if ((r = take_small_number("-fragment_files", list, n)) < 0) return false;
  if (r == 0) {
    p.m_fragment_files = uint32(n);
    // Asking for fragment files implies separate files, with or without -separate_files.
    p.m_separate_files = true;
  }
  if (take_option_flag("-separate_files", list, false)) p.m_separate_files = true;
  if (!take_output_file(p, list)) return false;
  if (take_option_value("-outdir", list, value)) {
    // Environment variables are expanded in the two directory options, whereas the path given with
    // -out is kept exactly as typed.
    p.m_out_dir = expanded(value);
    p.m_out_dir_set = true;
  }
  if (take_option_value("-enumdir", list, value)) {
    p.m_enum_dir = expanded(value);
    p.m_enum_dir_set = true;
  }
  if ((r = take_small_number("-num_subdirs", list, n)) < 0) return false;
  if (r == 0) p.m_num_subdirs = uint32(n);
  if (take_option_flag("-profile", list, false)) p.m_profile = true;
  if (take_option_flag("-pipe", list, false)) p.m_pipe = true;
  take_filter_lists("-filter_skip", p.m_skip_filters, list);
  take_filter_lists("-filter", p.m_filters, list);
  if (!take_signature_filters(p, list)) return false;
  if (!take_run_window(p, list)) return false;
  if (!take_layout_options(p, list)) return false;

  // The patterns read above compile; a pair that does not is refused, never
  // printed as empty cells.
  if (!p.m_date_time_format.parse(p.m_date_format, p.m_time_format, p.m_pair_datetime))
    return refuse_value("-dateformat", p.m_date_format, "not a date pattern the rows can be printed in");
  // Comes last, so a refused command line never reads the version file. A failure to read it does
  // not fail the parse.
  read_host_version(p);
  return true;
}

bool parse_image_options(cmd_params& p, std::vector<std::string>& list, const image_list_check& list_check,
                         const image_offset_check& offset_check, bool skip_common, const std::string& option_name) {
  if (!skip_common) {
    if (!parse_common_options(p, list)) return false;
  } else if (list.empty()) {
    // parse_common_options refuses an empty list itself; with skip_common the same rule has to be
    // kept here.
    return false;
  }

  std::string value;
  // Without -vmdk there is nothing to judge: neither check is called and an -offset stays in the
  // list.
  if (!take_option_value("-vmdk", list, value)) return true;
  std::vector<std::wstring> first;
  // One file is the value as given, every byte; a list ("a.vmdk | b.vmdk")
  // is split at its first separator, blanks around each item taken off.
  if (value.find_first_of("|,;") == std::string::npos)
    first.push_back(utf8_to_wide(value));
  else
    split_at_first_found_w(first, utf8_to_wide(value), true, false, "|,;");
  // Only the first value can be a list. Each further -vmdk adds one file exactly as given, even
  // when its name holds a separator.
  p.m_vmdk_files = first;
  while (take_option_value("-vmdk", list, value)) p.m_vmdk_files.push_back(utf8_to_wide(value));

  // offset_given is remembered because it later decides whether the check may propose an offset of
  // its own.
  const bool offset_given = take_option_value("-offset", list, value);
  if (offset_given && !read_option_number(utf8_to_wide(value), p.m_volume_offset))
    return refuse_value("-offset", value, "not a number");

  // Both checks write into this one stream, so notes from a list check that passed appear in front
  // of a later complaint about the offset.
  std::ostringstream messages;
  std::vector<std::wstring> suggested;
  if (list_check && !list_check(p.m_vmdk_files, messages, suggested)) {
    // A check that said nothing leaves its refusal to its caller to say.
    if (messages.str().empty()) return false;
    std::string text = messages.str() + "\n";
    // Only a longer list is a suggestion: the files given back alone add
    // nothing.
    if (!suggested.empty() && suggested != p.m_vmdk_files) {
      // The suggestion is joined with " | ", which the splitting above understands, so it can be
      // passed back as a single quoted value.
      text += "suggested array: " + option_name + " \"";
      for (size_t i = 0; i < suggested.size(); ++i) text += (i ? " | " : "") + wide_to_utf8(suggested[i]);
      text += "\"\n";
    }
    print_error(text);
    return false;
  }
  if (!offset_check) return true;

  // Taken only when there is an offset check to pass it to; otherwise the flag stays in the list.
  const bool ignore_image_size = take_option_flag("-ignore_image_size", list, false);
  // The check works on m_volume_offset itself, so the requested value is saved for the case that
  // the check changes it and then fails.
  const ulong64 asked = p.m_volume_offset;
  bool reported = false;
  if (offset_check(messages, p.m_vmdk_files, p.m_volume_offset, reported, ignore_image_size)) return true;
  print_error(messages.str() + "\n");
  if (offset_given) {
    // The check's proposal never replaces an offset the user gave.
    p.m_volume_offset = asked;
    return false;
  }
  // With no offset from the user, whatever the check left in m_volume_offset is kept, and its
  // reported flag decides whether parsing counts as successful.
  return reported;
}

// Works on a narrow copy, so the options taken are removed from that copy and the caller's list
// keeps them all.
bool cmd_params::parse_vmdk_options(const std::vector<std::wstring>& list, const image_list_check& list_check,
                                    const image_offset_check& offset_check, bool skip_common) {
  std::vector<std::string> narrow;
  to_narrow_list_presized(narrow, list);
  return parse_image_options(*this, narrow, list_check, offset_check, skip_common, "-vmdk");
}

// Returns before joining anything when m_debug is off. The list, joined with ";", is handed on
// apart from format, so percent signs in its items are not part of the format string.
void cmd_params::debug_printf_list(const std::vector<std::string>& list, const char* format, ...) {
  if (!m_debug) return;
  std::string joined;
  join_strings(joined, list, ";", false);
  va_list args;
  va_start(args, format);
  debug_vprintf(nullptr, joined.c_str(), format, args);
  va_end(args);
}
