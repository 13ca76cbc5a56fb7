/*
 * Reads '!' tokens out of a field text into an output_spec, and the blocks of a command-list file
 * into a command_list. The spec parser works on the caller's string in place: each stage cuts the
 * tokens it knows and records them as flags, numbers or strings, so later stages search a shorter
 * text and their order matters. What is left goes through finish, which stores it. The
 * command-list loader finds each block, stores its raw content and lets read_command append
 * arguments and words to the same vector.
 */
#include "util/output_spec.h"

#include "fileio/whole_file.h"
#include "util/number_text.h"
#include "util/text_conveniences.h"
#include "util/text_replace.h"
#include "util/text_trim.h"
#include "util/windows_versions.h"

// parse_output_spec writes only the fields whose tokens it finds, so a reused record must return
// to its defaults here first.
void output_spec::reset() {
  text.clear();
  name.clear();
  index = -1;
  flags = 0;
  parsed = false;
  extra_number = 0;
  number = 0;
  pairs.clear();
  items.clear();
  extra_text.clear();
}

namespace {

bool contains(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

// Cuts every occurrence of token; true when there was one.
bool cut_all(std::string& text, const char* token) {
  bool found = false;
  while (erase_first(text, token, false)) found = true;
  return found;
}

// Cuts a token that lacks its closing part: from pos up to, not including,
// the next '!' at or after from, or to the end.
void cut_to_next_token(std::string& text, size_t pos, size_t from) {
  // from lets the caller step over the token's own '!': "!SC(ab!CT" with pos 0 and from 1 finds
  // the '!' at 6 and leaves "!CT".
  const size_t next = text.find('!', from);
  text.erase(pos, next == std::string::npos ? std::string::npos : next - pos);
}

// The numbered token of length token_len at pos: a count character '0',
// '1' or '2' and that many decimal digits after it set the number; the
// token, the count and the digits that exist are cut.
void take_numbered(std::string& text, size_t pos, size_t token_len, uint32& number) {
  const size_t after = pos + token_len;
  // The number starts again with each counted token: "!TS15!TC" gives 5 for the first, then 0
  // because nothing follows the second.
  number = 0;
  if (after >= text.size() || (text[after] != '0' && text[after] != '1' && text[after] != '2')) {
    text.erase(pos, token_len);
    return;
  }
  // "!TC213" has count 2 and digits "13", so number is 13 and six characters go. When the text
  // ends early, the digits present are used: "!TC21" gives 1.
  const size_t count = size_t(text[after] - '0');
  const std::string digits = text.substr(after + 1, count);
  uint32 value = 0;
  if (!digits.empty() && parse_uint_str(digits, value)) number = value;
  text.erase(pos, token_len + 1 + digits.size());
}

// "!XX(" ... ")" at its first occurrence: the text inside, the bit set and
// the whole token cut; a token without ')' is cut to the next token.
bool take_bracketed(std::string& text, const char* token, size_t token_len, std::string& inside) {
  const size_t pos = text.find(token);
  if (pos == std::string::npos) return false;
  const size_t open_end = pos + token_len;
  const size_t close = text.find(')', open_end);
  if (close == std::string::npos) {
    // Searching from pos + 1 cuts at least the token's own '!', so a caller looping on the token
    // comes to an end.
    cut_to_next_token(text, pos, pos + 1);
    return false;
  }
  inside = text.substr(open_end, close - open_end);
  text.erase(pos, close - pos + 1);
  return true;
}

void finish(output_spec& spec, std::string& text) {
  trim_whitespace_keep_blanks(text, false);
  erase_first(text, "\\n", false);
  spec.text = text;
  spec.parsed = true;
}

}  // namespace

bool parse_output_spec(output_spec& spec, std::string& text) {
  spec.reset();

  // Exclusive forms.
  if (contains(text, "!AN")) {
    // The exclusive forms return before the other stages, so tokens beside them stay in the text:
    // "a!AN!R" ends as "a!R" with SPEC_AN alone.
    cut_all(text, "!AN");
    spec.flags |= SPEC_AN;
    finish(spec, text);
    return true;
  }
  // "!AF" also begins "!AFN(", which is read further down; without the second test it would be cut
  // here and leave "N(" behind.
  if (contains(text, "!AF") && !contains(text, "!AFN")) {
    cut_all(text, "!AF");
    spec.flags |= SPEC_AF;
    finish(spec, text);
    return true;
  }
  if (contains(text, "!AP")) {
    cut_all(text, "!AP");
    if (!contains(text, "/")) {
      const std::string path = folder_flags_from_number_text(text);
      if (!path.empty()) text = path;
    }
    spec.flags |= SPEC_AP;
    finish(spec, text);
    return true;
  }

  // Markers stay in the text.
  if (text.compare(0, 9, "(unnamed)") == 0) spec.flags |= SPEC_UNNAMED;
  if (text == "(all dates)") spec.flags |= SPEC_ALL_DATES;
  if (text == "(other fields)") spec.flags |= SPEC_OTHER_FIELDS;
  if (!contains(text, "!")) {
    finish(spec, text);
    return true;
  }

  static const struct {
    const char* token;
    ulong64 bit;
  } k_plain_first[] = {{"!JC", SPEC_JC}, {"!R", SPEC_R},     {"!WP", SPEC_WP}, {"!NR", SPEC_NR},
                       {"!SS", SPEC_SS}, {"!B64", SPEC_B64}, {"!Z", SPEC_Z}},
    k_plain_then[] = {{"!L2TS", SPEC_L2TS}, {"!DM", SPEC_DM}, {"!DA", SPEC_DA},
                      {"!DC", SPEC_DC},     {"!DB", SPEC_DB}, {"!DE", SPEC_DE}};
  // These cuts cover the whole text, brackets of later tokens included: "!SC(a!Zb)" has become
  // "!SC(ab)" by the time it is read.
  for (const auto& t : k_plain_first)
    if (cut_all(text, t.token)) spec.flags |= t.bit;
  const size_t sk = text.find("!SK");
  if (sk != std::string::npos) {
    if (sk + 3 < text.size() && text[sk + 3] == 'V') {
      // "!SKV" has to go before "!SK", its own beginning; the other order would leave a 'V' in the
      // text and set the wrong bit.
      if (cut_all(text, "!SKV")) spec.flags |= SPEC_SKV;
      if (cut_all(text, "!SK")) spec.flags |= SPEC_SK;
    } else if (cut_all(text, "!SK")) {
      spec.flags |= SPEC_SK;
    }
  }
  for (const auto& t : k_plain_then)
    if (cut_all(text, t.token)) spec.flags |= t.bit;

  // Numbered tokens, first occurrence of each.
  static const struct {
    const char* token;
    ulong64 bit;
    bool counted;
  } k_numbered[] = {{"!BP", SPEC_BP, true},    {"!TS", SPEC_TS, true},   {"!TF", SPEC_TF, true},
                    {"!TAH", SPEC_TAH, false}, {"!TAA", SPEC_TAA, true}, {"!TC", SPEC_TC, true},
                    {"!TH", SPEC_TH, true},    {"!TU", SPEC_TU, true},   {"!TO", SPEC_TO, true},
                    {"!TG", SPEC_TG, true},    {"!TMG", SPEC_TMG, true}, {"!TMZ", SPEC_TMZ, true}};
  // Table order decides, not text order, and all counted tokens share one number: "!TC17!BP12"
  // ends with 7, since !BP is read first.
  for (const auto& t : k_numbered) {
    const size_t pos = text.find(t.token);
    if (pos == std::string::npos) continue;
    spec.flags |= t.bit;
    const size_t len = std::char_traits<char>::length(t.token);
    if (t.counted)
      take_numbered(text, pos, len, spec.number);
    else
      text.erase(pos, len);
  }

  size_t pos = text.find("!SP");
  if (pos != std::string::npos) {
    const std::string digit = text.substr(pos + 3, 1);
    uint32 value = 0;
    // One character is taken without a count: "!SP7" gives 7. It is cut even when it does not
    // parse, and number is then 0.
    spec.number = !digit.empty() && parse_uint_str(digit, value) ? value : 0;
    text.erase(pos, 3 + digit.size());
    spec.flags |= SPEC_SP;
  }

  std::string inside;
  if (take_bracketed(text, "!SC(", 4, inside)) {
    spec.extra_text = inside;
    spec.flags |= SPEC_SC;
  }
  while (text.find("!SR(") != std::string::npos) {
    if (take_bracketed(text, "!SR(", 4, inside)) {
      spec.items.push_back(inside);
      spec.flags |= SPEC_SR;
    }
  }
  if (take_bracketed(text, "!AFN(", 5, inside)) {
    spec.name = inside;
    spec.flags |= SPEC_AFN;
  }
  if (take_bracketed(text, "!CFN(", 5, inside)) {
    // name is shared: this replaces one from !AFN, and a complete !CT below replaces either, while
    // the flags stay set.
    spec.name = inside;
    spec.flags |= SPEC_CFN;
  }

  pos = text.find("!CT");
  if (pos != std::string::npos) {
    // This cuts the token and its number, so pos then stands at the bracket: "!CT15(a:b)" gives
    // number 5, name "a" and extra_text "b".
    take_numbered(text, pos, 3, spec.number);
    const size_t colon = pos < text.size() && text[pos] == '(' ? text.find(':', pos + 1) : std::string::npos;
    const size_t close = colon == std::string::npos ? std::string::npos : text.find(')', colon + 1);
    if (close != std::string::npos) {
      spec.name = text.substr(pos + 1, colon - pos - 1);
      spec.extra_text = text.substr(colon + 1, close - colon - 1);
      text.erase(pos, close - pos + 1);
      spec.flags |= SPEC_CT;
    } else {
      // The '!' of !CT is already gone, so the search starts at pos itself; a '!' there opens the
      // next token and must stay.
      cut_to_next_token(text, pos, pos);
    }
  }

  while ((pos = text.find("!S(")) != std::string::npos) {
    const size_t colon = text.find(':', pos + 3);
    const size_t close = colon == std::string::npos ? std::string::npos : text.find(')', colon + 1);
    if (close == std::string::npos) {
      cut_to_next_token(text, pos, pos + 1);
      continue;
    }
    // emplace keeps the first value of a repeated key: "!S(a:1)!S(a:2)" stores 1 for "a".
    spec.pairs.emplace(text.substr(pos + 3, colon - pos - 3), text.substr(colon + 1, close - colon - 1));
    spec.flags |= SPEC_S;
    text.erase(pos, close - pos + 1);
  }

  finish(spec, text);
  return true;
}

namespace {

// The command's arguments and words after its raw content (item 0).
void read_command(std::vector<std::string>& cmd, std::string content) {
  // content is a private copy that is cut apart: each argument is moved out as a name and a value,
  // and the words are split from what remains. Arguments therefore come before words, wherever
  // they stood in the block.
  static const std::string k_open = "<!arg=", k_close = "</!arg>";
  size_t open;
  while ((open = content.find(k_open)) != std::string::npos) {
    const size_t close = content.find(k_close, open + k_open.size());
    if (close == std::string::npos) {
      cmd.pop_back();
      break;
    }
    const size_t name_start = open + k_open.size();
    // A missing '>' gives npos, which is larger than close, so one comparison covers it and a '>'
    // beyond the closing tag.
    size_t gt = content.find('>', name_start);
    if (gt > close) gt = close;  // no '>' before the closing tag: the value is empty
    std::string name = content.substr(name_start, gt - name_start);
    remove_char(name, '"');
    remove_char(name, '\'');
    cmd.push_back(name);
    cmd.push_back(gt < close ? content.substr(gt + 1, close - gt - 1) : std::string());
    content.erase(open, close + k_close.size() - open);
  }
  std::vector<std::string> words;
  split_quoted(content, ' ', words, true, false);
  for (std::string& w : words) {
    remove_char(w, '"');
    cmd.push_back(w);
  }
}

}  // namespace

bool load_command_list(command_list& list, const std::string& path, bool keep_line_breaks) {
  list.clear();
  if (path.empty()) return false;
  std::string text;
  if (!read_file_text(text, path, MAX_COMMAND_LIST_SIZE)) return false;
  if (!keep_line_breaks) replace_char(text, '\n', ' ', false);
  remove_char(text, '\r');
  // Tabs are removed, not turned into blanks, so words with only a tab between them become one.
  remove_char(text, '\t');

  static const std::string k_open = "<!cmd>", k_close = "</!cmd>";
  size_t from = 0;
  for (;;) {
    const size_t open = text.find(k_open, from);
    if (open == std::string::npos) break;
    const size_t start = open + k_open.size();
    const size_t close = text.find(k_close, start);
    if (close == std::string::npos) break;
    std::vector<std::string>& cmd = list.append();
    cmd.push_back(text.substr(start, close - start));
    // The by-value parameter matters: pushing into cmd can reallocate it and would invalidate a
    // reference to cmd[0].
    read_command(cmd, cmd[0]);
    // A block without arguments or words stays in the list as an empty command, so size() counts
    // it and callers must expect an empty vector.
    if (cmd.size() == 1) cmd.clear();
    from = start;
  }
  return list.size() > 0;
}
