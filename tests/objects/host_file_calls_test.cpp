// Host files and folders are touched in one room: every call of the C
// library, the C++ library or the toolkit that opens, makes, renames,
// links, removes or truncates a host file or folder lies in fileio/, and
// of those the calls that can write (make, rename, link, remove, truncate,
// change a mode, an output stream, a system call by number) lie in the
// writer (fileio/output_file) alone. This test reads what the build made:
// the undefined symbols of every object of the product's targets (the
// objects listed by the build, NESK_PRODUCT_OBJECTS), through nm, so no
// spelling of a call escapes it. What symbols cannot tell (the flags of an
// open, the mode of a stream) is left to the source checks of
// tests/fileio/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The writer: the objects that may make, rename, link, remove or truncate.
const char* const WRITER[] = {"fileio/output_file.cpp"};

// What a call does to host files.
enum class touch { none, opens, writes };

// The C library's calls by name: those that open (to read, or as their
// flags say, which the source checks read) and those that can write.
const std::set<std::string> OPENING_CALLS = {
    "open",       "open64",       "openat",  "openat64",          "__open_2",         "__open64_2",
    "__openat_2", "__openat64_2", "fopen",   "fopen64",           "freopen",          "freopen64",
    "opendir",    "dlopen",       "dlmopen", "name_to_handle_at", "open_by_handle_at"};
const std::set<std::string> WRITING_CALLS = {"creat",        "creat64",         "mkdir",
                                             "mkdirat",      "mkfifo",          "mkfifoat",
                                             "mknod",        "mknodat",         "rename",
                                             "renameat",     "renameat2",       "link",
                                             "linkat",       "symlink",         "symlinkat",
                                             "unlink",       "unlinkat",        "rmdir",
                                             "remove",       "truncate",        "truncate64",
                                             "ftruncate",    "ftruncate64",     "fallocate",
                                             "fallocate64",  "posix_fallocate", "posix_fallocate64",
                                             "chmod",        "fchmod",          "fchmodat",
                                             "lchmod",       "chown",           "fchown",
                                             "fchownat",     "lchown",          "utime",
                                             "utimes",       "futimes",         "lutimes",
                                             "utimensat",    "futimens",        "setxattr",
                                             "lsetxattr",    "fsetxattr",       "removexattr",
                                             "lremovexattr", "fremovexattr",    "mkstemp",
                                             "mkstemp64",    "mkostemp",        "mkostemp64",
                                             "mkstemps",     "mkstemps64",      "mkostemps",
                                             "mkostemps64",  "mkdtemp",         "mktemp",
                                             "tmpfile",      "tmpfile64",       "tmpnam",
                                             "tmpnam_r",     "tempnam",         "syscall"};

// std::filesystem's calls that change what is on disk.
const std::set<std::string> FILESYSTEM_WRITES = {"copy",
                                                 "copy_file",
                                                 "copy_symlink",
                                                 "create_directories",
                                                 "create_directory",
                                                 "create_directory_symlink",
                                                 "create_hard_link",
                                                 "create_symlink",
                                                 "permissions",
                                                 "remove",
                                                 "remove_all",
                                                 "rename",
                                                 "resize_file",
                                                 "last_write_time"};

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// The name of a C++ function without its arguments: "std::filesystem::status"
// of "std::filesystem::status(std::filesystem::__cxx11::path const&)".
std::string without_arguments(const std::string& symbol) {
  const size_t open = symbol.find('(');
  return open == std::string::npos ? symbol : symbol.substr(0, open);
}

// The last name of a qualified name, template arguments skipped:
// "basic_ifstream" of "std::basic_ifstream<char, ...>::basic_ifstream".
std::string last_name(const std::string& qualified) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < qualified.size(); ++i) {
    if (qualified[i] == '<') ++depth;
    if (qualified[i] == '>') --depth;
    if (depth == 0 && qualified.compare(i, 2, "::") == 0) start = i + 2;
  }
  return qualified.substr(start);
}

// What the undefined symbol (as nm -C prints it) does to host files, and
// the name it is said by ("std::basic_ifstream::open").
touch touch_of(const std::string& symbol, std::string& said) {
  said = symbol;
  if (OPENING_CALLS.count(symbol)) return touch::opens;
  if (WRITING_CALLS.count(symbol)) return touch::writes;
  const std::string name = without_arguments(symbol);
  const std::string last = last_name(name);
  const bool no_arguments = symbol.size() > name.size() && symbol.compare(name.size(), 2, "()") == 0;
  // The C++ streams over files: an input stream or a file buffer opened
  // by path opens; an output or two-way file stream writes.
  for (const char* stream : {"std::basic_ifstream<", "std::basic_ofstream<", "std::basic_fstream<"}) {
    if (!starts_with(name, stream)) continue;
    const std::string kind(stream + 5, std::strlen(stream) - 6);
    said = "std::" + kind + "::" + last;
    if (last[0] == '~') return touch::none;
    const bool output = kind != "basic_ifstream";
    if (output) return touch::writes;
    return last == "open" || (last == kind && !no_arguments) ? touch::opens : touch::none;
  }
  if (starts_with(name, "std::basic_filebuf<") || starts_with(name, "std::__basic_file<")) {
    said = (starts_with(name, "std::basic_filebuf<") ? "std::basic_filebuf::" : "std::__basic_file::") + last;
    return last == "open" ? touch::opens : touch::none;
  }
  // std::filesystem: what a path is made of is text; everything else asks
  // or changes the file system.
  if (starts_with(name, "std::filesystem::") || starts_with(name, "std::experimental::filesystem::")) {
    if (name.find("::path::") != std::string::npos || name.find("filesystem_error") != std::string::npos ||
        name.find("::path") == name.size() - 6)
      return touch::none;
    said = "std::filesystem::" + last;
    return FILESYSTEM_WRITES.count(last) ? touch::writes : touch::opens;
  }
  // The toolkit's files, folders and the settings it keeps.
  for (const char* type : {"FX::FXFile::", "FX::FXFileStream::", "FX::FXDir::", "FX::FXStat::", "FX::FXIO::"}) {
    if (!starts_with(name, type)) continue;
    said = std::string(type) + last;
    return touch::opens;
  }
  if (name == "FX::FXRegistry::write" || name == "FX::FXSettings::unparseFile") {
    said = name;
    return touch::writes;
  }
  return touch::none;
}

// A call the table allows outside its place, and why.
struct allowed_call {
  const char* source;
  const char* call;
  const char* reason;
};
// None: every call lies in its place.
const std::vector<allowed_call> ALLOWED = {};

// The source an object was built from: "disk/mount_info.cpp" of
// ".../CMakeFiles/nesk_disk.dir/disk/mount_info.cpp.o".
std::string source_of(const std::string& object) {
  const size_t files = object.rfind("/CMakeFiles/");
  const size_t dir = files == std::string::npos ? std::string::npos : object.find(".dir/", files);
  if (dir == std::string::npos || object.size() < dir + 5 + 2) return object;
  std::string source = object.substr(dir + 5);
  if (source.size() > 2 && source.compare(source.size() - 2, 2, ".o") == 0) source.resize(source.size() - 2);
  while (starts_with(source, "./")) source.erase(0, 2);
  return source;
}

// argv run, its standard output in out; false when it could not be run
// or ended other than with 0.
bool run_capturing(const std::vector<std::string>& argv, std::string& out) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return false;
  }
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The product's objects, as the build lists them.
std::vector<std::string> product_objects() {
  std::vector<std::string> objects;
  std::ifstream list(NESK_PRODUCT_OBJECTS);
  std::string line;
  while (std::getline(list, line))
    if (!line.empty()) objects.push_back(line);
  return objects;
}

// Each object's host file calls: source -> call said -> touch.
std::map<std::string, std::map<std::string, touch>> host_file_calls(const std::vector<std::string>& objects,
                                                                    bool& read) {
  std::vector<std::string> argv = {NESK_NM, "-A", "-u", "-C"};
  argv.insert(argv.end(), objects.begin(), objects.end());
  std::string listing;
  read = run_capturing(argv, listing);
  std::map<std::string, std::map<std::string, touch>> calls;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    // "<object>:                 U <symbol>"
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    size_t u = line.find_first_not_of(' ', colon + 1);
    if (u == std::string::npos || line.compare(u, 2, "U ") != 0) continue;
    std::string said;
    const touch t = touch_of(line.substr(u + 2), said);
    if (t != touch::none) {
      touch& kept = calls[source_of(line.substr(0, colon))][said];
      kept = std::max(kept, t);
    }
  }
  return calls;
}

// The check knows a host file call in the form nm gives it, and nothing
// else for one.
TEST(HostFileCalls, TheCheckKnowsEveryCallAndNothingElse) {
  const struct {
    const char* symbol;
    touch expected;
    const char* said;
  } cases[] = {
      {"open", touch::opens, "open"},
      {"openat64", touch::opens, "openat64"},
      {"__open_2", touch::opens, "__open_2"},
      {"fopen", touch::opens, "fopen"},
      {"opendir", touch::opens, "opendir"},
      {"dlopen", touch::opens, "dlopen"},
      {"mkdirat", touch::writes, "mkdirat"},
      {"renameat2", touch::writes, "renameat2"},
      {"unlinkat", touch::writes, "unlinkat"},
      {"ftruncate", touch::writes, "ftruncate"},
      {"fchmod", touch::writes, "fchmod"},
      {"syscall", touch::writes, "syscall"},
      {"remove", touch::writes, "remove"},
      {"read", touch::none, "read"},
      {"fstat", touch::none, "fstat"},
      {"close", touch::none, "close"},
      {"openlog", touch::none, "openlog"},
      {"std::basic_ifstream<char, std::char_traits<char> >::basic_ifstream(char const*, std::_Ios_Openmode)",
       touch::opens, "std::basic_ifstream::basic_ifstream"},
      {"std::basic_ifstream<char, std::char_traits<char> >::basic_ifstream(std::__cxx11::basic_string<char, "
       "std::char_traits<char>, std::allocator<char> > const&, std::_Ios_Openmode)",
       touch::opens, "std::basic_ifstream::basic_ifstream"},
      {"std::basic_ifstream<char, std::char_traits<char> >::basic_ifstream()", touch::none,
       "std::basic_ifstream::basic_ifstream"},
      {"std::basic_ifstream<char, std::char_traits<char> >::~basic_ifstream()", touch::none,
       "std::basic_ifstream::~basic_ifstream"},
      {"std::basic_ifstream<char, std::char_traits<char> >::open(char const*, std::_Ios_Openmode)", touch::opens,
       "std::basic_ifstream::open"},
      {"std::basic_filebuf<char, std::char_traits<char> >::open(char const*, std::_Ios_Openmode)", touch::opens,
       "std::basic_filebuf::open"},
      {"std::basic_filebuf<char, std::char_traits<char> >::xsputn(char const*, long)", touch::none,
       "std::basic_filebuf::xsputn"},
      {"std::__basic_file<char>::open(char const*, std::_Ios_Openmode, int)", touch::opens, "std::__basic_file::open"},
      {"std::basic_ofstream<char, std::char_traits<char> >::basic_ofstream(char const*, std::_Ios_Openmode)",
       touch::writes, "std::basic_ofstream::basic_ofstream"},
      {"std::basic_fstream<char, std::char_traits<char> >::basic_fstream()", touch::writes,
       "std::basic_fstream::basic_fstream"},
      {"std::filesystem::file_size(std::filesystem::__cxx11::path const&)", touch::opens, "std::filesystem::file_size"},
      {"std::filesystem::status(std::filesystem::__cxx11::path const&)", touch::opens, "std::filesystem::status"},
      {"std::filesystem::create_directories(std::filesystem::__cxx11::path const&)", touch::writes,
       "std::filesystem::create_directories"},
      {"std::filesystem::rename(std::filesystem::__cxx11::path const&, std::filesystem::__cxx11::path const&)",
       touch::writes, "std::filesystem::rename"},
      {"std::filesystem::__cxx11::path::_M_split_cmpts()", touch::none,
       "std::filesystem::__cxx11::path::_M_split_cmpts()"},
      {"std::filesystem::__cxx11::directory_iterator::operator++()", touch::opens, "std::filesystem::operator++"},
      {"FX::FXFile::FXFile(FX::FXString const&, unsigned int, unsigned int)", touch::opens, "FX::FXFile::FXFile"},
      {"FX::FXDir::create(FX::FXString const&, unsigned int)", touch::opens, "FX::FXDir::create"},
      {"FX::FXRegistry::write()", touch::writes, "FX::FXRegistry::write"},
      {"FX::FXRegistry::readStringEntry(char const*, char const*, char const*)", touch::none,
       "FX::FXRegistry::readStringEntry(char const*, char const*, char const*)"},
      {"FX::FXFileDialog::getFilename() const", touch::none, "FX::FXFileDialog::getFilename() const"},
      {"FX::FXStatusLine::setText(FX::FXString const&)", touch::none, "FX::FXStatusLine::setText(FX::FXString const&)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    std::string said;
    EXPECT_EQ(int(touch_of(c.symbol, said)), int(c.expected));
    if (c.expected != touch::none) {
      EXPECT_EQ(said, c.said);
    }
  }
  EXPECT_EQ(source_of("/b/CMakeFiles/nesk_disk.dir/disk/mount_info.cpp.o"), "disk/mount_info.cpp");
  EXPECT_EQ(source_of("/b/CMakeFiles/nesk.dir/gui/main.cpp.o"), "gui/main.cpp");
  EXPECT_EQ(source_of("/b/CMakeFiles/nesk_util.dir/./util/sha1.cpp.o"), "util/sha1.cpp");
}

TEST(HostFileCalls, OnlyFileioTouchesHostFilesAndOnlyTheWriterWritesThem) {
  const std::vector<std::string> objects = product_objects();
  ASSERT_GT(objects.size(), 100u) << "the build's list of the product's objects, " << NESK_PRODUCT_OBJECTS
                                  << ", was not read";
  bool read = false;
  const auto calls = host_file_calls(objects, read);
  ASSERT_TRUE(read) << NESK_NM << " could not read the product's objects";
  // The check sees the calls it is about: the writer's and the readers'.
  ASSERT_TRUE(calls.count("fileio/output_file.cpp") && calls.at("fileio/output_file.cpp").count("openat"))
      << "nm lists no call of the writer: the check reads nothing";
  std::set<std::pair<std::string, std::string>> used;
  std::string roads;
  for (const auto& [source, called] : calls) {
    const bool writer = std::find(std::begin(WRITER), std::end(WRITER), source) != std::end(WRITER);
    const bool in_fileio = starts_with(source, "fileio/");
    for (const auto& [call, t] : called) {
      if (writer || (in_fileio && t == touch::opens)) continue;
      bool allowed = false;
      for (const allowed_call& a : ALLOWED)
        if (source == a.source && call == a.call) {
          allowed = true;
          used.insert({a.source, a.call});
        }
      if (!allowed) roads += "\n  " + source + ": " + call + (t == touch::writes ? " (writes)" : " (opens)");
    }
  }
  EXPECT_TRUE(roads.empty()) << "host files are opened only through fileio/ (its readers' openers), and made, "
                                "removed, renamed, linked or cut only through its writer, fileio/output_file:"
                             << roads;
  for (const allowed_call& a : ALLOWED)
    EXPECT_TRUE(used.count({a.source, a.call}))
        << a.source << " no longer calls " << a.call << ": drop it from ALLOWED";
}

}  // namespace
