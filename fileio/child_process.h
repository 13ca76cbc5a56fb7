// Starting other programs. Programs are always started directly with an
// argument vector (never through a shell), so no character of a path or an
// argument is interpreted: blanks, quotes, '$', backticks and ';' reach the
// program as they are.
#pragma once

#include <atomic>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "util/byte_array.h"

// Receives what a child writes to its standard error, block by block as it
// arrives, on the thread that waits for the child.
class child_output_sink {
 public:
  virtual ~child_output_sink() = default;
  virtual void take(const char* data, size_t count) = 0;
};

// Starts program with args (argv[1..]). When folder is not empty the program
// is folder + "/" + program, else program is looked up on PATH when it holds
// no '/'. The child inherits the standard streams and the current directory.
//  wait true:  waits for the program; exit_status receives its exit status
//              (128 + signal number when a signal ended it).
//  wait false: the program runs on in the background and is never left as a
//              zombie; exit_status receives -1.
// Returns false when the program could not be started (errno tells why).
// When waiting:
//  child_pid, when given, holds the child's process id from its start until
//              it has been reaped, 0 before and after;
//  keep_running, when given, is looked at every 20 ms while the child runs;
//              once it turns false the child is sent SIGTERM (SIGKILL when it
//              is still there 2 s later) and reaped, and exit_status tells
//              the signal;
//  error_sink, when given, receives what the child writes to its standard
//              error, which still reaches this program's standard error as
//              well.
bool run_program(const std::string& program, const std::vector<std::string>& args, const std::string& folder, bool wait,
                 int* exit_status = nullptr, std::atomic<int>* child_pid = nullptr,
                 const std::atomic<bool>* keep_running = nullptr, child_output_sink* error_sink = nullptr);
bool run_program(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
                 bool wait, int* exit_status = nullptr, std::atomic<int>* child_pid = nullptr,
                 const std::atomic<bool>* keep_running = nullptr);

// Runs "taskkill /f /t /im NAME" (waited); false when it cannot be started.
bool kill_by_image_name(const std::wstring& image_name);
// kill_by_image_name of the program's own executable file name.
bool kill_own_image();

// One program to run with its standard output captured.
struct process_call {
  process_call();
  std::string m_command;     // program (path, or a name looked up on PATH)
  std::wstring m_command_w;  // the same, wide
  std::string m_args;        // arguments separated by blanks or tabs
  std::wstring m_args_w;
  std::ostream* m_output;  // receives the captured bytes (not owned)
  bool m_merge_stderr;     // capture standard error too
  bool m_flag;             // kept with the call, not read
};

// Runs the call's program with its arguments (split at blanks and tabs, no
// quoting), copies its standard output to m_output with CR LF pairs of one
// read block made LF. 0 when some output arrived, -1 when the program could
// not be started or printed nothing.
int capture_command_output(process_call& call);

bool run_and_capture(const char* command, const char* arguments, std::ostream& out, int unused, bool flag,
                     bool redirect);
bool run_and_capture_utf8(const std::string& command, const std::string& arguments, std::ostream& out, int unused,
                          bool flag, bool redirect);
bool run_and_capture_wide(const std::wstring& command, const std::wstring& arguments, std::ostream& out, int unused,
                          bool flag, bool redirect);
// The captured text replaces out (on success).
bool run_and_capture_string(const char* command, const char* arguments, std::string& out, int unused, bool flag);
// The captured bytes go in front of what out holds (on success).
bool run_and_capture_bytes(const char* command, const char* arguments, byte_array& out, int unused, bool flag);

// Runs each command with the arguments and reports every run into out:
// "calling CMD .... \n", its output (or the errored-out line), "\n".
bool run_command_list(const std::vector<std::string>& commands, const char* arguments, std::string& out);
