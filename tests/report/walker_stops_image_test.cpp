// A walker run that is cut short loses nothing it has made: a disk that
// fills keeps every whole row that reached it, and SIGINT, SIGTERM or SIGHUP
// end the walk at its next entry with the rows of the entries done written,
// no temporary copy left, the entries counted on standard error and the
// status 128 + the signal's number. A run waiting to open its output ends at
// the first signal and leaves nothing it made; a signal the walker was
// started with ignored (nohup) stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/sparse_volume.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::split_lines;
using walker_test::run_result;
using walker_test::running_walker;

// A small tmpfs mounted on a folder for the life of the object (root only).
class tmpfs_mount {
 public:
  tmpfs_mount(const std::string& folder, const std::string& size) : m_folder(folder) {
    std::filesystem::create_directories(folder);
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
  }
  ~tmpfs_mount() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  tmpfs_mount(const tmpfs_mount&) = delete;
  tmpfs_mount& operator=(const tmpfs_mount&) = delete;
  bool mounted() const { return m_mounted; }
  // The bytes a file can still take there.
  unsigned long long free_bytes() const {
    struct statvfs st;
    return ::statvfs(m_folder.c_str(), &st) == 0 ? (unsigned long long)st.f_bavail * st.f_frsize : 0;
  }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

size_t count_lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// The entries a bodyfile's rows (after the header) come from: rows of one
// entry follow each other, its number in the third field.
size_t bodyfile_entries(const std::string& rows) {
  size_t entries = 0;
  std::string last;
  const std::vector<std::string> lines = split_lines(rows);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = nesk_test::split_fields(lines[i], '|');
    if (f.size() < 3 || f[2] == last) continue;
    last = f[2];
    ++entries;
  }
  return entries;
}

// Whether a signal sent to pid is still waiting to be taken (in the
// process's shared pending set).
bool signal_pending(pid_t pid, int number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 7, "ShdPnd:") == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
  return false;
}

struct WalkerStops : walker_test::walker_folder_test {};

// A disk that fills keeps the whole rows that reached it: the file ends at
// the last of them (on 64 KiB, where the first block of rows falls short,
// and on 4 MiB, where a later one does), and the message says how many.
TEST_F(WalkerStops, AFullDiskKeepsTheWholeRowsWritten) {
  const std::string image = image_path("folders.img");
  const run_result whole = walker_test::walker({"-image", image, "-bodyfile", "-quiet"}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.out.size(), 8u << 20);
  size_t longest = 0;
  for (const std::string& line : split_lines(whole.out)) longest = std::max(longest, line.size() + 1);
  for (const std::string size : {"64k", "4m"}) {
    SCOPED_TRACE(size);
    const std::string disk = path("disk" + size);
    tmpfs_mount mount(disk, size);
    if (!mount.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root): the file size limit test stands";
    const unsigned long long room = mount.free_bytes();
    const std::string out = disk + "/rows.body";
    const run_result r = walker_test::walker({"-image", image, "-bodyfile", "-quiet", "-outfile", out}, m_dir);
    EXPECT_EQ(r.status, 1);
    const std::string written = file_contents(out);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, whole.out.substr(0, written.size()));
    EXPECT_EQ(written.back(), '\n');
    // All the disk took but the half row at its end.
    EXPECT_GT(written.size() + longest, room);
    const size_t rows = count_lines(written) - 1;
    EXPECT_EQ(r.err, "brimlock32: writing the rows to " + out + " failed: No space left on device; " + out +
                         " keeps the header and the " + std::to_string(rows) + " whole rows written before (" +
                         std::to_string(written.size()) + " bytes)\n");
  }
}

// The signals that stop a run, each ending it with 128 + its number.
const struct {
  int number;
  const char* name;
} STOP_SIGNALS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// Each stop signal, sent while the walk runs (its first rows have come and
// more are on their way than can have been made): the rows of the entries
// done, a whole prefix of the uncut run's, the entries counted, status 128 +
// the signal. The walker is held by the pipe this test stops reading, so
// the signal is taken before the walk can end.
TEST_F(WalkerStops, ASignalEndsTheWalkAtItsNextEntry) {
  const std::string image = image_path("folders.img");
  const run_result whole = walker_test::walker({"-image", image, "-bodyfile", "-quiet"}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.out.size(), 8u << 20);
  for (const auto& s : STOP_SIGNALS) {
    SCOPED_TRACE(s.name);
    running_walker run({"-image", image, "-bodyfile", "-quiet"}, m_dir);
    ASSERT_GT(run.pid, 0);
    std::string rows;
    run.read_some(rows, 1);
    ASSERT_FALSE(rows.empty()) << file_contents(run.err_path);
    ASSERT_EQ(kill(run.pid, s.number), 0);
    while (signal_pending(run.pid, s.number)) usleep(1000);
    const int status = run.finish(rows);
    EXPECT_EQ(status, 128 + s.number);
    ASSERT_LT(rows.size(), whole.out.size());
    EXPECT_EQ(rows, whole.out.substr(0, rows.size()));
    EXPECT_EQ(rows.back(), '\n');
    const size_t entries = bodyfile_entries(rows);
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(file_contents(run.err_path), std::string("brimlock32: stopped by ") + s.name + "; the rows of " +
                                               std::to_string(entries) + " entries were written to standard output\n");
  }
  // A second signal, while the first one's stop waits on the output, ends
  // the walker at once.
  running_walker run({"-image", image, "-bodyfile", "-quiet"}, m_dir);
  std::string rows;
  run.read_some(rows, 1);
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(kill(run.pid, SIGINT), 0);
  while (signal_pending(run.pid, SIGINT)) usleep(1000);
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  EXPECT_EQ(run.finish(rows), 1000 + SIGTERM);
  EXPECT_EQ(file_contents(run.err_path), "");
}

// A stop while a long stream is copied: the copy ends at its next piece and
// its temporary file goes, the entries before it keep their rows and
// copies, the output file holds their rows.
TEST_F(WalkerStops, AStopDuringACopyLeavesNoTemporaryFile) {
  // A volume of two small files, one of 128 MiB and another small one.
  const std::string image = path("copies.img");
  std::string said;
  std::ofstream(image).close();
  ASSERT_EQ(truncate(image.c_str(), 192 << 20), 0);
  ASSERT_EQ(nesk_test::run_capture_quiet({"mkntfs", "-F", "-q", "-f", "-T", "-L", "COPIES", image}, said), 0);
  const size_t big_size = 128u << 20;
  {
    std::string pattern;
    for (int i = 0; i < 4096; ++i) pattern += char(i * 7 + i / 256);
    std::ofstream big(path("big.bin"), std::ios::binary);
    for (size_t done = 0; done < big_size; done += pattern.size()) big << pattern;
  }
  std::ofstream(path("a.bin")) << "first\n";
  std::ofstream(path("b.bin")) << "second\n";
  for (const char* name : {"a.bin", "b.bin", "big.bin", "z.bin"}) {
    const std::string from = path(std::string(name) == "z.bin" ? "a.bin" : name);
    ASSERT_EQ(nesk_test::run_capture_quiet({"ntfscp", "-f", image, from, name}, said), 0) << name;
  }
  std::filesystem::remove(path("big.bin"));

  const auto args = [&](const std::string& copies, const std::string& rows) {
    return std::vector<std::string>{"-image", image,          "-filter_ext", "bin",      "-action_copy_files",
                                    copies,   "-normal_data", "-quiet",      "-outfile", rows};
  };
  // The uncut run, into the folder the stopped ones use (the rows name
  // their copies).
  const std::string copies = path("copies"), rows_file = path("rows.txt");
  const run_result whole = walker_test::walker(args(copies, path("all.txt")), m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string all_rows = file_contents(path("all.txt"));
  ASSERT_EQ(count_lines(all_rows), 5u) << all_rows;

  // The stop is sent while the walker, held still, has more of the big
  // file to read than its buffers hold; a walker that got past that point
  // before it was held is run again.
  std::unique_ptr<running_walker> caught;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    std::filesystem::remove_all(copies);
    std::filesystem::remove(rows_file);
    std::filesystem::create_directories(copies);
    auto run = std::make_unique<running_walker>(args(copies, rows_file), m_dir, false);
    ASSERT_GT(run->pid, 0);
    // The copy of the big file has begun: its temporary file grows past
    // the size of the small ones.
    std::string temp;
    for (int status = 0; temp.empty();) {
      // A temporary file may go between the listing and its size.
      std::error_code gone;
      for (const auto& e : std::filesystem::directory_iterator(copies))
        if (e.path().filename().string().compare(0, 9, "__temp__.") == 0 && e.file_size(gone) >= (1u << 20) && !gone)
          temp = e.path();
      ASSERT_EQ(waitpid(run->pid, &status, WNOHANG), 0) << "the walker ended before its copy was seen";
      if (temp.empty()) usleep(500);
    }
    ASSERT_EQ(kill(run->pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(run->pid, &status, WUNTRACED), run->pid);
    struct stat st;
    if (::stat(temp.c_str(), &st) == 0 && size_t(st.st_size) + (4u << 20) < big_size) caught = std::move(run);
  }
  ASSERT_TRUE(caught) << "the copy was never caught under way";
  ASSERT_EQ(kill(caught->pid, SIGTERM), 0);
  ASSERT_EQ(kill(caught->pid, SIGCONT), 0);
  std::string nothing;
  EXPECT_EQ(caught->finish(nothing), 128 + SIGTERM);
  EXPECT_EQ(file_contents(path("walker.err")),
            "brimlock32: stopped by SIGTERM; the rows of 2 entries were written to " + rows_file + "\n");
  // The header and the rows of a.bin and b.bin.
  const std::string rows = file_contents(rows_file);
  EXPECT_EQ(count_lines(rows), 3u);
  EXPECT_EQ(rows, all_rows.substr(0, rows.size()));
  EXPECT_NE(rows.find("a.bin"), std::string::npos);
  EXPECT_NE(rows.find("b.bin"), std::string::npos);
  // Their copies, and nothing else: no temporary file, no part of big.bin.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(copies))
    if (!e.is_directory()) files.push_back(e.path().filename().string());
  ASSERT_EQ(files.size(), 2u);
  for (const char* name : {"_a.bin.bin", "_b.bin.bin"})
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      return f.find(name) != std::string::npos;
    })) << name;
}

// A signal the walker is started with ignored, as nohup leaves SIGHUP and a
// shell's background job SIGINT, is ignored by the run too: it ends whole.
TEST_F(WalkerStops, ASignalStartedIgnoredStaysIgnored) {
  const std::string image = image_path("folders.img");
  const run_result whole = walker_test::walker({"-image", image, "-bodyfile", "-quiet"}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const int number : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    running_walker run({"-image", image, "-bodyfile", "-quiet"}, m_dir, true, number);
    ASSERT_GT(run.pid, 0);
    std::string rows;
    run.read_some(rows, 1);
    ASSERT_FALSE(rows.empty()) << file_contents(run.err_path);
    ASSERT_EQ(kill(run.pid, number), 0);
    EXPECT_EQ(run.finish(rows), 0);
    EXPECT_TRUE(rows == whole.out) << rows.size() << " bytes of " << whole.out.size();
    EXPECT_EQ(file_contents(run.err_path), "");
  }
}

// A run waiting to open an output nobody reads yet (a FIFO) ends at the
// first signal, says so, and removes the folders it made: those of the
// rows' file and the copy folder; the FIFO stays as it was.
TEST_F(WalkerStops, AStopEndsARunWaitingToOpenItsOutput) {
  const std::string image = image_path("c512.img");
  ASSERT_EQ(::mkdir(path("nd").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("nd/fifo").c_str(), 0644), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"the rows' file", {"-outfile", path("nd/fifo")}},
      {"the debug log", {"-diags", path("nd/fifo"), "-outfile", path("new/rows.csv")}},
      {"the rows' file in a folder made for it, and a copy folder",
       {"-outfile", path("nd/sub/../fifo"), "-filter_wildcard", "f_*", "-action_copy_files", path("cp/new")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-image", image, "-quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    running_walker run(args, m_dir, false);
    ASSERT_GT(run.pid, 0);
    while (!walker_test::waits_for_its_output(run.pid)) {
      int status = 0;
      ASSERT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the walker ended: " << file_contents(run.err_path);
      usleep(1000);
    }
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(run.end_within(30), 128 + SIGTERM);
    EXPECT_EQ(file_contents(run.err_path), "brimlock32: stopped by SIGTERM before any entry was written\n");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir))
      names.push_back(e.path().string().substr(m_dir.size()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/nd", "/nd/fifo", "/walker.err"}));
  }
}

// A stop that lands right before the call that would wait (the open of a
// FIFO nobody reads, the lock of a file another run holds), after the run
// last looked for one, ends the run as any stop does: status 143, said,
// no second signal needed. A preloaded library sends the SIGTERM from
// within the walker, right before the call.
TEST_F(WalkerStops, AStopRightBeforeAWaitEndsTheRun) {
  const std::string image = image_path("c512.img");
  const std::string fifo = path("fifo"), shared = path("shared.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::ofstream(shared) << "rows of another run\n";
  // Held by this process as another run holds it.
  const int holder = open(shared.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const char* sanitizer = getenv("ASAN_OPTIONS");
  const std::string asan_options =
      "ASAN_OPTIONS=" + (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : std::string()) +
      "verify_asan_link_order=0";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> stop;  // where the stop lands
    std::string said;
  } cases[] = {
      {"the open of a FIFO nobody reads", {"-outfile", fifo}, {"NESK_STOP_BEFORE=open", "NESK_STOP_PATH=" + fifo}, ""},
      // The first lock is a try that does not wait.
      {"the lock of a file another run appends to",
       {"-outfile", shared, "-append"},
       {"NESK_STOP_BEFORE=flock", "NESK_STOP_PATH=" + shared, "NESK_STOP_AT_CALL=2"},
       "brimlock32: -outfile " + shared + ": waiting for another run appending to the same file\n"},
  };
  // The loader splits LD_PRELOAD at blanks and colons: the shim is
  // preloaded through a link in the test's folder, wherever the build is.
  const std::string shim = path("stop_shim.so");
  std::filesystem::create_symlink(NESK_STOP_SHIM, shim);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-image", image, "-csv", "-quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> environment = {"LD_PRELOAD=" + shim, asan_options};
    environment.insert(environment.end(), c.stop.begin(), c.stop.end());
    running_walker run(args, m_dir, false, 0, environment);
    ASSERT_GT(run.pid, 0);
    // Ended by the one signal, not waiting for a second one.
    EXPECT_EQ(run.end_within(30), 128 + SIGTERM);
    EXPECT_EQ(file_contents(run.err_path), c.said + "brimlock32: stopped by SIGTERM before any entry was written\n");
  }
  EXPECT_EQ(file_contents(shared), "rows of another run\n");
  close(holder);
}

// A stop while a long lookup of paths runs (thousands of targets, each
// through a loop of 2,000 case twins, minutes of work uncut) ends the run
// at the lookup's next step: status 143, said, no target named.
TEST_F(WalkerStops, AStopEndsALongLookupOfPaths) {
  std::string items;
  for (int i = 0; i < 6000; ++i) items += (i ? "|" : "") + std::string("\\tw\\abcdefghijkl\\x") + std::to_string(i);
  const std::string script = path("targets.txt"), log = path("diags.log");
  std::ofstream(script) << "-image \"" << image_path("linkways.img") << "\" -csv -quiet -filter_file \"" << items
                        << "\"\n";
  for (const auto& s : STOP_SIGNALS) {
    SCOPED_TRACE(s.name);
    std::remove(log.c_str());
    running_walker run({"-script", script, "-diags", log}, m_dir, false);
    ASSERT_GT(run.pid, 0);
    // The lookup has begun once the log names a path it looks up.
    for (int waited = 0; file_contents(log).find("anal: ") == std::string::npos; ++waited) {
      ASSERT_LT(waited, 60000) << file_contents(run.err_path);
      usleep(1000);
    }
    ASSERT_EQ(kill(run.pid, s.number), 0);
    EXPECT_EQ(run.end_within(60), 128 + s.number);
    EXPECT_EQ(file_contents(run.err_path),
              std::string("brimlock32: stopped by ") + s.name + " before any entry was written\n");
  }
}

// Waits, a millisecond at a time and at most most_ms, until ready() holds
// for the walker run, which must not end first.
void await_while_running(running_walker& run, const std::function<bool()>& ready, int most_ms) {
  for (int waited = 0; !ready(); ++waited) {
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the walker ended: " << file_contents(run.err_path);
    ASSERT_LT(waited, most_ms);
    usleep(1000);
  }
}

const unsigned long long GIB = 1ull << 30;

// A stop while -regen_mft looks over a volume of 1 TiB (sparse, made here)
// for a copy of the record its $MFT's slot 20 no longer holds, hours of
// reading uncut, ends the run once the search has read a gigabyte: status
// 143, said, no entry written.
TEST_F(WalkerStops, AStopEndsTheSearchForCopiesOfRecords) {
  const std::string image = path("volume.img");
  std::string why, record_0;
  if (!nesk_test::make_sparse_volume(image, 1024 * GIB, why))
    GTEST_SKIP() << "no sparse NTFS volume can be made here: " << why;
  // Slot 20 holds no FILE record.
  ASSERT_TRUE(nesk_test::wipe_mft_slot(image, 20, record_0));
  running_walker run({"-image", image, "-regen_mft", "-csv", "-quiet"}, m_dir, false);
  ASSERT_GT(run.pid, 0);
  ASSERT_NO_FATAL_FAILURE(await_while_running(
      run, [&] { return run.bytes_read() > GIB; }, 600000));
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  EXPECT_EQ(run.end_within(60), 128 + SIGTERM);
  EXPECT_EQ(file_contents(run.err_path), "brimlock32: stopped by SIGTERM before any entry was written\n");
}

// A stop during a pass over every record of a $MFT, made for the paths the
// lookup does not find (a file's, a folder's), ends the run there: status
// 143, said, no target named. The $MFT is feature.mft whose record 0 says
// the $MFT is 2 TiB, the file as long (sparse): two billion records, hours
// of reading uncut; the stop comes once a gigabyte has been read.
TEST_F(WalkerStops, AStopEndsAPassOverEveryRecord) {
  std::string records = file_contents(image_path("feature.mft"));
  ASSERT_GE(records.size(), 1024u);
  // Record 0's unnamed $DATA: its allocated, data and initialized sizes
  // (the first sector's, before its update sequence number).
  const auto u16_at = [&records](size_t at) {
    return size_t((unsigned char)records[at] | (unsigned char)records[at + 1] << 8);
  };
  const auto u32_at = [&](size_t at) { return u16_at(at) | u16_at(at + 2) << 16; };
  const unsigned long long size = 2048 * GIB;
  bool set = false;
  for (size_t at = u16_at(0x14); at + 0x40 <= 510 && u32_at(at) != 0xFFFFFFFF && u32_at(at + 4) != 0;
       at += u32_at(at + 4)) {
    if (u32_at(at) != 0x80 || records[at + 8] != 1 || records[at + 9] != 0) continue;
    for (const size_t field : {0x28, 0x30, 0x38})
      for (size_t i = 0; i < 8; ++i) records[at + field + i] = char(size >> (8 * i));
    set = true;
    break;
  }
  ASSERT_TRUE(set);
  const std::string mft = path("huge.mft");
  std::ofstream(mft, std::ios::binary) << records;
  std::filesystem::resize_file(mft, size);
  const struct {
    const char* what;
    std::vector<std::string> target;
  } cases[] = {
      {"a file", {"-filter_file", "\\nowhere\\x.txt"}},
      {"a folder", {"-filter_dir", "\\nowhere"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-mftfile", mft, "-csv", "-quiet"};
    args.insert(args.end(), c.target.begin(), c.target.end());
    running_walker run(args, m_dir, false);
    ASSERT_GT(run.pid, 0);
    ASSERT_NO_FATAL_FAILURE(await_while_running(
        run, [&] { return run.bytes_read() > GIB; }, 600000));
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(run.end_within(60), 128 + SIGTERM);
    EXPECT_EQ(file_contents(run.err_path), "brimlock32: stopped by SIGTERM before any entry was written\n");
  }
}

// Whether pid waits on a stream it reads: the kernel shows it in poll.
bool waits_on_a_stream(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return call >> number && (number == SYS_poll || number == SYS_ppoll);
}

// A run reading a stream of INDX blocks that gives nothing (a FIFO no
// writer opened, one whose writer sends nothing, a pipe or a terminal on
// standard input) ends at the first stop signal, whichever: 128 + its
// number, said, the reader of the stream no longer waited for.
TEST_F(WalkerStops, TheFirstStopEndsARunWaitingOnAStream) {
  const std::string fifo = path("indx.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  enum { FIFO_ALONE, FIFO_SILENT_WRITER, PIPE_ON_STDIN, TERMINAL_ON_STDIN };
  for (const int kind : {FIFO_ALONE, FIFO_SILENT_WRITER, PIPE_ON_STDIN, TERMINAL_ON_STDIN})
    for (const auto& s : STOP_SIGNALS) {
      SCOPED_TRACE(std::to_string(kind) + " " + s.name);
      // The writer this test holds, which never writes.
      int ends[2] = {-1, -1};
      if (kind == FIFO_SILENT_WRITER) ends[1] = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      if (kind == PIPE_ON_STDIN) {
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      }
      if (kind == TERMINAL_ON_STDIN) {
        // A terminal nobody types on: its master end held here.
        ends[1] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(ends[1], 0);
        ASSERT_EQ(grantpt(ends[1]), 0);
        ASSERT_EQ(unlockpt(ends[1]), 0);
        ends[0] = ::open(ptsname(ends[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(ends[0], 0);
      }
      const bool on_stdin = kind == PIPE_ON_STDIN || kind == TERMINAL_ON_STDIN;
      running_walker run({"-indxfile", on_stdin ? "/dev/stdin" : fifo, "-csv"}, m_dir, false, 0, {}, ends[0]);
      ASSERT_GT(run.pid, 0);
      ASSERT_NO_FATAL_FAILURE(await_while_running(
          run, [&] { return waits_on_a_stream(run.pid); }, 60000));
      ASSERT_EQ(kill(run.pid, s.number), 0);
      EXPECT_EQ(run.end_within(30), 128 + s.number);
      EXPECT_EQ(file_contents(run.err_path),
                std::string("brimlock32: stopped by ") + s.name + " before any entry was written\n");
      for (const int fd : ends)
        if (fd >= 0) ::close(fd);
    }
}

// The blocks of feature.img's bigdir/ (its $I30 allocation, 264 INDX
// blocks) copies times over, as a file at path; false when they cannot be
// had or written.
bool write_bigdir_blocks(const std::string& path, size_t copies) {
  const std::string image = image_path("feature.img");
  std::string listing, blocks;
  std::smatch m;
  if (nesk_test::run_oracle_cached({"fls", "-f", "ntfs", image}, listing) != 0 ||
      !std::regex_search(listing, m, std::regex("d/d (\\d+)-\\d+-\\d+:\\tbigdir\n")) ||
      nesk_test::run_capture_quiet({"icat", "-f", "ntfs", image, m[1].str() + "-160"}, blocks) != 0 ||
      blocks.size() < (1u << 20))
    return false;
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < copies; ++i) out.write(blocks.data(), std::streamsize(blocks.size()));
  return bool(out);
}

// A stop while a long parse of a file of INDX blocks runs ends the run at
// the parse's next step, between two blocks or two steps of the labelling:
// status 143, said, no row written and the rows' file it made removed.
// bigdir/'s blocks 990 times over, just under 1 GiB, take the sanitizer
// build tens of seconds to carve and label before the first row. The
// parse has begun once the rows' file is there: it is opened after the
// blocks are read whole.
TEST_F(WalkerStops, AStopEndsALongParseOfIndxBlocks) {
  const std::string blocks = path("bigdir.indx"), rows = path("rows.csv");
  ASSERT_TRUE(write_bigdir_blocks(blocks, 990));
  for (const auto& s : STOP_SIGNALS) {
    SCOPED_TRACE(s.name);
    running_walker run({"-indxfile", blocks, "-csv", "-outfile", rows}, m_dir, false);
    ASSERT_GT(run.pid, 0);
    ASSERT_NO_FATAL_FAILURE(await_while_running(
        run, [&] { return nesk_test::path_exists(rows); }, 120000));
    ASSERT_EQ(kill(run.pid, s.number), 0);
    EXPECT_EQ(run.end_within(10), 128 + s.number);
    EXPECT_EQ(file_contents(run.err_path),
              std::string("brimlock32: stopped by ") + s.name + " before any entry was written\n");
    EXPECT_FALSE(nesk_test::path_exists(rows));
  }
}

// A stop while the report of a file of INDX blocks is written (its rows
// held up by a pipe this test stops reading) keeps the whole rows of the
// entries written, a prefix of the uncut report's, and counts them.
TEST_F(WalkerStops, AStopWhileAnIndxReportIsWrittenKeepsItsWholeRows) {
  const std::string blocks = path("bigdir.indx");
  ASSERT_TRUE(write_bigdir_blocks(blocks, 2));
  const run_result whole = walker_test::walker({"-indxfile", blocks, "-csv"}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.out.size(), 2u << 20);
  running_walker run({"-indxfile", blocks, "-csv"}, m_dir);
  ASSERT_GT(run.pid, 0);
  std::string rows;
  run.read_some(rows, 1);
  ASSERT_FALSE(rows.empty()) << file_contents(run.err_path);
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  while (signal_pending(run.pid, SIGTERM)) usleep(1000);
  EXPECT_EQ(run.finish(rows), 128 + SIGTERM);
  ASSERT_LT(rows.size(), whole.out.size());
  EXPECT_EQ(rows, whole.out.substr(0, rows.size()));
  EXPECT_EQ(rows.back(), '\n');
  // The header, then one row an entry.
  const size_t entries = count_lines(rows) - 1;
  EXPECT_GT(entries, 0u);
  EXPECT_EQ(file_contents(run.err_path), "brimlock32: stopped by SIGTERM; the rows of " + std::to_string(entries) +
                                             " entries were written to standard output\n");
}

// The debug log's last line is the run's status: a log that cannot take it
// (its reader left, a file size limit) fails the run, which names the log,
// as any line of it that fails does.
TEST_F(WalkerStops, ALogThatLosesItsLastLineFailsTheRun) {
  const std::string image = image_path("c512.img");
  const std::string fifo = path("log.fifo"), limited = path("limited.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A reader that leaves as soon as the walker has opened the log (its open
  // returns then), long before the walk of a folder of 100,000 files ends
  // and the last line is written.
  const pid_t reader = fork();
  if (reader == 0) {
    ::close(::open(fifo.c_str(), O_RDONLY));
    _exit(0);
  }
  const run_result gone = walker_test::walker(
      {"-image", image_path("folders.img"), "-csv", "-outfile", "/dev/null", "-diags", fifo}, m_dir);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "brimlock32: writing the debug log to " + fifo + " failed: Broken pipe\n");
  // Room for all but the end of the log.
  const run_result whole =
      walker_test::walker({"-image", image, "-csv", "-outfile", "/dev/null", "-diags", path("whole.log")}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const size_t size = file_contents(path("whole.log")).size();
  ASSERT_GT(size, 100u);
  const run_result cut = walker_test::walker({"-image", image, "-csv", "-outfile", "/dev/null", "-diags", limited},
                                             m_dir, rlim_t(size - 10));
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "brimlock32: writing the debug log to " + limited + " failed: File too large\n");
}

// A closed pipe on standard output fails the run as any failed write does:
// the reason said, status 1, the debug log's last line the status. A
// standard error that is a closed pipe ends no run either.
TEST_F(WalkerStops, AClosedPipeFailsTheRunAsAnyWrite) {
  const std::string image = image_path("folders.img"), log = path("diags.log");
  running_walker run({"-image", image, "-bodyfile", "-quiet", "-diags", log}, m_dir);
  ASSERT_GT(run.pid, 0);
  std::string rows;
  run.read_some(rows, 1);
  ASSERT_FALSE(rows.empty()) << file_contents(run.err_path);
  close(run.out);
  run.out = -1;
  EXPECT_EQ(run.finish(rows), 1);
  EXPECT_EQ(file_contents(run.err_path), "brimlock32: writing the rows to standard output failed: Broken pipe\n");
  const std::string lines = file_contents(log);
  const std::string ending =
      "->brimlock32: writing the rows to standard output failed: Broken pipe\n->brimlock32: exit status 1\n";
  ASSERT_GE(lines.size(), ending.size());
  EXPECT_EQ(lines.substr(lines.size() - ending.size()), ending);

  // Standard error a pipe nobody reads, and a note said on it.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  const std::string rows_file = path("rows.csv");
  const pid_t pid = walker_test::start_walker(
      {"-image", image_path("c512.img"), "-csv", "-split_pathfile", "-outfile", rows_file},
      open("/dev/null", O_RDONLY | O_CLOEXEC), open("/dev/null", O_WRONLY | O_CLOEXEC), ends[1]);
  EXPECT_EQ(walker_test::walker_status(pid), 0);
  EXPECT_FALSE(file_contents(rows_file).empty());
}

}  // namespace
