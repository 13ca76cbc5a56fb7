#include "report/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/output_file.h"
#include "report/walker_outputs.h"

void standard_streams::open_closed() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    m_closed[fd] = true;
    // The lowest free descriptor is this one: those below it are open.
    const int opened = open_null_device(fd);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void standard_streams::judge(const write_guard& guard, const std::vector<run_path>& outputs) {
  m_error_refusal.clear();
  m_output_refusal.clear();
  struct stat st;
  std::string name;
  // Messages go to standard error unless it reaches an input itself,
  // whatever else is refused: a refusal is always said where it can be.
  if (!m_closed[2] && descriptor_status(STDERR_FILENO, st, name))
    guard.reaches_input(STDERR_FILENO, "standard error " + name, m_error_refusal);
  if (!m_closed[1] && descriptor_status(STDOUT_FILENO, st, name))
    standard_output_allowed(STDOUT_FILENO, st, name, outputs, guard, m_output_refusal);
}

std::FILE* standard_streams::for_messages() const {
  if (m_error_refusal.empty()) return stderr;
  return !m_closed[1] && m_output_refusal.empty() ? stdout : nullptr;
}

bool standard_streams::line_rewritable(int rows) const {
  if (m_closed[2] || !::isatty(STDERR_FILENO)) return false;
  if (rows < 0 || !::isatty(rows)) return true;
  struct stat out, err;
  if (::fstat(rows, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_rdev != err.st_rdev;
}
