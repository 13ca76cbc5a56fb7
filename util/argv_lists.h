// Argument lists: option lookups on string lists, wide string lists, C
// argument vectors and wide argument vectors (the recognised items are
// consumed), removal of a vector entry, conversions between vectors and
// lists, the quoted join of a list and key=value lines into a map.
//
// A name matches an item that is the same word (words_equal). Only
// the first matching item counts: when it lacks the values a lookup wants,
// the lookup is false and nothing is removed. Vector lookups begin at entry
// 1 (entry 0 is the program); list lookups at item 0 or the start index.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// String lists.
bool take_option_value(const char* name, std::vector<std::string>& list, std::string& value);
bool get_option_value(const char* name, std::string& value, const std::vector<std::string>& list, uint8_t start);
bool has_option(const char* name, const std::vector<std::string>& list, uint8_t start);
bool take_option_flag(const char* name, std::vector<std::string>& list, bool keep);
// take_option_value with the name as a string.
bool take_option_value_of(const std::string& name, std::string& value, std::vector<std::string>& list);
// The matching item itself (in the list's own case) goes to item and is
// removed.
bool take_option_item(const char* name, std::string& item, std::vector<std::string>& list);
// The two (three) items after the option; option and values are removed.
bool take_option_values2(const char* name, std::string& value1, std::string& value2, std::vector<std::string>& list);
bool take_option_values3(const char* name, std::string& value1, std::string& value2, std::string& value3,
                         std::vector<std::string>& list);
// The option, a count (parse_int_str; text that does not parse counts as 0)
// and that many values: count and values (appended) are delivered and all of
// them removed. count and values are emptied first; false when the option
// is absent, has no count after it or fewer values than the count.
bool take_option_counted_values(const char* name, std::string& count, std::vector<std::string>& values,
                                std::vector<std::string>& list);

// Wide string lists.
bool take_option_value_w(const char* name, std::wstring& value, std::vector<std::wstring>& list);
bool take_option_values2_w(const char* name, std::wstring& value1, std::wstring& value2,
                           std::vector<std::wstring>& list);
// Every value of an option given any number of times, in order, taken in one
// pass as take_option_value_w would take them one after another (each time
// the first item equal to name and the one after it): values gets them, the
// list loses each such pair. False when none was taken.
bool take_option_all_values_w(const char* name, std::vector<std::wstring>& values, std::vector<std::wstring>& list);
bool has_option_w(const char* name, const std::vector<std::wstring>& list, uint8_t start);
bool take_option_flag_w(const char* name, std::vector<std::wstring>& list, bool keep);

// C argument vectors: the count shrinks as entries are taken.
bool take_argv_value(const char* name, std::string& value, int32* count, char** argv);
bool get_argv_value(const char* name, std::string& value, int32* count, char** argv);
bool take_argv_values2(const char* name, std::string& value1, std::string& value2, int32* count, char** argv);
bool take_argv_values3(const char* name, std::string& value1, std::string& value2, std::string& value3, int32* count,
                       char** argv);
bool take_argv_values4(const char* name, std::string& value1, std::string& value2, std::string& value3,
                       std::string& value4, int32* count, char** argv);
bool take_argv_flag(const char* name, int32* count, char** argv, bool keep);
bool has_argv_option(const char* name, int32* count, char** argv);

// Wide argument vectors. take_argv_value_w empties the value first; the
// other value takers leave their outputs alone when they fail.
bool take_argv_flag_w(const std::wstring& name, int32& count, wchar_t** argv);
bool take_argv_value_w(const std::wstring& name, std::wstring& value, int32& count, wchar_t** argv);
bool take_argv_values2_w(const std::wstring& name, std::wstring& value1, std::wstring& value2, int32& count,
                         wchar_t** argv);
bool take_argv_values3_w(const std::wstring& name, std::wstring& value1, std::wstring& value2, std::wstring& value3,
                         int32& count, wchar_t** argv);
bool take_argv_values4_w(const std::wstring& name, std::wstring& value1, std::wstring& value2, std::wstring& value3,
                         std::wstring& value4, int32& count, wchar_t** argv);

// Moves the entries after index down one slot and lowers the count (the
// last slot keeps its pointer; nothing is freed). False when index is
// negative or not below the count.
bool remove_argv_entry(int index, int* count, char** argv);
bool remove_argv_entry_w(int index, int* count, wchar_t** argv);

// Appends the entries (a null entry as an empty string); true when the list
// is not empty afterwards.
bool argv_to_list(std::vector<std::string>& list, int32 count, char** argv);
bool wargv_to_list(std::vector<std::string>& list, int32 count, wchar_t** argv);

// The items joined with single blanks, an item holding a blank enclosed in
// the quote character.
bool argv_join_quoted(std::string& out, const std::vector<std::string>& list, char quote);

// Lines "key=value" (split at the first "="; lines without one skipped; the
// first value of a key kept). True when at least one pair was read.
bool parse_key_values(std::map<std::string, std::string>& out, const byte_array& text);
