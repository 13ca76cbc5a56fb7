// The engine's file extraction, cluster copy and rebuilt $MFT image, run
// through the test driver, make their outputs, reports and logs new, as the
// write guard allows with the source as its input: one that names the
// source (itself or a hard link to it), any existing file, or a place in a
// read-write mount of the source is refused before a byte is written, the
// driver's status 1 and the reason said, the source and the other file
// unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

std::string sha256_of(const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture_quiet({"sha256sum", path}, out), 0) << path;
  return out.substr(0, 64);
}

struct refusal_case {
  const char* what;
  // The driver's arguments after its subcommand; "SRC" is the source,
  // "LINK" a hard link to it, "OTHER" an existing file, "NEW:" a new name.
  std::vector<std::string> args;
  const char* refused;  // the name the refusal is about: "SRC", "LINK" or "OTHER"
  const char* reason;
};

}  // namespace

TEST(OutputRefusalImage, SourceLinkAndExistingFilesAreNeverWritten) {
  const std::string dir = nesk_test::make_temp_dir("nesk_refusal");
  const std::string source = dir + "/ev.img", link = dir + "/link.img", other = dir + "/other.txt";
  const std::string is_source = "is the input source " + source + " of this run, refused";
  const std::string exists = "exists, and an existing file is never replaced";
  const refusal_case cases[] = {
      {"extract onto the source",
       {"extract", "SRC", "\\Users\\alice\\Documents\\hello.txt", "SRC"},
       "SRC",
       is_source.c_str()},
      {"extract onto a hard link",
       {"extract", "SRC", "\\Users\\alice\\Documents\\hello.txt", "LINK"},
       "LINK",
       is_source.c_str()},
      {"extract onto another file",
       {"extract", "SRC", "\\Users\\alice\\Documents\\hello.txt", "OTHER"},
       "OTHER",
       exists.c_str()},
      {"extract by entry onto the source", {"extract", "SRC", "68", "SRC"}, "SRC", is_source.c_str()},
      {"extract report onto the source",
       {"extract", "SRC", "\\Users\\alice\\Documents\\hello.txt", "NEW:out", "SRC"},
       "SRC",
       is_source.c_str()},
      {"extract report onto a hard link", {"extract", "SRC", "68", "NEW:out", "LINK"}, "LINK", is_source.c_str()},
      {"extract report onto another file", {"extract", "SRC", "68", "NEW:out", "OTHER"}, "OTHER", exists.c_str()},
      {"cluster copy onto the source", {"clusters", "SRC", "0", "1", "SRC", "NEW:log"}, "SRC", is_source.c_str()},
      {"cluster copy onto a hard link", {"clusters", "SRC", "0", "1", "LINK", "NEW:log"}, "LINK", is_source.c_str()},
      {"cluster copy onto another file", {"clusters", "SRC", "0", "1", "OTHER", "NEW:log"}, "OTHER", exists.c_str()},
      {"cluster log onto the source", {"clusters", "SRC", "0", "1", "NEW:out", "SRC"}, "SRC", is_source.c_str()},
      {"cluster log onto a hard link", {"clusters", "SRC", "0", "1", "NEW:out", "LINK"}, "LINK", is_source.c_str()},
      {"cluster log onto another file", {"clusters", "SRC", "0", "1", "NEW:out", "OTHER"}, "OTHER", exists.c_str()},
      {"rebuilt $MFT onto the source", {"rebuild", "SRC", "SRC"}, "SRC", is_source.c_str()},
      {"rebuilt $MFT onto a hard link", {"rebuild", "SRC", "LINK"}, "LINK", is_source.c_str()},
      {"rebuilt $MFT onto another file", {"rebuild", "SRC", "OTHER"}, "OTHER", exists.c_str()},
  };
  for (const refusal_case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(nesk_test::image_path("feature.img"), source);
    ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
    std::ofstream(other) << "an analyst's notes\n";
    const std::string source_sum = sha256_of(source), other_sum = sha256_of(other);
    std::vector<std::string> argv{nesk_test::probe_path()};
    std::vector<std::string> made;
    for (const std::string& a : c.args) {
      if (a == "SRC")
        argv.push_back(source);
      else if (a == "LINK")
        argv.push_back(link);
      else if (a == "OTHER")
        argv.push_back(other);
      else if (a.compare(0, 4, "NEW:") == 0)
        made.push_back(dir + "/" + a.substr(4)), argv.push_back(made.back());
      else
        argv.push_back(a);
    }
    const std::string named = std::string(c.refused) == "SRC"    ? source
                              : std::string(c.refused) == "LINK" ? link
                                                                 : other;
    std::string out, err;
    EXPECT_EQ(nesk_test::run_program(argv, out, err), 1) << c.what;
    EXPECT_NE(err.find("err: " + named + " " + c.reason + "\n"), std::string::npos) << c.what << "\n" << err;
    EXPECT_EQ(sha256_of(source), source_sum) << c.what;
    EXPECT_EQ(sha256_of(other), other_sum) << c.what;
    // Nothing is left of the outputs the run would have made.
    for (const std::string& m : made) EXPECT_FALSE(std::filesystem::exists(m)) << c.what << ": " << m;
  }
  std::filesystem::remove_all(dir);
}

// Into a read-write ntfs-3g mount of the source: the guard knows the mount
// is kept in the source, so nothing is made there and the volume lists
// what it listed before.
TEST(OutputRefusalImage, NothingIsWrittenIntoAMountOfTheSource) {
  const std::string dir = nesk_test::make_temp_dir("nesk_refusal_mount");
  const std::string source = dir + "/ev.img";
  const struct {
    const char* what;
    std::vector<std::string> args;  // "SRC" the source, "IN:" a name in the mount, "NEW:" one beside the source
  } cases[] = {
      {"extract", {"extract", "SRC", "\\Users\\alice\\Documents\\hello.txt", "IN:hello"}},
      {"extract report", {"extract", "SRC", "68", "NEW:out", "IN:report.txt"}},
      {"cluster copy", {"clusters", "SRC", "0", "1", "IN:c0", "NEW:log"}},
      {"cluster log", {"clusters", "SRC", "0", "1", "NEW:out", "IN:c0.log"}},
      {"rebuilt $MFT", {"rebuild", "SRC", "IN:mft.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(nesk_test::image_path("feature.img"), source);
    std::string before, after;
    ASSERT_EQ(nesk_test::run_capture_quiet({"fls", "-r", "-p", source}, before), 0);
    std::vector<std::string> made;
    std::string refused;
    {
      nesk_test::ntfs_mount mount(source);
      ASSERT_FALSE(mount.folder().empty()) << mount.why();
      std::vector<std::string> argv{nesk_test::probe_path()};
      for (const std::string& a : c.args) {
        if (a == "SRC") {
          argv.push_back(source);
        } else if (a.compare(0, 3, "IN:") == 0) {
          refused = mount.folder() + "/" + a.substr(3);
          made.push_back(refused);
          argv.push_back(refused);
        } else if (a.compare(0, 4, "NEW:") == 0) {
          made.push_back(dir + "/" + a.substr(4));
          argv.push_back(made.back());
        } else {
          argv.push_back(a);
        }
      }
      std::string out, err;
      EXPECT_EQ(nesk_test::run_program(argv, out, err), 1);
      EXPECT_NE(err.find("err: " + refused + " is on a file system kept in the input source " + source +
                         " of this run, refused\n"),
                std::string::npos)
          << err;
      for (const std::string& m : made) EXPECT_FALSE(std::filesystem::exists(m)) << m;
    }
    ASSERT_EQ(nesk_test::run_capture_quiet({"fls", "-r", "-p", source}, after), 0);
    EXPECT_EQ(after, before);
  }
  std::filesystem::remove_all(dir);
}

TEST(OutputRefusalImage, NewOutputsGetTheirBytes) {
  const std::string dir = nesk_test::make_temp_dir("nesk_refusal_new");
  const std::string img = nesk_test::image_path("feature.img");
  std::string out, err;
  ASSERT_EQ(nesk_test::run_program({nesk_test::probe_path(), "extract", img, "\\Users\\alice\\Documents\\hello.txt",
                                    dir + "/hello", dir + "/hello.txt"},
                                   out, err),
            0)
      << err;
  EXPECT_EQ(nesk_test::file_contents(dir + "/hello"), "hello world\n");
  EXPECT_EQ(nesk_test::file_contents(dir + "/hello.txt").find("\\Users\\alice\\Documents\\hello.txt\n\nMisc stats:\n"),
            0u);
  ASSERT_EQ(nesk_test::run_program({nesk_test::probe_path(), "clusters", img, "0", "1", dir + "/c0", dir + "/c0.log"},
                                   out, err),
            0)
      << err;
  std::string boot;
  ASSERT_EQ(nesk_test::run_capture_quiet({"dd", "if=" + img, "bs=4096", "count=1", "status=none"}, boot), 0);
  EXPECT_TRUE(nesk_test::file_contents(dir + "/c0") == boot);
  for (const char* name : {"/hello", "/hello.txt", "/c0", "/c0.log"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
  }
  std::filesystem::remove_all(dir);
}

// A source the driver cannot read at random is named with the walker's
// reason for it: a folder, a FIFO (no writer waited for) and a shell's
// pipe; nothing is made.
TEST(OutputRefusalImage, ASourceThatCannotBeReadIsNamedAsTheWalkerNamesIt) {
  const std::string dir = nesk_test::make_temp_dir("nesk_extract_kinds");
  const std::string folder = dir + "/folder", fifo = dir + "/in.fifo", out = dir + "/out";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string pipe_text = "a pipe cannot be read at random; save it to a file first";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    std::string reason;
  } cases[] = {
      {"a folder", {nesk_test::probe_path(), "extract", folder, "68", out}, folder + ": a folder, not a file"},
      {"a FIFO", {nesk_test::probe_path(), "extract", fifo, "68", out}, fifo + ": " + pipe_text},
      {"a shell's pipe",
       {"bash", "-c", "exec \"$0\" extract <(cat \"$1\") 68 \"$2\"", nesk_test::probe_path(),
        nesk_test::image_path("feature.img"), out},
       "/dev/fd/63: " + pipe_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stdout_text, err;
    EXPECT_EQ(nesk_test::run_program(c.argv, stdout_text, err), 1);
    EXPECT_EQ(err, "err: " + c.reason + "\nerr: extract failed\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  std::filesystem::remove_all(dir);
}
