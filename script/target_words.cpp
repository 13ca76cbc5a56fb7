#include "script/target_words.h"

#include <vector>

#include "fileio/text_conversions.h"
#include "report/walker_words.h"
#include "walk/engine_options.h"

namespace {

std::string first_name(const target_item& t) {
  return t.m_names.empty() ? std::string() : wide_to_utf8(*t.m_names.begin());
}

// The walker's findings on words, each a line.
std::string findings_text(const std::vector<walker_word>& words) {
  word_findings found;
  check_walker_words(words, found);
  std::string text;
  const auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
  for (const std::string& line : found.unknown) add(line);
  for (const std::string& line : found.faults) add(line);
  if (found.help) add("a word asks for the usage text, and nothing is walked");
  return text;
}

std::string refused_row(const std::string& shown, const std::string& why) {
  return "the search target [" + shown + "] " + why;
}

// Why item cannot be the one item of option's list: a character no script
// line carries, or what the walker's check of words says of the line the
// script gives it, read back as the walker reads a script. Empty when
// nothing.
std::string item_fault(const std::string& option, const std::string& item) {
  const std::string fault = list_item_fault(item);
  if (!fault.empty()) return refused_row(item, "holds " + fault + ", which a walker script cannot carry");
  bool quoted = false;
  const std::string faults = walker_word_faults(option + " \"" + list_item_text(item, quoted) + "\" ");
  return faults.empty() ? std::string() : refused_row(item, "is refused by brimlock32:\n" + faults);
}

}  // namespace

std::string list_item_fault(const std::string& value) {
  // The walker trims an unquoted item of blanks and tabs, and a quoted one
  // that opens with either puts its double quote before that blank.
  if (!value.empty() && (value[0] == ' ' || value[0] == '\t'))
    return value[0] == ' ' ? "a blank at its start" : "a tab at its start";
  bool quoted = false;
  return script_word_fault(list_item_text(value, quoted), true);
}

std::string list_item_text(const std::string& value, bool& quoted) {
  quoted = value.find_first_of("|,;\"") != std::string::npos ||
           (!value.empty() && (value.back() == ' ' || value.back() == '\t'));
  if (!quoted) return value;
  std::string text = "\"";
  for (char c : value) {
    text += c;
    if (c == '"') text += '"';
  }
  return text + "\"";
}

bool target_words(const target_item& target, std::string& option, std::string& item) {
  item = wide_to_utf8(target.m_name);
  switch (target.m_kind & ~uint32(TARGET_FROM_TREE)) {
    case TARGET_EXTENSION:
      option = "-filter_ext";
      return true;
    case TARGET_PARTIAL_NAME:
      option = "-filter_name";
      return true;
    case TARGET_FULL_NAME:
      option = "-filter_fullname";
      return true;
    case TARGET_PATH:
      option = "-filter_file";
      return true;
    case TARGET_DIRECTORY:
      option = "-filter_dir";
      return true;
    case TARGET_INODE:
    case TARGET_DIRECTORY_INODE:
      option = (target.m_kind & ~uint32(TARGET_FROM_TREE)) == TARGET_INODE ? "-filter_inode" : "-filter_dir_inode";
      item = std::to_string(target.m_inode);
      if (target.m_has_stream && !target.m_names.empty()) item += ":" + first_name(target);
      return true;
    case TARGET_SIGNATURE:
      option = "-filter_sig";
      item = first_name(target);
      return true;
    default:  // a stream target (":indx") has no option of the walker
      option.clear();
      item.clear();
      return false;
  }
}

std::string walker_word_faults(const std::string& script_text) {
  std::vector<script_word> lines;
  std::string why;
  if (!option_script_words(script_text, lines, why)) return why;
  std::vector<walker_word> words;
  for (const script_word& w : lines) words.push_back(walker_word{w.text, nullptr, 0});
  return findings_text(words);
}

std::string target_row_fault(const target_item& target) {
  std::string option, item;
  if (!target_words(target, option, item))
    return refused_row(wide_to_utf8(target.m_name), "has no option of the walker");
  return item_fault(option, item);
}

std::string typed_extension_fault(const std::string& text) { return item_fault("-filter_ext", text); }

std::string typed_inode_fault(const char* option, const std::string& text, ulong64& number, std::string& item) {
  number = 0;
  // The script writes the number alone, so blanks around it are taken off
  // as the walker takes them off an item, and the rest is its verdict.
  const size_t first = text.find_first_not_of(' ');
  item = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') + 1 - first);
  const std::string fault = item_fault(option, item);
  if (!fault.empty()) return fault;
  // The walker took it as one record number, with or without a stream: the
  // number it reads, from the item as it splits it.
  bool quoted = false;
  std::vector<std::wstring> items;
  std::string why;
  if (!split_option_list(items, utf8_to_wide(list_item_text(item, quoted)), why) || items.size() != 1 ||
      !read_option_number(items[0].substr(0, items[0].find(L':')), number))
    return refused_row(item, "is not a record number");
  return std::string();
}
