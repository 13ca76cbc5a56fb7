// What each input word does with each kind of input, as the user sees it
// from brimlock32: a file gives its rows; a loop device over the same bytes
// gives the same rows (or the same refusal); a folder is refused at once,
// with nothing read; a pipe, a FIFO and a piped standard input are read as
// the file is by the words that read their input whole and in order
// (-indxfile, -script), and refused by the others with a reason that names
// the pipe. A device is held to the size limit a file is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using walker_test::run_result;

const std::string k_pipe = "a pipe cannot be read at random; save it to a file first";
const std::string k_forms =
    "give a block device (such as /dev/sdb1) or the folder a volume is mounted on (such as /mnt/evidence)";

// How the bytes of a file reach the walker as a stream.
enum class feed { descriptor, fifo, standard_input };

// One input word: what it is given, with which other words, and what it
// says of what it does not take, "@" standing for the path given.
struct input_word {
  const char* word;
  std::string file;               // the bytes it reads (a multiple of 512 bytes, as a loop device holds them)
  std::vector<std::string> more;  // the words that go with it
  bool whole;                     // reads its input whole and in order: a stream gives the file's rows
  std::string folder_refusal;     // standard error for a folder
  std::string stream_refusal;     // standard error for a pipe (unless whole)
  std::string file_refusal;       // standard error for the file itself, when the word takes no file
};

class InputKinds : public walker_test::walker_pipe_folder_test {
 protected:
  // A file of INDX blocks: the allocation of bigdir on feature.img.
  std::string indx_file() {
    const std::string file = path("bigdir.indx");
    if (std::filesystem::exists(file)) return file;
    const std::string img = image_path("feature.img");
    std::string istat, blocks;
    EXPECT_EQ(nesk_test::run_capture({"istat", img, "121"}, istat), 0);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))")));
    EXPECT_EQ(nesk_test::run_capture({"icat", img, "121-" + m[1].str()}, blocks), 0);
    EXPECT_EQ(blocks.size() % 512, 0u);
    std::ofstream(file, std::ios::binary) << blocks;
    return file;
  }

  // Every input word, with the files of its bytes.
  std::vector<input_word> words() {
    const std::string image = image_path("c512.img");
    const std::string script = path("walk.script");
    std::string text = "-image \"" + image + "\" -csv\n";
    text += "//" + std::string(512 - text.size() - 3, '.') + "\n";
    std::ofstream(script, std::ios::binary) << text;
    return {
        {"-image",
         image,
         {"-csv"},
         false,
         "brimlock32: -image @: a folder, not a file\n",
         "brimlock32: -image @: " + k_pipe + "\n",
         ""},
        {"-vmdk",
         image_path("vmdk/base.vmdk"),
         {"-offset", "0x100000", "-csv"},
         false,
         "brimlock32: -vmdk @: a folder, not a file\n",
         "brimlock32: -vmdk @: " + k_pipe + "\n",
         ""},
        {"-mounted_vmdk",
         image_path("mixed.img"),
         {"-offset", "0x100000", "-csv"},
         false,
         "brimlock32: -mounted_vmdk @: a folder, not a file\n",
         "brimlock32: -mounted_vmdk @: " + k_pipe + "\n",
         ""},
        {"-mftfile",
         image_path("roundtrip.mft"),
         {"-csv"},
         false,
         "brimlock32: -mftfile @: a folder, not a file (an exported $MFT is a file)\n",
         "brimlock32: -mftfile @: " + k_pipe + "\n",
         ""},
        {"-indxfile", indx_file(), {"-csv"}, true, "brimlock32: -indxfile @: a folder, not a file\n", "", ""},
        {"-script",
         script,
         {},
         true,
         "brimlock32: -script @: a folder, not a file\nbrimlock32: try 'brimlock32 --help'\n",
         "",
         ""},
        // A mounted volume: its device (its rows those of -image on the
        // same bytes) or the folder it is mounted on.
        {"-partition",
         image,
         {"-csv"},
         false,
         "brimlock32: -partition @: a folder no volume is mounted on: " + k_forms + "\n",
         "brimlock32: -partition @: " + k_pipe + "\n",
         "brimlock32: -partition @: neither a block device nor a folder a volume is mounted on: " + k_forms + "\n"},
    };
  }

  static std::vector<std::string> args_of(const input_word& w, const std::string& given) {
    std::vector<std::string> args = {w.word, given};
    args.insert(args.end(), w.more.begin(), w.more.end());
    args.push_back("-quiet");
    return args;
  }

  // The rows a file of the word's bytes gives (for -partition, -image on
  // them).
  run_result file_rows(const input_word& w) {
    input_word as = w;
    if (std::string(w.word) == "-partition") as.word = "-image";
    return walker_test::walker(args_of(as, w.file), m_dir);
  }

  // The walker with the word given the bytes of its file as a stream of
  // the kind asked for, fed by a writer of this process; given gets the
  // path the word was given.
  run_result fed(const input_word& w, feed how, std::string& given) {
    std::string bytes = file_contents(w.file);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return run_result();
    int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC), passed = -1;
    std::atomic<bool> ended{false};
    const auto write_all = [](int fd, const std::string& data) {
      for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the reader has gone
        done += size_t(n);
      }
    };
    std::thread writer;
    if (how == feed::fifo) {
      given = path("in.fifo");
      std::filesystem::remove(given);
      EXPECT_EQ(::mkfifo(given.c_str(), 0600), 0);
      ::close(ends[0]);
      ::close(ends[1]);
      // Its writer opens it once the walker is its reader, or not at all
      // when the walker ends first.
      writer = std::thread([&, fifo = given] {
        int fd = -1;
        while (fd < 0 && !ended) {
          fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) ::usleep(1000);
        }
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        write_all(fd, bytes);
        ::close(fd);
      });
    } else {
      writer = std::thread([&, fd = ends[1]] {
        write_all(fd, bytes);
        ::close(fd);
      });
      if (how == feed::standard_input) {
        ::close(in_fd);
        in_fd = ends[0];
        given = "/dev/stdin";
      } else {
        // A shell's <(...): the walker inherits the pipe's end and is
        // given its /dev/fd name.
        ::fcntl(ends[0], F_SETFD, 0);
        passed = ends[0];
        given = "/dev/fd/" + std::to_string(ends[0]);
      }
    }
    const std::string out = path("fed.out"), err = path("fed.err");
    run_result r;
    const pid_t pid = walker_test::start_walker(args_of(w, given), in_fd,
                                                ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                                                ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (passed >= 0) ::close(passed);
    r.status = walker_test::walker_status(pid);
    ended = true;
    writer.join();
    r.out = file_contents(out);
    r.err = file_contents(err);
    return r;
  }

  static std::string with_path(const std::string& text, const std::string& given) {
    std::string out;
    for (char c : text) out += c == '@' ? given : std::string(1, c);
    return out;
  }
};

// Each word given a file gives its rows; given a folder it is refused at
// once, before anything is read: in a small part of a second's processor
// time and within 64 MB of what a run that opens nothing holds. A path
// that names nothing is refused in the one form of every input's refusal.
TEST_F(InputKinds, AFileGivesItsRowsAndAFolderIsRefusedAtOnce) {
  const std::string folder = path("folder");
  std::filesystem::create_directory(folder);
  for (const input_word& w : words()) {
    SCOPED_TRACE(w.word);
    const run_result file = walker_test::walker(args_of(w, w.file), m_dir);
    if (w.file_refusal.empty()) {
      // (An exported $MFT alone cannot give the attribute lists kept in
      // clusters: that run is incomplete, status 2, and says so.)
      EXPECT_TRUE(file.status == 0 || file.status == 2) << file.err;
      EXPECT_GT(nesk_test::split_lines(file.out).size(), 10u);
    } else {
      EXPECT_EQ(file.status, 1);
      EXPECT_EQ(file.err, with_path(w.file_refusal, w.file));
      EXPECT_EQ(file.out, "");
    }
    long base_kb = 0, folder_kb = 0;
    double base_cpu = 0, folder_cpu = 0;
    const run_result none = walker_test::walker_peak(args_of(w, path("none")), m_dir, base_kb, &base_cpu);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.rfind("brimlock32: " + std::string(w.word) + " " + path("none") + ": ", 0), 0u) << none.err;
    const run_result r = walker_test::walker_peak(args_of(w, folder), m_dir, folder_kb, &folder_cpu);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, with_path(w.folder_refusal, folder));
    EXPECT_EQ(r.out, "");
    ASSERT_GT(base_kb, 0);
    EXPECT_LT(folder_kb, base_kb + 64 * 1024) << "KiB held for a folder, against " << base_kb;
    EXPECT_LT(folder_cpu, base_cpu + 1.0) << "seconds taken for a folder, against " << base_cpu;
  }
}

// A pipe (a shell's <(...)), a FIFO and a piped standard input: the words
// that read their input whole and in order give the file's rows; the
// others are refused, the pipe named, and the writer is not waited for.
TEST_F(InputKinds, APipeIsReadWholeOrRefusedByName) {
  const struct {
    const char* label;
    feed how;
  } feeds[] = {{"<(...)", feed::descriptor}, {"a FIFO", feed::fifo}, {"/dev/stdin", feed::standard_input}};
  for (const input_word& w : words()) {
    SCOPED_TRACE(w.word);
    const run_result want = w.whole ? file_rows(w) : run_result();
    for (const auto& f : feeds) {
      SCOPED_TRACE(f.label);
      std::string given;
      const run_result r = fed(w, f.how, given);
      if (w.whole) {
        EXPECT_EQ(r.status, want.status) << r.err;
        EXPECT_EQ(r.err, want.err);
        EXPECT_TRUE(r.out == want.out) << "the rows differ from the file's";
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, with_path(w.stream_refusal, given));
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

// A loop device over a file's bytes gets the file's verdict: its rows (for
// -partition, the rows -image gives on the file), with what standard error
// said of them.
TEST_F(InputKinds, ADeviceGetsTheVerdictOfAFileOfItsBytes) {
  for (const input_word& w : words()) {
    SCOPED_TRACE(w.word);
    nesk_test::loop_mount device(w.file);
    if (device.device().empty()) GTEST_SKIP() << device.why();
    const run_result want = file_rows(w), r = walker_test::walker(args_of(w, device.device()), m_dir);
    ASSERT_TRUE(want.status == 0 || want.status == 2) << want.err;
    EXPECT_EQ(r.status, want.status) << r.err;
    EXPECT_EQ(r.err, want.err);
    EXPECT_TRUE(r.out == want.out) << "the rows differ from the file's";
  }
}

// A file of INDX blocks past 1 GiB (blocks at its start and at 1,100 MiB)
// is refused whole, as a file and as a device over it; nothing of it is
// read.
TEST_F(InputKinds, AnIndxDevicePastTheLimitIsRefusedAsTheFileIs) {
  const std::string blocks = file_contents(indx_file()), big = path("big.indx");
  ASSERT_FALSE(blocks.empty());
  {
    std::ofstream out(big, std::ios::binary);
    out << blocks;
    out.seekp(1100ll << 20);
    out << blocks;
  }
  std::filesystem::resize_file(big, 1200ull << 20);
  nesk_test::loop_mount device(big);
  if (device.device().empty()) GTEST_SKIP() << device.why();
  long base_kb = 0;
  walker_test::walker_peak({"-indxfile", path("none"), "-csv"}, m_dir, base_kb);
  ASSERT_GT(base_kb, 0);
  for (const std::string& given : {big, device.device()}) {
    SCOPED_TRACE(given);
    long peak_kb = 0;
    const run_result r = walker_test::walker_peak({"-indxfile", given, "-csv"}, m_dir, peak_kb);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: -indxfile " + given + ": larger than 1 GiB\n");
    EXPECT_EQ(r.out, "");
    EXPECT_LT(peak_kb, base_kb + 64 * 1024) << "KiB held, against " << base_kb;
  }
}

}  // namespace
