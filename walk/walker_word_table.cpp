/*
 * Holds the table of the walker's command-line words and checks the value given with one. A word
 * is found in RULES by its name, and its rule and the value's text go to read_word_value, which
 * picks a reader by the rule's kind and fills one word_value. Values compared with names on the
 * volume are decoded strictly before that, and most lists pass through one shared splitter before
 * their items are checked. A fault comes back as false with the reason in why; the output may be
 * partly filled by then, so callers have to go by the result.
 */
#include "walk/walker_word_table.h"

#include <cctype>

#include "fileio/text_conversions.h"
#include "time/jx_time.h"
#include "time/jx_time_calendar.h"
#include "time/jx_time_parse.h"
#include "util/date_time_text.h"
#include "util/engine_options.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/text_case.h"
#include "util/text_split.h"
#include "util/text_trim.h"
#include "walk/engine_options.h"

// The reason read_word_value gives when the strict decoding of a value fails.
const char* const NOT_UTF8 = "not UTF-8 text";

namespace {

using K = word_kind;
using G = word_group;

// These texts describe a value's form to the reader. What is accepted is decided by the readers
// that read_word_value calls, so a change on one side has to be made on the other too.
const char* const NUMBER_FORM = "N (decimal, or hexadecimal after 0x)";
const char* const RECORDS_FORM = "N[:STREAM][,...] (N a record number: decimal, or hexadecimal after 0x)";
const char* const SIZE_FORM = "BYTES (decimal, or hexadecimal after 0x; no unit)";
// The form shown is narrower than the checks of read_date_time, which also let through dashes, a
// month's name, a year of two digits, and "am" or "pm".
const char* const TIME_FORM = "\"MM/DD/YYYY [hh:mm[:ss]]\" (a real date, from 1601)";
const char* const DIGEST_FORM = "md5|sha1|sha256[,...]";
const char* const NO_EFFECT = "";  // taken, with no effect on the walk: listed together
// The hash_words case of read_word_value splits at these three marks and at a blank, but spells
// them out itself, so a separator added here has to be added there as well.
const char* const LIST_SEPARATORS = "|,;";

// The words a rule names in its sixth column stand on one side of a pair: -image names -partition
// there, while -partition does not name -image. A new pair therefore needs one entry, and code
// that looks at a single rule of the two may not see it. nullptr in the fifth or sixth column
// means that no word is named.
const std::vector<walker_word_rule> RULES = {
    // Sources.
    {"-image", K::path, "FILE", 1, nullptr, "-mftfile|-partition|-drivenum|-vmdk|-mounted_vmdk|-indxfile", G::source,
     "a disk or volume image, or a device"},
    {"-offset", K::number, "BYTES (decimal, or hexadecimal after 0x)", 1, "-image|-vmdk|-mounted_vmdk|-drivenum",
     nullptr, G::source,
     "where the NTFS volume starts, in bytes, not sectors (decimal, or hexadecimal after 0x); for -image, -vmdk, "
     "-mounted_vmdk and -drivenum"},
    {"-ignore_image_size", K::none, "", 1, "-image|-vmdk|-mounted_vmdk|-drivenum", nullptr, G::source,
     "take a volume that reaches past the end of its source, as far as the source holds it"},
    {"-partition", K::path, "DEVICE|DIR", 1, nullptr, "-mftfile|-drivenum|-vmdk|-mounted_vmdk|-indxfile", G::source,
     "a mounted volume: its block device or the folder it is mounted on (as root)"},
    {"-drivenum", K::small, NUMBER_FORM, 1, nullptr, "-mftfile|-vmdk|-mounted_vmdk|-indxfile", G::source,
     "physical drive N (0 is /dev/sda)"},
    {"-vmdk", K::path, "FILE[|FILE...]", 0, nullptr, "-mftfile|-mounted_vmdk|-indxfile", G::source,
     "a VMDK sparse disk or snapshot chain"},
    {"-mounted_vmdk", K::path, "DEV|FILE", 1, nullptr, "-mftfile|-indxfile", G::source,
     "a virtual disk attached as a block device, or its flat file"},
    {"-mftfile", K::path, "FILE", 1, nullptr, "-indxfile", G::source, "an exported $MFT"},
    {"-script", K::path, "FILE", 1, nullptr, nullptr, G::source,
     "options read from FILE, a line at a time, any line end (lines starting with // are skipped; at most 16 MiB "
     "and 65536 words); a fault names FILE and the line"},
    {"-vss", K::text, "N", 1, nullptr, nullptr, G::refused, "volume shadow copies are not supported"},
    // Outputs.
    {"-bodyfile", K::none, "", 1, nullptr, nullptr, G::output, "bodyfile lines, for mactime"},
    {"-csv", K::none, "", 1, nullptr, nullptr, G::output, "CSV timeline: a row for each time and name"},
    {"-csvl2t", K::none, "", 1, nullptr, nullptr, G::output, "log2timeline CSV"},
    {"-csvperpath", K::none, "", 1, nullptr, nullptr, G::output,
     "CSV of a row for each name: times, size, path, streams"},
    {"-hashfile", K::digests, DIGEST_FORM, 1, nullptr, nullptr, G::output, "digests of each file's unnamed stream"},
    {"-default_output", K::none, "", 1, nullptr, nullptr, G::output, "the table padded with blanks (the default)"},
    {"-filepath_only", K::none, "", 1, nullptr, nullptr, G::output, "the path of each entry, a line each"},
    {"-csvgen", K::none, "", 1, nullptr, nullptr, G::output, "CSV of the entries' records"},
    {"-multiline", K::none, "", 1, nullptr, nullptr, G::output, "each entry over lines of its own"},
    {"-indxfile", K::path, "FILE", 1, nullptr, nullptr, G::output,
     "the valid and slack entries of a file of INDX blocks (the source of the run)"},
    {"-outfile", K::path, "FILE", 1, nullptr, "-out", G::output,
     "the rows into FILE, not standard output; an existing file is never replaced; a FIFO, /dev/stdout or "
     "/dev/null is written to as it is; - is standard output, as without the word"},
    {"-out", K::path, "FILE", 1, nullptr, nullptr, G::output, "the same as -outfile"},
    {"-append", K::none, "", 1, nullptr, nullptr, G::output,
     "the rows after what FILE holds (a header only into an empty file), the -diags log after what it holds; no "
     "output may be an input of the run"},
    {"-xml", K::none, "", 1, nullptr, nullptr, G::refused, "the walker writes no XML"},
    // Filters.
    {"-mftstart", K::number, NUMBER_FORM, 1, nullptr, nullptr, G::filter, "the record the walk starts at"},
    {"-mftrange", K::number, NUMBER_FORM, 1, nullptr, nullptr, G::filter, "how many records it walks from there"},
    {"-filter_inode", K::records, RECORDS_FORM, 1, nullptr, nullptr, G::filter,
     "these records (one stream of a record after ':')"},
    {"-filter_dir_inode", K::records, RECORDS_FORM, 1, nullptr, nullptr, G::filter,
     "the entries of the folders of these records"},
    {"-filter_dir", K::folders, "PATH[\\*N|\\*|\\*?][,...]", 1, nullptr, nullptr, G::filter,
     "the entries of these folders (\\*N: N levels below too, \\*: one, \\*?: all)"},
    {"-filter_dir_recurse", K::folders, "PATH[,...]", 1, nullptr, nullptr, G::filter,
     "the entries of these folders and of every folder below"},
    {"-filter_file", K::names, "PATH[:STREAM[:TYPE]][,...]", 2, nullptr, nullptr, G::filter,
     "these files or folders (a stream after the first ':' of the last step, unless a name there is the whole "
     "step); a second list replaces the first"},
    {"-filter_name", K::names, "PART[,...]", 1, nullptr, nullptr, G::filter, "names holding one of these parts"},
    {"-filter_fullname", K::names, "NAME[,...]", 1, nullptr, nullptr, G::filter, "these names"},
    {"-filter_ext", K::extensions, "EXT[,...]", 1, nullptr, nullptr, G::filter,
     "names with one of these extensions (an extension loses its dots)"},
    {"-filter_wildcard", K::pattern, "PATTERN", 0, nullptr, nullptr, G::filter,
     "names the pattern takes (? one character, * any run of them)"},
    {"-filter_min_size", K::size, SIZE_FORM, 1, nullptr, nullptr, G::filter, "files of at least BYTES"},
    {"-filter_max_size", K::size, SIZE_FORM, 1, nullptr, nullptr, G::filter, "files of at most BYTES"},
    {"-filter_min_ads_size", K::size, SIZE_FORM, 1, nullptr, nullptr, G::filter,
     "files with a named stream of at least BYTES"},
    {"-filter_deleted_files", K::none, "", 1, nullptr, nullptr, G::filter, "deleted records"},
    // Free clusters lie on a volume: an exported $MFT has none to search.
    {"-filter_unalloc_clusters", K::none, "", 1, nullptr, "-mftfile", G::filter, "records found in free clusters"},
    {"-filter_all_clusters", K::none, "", 1, nullptr, "-mftfile", G::filter,
     "the records of the $MFT and those found in free clusters"},
    {"-filter_deleted_files_all", K::none, "", 1, nullptr, "-mftfile", G::filter, "the deleted ones of both"},
    {"-filter_start_time", K::time, TIME_FORM, 1, nullptr, nullptr, G::filter,
     "entries with a time from then on (a real date from 1601)"},
    {"-filter_stop_time", K::time, TIME_FORM, 1, nullptr, nullptr, G::filter,
     "entries with a time up to then (the stop of a date alone is 23:59:59)"},
    {"-filter_sig", K::signatures, "mz|pe|16bit_mz|32bit_pe|64bit_pe|sqlite|lnk|evt|hive[,...]", 1, nullptr, nullptr,
     G::filter, "files whose first bytes are of one of these kinds"},
    {"-filter_pattern", K::bytes,
     "BYTES (hex bytes, each one or two digits, separated by blanks, commas, colons or dashes: \"4d 5a\", 4d,5a, "
     "4d:5a, 4d-5a)",
     1, nullptr, nullptr, G::filter,
     "files holding these hex bytes (\"4d 5a\", 4d,5a, 4d:5a, 4d-5a) in the first 4096 bytes of their unnamed "
     "stream, or where -scanstart and -scansize say"},
    {"-scanstart", K::number, NUMBER_FORM, 1, "-filter_pattern", nullptr, G::filter,
     "where in a file -filter_pattern looks first (0 when not given)"},
    {"-scansize", K::number, NUMBER_FORM, 1, "-filter_pattern", nullptr, G::filter,
     "how many bytes of a file -filter_pattern looks at (4096 when not given)"},
    {"-filter_AND_logic", K::none, "", 1, nullptr, nullptr, G::filter,
     "an entry passes every kind of filter given, not one of them"},
    {"-find_mft", K::number, NUMBER_FORM, 1, nullptr, nullptr, G::filter, "record N alone, with its header bytes"},
    {"-find_objid", K::object_id, "GUID (8-4-4-4-12 hex digits)", 1, nullptr, nullptr, G::other, NO_EFFECT},
    // Actions.
    {"-action_copy_files", K::path, "DIR", 1, nullptr, "-find_mft", G::action,
     "copy the data of the entries a filter selects into DIR, with the per-path CSV as the table"},
    {"-named_data", K::none, "", 1, "-action_copy_files", "-all|-normal_data", G::action, "copy the named streams"},
    {"-all", K::none, "", 1, "-action_copy_files", "-normal_data", G::action, "copy every stream"},
    {"-normal_data", K::none, "", 1, "-action_copy_files", nullptr, G::action, "copy the unnamed stream (the default)"},
    {"-raw", K::none, "", 1, nullptr, nullptr, G::action, "copy the clusters as stored, slack included"},
    {"-skip_sparse_clusters", K::none, "", 1, nullptr, nullptr, G::action, "leave sparse clusters out of copies"},
    {"-use_orig_ext", K::none, "", 1, nullptr, nullptr, G::action, "copies keep their name's extension"},
    {"-regen_mft", K::none, "", 1, nullptr, nullptr, G::action,
     "walk a copy of the $MFT made in memory first; a slot holding no record takes the newest copy of its number "
     "from clusters no file's data holds (free ones, the $MFT's, $MFTMirr's), its rows marked \"filerecord copy\""},
    {"-action_hash", K::hash_words, DIGEST_FORM, 0, nullptr, nullptr, G::action,
     "digests of the unnamed stream in the rows"},
    {"-md5", K::none, "", 1, nullptr, nullptr, G::action, "the same as -action_hash md5"},
    {"-sha1", K::none, "", 1, nullptr, nullptr, G::action, "the same as -action_hash sha1"},
    {"-sha256", K::none, "", 1, nullptr, nullptr, G::action, "the same as -action_hash sha256"},
    {"-action_include_header", K::none, "", 1, nullptr, nullptr, G::action, "the first 32 bytes of each file"},
    {"-action_include_header_ex", K::text, "WORD (any word; it is not read)", 1, nullptr, nullptr, G::action,
     "the header bytes the filters read (any word, not read)"},
    {"-action_find_strings_in_hdr", K::none, "", 1, nullptr, nullptr, G::action,
     "the text in the first 256 bytes of each file"},
    {"-action_include_clusterinfo", K::none, "", 1, nullptr, nullptr, G::action, "the cluster runs of each stream"},
    {"-action_include_zoneinfo", K::none, "", 1, nullptr, nullptr, G::action,
     "the zone a file came from (its Zone.Identifier stream)"},
    {"-action_include_ownersid", K::none, "", 1, nullptr, nullptr, G::action, "the owner's SID"},
    {"-hexdump", K::none, "", 1, nullptr, nullptr, G::action, "a hex dump of each record"},
    {"-filerecord_offset", K::none, "", 1, nullptr, nullptr, G::action, "where each record lies on the volume"},
    {"-hide_dos_fntimes", K::none, "", 1, nullptr, nullptr, G::action, "no times of DOS names"},
    {"-jp", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-lnk", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    // The options shared by the engines.
    {"-quiet", K::none, "", 1, nullptr, nullptr, G::other, "no progress line"},
    {"-diags", K::path, "FILE", 1, nullptr, nullptr, G::other,
     "diagnostics into FILE, in a folder that is there (none is made); /dev/stdout or /dev/stderr is written to "
     "as it is, - is refused"},
    {"-l2", K::none, "", 1, "-diags", "-l3", G::other, "more diagnostics"},
    {"-l3", K::none, "", 1, "-diags", nullptr, G::other, "all diagnostics"},
    {"-base10", K::none, "", 1, nullptr, nullptr, G::other, "numbers in decimal"},
    {"-base16", K::none, "", 1, nullptr, nullptr, G::other, "numbers in hexadecimal (the default)"},
    {"-verbose", K::none, "", 1, nullptr, "-v", G::other, "more messages"},
    {"-v", K::none, "", 1, nullptr, nullptr, G::other, "the same as -verbose"},
    {"-pair_datetime", K::none, "", 1, nullptr, nullptr, G::other, "date and time in one column"},
    {"-no_whitespace", K::none, "", 1, nullptr, nullptr, G::other, "no blanks padding the columns"},
    {"-enable_quoted_csv_fields", K::none, "", 1, nullptr, nullptr, G::other, "CSV fields in double quotes"},
    {"-csv_separator", K::separator,
     "TEXT (not empty; no letter, digit, '.', ':', '-', '/' or '\"'; tab or \\t for a tab)", 1, nullptr, nullptr,
     G::other, "what separates the CSV fields"},
    {"-dateformat", K::date_format,
     "PATTERN (dd, mm, yy or yyyy, in 8 or 10 characters: yyyy-mm-dd, dd/mm/yy, mmddyyyy)", 1, nullptr, nullptr,
     G::other, "the form of dates (8 or 10 characters)"},
    {"-timeformat", K::time_format, "PATTERN (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x)", 1, nullptr, nullptr, G::other,
     "the form of times"},
    {"-hostname", K::text, "NAME", 1, nullptr, nullptr, G::other, "the host name the rows give"},
    {"-username", K::text, "NAME", 1, nullptr, nullptr, G::other, "the user name the rows give"},
    {"-alias", K::alias_pairs, "KEY|VALUE[|...]", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-aliaspath", K::alias_pairs, "KEY|VALUE[|...]", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-filter", K::text, "FILTERS", 0, nullptr, nullptr, G::other, NO_EFFECT},
    {"-filter_skip", K::text, "FILTERS", 0, nullptr, nullptr, G::other, NO_EFFECT},
    {"-filter_path", K::text, "PATH", 1, "-filter|-filter_skip", nullptr, G::other, NO_EFFECT},
    {"-cmd_start_time", K::run_time, "\"YYYY/MM/DD [hh:mm:ss]\"", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-cmd_stop_time", K::run_time, "\"YYYY/MM/DD [hh:mm:ss]\"", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-outdir", K::path, "DIR", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-enumdir", K::path, "DIR", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-num_subdirs", K::small, NUMBER_FORM, 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-threads", K::small, NUMBER_FORM, 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-cpu", K::small, NUMBER_FORM, 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-cpuinst", K::small, NUMBER_FORM, 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-fragment_files", K::small, NUMBER_FORM, 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-separate_files", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-split_pathfile", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-signal", K::text, "TEXT", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-profile", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-pipe", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-gzip", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-zlib", K::none, "", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-zlibex", K::text, "TEXT", 1, nullptr, nullptr, G::other, NO_EFFECT},
    {"-sqlite", K::text, "TEXT", 1, nullptr, "-sqlite_log", G::refused, "not offered in this build"},
    {"-sqlite_log", K::text, "TEXT", 1, nullptr, nullptr, G::refused, "not offered in this build"},
};

// The longest name of a word.
const size_t LONGEST_WORD = [] {
  // Taken from the table, so a longer word added to RULES raises the bound by itself. RULES has to
  // stay above this definition: objects of one source file are initialised in the order they are
  // defined, and the loop reads the finished table.
  size_t longest = 0;
  for (const walker_word_rule& r : RULES) longest = std::max(longest, std::char_traits<char>::length(r.name));
  return longest;
}();

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The upper bound on the length also protects the std::stoi calls that follow a successful check:
// with at most four digits there the number fits an int, and with a lower bound of 1 the text is
// never empty, so neither can throw.
bool all_digits(const std::string& text, size_t low, size_t high) {
  if (text.size() < low || text.size() > high) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff", optionally with "am" or "pm"
// (after a blank or not): a time of day that exists.
bool time_of_day_exists(std::string text) {
  // The text is a copy, so it can be lowered and cut here while the caller keeps the original for
  // its message.
  to_lower(text);
  bool meridian = false;
  // The size test keeps size() - 2 from wrapping round on a short text. "9:05 PM" becomes "9:05
  // pm", then "9:05 " and then "9:05". One blank is dropped; a second would stay with the minutes
  // and fail the digit check.
  if (text.size() > 2 && (text.compare(text.size() - 2, 2, "am") == 0 || text.compare(text.size() - 2, 2, "pm") == 0)) {
    meridian = true;
    text.resize(text.size() - 2);
    if (!text.empty() && text.back() == ' ') text.pop_back();
  }
  const size_t c1 = text.find(':');
  // Minutes are required, so "7 pm" is no time of day here.
  if (c1 == std::string::npos) return false;
  const size_t c2 = text.find(':', c1 + 1);
  const std::string hour = text.substr(0, c1);
  // Without a second colon the minutes run to the end of the text; with one, they stop before it.
  const std::string minute = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  if (!all_digits(hour, 1, 2) || !all_digits(minute, 2, 2)) return false;
  const int h = std::stoi(hour), m = std::stoi(minute);
  // With "am" or "pm" the hour runs from 1 to 12, without it from 0 to 23: "0:30" and "12:00 am"
  // pass, "0:30 am" and "13:00 pm" do not.
  if (meridian ? (h < 1 || h > 12) : h > 23) return false;
  if (m > 59) return false;
  if (c2 == std::string::npos) return true;
  const std::string seconds = text.substr(c2 + 1);
  // When there is no dot, substr(0, npos) is the whole text. "05.123" is checked as "05" and
  // "123". A third colon stays in this part and fails the two-digit check, and second 60 is
  // refused.
  const size_t dot = seconds.find('.');
  if (!all_digits(seconds.substr(0, dot), 2, 2) || std::stoi(seconds.substr(0, dot)) > 59) return false;
  return dot == std::string::npos || all_digits(seconds.substr(dot + 1), 1, 3);
}

// "MM/DD/YYYY" or "MM-DD-YYYY" (the day before a month's name: "DD/Mon/
// YYYY"; a year of two digits is 1931 to 2030), a date that exists, from
// 1601 on; optionally a blank and a time of day. first and last get the
// FILETIMEs of its first and last second (a date alone: 00:00:00 and
// 23:59:59; with a time, that time both).
bool read_date_time(const std::string& value, ulong64& first, ulong64& last, std::string& why) {
  // The first blank ends the date. Without one, find() gives npos and the whole value is the date.
  const size_t blank = value.find(' ');
  const std::string date = value.substr(0, blank);
  std::string time;
  if (blank != std::string::npos) {
    time = value.substr(blank + 1);
    // Further blanks before or after the time do no harm. A date followed by blanks alone leaves
    // an empty time, which is refused because it has no colon.
    trim_whitespace(time);
    if (!time_of_day_exists(time)) {
      why = "no such time of day " + quoted(time);
      return false;
    }
  }
  // One dash anywhere makes the dash the separator, so a date that mixes both marks, such as
  // "01/02-2020", does not split into three fields and is refused.
  const char sep = date.find('-') != std::string::npos ? '-' : '/';
  // When the first separator is missing, s2 takes npos from s1; searching from npos + 1 would
  // start again at 0.
  const size_t s1 = date.find(sep), s2 = s1 == std::string::npos ? s1 : date.find(sep, s1 + 1);
  // Set ahead as the reason for each plain failure below, the two calls of the date parser
  // included. More exact reasons overwrite it, and success clears it at the end.
  why = "not a date";
  if (s2 == std::string::npos || date.find(sep, s2 + 1) != std::string::npos) return false;
  const std::string f1 = date.substr(0, s1), f2 = date.substr(s1 + 1, s2 - s1 - 1), f3 = date.substr(s2 + 1);
  // The first field is a day or a month, so one or two digits; the year has two or four, and "123"
  // is refused.
  if (!all_digits(f1, 1, 2) || !(all_digits(f3, 2, 2) || all_digits(f3, 4, 4))) return false;
  int month, day;
  // Digits in the middle mean that the month comes first: "03/04/2020" is March 4. A month's name
  // there turns the order round, and "03/Apr/2020" is April 3.
  if (all_digits(f2, 1, 2)) {
    month = std::stoi(f1);
    day = std::stoi(f2);
  } else if (f2.size() == 3 && month_index(f2.c_str()) > 0) {
    day = std::stoi(f1);
    month = month_index(f2.c_str());
  } else {
    return false;
  }
  int year = std::stoi(f3);
  // Two digits above 30 belong to the 1900s: 31 becomes 1931 and 30 becomes 2030.
  if (f3.size() == 2) year += year > 30 ? 1900 : 2000;
  // FILETIME counts from the start of 1601, so an earlier year has no value in it.
  if (year < 1601) {
    why = "a year before 1601";
    return false;
  }
  // The month is checked before it is used as an index, and the order of the tests keeps [month -
  // 1] inside the table. For 02/29/2023 the row is that of common years, the limit is 28, and the
  // date is refused.
  if (month < 1 || month > 12 || day < 1 || day > jx::k_days_per_month[jx::is_leap_year(year) ? 1 : 0][month - 1]) {
    why = "no such date " + quoted(date);
    return false;
  }
  const std::wstring wide_date = utf8_to_wide(date);
  jx::_windows_systemtime st;
  const std::wstring start = utf8_to_wide(time);
  // A date alone is parsed twice, with an empty time for first and with 23:59:59 for last, so it
  // covers its whole day. With a time given, start and end are the same text.
  const std::wstring end = time.empty() ? std::wstring(L"23:59:59") : start;
  if (!parse_date_time_wide(wide_date.c_str(), start.c_str(), st)) return false;
  first = systemtime_to_filetime(st);
  if (!parse_date_time_wide(wide_date.c_str(), end.c_str(), st)) return false;
  last = systemtime_to_filetime(st);
  why.clear();
  return true;
}

// Compares exactly, so the words have to be lowered first; read_word_value runs lower_items before
// it asks.
bool is_digest(std::wstring_view word) { return word == L"md5" || word == L"sha1" || word == L"sha256"; }

// The items of value as the list reader gives them, in wide text: wide,
// when given, is value decoded already (and is taken).
bool list_items(const std::string& value, text_list& items, std::string& why, std::wstring* wide = nullptr) {
  // The decoded text is moved out of wide, so a caller can hand it over once and must not read it
  // afterwards.
  return split_option_list(items, wide ? std::move(*wide) : utf8_to_wide(value), why);
}

void lower_items(text_list& items) {
  // Walking the list gives views of its items, not strings that can be changed in place, so the
  // lowered words go into a new list that then takes the old one's place.
  text_list lowered;
  std::wstring item;
  for (std::wstring_view given : items) {
    item.assign(given);
    lowered.push_back(to_lower_w(item));
  }
  items = std::move(lowered);
}

// "path\*N", "path\*", "path\*?": a depth that reads.
bool depth_reads(const std::wstring& item, std::string& why) {
  // The depth is whatever follows the first star: "\dir\*12" gives "12", "\dir\*" gives an empty
  // text and "\dir\*?" gives "?". An item without a star names no depth and passes.
  const size_t star = item.find(L'*');
  if (star == std::wstring::npos) return true;
  const std::string depth = wide_to_utf8(item.substr(star + 1));
  // Nine digits at most, so a depth that passes fits a 32-bit number.
  if (depth.empty() || depth == "?" || all_digits(depth, 1, 9)) return true;
  why = "the depth " + quoted(depth) + " of " + quoted(wide_to_utf8(item)) + " is not a number";
  return false;
}

}  // namespace

// Hands out the table itself, not a copy; pointers to its rules stay good because the table is
// const.
const std::vector<walker_word_rule>& walker_word_rules() { return RULES; }

bool word_is(const std::string& text, const char* word) { return words_equal(text, word); }

// A quick test by length. False rules a text out as a word of the table, while true says nothing
// more than that it is short enough.
bool may_be_word(std::string_view text) { return text.size() <= LONGEST_WORD; }

const walker_word_rule* walker_word_rule_of(std::string_view word) {
  // A lone "-" is not a word, and the size test also makes word[0] valid to read. The length bound
  // spares the walk through the table for texts that cannot match.
  if (word.size() < 2 || word[0] != '-' || !may_be_word(word)) return nullptr;
  // The table is searched from the top and the first match wins, so a name entered twice would
  // never reach its second rule.
  for (const walker_word_rule& r : RULES)
    if (words_equal(word, r.name)) return &r;
  return nullptr;
}

// A kind listed here has its value decoded strictly in read_word_value. A new kind whose text is
// compared with names on the volume has to be added, or bytes that are not UTF-8 get past that
// check.
bool word_kind_is_volume_text(word_kind kind) {
  return kind == K::records || kind == K::names || kind == K::extensions || kind == K::folders || kind == K::pattern;
}

// Both forms split at the same separators, so a list means the same whichever one a caller uses.
bool split_option_list(std::vector<std::wstring>& out, const std::wstring& value, std::string& why) {
  return split_quoted_list_w(value, LIST_SEPARATORS, out, why);
}

// Takes over the caller's text and passes it on as an rvalue, so the splitter can keep it without
// a copy.
bool split_option_list(text_list& out, std::wstring&& value, std::string& why) {
  return split_quoted_list_w(std::move(value), LIST_SEPARATORS, out, why);
}

bool read_word_value(const walker_word_rule& rule, const std::string& value, word_value& out, std::string& why) {
  // Results of an earlier call are dropped first. Clearing why matters as much, because many cases
  // below return why.empty() as their result, and an old reason would make a good value fail.
  out = word_value();
  why.clear();
  // Text compared with the volume's names is decoded once, strictly.
  std::wstring wide;
  std::wstring* decoded = nullptr;
  if (word_kind_is_volume_text(rule.kind)) {
    // An empty value skips the decoding and leaves wide empty; the case for its kind then decides
    // what emptiness means.
    if (!value.empty() && !utf8_decode_to_wide(wide, value)) {
      why = NOT_UTF8;
      return false;
    }
    // Stays nullptr for the other kinds, which makes list_items decode the value itself.
    decoded = &wide;
  }
  switch (rule.kind) {
    case K::none:
    case K::text:
      return true;
    case K::path:
    case K::pattern:
      // A pattern has passed the strict decoding above, but its decoded text is not used here;
      // both kinds just need to hold something.
      if (value.empty()) why = "empty";
      return why.empty();
    case K::number:
    case K::size:
      // The reader's own result is turned into a reason, and the empty why then stands for
      // success.
      if (!read_option_number(utf8_to_wide(value), out.number)) why = "not a number";
      return why.empty();
    case K::small:
      return read_small_number(value, out.number, why);
    case K::records: {
      text_list items;
      // The decoded text is handed over here, so wide must not be used again in this case.
      if (!list_items(value, items, why, decoded)) return false;
      if (items.empty()) {
        why = "no record number";
        return false;
      }
      // A list may hold a hundred thousand numbers: each read in place.
      out.records.resize(items.size());
      std::wstring item;
      for (size_t i = 0; i < items.size(); ++i) {
        item.assign(items[i]);
        // The stream is copied before the item is cut at the colon: "5:abc" leaves "abc" as the
        // stream and "5" as the number. Without a colon the stream stays empty.
        const size_t colon = item.find(L':');
        if (colon != std::wstring::npos) {
          out.records[i].stream = item.substr(colon + 1);
          item.resize(colon);
        }
        // An NTFS record number has 48 bits, so a larger one cannot name a record and is refused
        // even though it reads as a number.
        if (!read_option_number(item, out.records[i].number) || out.records[i].number > 0xFFFFFFFFFFFFull) {
          const std::string number = wide_to_utf8(item);
          // The item is quoted when it is just a part of the value: "5,x" gives the reason "x" is
          // not a record number, with x in quotes, while a value of x alone gives the plain
          // reason.
          why = (number == value ? std::string() : quoted(number) + " is ") + "not a record number";
          // The list already has its full size, with the slots after the bad item unread, so it is
          // emptied and not left half filled.
          out.records.clear();
          return false;
        }
      }
      return true;
    }
    case K::time:
      return read_date_time(value, out.first, out.last, why);
    case K::bytes:
      return read_hex_byte_list(value, out.bytes, why);
    case K::digests:
    case K::hash_words: {
      // The two kinds differ in how they split. A digests value goes through the shared list
      // reader; hash_words is split by hand, because a blank separates its words too.
      if (rule.kind == K::digests) {
        if (!list_items(value, out.items, why)) return false;
      } else {
        std::wstring word;
        // The blank added at the end closes the last word, which the loop would otherwise never
        // store. "md5 sha1," gives two words; separators in a row add nothing, as an empty word is
        // passed over.
        for (wchar_t c : utf8_to_wide(value + " ")) {
          if (c == L'|' || c == L',' || c == L';' || c == L' ') {
            if (!word.empty()) out.items.push_back(word);
            word.clear();
          } else {
            word += c;
          }
        }
      }
      // Lowered before the check because is_digest knows lower-case names, so "SHA1" is taken and
      // comes out as "sha1".
      lower_items(out.items);
      if (out.items.empty()) why = "no digest";
      // The test of why keeps the first fault: later items are not checked once a reason stands,
      // nor when the list was empty.
      for (std::wstring_view item : out.items)
        if (why.empty() && !is_digest(item)) why = "unknown digest " + quoted(wide_to_utf8(std::wstring(item)));
      return why.empty();
    }
    case K::signatures: {
      if (!list_items(value, out.items, why)) return false;
      // The words are lowered before is_signature_word sees them, and they stay lowered in the
      // result.
      lower_items(out.items);
      if (out.items.empty()) why = "no signature";
      for (std::wstring_view item : out.items)
        if (why.empty() && !is_signature_word(std::wstring(item)))
          why = "unknown signature " + quoted(wide_to_utf8(std::wstring(item)));
      return why.empty();
    }
    case K::run_time:
      // The value is read twice with different time texts, into first and then last; && stops
      // after a failed first reading, so its reason is the one kept.
      return read_run_time(value, "", out.first, why) && read_run_time(value, "23:59:59", out.last, why);
    case K::separator:
      // This kind, like the two format kinds below, is checked here and nothing of it is stored in
      // out; a caller needs the value's own text to apply it.
      return read_csv_separator(value, why);
    case K::alias_pairs: {
      std::vector<std::string> pairs;
      // The pairs go into a local list and are dropped, so this is a check alone. The rule's name
      // tells -aliaspath from -alias, which share this kind.
      return read_alias_pairs(value, word_is(rule.name, "-aliaspath"), pairs, why);
    }
    case K::date_format:
      return read_date_format(value, why);
    case K::time_format:
      return read_time_format(value, why);
    case K::object_id:
      // Sixteen bytes are the size of a GUID; a shorter result is refused even when the reader
      // reports success.
      if (!guid_from_text(value, out.bytes) || out.bytes.size() < 16) why = "not an object id";
      return why.empty();
    case K::names:
      if (!list_items(value, out.items, why, decoded)) return false;
      // An empty list is refused, so a filter by names is not accepted without a name to look for.
      if (out.items.empty()) why = "no item";
      return why.empty();
    case K::extensions: {
      text_list given;
      if (!list_items(value, given, why, decoded)) return false;
      if (given.empty()) why = "no item";
      // An extension loses its dots: an item of dots alone would be none,
      // and would take the names that end in a dot. A list without a dot
      // is kept as it was read.
      bool dots = false;
      // One item with a dot is enough to have the whole list rebuilt, so that out.items and
      // out.given keep the same length and order.
      for (std::wstring_view item : given) dots = dots || item.find(L'.') != std::wstring_view::npos;
      // The value's length in bytes is enough room for the characters: UTF-8 never takes fewer
      // bytes than the wide text has characters.
      if (dots) out.items.reserve(given.size(), value.size());
      std::wstring kept;
      // Each dot goes, not just a leading one: ".txt" becomes "txt" and "tar.gz" becomes "targz".
      // The loop also runs for a list without dots, since an empty item has to be refused there
      // too.
      for (std::wstring_view item : given) {
        kept.clear();
        for (wchar_t c : item)
          if (c != L'.') kept += c;
        if (kept.empty() && why.empty())
          why = "[" + wide_to_utf8(std::wstring(item)) +
                "] is no extension: an extension loses its dots, and nothing is left";
        // An item that was refused is stored as well, as an empty text; the reason already set
        // makes the call fail.
        if (dots) out.items.push_back(kept);
      }
      // The items as given are kept for the marks only when they differ.
      if (dots)
        out.given = std::move(given);
      else
        out.items = std::move(given);
      return why.empty();
    }
    case K::folders:
      if (!list_items(value, out.items, why, decoded)) return false;
      if (out.items.empty()) why = "no folder";
      // depth_reads writes the reason itself, so its result is not needed. Once why is filled the
      // remaining items are skipped, and the first bad depth is the one reported.
      for (std::wstring_view item : out.items)
        if (why.empty()) depth_reads(std::wstring(item), why);
      return why.empty();
  }
  // Each case above returns, so this is reached by a kind that has no case, and its value is then
  // accepted unread.
  return true;
}
