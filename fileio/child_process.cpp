/*
 * Runs other programs and hands back their exit status or their output. run_program either starts
 * a program detached, learning through a pipe whether exec worked, or spawns it and waits, with a
 * stop flag and a copy of its standard error where the caller gives them. capture_command_output
 * reads a command's standard output to its end and then reaps it; the run_and_capture functions
 * are layers over it that differ in text type and in where the output goes. Pipes are opened
 * close-on-exec, so a program keeps only the ends duplicated onto its standard streams.
 */
#include "fileio/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "util/paths_env.h"

extern char** environ;

namespace {

const size_t CAPTURE_BLOCK = 0x4000;

// The pointers borrow from path and args, so both must outlive the vector and stay unchanged until
// the program is started. The null at the end is what the exec functions stop at.
std::vector<char*> make_argv(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Folds both ways of ending into one number, as shells do: exit code 3 gives 3, death by SIGKILL
// (9) gives 128 + 9 = 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A signal handled by this process can interrupt waitpid while the child still runs, so EINTR
// waits again; any other error ends the wait with false.
bool wait_child(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Waits for the child, looking at keep_running every POLL_MS; once it is
// false the child is asked to end (SIGTERM), then made to (SIGKILL).
bool wait_child_while(pid_t pid, int& status, const std::atomic<bool>& keep_running) {
  const int POLL_MS = 20, GRACE_POLLS = 100;
  // -1 until SIGTERM is sent, then the polls counted since; 100 polls of 20 ms give the child
  // about 2 seconds to end by itself.
  int polls_since_term = -1;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    if (polls_since_term < 0 && !keep_running.load()) {
      ::kill(pid, SIGTERM);
      polls_since_term = 0;
    } else if (polls_since_term >= 0 && ++polls_since_term == GRACE_POLLS) {
      ::kill(pid, SIGKILL);
      return wait_child(pid, status);
    }
    ::usleep(POLL_MS * 1000);
  }
}

// Moves what the child wrote to the pipe into sink and on to this program's
// standard error; false at the pipe's end.
bool drain_error_pipe(int fd, child_output_sink& sink) {
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // On the non-blocking pipe, EAGAIN only means nothing more is there yet, so the pipe counts as
    // open; 0 bytes or another error ends it.
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    ssize_t put = ::write(2, block, size_t(n));
    (void)put;
    sink.take(block, size_t(n));
  }
}

// As wait_child_while (keep_running may be null), reading the child's
// standard error from fd meanwhile.
bool wait_child_reading(pid_t pid, int& status, const std::atomic<bool>* keep_running, int fd,
                        child_output_sink& sink) {
  const int POLL_MS = 20, GRACE_POLLS = 100;
  int polls_since_term = -1;
  // Once the pipe has ended, poll would return at once every time and the loop would spin, so a
  // plain sleep paces it from then on.
  bool open = true;
  for (;;) {
    if (open) {
      struct pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, POLL_MS) > 0) open = drain_error_pipe(fd, sink);
    } else {
      ::usleep(POLL_MS * 1000);
    }
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // The child may have written between the last drain and its exit, and that text is still in
      // the pipe. The end of the pipe is not waited for, as a process the child left behind may
      // hold it open.
      if (open) drain_error_pipe(fd, sink);
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (!keep_running) continue;
    if (polls_since_term < 0 && !keep_running->load()) {
      ::kill(pid, SIGTERM);
      polls_since_term = 0;
    } else if (polls_since_term >= 0 && ++polls_since_term == GRACE_POLLS) {
      ::kill(pid, SIGKILL);
      return wait_child(pid, status);
    }
  }
}

// Reads the exec report of a child: 0 when the pipe closed on a successful
// exec, else the errno the child sent.
int read_exec_report(int fd) {
  int err = 0;
  ssize_t n;
  do {
    n = ::read(fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  // A successful exec closes the write end without a byte, so read gives 0; only a complete int
  // counts as an error number.
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// Starts the program detached: an intermediate child starts it and exits at
// once, so the program is adopted by init and reaped there.
bool start_detached(const std::vector<char*>& argv) {
  int report[2];
  // Close-on-exec is what reports success: exec itself closes the program's copy of the write end.
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t mid = ::fork();
  if (mid < 0) {
    // close may change errno, so fork's error is kept across both calls.
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = e;
    return false;
  }
  if (mid == 0) {
    ::close(report[0]);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execvp(argv[0], argv.data());
      int e = errno;
      ssize_t w = ::write(report[1], &e, sizeof e);
      (void)w;
      ::_exit(127);
    }
    // A failed second fork travels the same pipe as a failed exec, so the caller sees either as
    // errno.
    if (pid < 0) {
      int e = errno;
      ssize_t w = ::write(report[1], &e, sizeof e);
      (void)w;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  // Reaping the intermediate child leaves no zombie. Its status tells nothing of the program; that
  // comes from the pipe, which can reach its end only because this process has closed its own
  // write end.
  int status = 0;
  wait_child(mid, status);
  int err = read_exec_report(report[0]);
  ::close(report[0]);
  if (err) {
    errno = err;
    return false;
  }
  return true;
}

// Splits at spaces and tabs only, with no quoting: a "b c" becomes the three words a, "b and c".
// Runs of blanks give no empty words.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

}  // namespace

// True means the program was started and, with wait, reaped; a non-zero exit is still true and
// shows only in exit_status. Without wait, exit_status stays -1 and child_pid, keep_running and
// error_sink are not used.
bool run_program(const std::string& program, const std::vector<std::string>& args, const std::string& folder, bool wait,
                 int* exit_status, std::atomic<int>* child_pid, const std::atomic<bool>* keep_running,
                 child_output_sink* error_sink) {
  if (exit_status) *exit_status = -1;
  if (program.empty()) {
    errno = EINVAL;
    return false;
  }
  // With no folder, a name without a slash is looked up in PATH.
  const std::string path = folder.empty() ? program : folder + "/" + program;
  std::vector<char*> argv = make_argv(path, args);
  if (!wait) return start_detached(argv);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (error_sink) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  }
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // This process must give up its write end, or the pipe would never reach its end after the child
  // is gone.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    // posix_spawnp returns its error rather than setting errno, and callers look at errno.
    errno = rc;
    return false;
  }
  if (child_pid) child_pid->store(int(pid));
  int status = 0;
  bool reaped;
  // Reading must not block: drain_error_pipe reads until nothing is left, and a blocking read
  // there would keep keep_running from being looked at.
  if (error_sink) {
    ::fcntl(pipe_fds[0], F_SETFL, ::fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    reaped = wait_child_reading(pid, status, keep_running, pipe_fds[0], *error_sink);
    ::close(pipe_fds[0]);
  } else {
    reaped = keep_running ? wait_child_while(pid, status, *keep_running) : wait_child(pid, status);
  }
  // A reaped pid can be given to another process, so it is withdrawn as soon as the wait is over.
  if (child_pid) child_pid->store(0);
  if (!reaped) return false;
  if (exit_status) *exit_status = decode_status(status);
  return true;
}

bool run_program(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
                 bool wait, int* exit_status, std::atomic<int>* child_pid, const std::atomic<bool>* keep_running) {
  std::vector<std::string> narrow;
  narrow.reserve(args.size());
  for (const std::wstring& a : args) narrow.push_back(path_bytes_from_wide(a));
  return run_program(path_bytes_from_wide(program), narrow, path_bytes_from_wide(folder), wait, exit_status, child_pid,
                     keep_running);
}

bool kill_by_image_name(const std::wstring& image_name) {
  return run_program(std::wstring(L"taskkill"), {L"/f", L"/t", L"/im", image_name}, std::wstring(), true);
}

bool kill_own_image() {
  std::wstring path = exe_path_w();
  if (path.empty()) return false;
  size_t slash = path.rfind(L'/');
  return kill_by_image_name(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

process_call::process_call() : m_output(nullptr), m_merge_stderr(false), m_flag(false) {}

// Returns 0 only when at least one byte was passed on; a command that prints nothing gives -1, and
// its exit status is not looked at.
int capture_command_output(process_call& call) {
  if (call.m_command.empty() || !call.m_output) return -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (call.m_merge_stderr) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  std::vector<std::string> args = split_words(call.m_args);
  std::vector<char*> argv = make_argv(call.m_command, args);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  std::vector<char> block(CAPTURE_BLOCK), copy(CAPTURE_BLOCK);
  unsigned long long total = 0;
  // The output is read to its end before the child is waited for; the other way round, a child
  // that filled the pipe would block and never exit.
  for (;;) {
    ssize_t n = ::read(fds[0], block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Dropping bytes only shortens the block, so copy is always large enough: the 4 bytes a CR LF
    // b become 3.
    size_t k = 0;
    for (ssize_t i = 0; i < n; ++i) {
      // A CR that the same block shows to be followed by LF is dropped.
      if (block[i] == '\r' && i + 1 < n && block[i + 1] == '\n') continue;
      copy[k++] = block[i];
    }
    call.m_output->write(copy.data(), static_cast<std::streamsize>(k));
    total += k;
  }
  ::close(fds[0]);
  int status = 0;
  wait_child(pid, status);
  return total ? 0 : -1;
}

bool run_and_capture(const char* command, const char* arguments, std::ostream& out, int, bool flag, bool redirect) {
  if (!command || !*command) return false;
  process_call call;
  call.m_command = command;
  call.m_command_w = utf8_to_wide(call.m_command);
  if (arguments) {
    call.m_args = arguments;
    call.m_args_w = utf8_to_wide(call.m_args);
  }
  call.m_output = &out;
  call.m_merge_stderr = redirect;
  call.m_flag = flag;
  return capture_command_output(call) == 0;
}

bool run_and_capture_utf8(const std::string& command, const std::string& arguments, std::ostream& out, int unused,
                          bool flag, bool redirect) {
  if (command.empty()) return false;
  return run_and_capture(command.c_str(), arguments.empty() ? nullptr : arguments.c_str(), out, unused, flag, redirect);
}

bool run_and_capture_wide(const std::wstring& command, const std::wstring& arguments, std::ostream& out, int unused,
                          bool flag, bool redirect) {
  return run_and_capture_utf8(wide_to_utf8(command), wide_to_utf8(arguments), out, unused, flag, redirect);
}

// On failure out keeps what it held; on success it is replaced.
bool run_and_capture_string(const char* command, const char* arguments, std::string& out, int unused, bool flag) {
  std::ostringstream os;
  if (!run_and_capture(command, arguments, os, unused, flag, false)) return false;
  out = os.str();
  return true;
}

// The output goes in front of the bytes out already holds, and has lost the CR of its CR LF pairs
// like any captured text.
bool run_and_capture_bytes(const char* command, const char* arguments, byte_array& out, int unused, bool flag) {
  std::ostringstream os;
  if (!run_and_capture(command, arguments, os, unused, flag, false)) return false;
  const std::string text = os.str();
  out.insert(out.begin(), text.begin(), text.end());
  return true;
}

// Every command gets the same arguments and runs even when an earlier one failed. A failure shows
// only as a line in out, as the result is always true.
bool run_command_list(const std::vector<std::string>& commands, const char* arguments, std::string& out) {
  std::ostringstream os;
  for (const std::string& cmd : commands) {
    os << "calling " << cmd << " .... \n";
    if (!run_and_capture(cmd.c_str(), arguments, os, 0, false, false))
      os << "-------------- (errored out) --------------- \n";
    os << "\n";
  }
  out = os.str();
  return true;
}
