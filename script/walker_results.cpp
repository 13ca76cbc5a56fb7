#include "script/walker_results.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio/read_open.h"

bool count_result_rows(const std::string& path, ulong64& rows) {
  rows = 0;
  const int fd = open_to_read(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  ulong64 lines = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    const char* const end = block.data() + n;
    for (const char* p = block.data(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
      ++lines;
  }
  ::close(fd);
  rows = lines > 0 ? lines - 1 : 0;
  return ok;
}
