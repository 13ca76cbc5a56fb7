// nesk_probe: the test-only driver. Each probe_*.cpp registers subcommands;
// output is plain "key: value" lines, one fact per line.
#pragma once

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
