// Output field specifications ("Visit !TC213", "(all dates)", "!S(a:1)")
// read into an output_spec record, and command-list files of "<!cmd>" blocks
// with "<!arg=name>value</!arg>" arguments read into a command_list.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Bits of output_spec::flags, one per token or marker.
enum : ulong64 {
  SPEC_R = 1ull << 0,
  SPEC_WP = 1ull << 2,
  SPEC_TF = 1ull << 3,
  SPEC_TU = 1ull << 4,
  SPEC_TO = 1ull << 5,
  SPEC_TG = 1ull << 6,
  SPEC_TMG = 1ull << 7,
  SPEC_TS = 1ull << 8,
  SPEC_TAA = 1ull << 9,
  SPEC_TH = 1ull << 10,
  SPEC_TC = 1ull << 11,
  SPEC_TMZ = 1ull << 12,
  SPEC_DM = 1ull << 14,
  SPEC_DA = 1ull << 15,
  SPEC_DC = 1ull << 16,
  SPEC_DB = 1ull << 17,
  SPEC_TAH = 1ull << 19,
  SPEC_ALL_DATES = 1ull << 20,
  SPEC_Z = 1ull << 21,
  SPEC_AFN = 1ull << 32,
  SPEC_S = 1ull << 34,
  SPEC_UNNAMED = 1ull << 35,
  SPEC_NR = 1ull << 43,
  SPEC_OTHER_FIELDS = 1ull << 44,
  SPEC_BP = 1ull << 45,
  SPEC_SR = 1ull << 46,
  SPEC_SP = 1ull << 47,
  SPEC_SC = 1ull << 48,
  SPEC_SS = 1ull << 49,
  SPEC_CFN = 1ull << 50,
  SPEC_CT = 1ull << 51,
  SPEC_SK = 1ull << 52,
  SPEC_L2TS = 1ull << 53,
  SPEC_SKV = 1ull << 55,
  SPEC_AN = 1ull << 56,
  SPEC_AP = 1ull << 57,
  SPEC_AF = 1ull << 58,
  SPEC_B64 = 1ull << 59,
  SPEC_JC = 1ull << 60,
  SPEC_DE = 1ull << 61
};

// The time encodings among the bits: each bit has the value of the flag the
// time library reads for it.
const uint32 SPEC_TIME_ENCODING_BITS = uint32(SPEC_TF | SPEC_TU | SPEC_TS | SPEC_TAA | SPEC_TH | SPEC_TC | SPEC_TMZ);

struct output_spec {
  std::string text;  // the field text with every recognised token cut out, trimmed
  std::string name;
  int32 index = -1;
  ulong64 flags = 0;
  bool parsed = false;
  uint32 extra_number = 0;
  uint32 number = 0;  // count-prefixed number of the last numbered token
  std::map<std::string, std::string> pairs;
  std::vector<std::string> items;
  std::string extra_text;

  void reset();
};

// The name the time library knows the record by.
using output_field_spec = output_spec;

// Fills spec from text; text ends equal to spec.text. Always true.
bool parse_output_spec(output_spec& spec, std::string& text);

// Commands of a command-list file: item 0 the raw content between the
// tags, then each argument's name and value, then the remaining words.
class command_list {
 public:
  void clear() { m_commands.clear(); }
  size_t size() const { return m_commands.size(); }
  std::vector<std::string>& append() {
    m_commands.emplace_back();
    return m_commands.back();
  }
  std::vector<std::string>& operator[](size_t n) { return m_commands[n]; }
  const std::vector<std::string>& operator[](size_t n) const { return m_commands[n]; }

 private:
  std::vector<std::vector<std::string>> m_commands;
};

// Command-list files are refused above this size.
const uint32 MAX_COMMAND_LIST_SIZE = 0x10000000;
// Line feeds become blanks unless keep_line_breaks; CR and tab are dropped.
// True when at least one command was found.
bool load_command_list(command_list& list, const std::string& path, bool keep_line_breaks);
