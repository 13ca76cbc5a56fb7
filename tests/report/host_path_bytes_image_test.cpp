// Host paths are taken as the bytes given: a path word of the walker
// brimlock32 holding a byte that is no UTF-8 reads or writes the file of
// exactly those bytes, never the file its name cut at that byte, or without
// it, names (which exists beside it and is left as it was), and a message
// naming such a path shows the byte as \xNN.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/host_bytes.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::files_below;
using nesk_test::image_path;
using nesk_test::shown;
using nesk_test::split_lines;
using nesk_test::valid_utf8;
using walker_test::run_result;
using walker_test::sha256_of;

// Text with no byte above 0x7F.
bool plain_ascii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// An odd name: a byte that is no UTF-8 at pos of name.
struct odd_name {
  std::string name;
  size_t pos;
  std::string cut() const { return name.substr(0, pos); }
  std::string dropped() const { return name.substr(0, pos) + name.substr(pos + 1); }
};

class HostPathBytes : public walker_test::walker_folder_test {
 protected:
  // The file the odd name names is a copy of from; the names it cut at its
  // byte and without the byte are links to decoy, another source.
  void place(const odd_name& odd, const std::string& from, const std::string& decoy) {
    ASSERT_TRUE(std::filesystem::copy_file(from, path(odd.name)));
    for (const std::string& other : {odd.cut(), odd.dropped()})
      if (!nesk_test::path_exists(path(other))) std::filesystem::create_symlink(decoy, path(other));
  }
};

// Each source word with a path holding a byte that is no UTF-8: the rows
// are those of the file it names, not those of the decoy beside it.
TEST_F(HostPathBytes, SourcesAreReadFromTheFileOfTheBytesGiven) {
  // One INDX block of bigdir (the file) and the next one (the decoy).
  const std::string img = image_path("feature.img");
  std::string istat, blocks;
  ASSERT_EQ(nesk_test::run_capture({"istat", img, "121"}, istat), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))")));
  ASSERT_EQ(nesk_test::run_capture({"icat", img, "121-" + m[1].str()}, blocks), 0);
  ASSERT_GE(blocks.size(), 8192u);
  std::ofstream(path("block-a"), std::ios::binary) << blocks.substr(0, 4096);
  std::ofstream(path("block-b"), std::ios::binary) << blocks.substr(4096, 4096);
  // The first 64 records of feature.mft: another $MFT.
  std::ofstream(path("mft-head"), std::ios::binary) << file_contents(image_path("feature.mft")).substr(0, 65536);

  const struct {
    const char* word;
    odd_name odd;
    std::string file, decoy;
    std::vector<std::string> more;
  } cases[] = {
      {"-image",
       {"img\xff"
        "odd",
        3},
       image_path("comp512.img"),
       image_path("mftfrag.img"),
       {"-bodyfile"}},
      {"-mftfile", {"mft\xfe.bin", 3}, image_path("feature.mft"), path("mft-head"), {"-bodyfile"}},
      {"-mounted_vmdk",
       {"disk\xe9", 4},
       image_path("mixed.img"),
       image_path("mbr.img"),
       {"-offset", "0x100000", "-bodyfile"}},
      {"-vmdk",
       {"chain\x80.vmdk", 5},
       image_path("vmdk/base.vmdk"),
       image_path("vmdk/gpt.vmdk"),
       {"-offset", "0x100000", "-bodyfile"}},
      {"-indxfile", {"blocks\xc3", 6}, path("block-a"), path("block-b"), {"-csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    place(c.odd, c.file, c.decoy);
    std::vector<std::string> words = {c.word, path(c.odd.name)}, plain = {c.word, c.file}, decoy = {c.word, c.decoy};
    for (std::vector<std::string>* w : {&words, &plain, &decoy}) w->insert(w->end(), c.more.begin(), c.more.end());
    const std::string decoy_sha = sha256_of(c.decoy);
    // (An exported $MFT alone cannot give the attribute lists kept in
    // clusters: that run is incomplete, status 2, and says so.)
    const run_result want = walker(plain), other = walker(decoy), r = walker(words);
    ASSERT_TRUE(want.status == 0 || want.status == 2) << want.err;
    ASSERT_NE(want.out, other.out);
    EXPECT_EQ(r.status, want.status) << r.err;
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(sha256_of(c.decoy), decoy_sha);
  }
}

// A script whose own name holds such a byte, naming an image whose name holds
// one: both are the files of those bytes.
TEST_F(HostPathBytes, AScriptAndThePathsInItAreTheFilesOfTheirBytes) {
  const odd_name image = {"ev\xfd.img", 2};
  place(image, image_path("comp512.img"), image_path("mftfrag.img"));
  const odd_name script = {"words\xff.txt", 5};
  std::ofstream(path(script.name)) << "-image \"" << path(image.name) << "\"\n-bodyfile\n";
  std::ofstream(path("decoy-words")) << "-image \"" << image_path("mftfrag.img") << "\"\n-bodyfile\n";
  for (const std::string& other : {script.cut(), script.dropped()})
    if (!nesk_test::path_exists(path(other))) std::filesystem::create_symlink(path("decoy-words"), path(other));
  const run_result want = walker({"-image", image_path("comp512.img"), "-bodyfile"});
  ASSERT_EQ(want.status, 0) << want.err;
  const run_result r = walker({"-script", path(script.name)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, want.out);
}

// "-partition" naming a device through a name that holds such a byte.
TEST_F(HostPathBytes, APartitionIsTheDeviceOfTheBytesGiven) {
  nesk_test::loop_mount right(image_path("comp512.img")), decoy(image_path("mftfrag.img"));
  if (right.device().empty() || decoy.device().empty()) GTEST_SKIP() << right.why() << decoy.why();
  const odd_name odd = {"vol\xa0", 3};
  std::filesystem::create_symlink(right.device(), path(odd.name));
  std::filesystem::create_symlink(decoy.device(), path(odd.cut()));
  const run_result want = walker({"-partition", right.device(), "-bodyfile"});
  ASSERT_EQ(want.status, 0) << want.err;
  const run_result r = walker({"-partition", path(odd.name), "-bodyfile"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want.out);
}

// The rows' file, the debug log and the copy folder named with such a byte
// are written; the files named by the cut name are left as they were.
TEST_F(HostPathBytes, OutputsAreWrittenToTheFileOfTheBytesGiven) {
  const std::string img = image_path("feature.img");
  const odd_name rows = {"other.csv\xe9", 9}, log = {"log\xe9.txt", 3}, copies = {"cp\xfd", 2};
  std::ofstream(path(rows.name)) << "kept\n";
  std::ofstream(path(rows.cut())) << "decoy rows\n";
  std::ofstream(path(log.cut())) << "decoy log\n";
  std::ofstream(path(log.dropped())) << "decoy log\n";
  std::filesystem::create_directories(path(copies.cut()));
  std::ofstream(path(copies.cut()) + "/keep") << "decoy copy\n";
  const std::string rows_sha = sha256_of(path(rows.cut())), log_sha = sha256_of(path(log.cut())),
                    copy_sha = sha256_of(path(copies.cut()) + "/keep");

  const run_result r = walker({"-image", img, "-filter_inode", "68", "-csv", "-action_copy_files", path(copies.name),
                               "-outfile", path(rows.name), "-append", "-diags", path(log.name)});
  EXPECT_EQ(r.status, 0) << r.err;
  // The rows follow what the file held; the copy's cell is the path of the
  // copy, byte for byte.
  const std::string text = file_contents(path(rows.name));
  EXPECT_EQ(text.compare(0, 5, "kept\n"), 0) << text;
  const std::vector<std::string> made = files_below(path(copies.name));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].compare(0, path(copies.name).size() + 1, path(copies.name) + "/"), 0) << made[0];
  EXPECT_EQ(file_contents(made[0]), "hello world\n");
  EXPECT_NE(text.find(made[0]), std::string::npos) << text;
  // The log shows the byte as \xNN, its lines being messages.
  const std::string diags = file_contents(path(log.name));
  EXPECT_NE(diags.find(shown(path(copies.name))), std::string::npos) << diags;
  EXPECT_TRUE(plain_ascii(diags)) << diags;
  // The others are untouched.
  EXPECT_EQ(sha256_of(path(rows.cut())), rows_sha);
  EXPECT_EQ(sha256_of(path(log.cut())), log_sha);
  EXPECT_EQ(sha256_of(path(log.dropped())), log_sha);
  EXPECT_EQ(files_below(path(copies.cut())), std::vector<std::string>{path(copies.cut()) + "/keep"});
  EXPECT_EQ(sha256_of(path(copies.cut()) + "/keep"), copy_sha);
}

// Messages naming such a path show the byte as \xNN, whichever word named it.
TEST_F(HostPathBytes, MessagesShowTheByteAsHex) {
  const std::string img = image_path("feature.img");
  const std::string gone = path("gone\xff.img"), there = path("there\xe9.csv");
  std::ofstream(there) << "rows\n";
  std::ofstream(path("there.csv")) << "rows\n";
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"-image", gone, "-csv"}, shown(gone)},
      {{"-mftfile", gone, "-csv"}, "brimlock32: -mftfile " + shown(gone) + ": No such file or directory\n"},
      {{"-script", gone}, shown(gone)},
      {{"-image", img, "-csv", "-outfile", there},
       "brimlock32: -outfile " + shown(there) +
           " exists; an existing file is never replaced (-append adds rows after it)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const run_result r = walker(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(plain_ascii(r.err)) << r.err;
  }
  EXPECT_EQ(file_contents(there), "rows\n");
  EXPECT_EQ(file_contents(path("there.csv")), "rows\n");
}

// A path holding a surrogate's 3-byte form (not well-formed UTF-8, though
// an NTFS name may hold one) is shown as its three bytes \xNN, beside a
// character that is well-formed and shown as it is: standard error and the
// debug log stay valid UTF-8.
TEST_F(HostPathBytes, MessagesShowASurrogatesFormAsHex) {
  const std::string img = image_path("feature.img");
  const std::string gone = path("gone\xed\xa0\x80.img"), there = path("th\xc3\xa9re\xed\xb3\xbf.csv");
  const std::string gone_shown = m_dir + "/gone\\xed\\xa0\\x80.img",
                    there_shown = m_dir + "/th\xc3\xa9re\\xed\\xb3\\xbf.csv";
  std::ofstream(there) << "rows\n";
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"-image", gone, "-csv"}, gone_shown},
      {{"-mftfile", gone, "-csv"}, "brimlock32: -mftfile " + gone_shown + ": No such file or directory\n"},
      {{"-script", gone}, gone_shown},
      {{"-image", img, "-csv", "-outfile", there},
       "brimlock32: -outfile " + there_shown +
           " exists; an existing file is never replaced (-append adds rows after it)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const run_result r = walker(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << shown(r.err);
    EXPECT_TRUE(valid_utf8(r.err)) << shown(r.err);
  }
  EXPECT_EQ(file_contents(there), "rows\n");

  // A copy folder so named, in the debug log's lines.
  const std::string copies = path("cp\xed\xa0\x80"), log = path("log.txt");
  const run_result r =
      walker({"-image", img, "-filter_inode", "68", "-csv", "-action_copy_files", copies, "-diags", log});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(files_below(copies).size(), 1u);
  const std::string diags = file_contents(log);
  EXPECT_NE(diags.find(m_dir + "/cp\\xed\\xa0\\x80 "), std::string::npos) << shown(diags);
  EXPECT_TRUE(valid_utf8(diags)) << shown(diags);
}

}  // namespace
