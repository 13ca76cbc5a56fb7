// nesk_probe: the test-only driver. Each probe_*.cpp registers subcommands;
// output is plain "key: value" lines, one fact per line.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

struct probe_command {
  const char* name;
  const char* usage;
  // args excludes the program and the subcommand name; returns the exit code
  int (*run)(const std::vector<std::string>& args);
};

// Registers a subcommand at static-initialisation time.
struct probe_registration {
  explicit probe_registration(const probe_command& cmd);
};

std::vector<probe_command>& probe_commands();

// A whole argument as a number (decimal, 0x hex or 0 octal); false for
// anything else.
inline bool parse_number(const std::string& text, unsigned long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 0);
  return end && *end == 0;
}

class CNtfs;
// Says on standard error that record n cannot be read: as the walker says
// it ("entry N: its slot holds no readable record") when the volume marks
// its slot in use and it holds no record.
void say_record_unread(CNtfs& volume, unsigned long long n);

// "paths IMG N": every path of entry N (the directory-index subcommands);
// "paths IMG" without N writes the path-only lines of every entry instead.
int probe_entry_paths(const std::vector<std::string>& args);
