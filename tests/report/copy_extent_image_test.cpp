// What brimlock32's copy-out ("-action_copy_files") costs and keeps: the
// sparse runs of feature.img's sparse files become holes in their copies
// (the copy reads back as icat gives the stream, its blocks on disk a small
// part of its size), and a stream that a cut copy of the image ends in is
// kept as far as the source holds it, in a copy named partial, with an err
// line that says so and exit status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::files_below;
using nesk_test::image_path;
using nesk_test::run_capture;
using nesk_test::run_oracle_cached;
using walker_test::run_result;
using walker_test::walker;

const std::string k_stamp = "2021_06_01_0800_00_000_";

std::string md5_of(const std::string& bytes, const std::string& dir) {
  const std::string path = dir + "/md5.in";
  std::filesystem::remove(path);
  { std::ofstream(path, std::ios::binary) << bytes; }
  std::string sum;
  run_capture({"md5sum", path}, sum);
  return sum.substr(0, 32);
}

std::string entry_of(const std::string& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(run_oracle_cached({"ifind", "-n", path, image}, out), 0) << path;
  return std::to_string(std::stoull(out));
}

// Bytes of disk a file takes.
unsigned long long disk_bytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (unsigned long long)st.st_blocks * 512 : ~0ull;
}

class CopyExtent : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("copy_extent"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// sparse.bin: 10 MiB, two clusters of data; hole_only.bin: 32 MiB, none.
// Their copies hold icat's bytes, are named by their digests, and take
// their data clusters' blocks and little more; skipping sparse clusters
// copies the data clusters back to back.
TEST_F(CopyExtent, SparseRunsAreCopiedAsHoles) {
  const std::string image = image_path("feature.img");
  struct sparse_file {
    std::string path, name;
    unsigned long long size;
  } files[] = {{"/sparse/sparse.bin", "sparse.bin", 10485760}, {"/sparse/hole_only.bin", "hole_only.bin", 33554432}};
  std::string inodes;
  for (const sparse_file& f : files) inodes += (inodes.empty() ? "" : ",") + entry_of(image, f.path);
  const std::string results = m_dir + "/R";
  const run_result r = walker({"-image", image, "-filter_inode", inodes, "-action_copy_files", results, "-normal_data",
                               "-csvperpath", "-outfile", m_dir + "/rows.csv", "-quiet"},
                              m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(files_below(results).size(), 2u);
  for (const sparse_file& f : files) {
    SCOPED_TRACE(f.name);
    std::string bytes;
    ASSERT_EQ(run_oracle_cached({"icat", image, entry_of(image, f.path)}, bytes), 0);
    ASSERT_EQ(bytes.size(), f.size);
    const std::string copy = results + "/valid/inodes/" + k_stamp + md5_of(bytes, m_dir) + "_" + f.name + ".bin";
    EXPECT_TRUE(file_contents(copy) == bytes) << copy;
    EXPECT_LE(disk_bytes(copy), 64u << 10) << copy;
  }

  // The data clusters back to back: sparse.bin's first and its 2049th.
  const std::string skipped = m_dir + "/S";
  const std::string sparse = entry_of(image, files[0].path);
  const run_result s = walker({"-image", image, "-filter_inode", sparse, "-action_copy_files", skipped, "-normal_data",
                               "-skip_sparse_clusters", "-csvperpath", "-outfile", m_dir + "/skipped.csv", "-quiet"},
                              m_dir);
  ASSERT_EQ(s.status, 0) << s.err;
  std::string bytes;
  ASSERT_EQ(run_oracle_cached({"icat", image, sparse}, bytes), 0);
  const std::string data = bytes.substr(0, 4096) + bytes.substr(8u << 20, 4096);
  const std::string copy = skipped + "/valid/inodes/" + k_stamp + md5_of(data, m_dir) + "_sparse.bin.bin";
  EXPECT_TRUE(file_contents(copy) == data) << copy;
  EXPECT_EQ(files_below(skipped).size(), 1u);
}

// data.bin (100000 bytes in 25 clusters) in a copy of feature.img cut
// inside its clusters: the copy holds the bytes before the cut, is named by
// their digest and "-partial", the per-entry row names it, the err line
// says how many bytes it holds, and the run ends with status 2. Cut before
// its first cluster, no copy is made.
TEST_F(CopyExtent, ACopyCutByTheSourcesEndKeepsTheBytesHeld) {
  const std::string image = image_path("feature.img");
  const std::string entry = entry_of(image, "/Users/alice/Documents/data.bin");
  std::string whole, stat_text;
  ASSERT_EQ(run_oracle_cached({"icat", image, entry}, whole), 0);
  ASSERT_EQ(whole.size(), 100000u);
  ASSERT_EQ(run_oracle_cached({"istat", image, entry}, stat_text), 0);
  const size_t runs = stat_text.find('\n', stat_text.find("$DATA (128-"));
  ASSERT_NE(runs, std::string::npos);
  const unsigned long long first = std::stoull(stat_text.substr(runs + 1));
  for (const unsigned long long held : {20ull * 4096 + 1000, 3000ull, 0ull}) {
    SCOPED_TRACE(held);
    const std::string cut = m_dir + "/cut.img", results = m_dir + "/R-" + std::to_string(held);
    std::filesystem::remove(cut);
    std::filesystem::copy_file(image, cut);
    std::filesystem::resize_file(cut, first * 4096 + held);
    const std::string diags = m_dir + "/diags-" + std::to_string(held) + ".txt";
    const run_result r = walker({"-image", cut, "-ignore_image_size", "-filter_inode", entry, "-action_copy_files",
                                 results, "-normal_data", "-csv", "-diags", diags, "-quiet"},
                                m_dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "brimlock32: -action_copy_files writes the per-path CSV (-csvperpath), whose rows name each copy, in "
              "place of -csv\nbrimlock32: 1 stream could not be read whole\n");
    if (held == 0) {
      EXPECT_EQ(files_below(results), std::vector<std::string>());
      EXPECT_EQ(file_contents(diags).find("partial copy"), std::string::npos) << file_contents(diags);
      continue;
    }
    const std::string bytes = whole.substr(0, held);
    const std::string copy = results + "/valid/inodes/" + k_stamp + md5_of(bytes, m_dir) + "-partial_data.bin.bin";
    EXPECT_EQ(files_below(results), std::vector<std::string>{copy});
    EXPECT_TRUE(file_contents(copy) == bytes) << file_contents(copy).size();
    EXPECT_NE(file_contents(diags).find("err: record " + entry +
                                        ": $Data could not be read whole; its partial copy holds the first " +
                                        std::to_string(held) + " bytes: " + copy + "\n"),
              std::string::npos)
        << file_contents(diags);
    // The row's extracted-file cell names the copy.
    EXPECT_NE(r.out.find("," + copy + ","), std::string::npos) << r.out;
  }
}

}  // namespace
