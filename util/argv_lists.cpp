/*
 * Finds options in string lists and argument vectors, hands over the items that follow them and,
 * for the taking variants, removes what was used. A lookup runs in two steps: a find helper
 * returns an index or -1, and a take helper accepts that result as it is, checks that enough
 * values follow, and only then delivers and removes. Most public functions just pair the two
 * helpers for their container and character type. The rest turns argument vectors into lists,
 * joins a list into one line and reads key=value lines into a map.
 */
#include "util/argv_lists.h"

#include "fileio/text_conversions.h"
#include "util/number_text.h"
#include "util/text_case.h"
#include "util/text_lines.h"

namespace {

// Closes the gap by shifting pointers: with a count of 4 and index 1, entries 2 and 3 move to
// slots 1 and 2 and the count becomes 3. Narrow and wide vectors share this code.
template <typename Char>
bool remove_entry(int index, int* count, Char** argv) {
  if (!count || !argv || index < 0 || index >= *count) return false;
  for (int i = index; i + 1 < *count; ++i) argv[i] = argv[i + 1];
  --*count;
  return true;
}

// Index of the first item from start that is the word name, or -1.
long64 find_item(const char* name, const std::vector<std::string>& list, size_t start) {
  // Tested first because a std::string must not be built from a null pointer. A start past the end
  // of the list simply finds nothing.
  if (!name) return -1;
  const std::string n(name);
  for (size_t i = start; i < list.size(); ++i)
    if (words_equal(n, list[i])) return static_cast<long64>(i);
  return -1;
}

long64 find_item_w(const char* name, const std::vector<std::wstring>& list, size_t start) {
  if (!name) return -1;
  const std::wstring n = utf8_to_wide(name);
  // A name that is empty after conversion matches nothing, not even an empty item. find_item has
  // no such test and leaves that case to words_equal.
  if (n.empty()) return -1;
  for (size_t i = start; i < list.size(); ++i)
    if (words_equal_w(n, list[i])) return static_cast<long64>(i);
  return -1;
}

// Copies the wanted values after the item at and removes item and values.
template <typename Str>
bool take_item_values(long64 at, std::vector<Str>& list, Str* const* values, size_t wanted) {
  // A failed search arrives here as -1, so callers can pass the find result on without testing it.
  if (at < 0) return false;
  const size_t i = static_cast<size_t>(at);
  // The index comes from a search of this same list and is below its size, so the subtraction
  // cannot wrap. With 5 items, the option at 2 and 2 values wanted, 5 - 2 - 1 = 2 is just enough.
  // Nothing has been changed when this fails.
  if (list.size() - i - 1 < wanted) return false;
  // Moved out: the items are erased next (a value may be a list of a
  // hundred thousand items).
  for (size_t k = 0; k < wanted; ++k) *values[k] = std::move(list[i + 1 + k]);
  list.erase(list.begin() + i, list.begin() + i + 1 + wanted);
  return true;
}

// Index of the first entry from 1 that is the word name, or -1.
int32 find_entry(const char* name, const int32* count, char** argv) {
  // The count is read only after this test; take_entry_values relies on getting -1 for a null
  // count or vector.
  if (!name || !count || !argv) return -1;
  const std::string n(name);
  for (int32 i = 1; i < *count; ++i)
    if (argv[i] && words_equal(n, argv[i])) return i;
  return -1;
}

// Takes the count by value, since searching never changes it. Null entries are skipped, as in
// find_entry.
int32 find_entry_w(const std::wstring& name, int32 count, wchar_t** argv) {
  if (!argv) return -1;
  for (int32 i = 1; i < count; ++i)
    if (argv[i] && words_equal_w(name, argv[i])) return i;
  return -1;
}

// Copies the wanted values after the entry at; removes entry and values
// when remove is set. A null value entry counts as missing.
template <typename Char, typename Str>
bool take_entry_values(int32 at, int* count, Char** argv, Str* const* values, int32 wanted, bool remove) {
  // This test must stay ahead of the next line: count may be null, and then the search has
  // returned -1.
  if (at < 0) return false;
  if (*count - at - 1 < wanted) return false;
  // All values are checked before the first one is stored, so a null entry among them leaves every
  // output and the vector as they were.
  for (int32 k = 0; k < wanted; ++k)
    if (!argv[at + 1 + k]) return false;
  for (int32 k = 0; k < wanted; ++k) *values[k] = argv[at + 1 + k];
  // Each removal brings the next entry down to the same index, so the index stays fixed while the
  // option and its values go. With a count of 5, the option at 1 and 2 values, three removals
  // leave entry 0 and the former entry 4. The values were copied into strings beforehand.
  if (remove)
    for (int32 k = 0; k <= wanted; ++k) remove_entry(at, count, argv);
  return true;
}

}  // namespace

bool remove_argv_entry(int index, int* count, char** argv) { return remove_entry(index, count, argv); }
bool remove_argv_entry_w(int index, int* count, wchar_t** argv) { return remove_entry(index, count, argv); }

bool take_option_value(const char* name, std::vector<std::string>& list, std::string& value) {
  // The array of output pointers lets one template serve lookups of one, two or three values.
  std::string* const out[] = {&value};
  return take_item_values(find_item(name, list, 0), list, out, 1);
}

bool get_option_value(const char* name, std::string& value, const std::vector<std::string>& list, uint8_t start) {
  const long64 at = find_item(name, list, start);
  // An option that is the last item has no value. Otherwise the next item is the value whatever it
  // looks like, even if it is spelled like another option.
  if (at < 0 || static_cast<size_t>(at) + 1 >= list.size()) return false;
  value = list[static_cast<size_t>(at) + 1];
  return true;
}

bool has_option(const char* name, const std::vector<std::string>& list, uint8_t start) {
  return find_item(name, list, start) >= 0;
}

// With keep set this is a pure query, and the list is left alone.
bool take_option_flag(const char* name, std::vector<std::string>& list, bool keep) {
  const long64 at = find_item(name, list, 0);
  if (at < 0) return false;
  if (!keep) list.erase(list.begin() + at);
  return true;
}

bool take_option_value_of(const std::string& name, std::string& value, std::vector<std::string>& list) {
  return take_option_value(name.c_str(), list, value);
}

bool take_option_item(const char* name, std::string& item, std::vector<std::string>& list) {
  const long64 at = find_item(name, list, 0);
  if (at < 0) return false;
  // Copied before the erase, which shifts the later items over this position.
  item = list[static_cast<size_t>(at)];
  list.erase(list.begin() + at);
  return true;
}

bool take_option_values2(const char* name, std::string& value1, std::string& value2, std::vector<std::string>& list) {
  std::string* const out[] = {&value1, &value2};
  return take_item_values(find_item(name, list, 0), list, out, 2);
}

bool take_option_values3(const char* name, std::string& value1, std::string& value2, std::string& value3,
                         std::vector<std::string>& list) {
  std::string* const out[] = {&value1, &value2, &value3};
  return take_item_values(find_item(name, list, 0), list, out, 3);
}

bool take_option_counted_values(const char* name, std::string& count, std::vector<std::string>& values,
                                std::vector<std::string>& list) {
  count.clear();
  values.clear();
  const long64 at = find_item(name, list, 0);
  if (at < 0) return false;
  const size_t i = static_cast<size_t>(at);
  if (i + 1 >= list.size()) return false;
  // Delivered before the number of values is checked: when too few follow, count holds this text
  // while values stays empty and the list is untouched.
  count = list[i + 1];
  int32 n = 0;
  // A negative count is treated like text that does not parse. The call then succeeds with no
  // values and removes just the option and its count item.
  if (!parse_int_str(count, n) || n < 0) n = 0;
  const size_t wanted = static_cast<size_t>(n);
  // The count item exists, so the subtraction cannot wrap. For "-x", "2", "a", "b", "c" it gives 5
  // - 0 - 2 = 3, enough for two values; four items are erased and "c" remains.
  if (list.size() - i - 2 < wanted) return false;
  values.insert(values.end(), list.begin() + i + 2, list.begin() + i + 2 + wanted);
  list.erase(list.begin() + i, list.begin() + i + 2 + wanted);
  return true;
}

bool take_option_value_w(const char* name, std::wstring& value, std::vector<std::wstring>& list) {
  std::wstring* const out[] = {&value};
  return take_item_values(find_item_w(name, list, 0), list, out, 1);
}

bool take_option_values2_w(const char* name, std::wstring& value1, std::wstring& value2,
                           std::vector<std::wstring>& list) {
  std::wstring* const out[] = {&value1, &value2};
  return take_item_values(find_item_w(name, list, 0), list, out, 2);
}

bool take_option_all_values_w(const char* name, std::vector<std::wstring>& values, std::vector<std::wstring>& list) {
  values.clear();
  const std::wstring n = name ? utf8_to_wide(name) : std::wstring();
  if (n.empty()) return false;
  // The items kept are moved down over the pairs taken: a list of many
  // pairs costs one pass, not one move of its tail for each.
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // A match in the last position has no value after it and is kept like an ordinary item.
    if (i + 1 < list.size() && words_equal_w(n, list[i])) {
      values.push_back(std::move(list[i + 1]));
      // Steps over the value so that it is not tested as an option itself: for the name "-n", the
      // items "-n", "-n", "x" give the value "-n" and leave "x".
      ++i;
      continue;
    }
    // Until the first pair is taken both indexes are equal, and moving a string onto itself could
    // lose its text.
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  // Drops the moved-from tail. From "a", "-n", "1", "b" with the name "-n", "b" has moved to index
  // 1 and kept is 2.
  list.resize(kept);
  return !values.empty();
}

bool has_option_w(const char* name, const std::vector<std::wstring>& list, uint8_t start) {
  return find_item_w(name, list, start) >= 0;
}

bool take_option_flag_w(const char* name, std::vector<std::wstring>& list, bool keep) {
  const long64 at = find_item_w(name, list, 0);
  if (at < 0) return false;
  if (!keep) list.erase(list.begin() + at);
  return true;
}

bool take_argv_value(const char* name, std::string& value, int32* count, char** argv) {
  std::string* const out[] = {&value};
  return take_entry_values(find_entry(name, count, argv), count, argv, out, 1, true);
}

// The same lookup as take_argv_value with removal switched off, so count and vector stay
// unchanged.
bool get_argv_value(const char* name, std::string& value, int32* count, char** argv) {
  std::string* const out[] = {&value};
  return take_entry_values(find_entry(name, count, argv), count, argv, out, 1, false);
}

bool take_argv_values2(const char* name, std::string& value1, std::string& value2, int32* count, char** argv) {
  std::string* const out[] = {&value1, &value2};
  return take_entry_values(find_entry(name, count, argv), count, argv, out, 2, true);
}

bool take_argv_values3(const char* name, std::string& value1, std::string& value2, std::string& value3, int32* count,
                       char** argv) {
  std::string* const out[] = {&value1, &value2, &value3};
  return take_entry_values(find_entry(name, count, argv), count, argv, out, 3, true);
}

bool take_argv_values4(const char* name, std::string& value1, std::string& value2, std::string& value3,
                       std::string& value4, int32* count, char** argv) {
  std::string* const out[] = {&value1, &value2, &value3, &value4};
  return take_entry_values(find_entry(name, count, argv), count, argv, out, 4, true);
}

bool take_argv_flag(const char* name, int32* count, char** argv, bool keep) {
  const int32 at = find_entry(name, count, argv);
  if (at < 0) return false;
  // The result can be ignored: find_entry has already shown that the index is in range and the
  // pointers are not null.
  if (!keep) remove_entry(at, count, argv);
  return true;
}

bool has_argv_option(const char* name, int32* count, char** argv) { return take_argv_flag(name, count, argv, true); }

bool take_argv_flag_w(const std::wstring& name, int32& count, wchar_t** argv) {
  const int32 at = find_entry_w(name, count, argv);
  if (at < 0) return false;
  return remove_entry(at, &count, argv);
}

bool take_argv_value_w(const std::wstring& name, std::wstring& value, int32& count, wchar_t** argv) {
  value.clear();
  std::wstring* const out[] = {&value};
  return take_entry_values(find_entry_w(name, count, argv), &count, argv, out, 1, true);
}

bool take_argv_values2_w(const std::wstring& name, std::wstring& value1, std::wstring& value2, int32& count,
                         wchar_t** argv) {
  std::wstring* const out[] = {&value1, &value2};
  return take_entry_values(find_entry_w(name, count, argv), &count, argv, out, 2, true);
}

bool take_argv_values3_w(const std::wstring& name, std::wstring& value1, std::wstring& value2, std::wstring& value3,
                         int32& count, wchar_t** argv) {
  std::wstring* const out[] = {&value1, &value2, &value3};
  return take_entry_values(find_entry_w(name, count, argv), &count, argv, out, 3, true);
}

bool take_argv_values4_w(const std::wstring& name, std::wstring& value1, std::wstring& value2, std::wstring& value3,
                         std::wstring& value4, int32& count, wchar_t** argv) {
  std::wstring* const out[] = {&value1, &value2, &value3, &value4};
  return take_entry_values(find_entry_w(name, count, argv), &count, argv, out, 4, true);
}

bool argv_to_list(std::vector<std::string>& list, int32 count, char** argv) {
  // Entry 0 is copied too, so a list lookup starting at item 0 also looks at the program name. A
  // null vector adds nothing, but items already in the list still make the result true.
  if (argv)
    for (int32 i = 0; i < count; ++i) list.push_back(argv[i] ? std::string(argv[i]) : std::string());
  return !list.empty();
}

// Converts to UTF-8, so that wide arguments can be used with the narrow list lookups.
bool wargv_to_list(std::vector<std::string>& list, int32 count, wchar_t** argv) {
  if (argv)
    for (int32 i = 0; i < count; ++i) list.push_back(argv[i] ? wide_to_utf8(argv[i]) : std::string());
  return !list.empty();
}

bool argv_join_quoted(std::string& out, const std::vector<std::string>& list, char quote) {
  out.clear();
  // Tens of thousands of words may come from a script: the text's room is
  // made once.
  size_t size = 0;
  // Three extra characters allow for two quotes and a separating blank, an upper bound: "a b" and
  // "c" reserve 10, and the joined text needs 7.
  for (const std::string& word : list) size += word.size() + 3;
  out.reserve(size);
  for (size_t i = 0; i < list.size(); ++i) {
    // The blank goes before each word except the first, so none trails at the end.
    if (i) out += ' ';
    if (list[i].find(' ') != std::string::npos)
      out.append(1, quote).append(list[i]).append(1, quote);
    else
      out += list[i];
  }
  return true;
}

bool parse_key_values(std::map<std::string, std::string>& out, const byte_array& text) {
  // Cleared before the empty test, so pairs from an earlier call do not survive a failure.
  out.clear();
  if (text.empty()) return false;
  std::vector<std::string> lines;
  split_lines(text, lines);
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // emplace does not overwrite an existing key, which is what keeps the first value. "a=1=2"
    // gives the key "a" and the value "1=2", and "a=" gives an empty value.
    out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return !out.empty();
}
