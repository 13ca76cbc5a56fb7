/*
 * Starts outside programs for the tests and turns their output into values a test can compare.
 * Output comes back through a pipe (run_impl) or through two files (run_to_files), and the other
 * runners build on one of these. run_oracle_cached puts a store on disk in front of the pipe, so
 * an unchanged question is answered without starting a program. The captured text then goes to the
 * parsers for lines, fields, fls and istat. Failures are returned as -1, false or an empty result,
 * so the caller must check.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

extern char** environ;

namespace nesk_test {

std::string images_dir() {
  // The environment is asked first, so a run can point at other images without a rebuild; a
  // variable set but empty counts as unset.
  const char* env = std::getenv("NESK_IMAGES_DIR");
  if (env && *env) return env;
#ifdef NESK_IMAGES_DIR
  return NESK_IMAGES_DIR;
#else
  return "build/images";
#endif
}

std::string image_path(const std::string& name) { return images_dir() + "/" + name; }

std::string probe_path() {
#ifdef NESK_PROBE
  return NESK_PROBE;
#else
  return "nesk_probe";
#endif
}

// Derived from the probe's path by cutting two components: "build/tests/nesk_probe" gives
// "build/tests", then "build" with "/nesk" added.
std::string nesk_path() {
  const std::string probe = probe_path();
  const std::string tests = probe.substr(0, probe.rfind('/'));
  return tests.substr(0, tests.rfind('/')) + "/nesk";
}

// Gives the exit status, or -1 when the program could not be started or was ended by a signal. A
// -1 can therefore come with output in out, read before the signal.
static int run_impl(const std::vector<std::string>& argv, std::string& out, bool quiet) {
  out.clear();
  if (argv.empty()) return -1;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // File actions run in the order added: the write end must become stdout before both pipe
  // descriptors are closed in the child.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  // A program that reads its input sees the end at once instead of waiting on the terminal of the
  // test run.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its own write end before reading: while a write end is open, read never
  // reports the end and the loop below would hang.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained. A child with more output than the pipe holds blocks
  // in write until someone reads, so waiting first would leave both stuck.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_capture(const std::vector<std::string>& argv, std::string& out) { return run_impl(argv, out, false); }

int run_capture_quiet(const std::vector<std::string>& argv, std::string& out) { return run_impl(argv, out, true); }

// With no pipe there is nothing to drain, so the parent can go straight to waiting, however much
// the child writes on either stream.
int run_to_files(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the two streams apart by way of files, since reading two pipes one after the other could
// block the child on the second. Both texts are filled in for a failing status too, which is when
// err matters.
int run_program(const std::vector<std::string>& argv, std::string& out, std::string& err) {
  out.clear();
  err.clear();
  const std::string dir = make_temp_dir("run_program");
  if (dir.empty()) return -1;
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  const int status = run_to_files(argv, out_path, err_path);
  out = file_contents(out_path);
  err = file_contents(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  // rmdir removes only an empty folder, so both files have to go first.
  rmdir(dir.c_str());
  return status;
}

int run_drive(const std::string& script, const std::vector<std::string>& args, std::string& out) {
  // The limit is 900 seconds, after which timeout ends the run and gives status 124. With -a,
  // xvfb-run looks for a free display number, so runs side by side do not clash.
  std::vector<std::string> argv = {"timeout", "900", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "bash", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_impl(argv, out, false);
}

// Only a run with status 0 is kept; a failure is returned and tried again next time. Failing to
// store an entry does not change the result, as out is already filled.
int run_oracle_cached(const std::vector<std::string>& argv, std::string& out) {
  // The key: every argument, and size and time of those naming a file.
  std::ostringstream key;
  for (const std::string& a : argv) {
    // The zero byte marks where an argument ends, so {"a", "bc"} and {"ab", "c"} give different
    // keys.
    key << a << '\0';
    struct stat st {};
    if (stat(a.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      key << st.st_size << ':' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << '\0';
  }
  const std::string dir = images_dir() + "/.oracle-cache";
  char name[32];
  std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>()(key.str()));
  const std::string path = dir + "/" + name;
  {
    // A kept entry holds its key first, so a hash collision is no hit.
    std::ifstream in(path, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = key.str() + '\n';
    // A file that did not open has its fail bit set and is passed over here, which is the ordinary
    // miss.
    if (in.good() || in.eof()) {
      if (kept.size() >= head.size() && kept.compare(0, head.size(), head) == 0) {
        out = kept.substr(head.size());
        return 0;
      }
    }
  }
  const int rc = run_impl(argv, out, true);
  if (rc != 0) return rc;
  mkdir(dir.c_str(), 0755);
  // Written aside and renamed, so a reader never sees half an entry.
  static std::atomic<unsigned> serial(0);
  // Process id and serial keep the names of concurrent writers apart; lying in the same folder
  // lets rename replace the entry in one step.
  const std::string tmp = path + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
  {
    std::ofstream o(tmp, std::ios::binary);
    o << key.str() << '\n' << out;
    if (!o) {
      std::remove(tmp.c_str());
      return rc;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
  return rc;
}

// Empty fields are kept: "a,,b" gives three, and an empty line gives one empty field.
std::vector<std::string> split_fields(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Decodes UTF-8 without validating it. The lead byte sets the length and each following byte adds
// six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. A sequence cut off at the end yields what
// its bytes give.
std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

bool parse_fls_line(const std::string& line, fls_name& out) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || tab < 5) return false;
  // In "r/r 64-128-2:" and a tab at 13, the address starts after the four characters of the type
  // and runs 13 - 5 = 8 characters, leaving out the colon. The check above keeps tab - 5 from
  // wrapping.
  std::string address = line.substr(4, tab - 5);
  out.deleted = starts_with(address, "* ");
  if (out.deleted) address = address.substr(2);
  out.entry = address.substr(0, address.find('-'));
  out.path = line.substr(tab + 1);
  return true;
}

// A final newline adds no empty line, unlike split_fields with a trailing separator; empty lines
// in between are kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const void* data, size_t length) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  if (data && length != 0) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
  // Closing flushes the buffered bytes, so a full disk may show only now; the state is tested
  // after it.
  out.close();
  return !out.fail();
}

bool write_file(const std::string& path, const std::string& data) { return write_file(path, data.data(), data.size()); }

std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  return files;
}

bool path_exists(const std::string& path) {
  // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
  // existing.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> tree_of(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().string().substr(dir.size()));
  std::sort(names.begin(), names.end());
  return names;
}

std::string make_temp_dir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the chosen name over the X's, hence a writable, zero-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return std::string();
  return std::string(buf.data());
}

std::vector<unsigned long long> istat_data_clusters(const std::string& istat) {
  std::vector<unsigned long long> clusters;
  bool in_data = false;
  for (const std::string& line : split_lines(istat)) {
    if (line.rfind("Type: ", 0) == 0) {
      // Each "Type: " line opens a new attribute, so this both starts and ends the collecting; a
      // named $DATA stream is left out. Clusters keep the order istat prints them in.
      in_data = line.rfind("Type: $DATA (128-", 0) == 0 && line.find("Name: N/A") != std::string::npos;
      continue;
    }
    if (!in_data) continue;
    std::istringstream words(line);
    unsigned long long c;
    while (words >> c) clusters.push_back(c);
  }
  return clusters;
}

}  // namespace nesk_test
