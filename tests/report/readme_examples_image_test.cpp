// The walker examples of README.md show what a terminal shows: each example
// block (lines indented four spaces, "$ " before a command, the lines after
// it what the user sees) is run in a folder of its own holding the kit's
// feature.img and feature.mft, the built brimlock32 first on PATH, and the
// screen of the one terminal its commands' standard output and standard
// error share is the block's shown lines, in order (a line on standard error
// above the rows where the block shows it there). The screen is what the
// terminal's bytes draw: the walker's progress line, drawn and erased in
// place while it runs, shows only where it is left behind. A line's blanks
// at its end show nothing and are not compared. "$ cat NAME" shows a file
// the block reads: its shown lines are written as NAME first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

const char k_readme[] = NESK_SOURCE_DIR "/README.md";
const char k_indent[] = "    ";
const char k_prompt[] = "$ ";

// A command of an example and the lines shown after it.
struct example_command {
  std::string line;
  std::vector<std::string> shown;
};

// An example block and the line of the README it starts at.
struct example_block {
  size_t first_line = 0;
  std::vector<example_command> commands;
};

bool runs_walker(const std::string& command) { return nesk_test::starts_with(command, "brimlock32 "); }

// The name "cat NAME" shows, or "".
std::string cat_name(const std::string& command) {
  const std::string head = "cat ";
  if (!nesk_test::starts_with(command, head)) return "";
  const std::string name = command.substr(head.size());
  return name.find_first_of(" \t'\"|;&<>$`/") == std::string::npos ? name : "";
}

// The example blocks of text: runs of lines indented four spaces (a blank
// line or an unindented one ends a run) that open with a command, at least
// one of which runs the walker.
std::vector<example_block> example_blocks(const std::string& text) {
  std::vector<example_block> out;
  const std::vector<std::string> lines = nesk_test::split_lines(text);
  for (size_t i = 0; i < lines.size();) {
    if (!nesk_test::starts_with(lines[i], k_indent)) {
      ++i;
      continue;
    }
    example_block block;
    block.first_line = i + 1;
    bool opens_with_command = true, walker = false;
    for (; i < lines.size() && nesk_test::starts_with(lines[i], k_indent); ++i) {
      const std::string line = lines[i].substr(sizeof k_indent - 1);
      if (nesk_test::starts_with(line, k_prompt)) {
        block.commands.push_back({line.substr(sizeof k_prompt - 1), {}});
        walker = walker || runs_walker(block.commands.back().line);
      } else if (block.commands.empty()) {
        opens_with_command = false;
      } else {
        block.commands.back().shown.push_back(line);
      }
    }
    if (opens_with_command && walker) out.push_back(block);
  }
  return out;
}

// A line without the blanks at its end.
std::string without_trailing_blanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The shown lines as the screen shows them.
std::string shown_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += without_trailing_blanks(l) + "\n";
  return text;
}

// What a terminal's screen shows after bytes, as lines ending "\n" (the
// line the cursor is left on ends without one, and is left out when it
// shows nothing). A character is drawn where the cursor stands (a UTF-8
// character in one cell), "\r" takes the cursor to the line's start, "\n"
// one line down, "\b" one cell back, a tab to the next stop of eight, and
// "ESC[K"/"ESC[0K"/"ESC[2K" erase to the line's end or the whole line; any
// other control byte or sequence is drawn as "^" and its letter, so it
// shows as a difference.
std::string screen_of(const std::string& bytes) {
  std::vector<std::vector<std::string>> screen(1);
  size_t row = 0, column = 0;
  const auto draw = [&](const std::string& cell) {
    std::vector<std::string>& line = screen[row];
    if (line.size() <= column) line.resize(column + 1);
    line[column++] = cell;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == screen.size()) screen.emplace_back();
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\t') {
      column = (column / 8 + 1) * 8;
    } else if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
      const std::string sequence = bytes.substr(i + 2, end + 1 - (i + 2));
      std::vector<std::string>& line = screen[row];
      if (sequence == "K" || sequence == "0K") {
        if (line.size() > column) line.resize(column);
      } else if (sequence == "2K") {
        line.clear();
      } else {
        draw("^[");
        for (const char s : sequence) draw(std::string(1, s));
      }
      i = end;
    } else if (c < 0x20 || c == 0x7f) {
      draw(std::string("^") + char(c ^ 0x40));
    } else if ((c & 0xc0) == 0x80 && column > 0 && column <= screen[row].size()) {
      screen[row][column - 1] += char(c);
    } else {
      draw(std::string(1, char(c)));
    }
  }
  std::string text;
  for (size_t r = 0; r < screen.size(); ++r) {
    std::string line;
    for (const std::string& cell : screen[r]) line += cell.empty() ? " " : cell;
    line = without_trailing_blanks(line);
    text += r + 1 < screen.size() ? line + "\n" : line;
  }
  return text;
}

// Bytes with control bytes written as C escapes, for a report.
std::string escaped(const std::string& bytes) {
  std::string out;
  for (const char b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      static const char k_digits[] = "0123456789abcdef";
      out += std::string("\\x") + k_digits[c >> 4] + k_digits[c & 0xf];
    } else {
      out += b;
    }
  }
  return out;
}

// The environment of this process with the walker's folder first on PATH.
std::vector<std::string> walker_environment() {
  const std::string walker_dir = std::filesystem::path(NESK_WALKER).parent_path().string();
  std::vector<std::string> env;
  std::string path = "PATH=" + walker_dir;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (nesk_test::starts_with(entry, "PATH="))
      path += ":" + entry.substr(5);
    else
      env.push_back(entry);
  }
  if (path == "PATH=" + walker_dir) path += ":/usr/bin:/bin";
  env.push_back(path);
  return env;
}

// The bytes a terminal got of command, run by /bin/sh -c in dir with env,
// its standard output and standard error on one pseudo-terminal. The
// master is read while the command runs, until the command has exited and
// no one holds the terminal; a command still running (or holding the
// terminal) after the bound is killed with its group, and timed_out is set.
std::string terminal_bytes(const std::string& command, const std::string& dir, std::vector<std::string> env,
                           bool& timed_out) {
  timed_out = false;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return "(no pseudo-terminal)";
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int terminal = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (terminal < 0 || nothing < 0) {
    for (const int fd : {master, terminal, nothing})
      if (fd >= 0) close(fd);
    return "(no pseudo-terminal)";
  }
  std::vector<std::string> argv{"sh", "-c", command};
  std::vector<char*> raw_argv, raw_env;
  for (std::string& a : argv) raw_argv.push_back(&a[0]);
  raw_argv.push_back(nullptr);
  for (std::string& e : env) raw_env.push_back(&e[0]);
  raw_env.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // As a shell at a terminal starts it: a group of its own (to be
    // stopped whole), no signal blocked, a closed pipe's signal at its
    // default.
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(nothing, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    execve("/bin/sh", raw_argv.data(), raw_env.data());
    _exit(127);
  }
  close(terminal);
  close(nothing);
  if (pid < 0) {
    close(master);
    return "(not started)";
  }
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool exited = false, drained = false;
  while (!exited || !drained) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      if (!exited) waitpid(pid, nullptr, 0);
      timed_out = true;
      break;
    }
    if (!drained) {
      struct pollfd p = {master, POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) drained = true;
      if (ready > 0) {
        char buffer[65536];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
          bytes.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
          drained = true;  // the end, or EIO once the terminal's last holder closed it
      }
    } else {
      usleep(10000);
    }
    if (!exited) exited = waitpid(pid, nullptr, WNOHANG) == pid;
  }
  close(master);
  return bytes;
}

TEST(ReadmeExamples, TheTerminalShowsWhatEachWalkerExampleShows) {
  const std::string readme = nesk_test::file_contents(k_readme);
  ASSERT_FALSE(readme.empty()) << k_readme;
  const std::vector<example_block> blocks = example_blocks(readme);
  ASSERT_FALSE(blocks.empty()) << "no example block running brimlock32 in " << k_readme;
  const std::vector<std::string> env = walker_environment();
  for (const example_block& block : blocks) {
    SCOPED_TRACE("README.md line " + std::to_string(block.first_line));
    const std::string dir = nesk_test::make_temp_dir("readme_example");
    ASSERT_FALSE(dir.empty());
    for (const char* kit : {"feature.img", "feature.mft"}) {
      std::error_code error;
      std::filesystem::create_symlink(nesk_test::image_path(kit), dir + "/" + kit, error);
      EXPECT_FALSE(error) << kit;
    }
    for (const example_command& c : block.commands) {
      const std::string file = cat_name(c.line);
      if (!file.empty()) {
        std::string content;
        for (const std::string& l : c.shown) content += l + "\n";
        EXPECT_TRUE(nesk_test::write_file(dir + "/" + file, content)) << file;
        continue;
      }
      bool timed_out = false;
      const std::string bytes = terminal_bytes(c.line, dir, env, timed_out);
      EXPECT_FALSE(timed_out) << "$ " << c.line;
      const std::string screen = screen_of(bytes), readme_text = shown_text(c.shown);
      EXPECT_TRUE(screen == readme_text) << "$ " << c.line << "\nREADME.md shows:\n"
                                         << readme_text << "the terminal shows:\n"
                                         << screen << "from the bytes:\n"
                                         << escaped(bytes);
    }
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
}

// As the README says: the walker keeps its progress line on the terminal
// while it walks, unless its rows are shown on that terminal, where they
// would be drawn over the line (a row shorter than the line would leave
// the line's end showing after it), whatever name the rows' terminal is
// given. The line drawn is erased when the walk ends.
TEST(ReadmeExamples, RowsShownOnTheTerminalDrawNoProgressLineUnderThem) {
  const std::string dir = nesk_test::make_temp_dir("readme_progress");
  ASSERT_FALSE(dir.empty());
  // The build's and the kit's folders may hold blanks or quotes: each path
  // is one word of the shell's.
  const auto word = [](const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  const std::string walk = word(NESK_WALKER) + " -image " + word(nesk_test::image_path("feature.img")) +
                           " -filepath_only -filter_dir '\\Users\\bob'";
  const std::string k_rows = "\\Users\\bob\\notes.txt\n\\Users\\bob\\third.txt\n";
  const struct {
    std::string command;
    bool progress;
    std::string screen;
  } cases[] = {{walk, false, k_rows},
               // The terminal by another name takes the rows as standard
               // output does.
               {walk + " -outfile /dev/stdout", false, k_rows},
               {walk + " -outfile /dev/stderr", false, k_rows},
               {walk + " -outfile rows.txt", true, ""},
               {walk + " -outfile rows.txt -quiet", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    bool timed_out = false;
    const std::string bytes = terminal_bytes(c.command, dir, walker_environment(), timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(bytes.find("analyzing entry") != std::string::npos, c.progress) << escaped(bytes);
    EXPECT_EQ(bytes.find('\x1b') != std::string::npos, c.progress) << escaped(bytes);
    EXPECT_EQ(screen_of(bytes), c.screen) << escaped(bytes);
    std::error_code error;
    std::filesystem::remove(dir + "/rows.txt", error);
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

}  // namespace
