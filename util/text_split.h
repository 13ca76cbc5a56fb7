// Splitting texts into lists and joining lists back into texts; command-line
// words; small list operations (remove, unique, differences, interleave).
//
// Splitting at a character other than the zero character reads the text as a
// C string (a zero character ends it); splitting at the zero character cuts
// at every zero inside the string.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "util/jx_types.h"

class text_list;

// Cutting at one character. Pieces are trimmed when trim is set and kept
// when non-empty (after trimming) or keep_empty is set.
// Without append the list is emptied first (also for an empty text).
// False for an empty text.
bool split_by_char(const std::string& text, char sep, std::vector<std::string>& list, bool trim, bool keep_empty,
                   bool append = false);
// Wide form; the list is always emptied first.
bool split_by_char_w(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& list, bool trim,
                     bool keep_empty);
// split_by_char_w without trimming and without empty pieces.
bool split_w(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& list);
// Into a set (emptied first unless append); empty pieces never go in.
bool split_to_set(const std::string& text, char sep, std::set<std::string>& out, bool trim, bool append = false);
// Uses the first of the separator characters that occurs in the text and
// returns it; 0 when none occurs (the list then holds the whole text) or
// the text is empty (the list is then empty).
char split_at_first_found(std::vector<std::string>& list, const std::string& text, bool trim, bool keep_empty,
                          const std::string& separators);
char split_at_first_found_w(std::vector<std::wstring>& list, const std::wstring& text, bool trim, bool keep_empty,
                            const std::string& separators);
// The items of a list value, cut at the first of the separator characters
// that occurs outside double quotes (for "|,;": '|' before ',' before ';').
// An item that begins with a double quote (at the start of the text or
// after any of the separator characters, blanks and tabs before it skipped)
// runs to the closing quote, "" inside it standing for one quote, and is
// taken as it stands between the quotes, blanks and separators included.
// Other items are trimmed of white space, quotes inside them kept, alone
// as in a list. Empty items are dropped. False, the list empty and why saying what is wrong,
// when an opening quote is never closed or text stands before an opening
// or after a closing quote of an item.
bool split_quoted_list_w(const std::wstring& text, const std::string& separators, std::vector<std::wstring>& list,
                         std::string& why);
// The same into a list that takes the text and keeps its items in it, one
// pass and no allocation an item.
bool split_quoted_list_w(std::wstring&& text, const std::string& separators, text_list& list, std::string& why);
// Cuts the n characters at p (zero characters are ordinary characters here)
// and appends the non-empty pieces (list not emptied). *count receives the
// number of separators. Returns n; 0 for a null pointer or n <= 0.
int split_buffer_by_char(const char* p, int n, char sep, std::vector<std::string>& list, int* count, bool trim);
int split_buffer_by_char_w(const wchar_t* p, int n, wchar_t sep, std::vector<std::wstring>& list, int* count,
                           bool trim);
// The zero-separated strings of [begin, end), empty ones dropped. False for
// an empty range.
bool split_multi_string_w(const wchar_t* begin, const wchar_t* end, std::vector<std::wstring>& list);

// Command-line words. Appends to list; returns the number of blank-separated
// words read (at most max_words when it is above 0). With join_quoted, words
// from one opening double quote to the closing one become one item, joined by
// single blanks and without the quotes; a group never closed runs to the end
// (a blank after its last word), and *unclosed, when given, says whether one
// was. 0 for a null text.
int split_command_words(const char* text, int max_words, std::vector<std::string>& list, bool join_quoted,
                        bool* unclosed = nullptr);
// The arguments joined as a command line and split again at sep.
bool args_to_list(std::vector<std::string>& list, int argc, const char* const* argv, char sep);
bool split_words(const std::string& text, std::vector<std::string>& list);

// Joining. With skip_empty, empty items are left out and no separator is
// left at the end.
std::string& join_strings(std::string& out, const std::vector<std::string>& list, const std::string& sep,
                          bool skip_empty);
std::string& join_set(std::string& out, const std::set<std::string>& items, const std::string& sep, bool skip_empty);
std::wstring& join_wide_list(std::wstring& out, const std::vector<std::wstring>& list, const std::wstring& sep,
                             bool skip_empty);
// Non-empty items separated by blanks, an item holding a blank in double
// quotes. *count receives the list's size. False for an empty list.
bool join_quoted(std::string& out, int* count, const std::vector<std::string>& list);
bool join_quoted_w(std::wstring& out, int* count, const std::vector<std::wstring>& list);
// As join_quoted; with quote_values every item after the first that does
// not begin with '-' is quoted too. Quoted items lose their inner quotes.
bool join_command_line(std::string& out, int* count, const std::vector<std::string>& list, bool quote_values);
// argv[0] .. argv[argc-1] joined by blanks, entries holding a blank quoted.
// False, out untouched, for argc <= 0 or a null argv.
bool command_line_from_argv(std::string& out, int argc, const char* const* argv);

// List operations.
bool remove_list_item(int index, std::vector<std::string>& list);
bool remove_list_item_w(int index, std::vector<std::wstring>& list);
// Each distinct item once, at the place of its first occurrence.
void unique_keep_order(std::vector<std::string>& list);
void unique_keep_order_w(std::vector<std::wstring>& list);
// Appends to out, in sorted byte order, the items of a (repeats kept) that
// equal no item of b; with lower both sides are compared lower-cased (and
// the lower-cased items are what is appended).
bool sorted_difference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                       std::vector<std::string>& out, bool lower);
// a[0], b[0], a[1], b[1], ... (empty b items left out); an empty a item
// empties out and stops. False when out ends empty (also for unequal sizes).
bool interleave_lists(std::vector<std::string>& out, const std::vector<std::string>& a,
                      const std::vector<std::string>& b);
bool all_items_empty(const std::vector<std::string>& list);
// Members of a not in b, ascending. False when a is empty or out ends empty.
bool set_difference_u64(std::vector<ulong64>& out, const std::set<ulong64>& a, const std::set<ulong64>& b);
