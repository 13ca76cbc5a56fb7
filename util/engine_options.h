// The engines' shared option language: the options every engine reads into
// its cmd_params ("-csv", "-out", "-filter", "-cmd_start_time", ...) and the
// image options ("-vmdk", "-offset", "-ignore_image_size").
//
// An option word matches an item of the same length equal after
// lower-casing; only the first occurrence is taken unless the option
// collects every occurrence ("-filter", "-filter_skip", "-filter_sig"). A
// value option as the last item is not recognised. Every recognised item is
// removed from the list, so the engine's own parser sees only the rest.
// Messages go to the console sink's error stream.
#pragma once

#include <string>
#include <vector>

#include "util/cmd_params.h"

// True when every option was accepted; false at the first refused one (the
// options before it keep their effect, those after it stay in the list).
// Also notes the "-diags" log's path (m_debug_log_path: the caller opens it
// with the write guard of what it reads) and the "-out" file's (tried by
// no one here: the writer judges it when the run opens it), notes whether
// "-append" stands in the list (m_append_output; the word is left for the
// engine), compiles the date and time patterns and reads the host version
// file.
bool parse_common_options(cmd_params& params, std::vector<std::string>& list);

// "-outfile -" is standard output, as no "-outfile" is: m_out_file stays
// empty. The "-diags" log is not taken there by this word (the outputs'
// check refuses it, naming /dev/stdout).
inline constexpr const char* STANDARD_OUTPUT_WORD = "-";

// parse_common_options (unless skip_common: the list must then not be
// empty), then "-vmdk" with its checks; without "-vmdk" nothing more is
// read. Either check may be empty (nothing to check). When it refuses, its text is
// written; an "-offset" that was given is kept and the parse fails, while
// without "-offset" a volume the check reported is taken.
bool parse_image_options(cmd_params& params, std::vector<std::string>& list, const image_list_check& list_check,
                         const image_offset_check& offset_check, bool skip_common, const std::string& option_name);

// A number in the option language's forms (decimal; hexadecimal after "x"
// or "0x"; octal after "o"), with nothing else: no sign, blank, unit or
// trailing character, and no more than 64 bits.
bool read_option_number(const std::wstring& text, ulong64& n);
// The same, below 2^31 (a count of threads, a drive's number); false, with
// why ("not a number", "too large"), for another.
bool read_small_number(const std::string& text, ulong64& n, std::string& why);

// A "-cmd_start_time" or "-cmd_stop_time" value, "YYYY/MM/DD" or
// "YYYY-MM-DD" and optionally a blank and "hh:mm:ss" (default_time when
// none), as a FILETIME of the Unix era. False, with why, for another (the
// common parser refuses it, and a stop before the start).
bool read_run_time(const std::string& value, const char* default_time, ulong64& filetime, std::string& why);

// The "-dateformat" and "-timeformat" patterns (any case), the one reader
// of each, which the rows are then printed by. A date pattern names the
// day "dd", the month "mm" and the year "yyyy" or "yy", each once, in the
// order day-month-year, month-day-year or year-month-day, with one
// separator ('/', '-' or a blank) between them or none, in 8 or 10
// characters ("yyyy-mm-dd", "dd/mm/yy", "mmddyyyy"). A time pattern is
// "hh:mm:ss", or that with '.' and 3 to 9 'x' for the digits of a fraction
// of the second ("hh:mm:ss.xxx"). False, with why, for another pattern,
// which is refused: no pattern of its own takes its place.
bool read_date_format(const std::string& value, std::string& why);
bool read_time_format(const std::string& value, std::string& why);

// A "-csv_separator" value: text that is not empty and holds no character
// the cells carry (a letter, a digit, '.', ':', '"', a line break); "tab"
// or "\t" stands for a tab. False, with why, for another.
bool read_csv_separator(const std::string& value, std::string& why);

// An "-alias" or "-aliaspath" value: KEY|VALUE pairs, cut at '|', each item
// trimmed of blanks, empty ones dropped. False, with why, for an odd number
// of items, and for none unless none_taken (an empty "-aliaspath" stands
// for every path).
bool read_alias_pairs(const std::string& value, bool none_taken, std::vector<std::string>& items, std::string& why);

// The host's system version file read by parse_common_options. A test may
// point it elsewhere; returns the path used before.
const std::string& host_version_file();
std::string set_host_version_file(const std::string& path);
