// Entry point of nesk_probe: dispatches to the registered subcommands.
#include "probe.h"

#include <cstdio>
#include <cstring>

#include "ntfs/ntfs.h"

// Subcommands add themselves to one shared list before main runs, and main picks the first whose
// name equals the first argument. The list is a function-local static, built on first use, so
// registrations from other source files work whichever is initialised first.
std::vector<probe_command>& probe_commands() {
  static std::vector<probe_command> commands;
  return commands;
}

probe_registration::probe_registration(const probe_command& cmd) { probe_commands().push_back(cmd); }

void say_record_unread(CNtfs& volume, unsigned long long n) {
  bool used = false;
  // used is meaningful only once mft_slot_used has succeeded, so it is tested last.
  if (volume.slot_holds_no_record(n) && volume.mft_slot_used(n, used) && used)
    std::fprintf(stderr, "err: entry %llu: its slot holds no readable record\n", n);
  else
    std::fprintf(stderr, "err: record %llu cannot be read\n", n);
}

static int usage() {
  std::fprintf(stderr, "usage: nesk_probe COMMAND [ARGS]\n");
  for (const probe_command& c : probe_commands()) std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const probe_command& c : probe_commands()) {
    if (std::strcmp(c.name, argv[1]) == 0) {
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  return usage();
}
