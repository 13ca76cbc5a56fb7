// brimlock32_manual: prints the walker's manual page, brimlock32(1), made
// from its word table, on standard output. The build runs it and keeps
// what it prints as brimlock32.1 (scripts/command_output.cmake).
#include <cstdio>

#include "report/walker_manual.h"

int main() {
  const std::string page = walker_manual_page();
  if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size() || std::fflush(stdout) != 0) {
    std::perror("brimlock32_manual");
    return 1;
  }
  return 0;
}
