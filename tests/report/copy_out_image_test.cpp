// Copy-out of streams into a results folder ("-action_copy_files") through
// nesk_probe's "entries", checked against icat; names patched on a copy of
// feature.img must stay inside the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::make_temp_dir;
using nesk_test::probe_path;
using nesk_test::run_capture;
using nesk_test::run_oracle_cached;

// Every path below root (files and folders), relative to it.
void list_tree(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  // A path that cannot be opened as a folder adds nothing and raises no error, so a missing root
  // gives an empty list.
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back(rel + "/" + name);
    // Recursion runs on each entry without testing its type: for a regular file opendir fails and
    // the call returns at once. With rel empty at the root, each listed path begins with "/".
    list_tree(root, rel + "/" + name, out);
  }
  closedir(d);
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A failed call gives 0,
// which matches neither permission value the test expects.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The part of a copy's file name after "<stamp>_<md5>_".
std::string copied_name(const std::string& path) {
  // The stamp is 23 characters, and 33 more cover the 32 hex digits of the MD5 and its underscore,
  // so the name proper starts at offset 56.
  const size_t prefix = std::string("2021_06_01_0800_00_000_").size() + 33;
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.size() > prefix ? name.substr(prefix) : std::string();
}

// Runs the probe for a single record and returns the run's status; what it prints is captured and
// dropped.
int copy_entry(const std::string& image, const std::string& results, unsigned entry,
               std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {probe_path(), "entries", image,     "csv",
                                   "--copy",     results,   "--entry", std::to_string(entry)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string out;
  return run_capture(argv, out);
}

// The one file of a folder whose name ends with suffix.
std::string find_file(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> all;
  list_tree(folder, "", all);
  std::string found;
  for (const std::string& p : all)
    if (p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) {
      // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
      // function that returns a string. With two matches the test fails but the later path is
      // still returned.
      EXPECT_TRUE(found.empty()) << "two files end in " << suffix;
      found = folder + p;
    }
  return found;
}

TEST(CopyOutImage, StreamsLandUnderStateAndMatchFoldersWithIcatBytes) {
  const std::string image = image_path("feature.img");
  const std::string r = make_temp_dir("copy_out") + "/R";
  ASSERT_EQ(::mkdir(r.c_str(), 0755), 0);
  for (unsigned n : {118u, 834u, 86u}) ASSERT_EQ(copy_entry(image, r, n, {"--all"}), 0) << n;

  const std::string valid = r + "/valid/catchall";
  const std::string stamp = "/2021_06_01_0800_00_000_";
  struct expected {
    std::string folder, suffix, address;
  };
  // Each address is record-type-id as icat takes it: type 128 is $DATA, and the id tells apart the
  // streams of record 118.
  const expected streams[] = {
      {valid, "_host.txt.bin", "118-128-2"},
      {valid, "_host.txt.big_ads.bin", "118-128-5"},
      {valid, "_host.txt.Zone.Identifier_ads.bin", "118-128-4"},
      {r + "/deleted-mft/catchall", "_gone.bin.bin", "834-128-2"},
  };
  for (const expected& e : streams) {
    const std::string path = find_file(e.folder, e.suffix);
    ASSERT_FALSE(path.empty()) << e.suffix;
    std::string bytes, sum;
    ASSERT_EQ(run_oracle_cached({"icat", image, e.address}, bytes), 0);
    // The shell takes the image as $0 and the address as $1, so neither needs quoting into the
    // command. The pipeline's status is that of md5sum, so a failing icat shows only in the check
    // before this one. md5sum prints more after the digest, hence the 32-character cut below.
    ASSERT_EQ(run_capture({"sh", "-c", "icat \"$0\" \"$1\" | md5sum", image, e.address}, sum), 0);
    EXPECT_EQ(file_contents(path), bytes) << path;
    // <stamp>_<md5>_<name>...
    EXPECT_EQ(path.compare(e.folder.size(), stamp.size() + 32, stamp + sum.substr(0, 32)), 0) << path;
  }

  // The 255-character name gives a destination name of at most 255 bytes.
  std::vector<std::string> all;
  list_tree(r, "", all);
  bool long_name = false;
  for (const std::string& p : all) {
    const std::string name = p.substr(p.rfind('/') + 1);
    EXPECT_LE(name.size(), 255u) << p;
    // Without this flag the length check would also pass when the long name was never copied.
    if (name.find("LLLLLLLLLL") != std::string::npos) long_name = true;
    EXPECT_EQ(name.find("__temp__"), std::string::npos) << p;
    const mode_t m = mode_of(r + p);
    if (S_ISDIR(m))
      EXPECT_EQ(m & 07777, 0755u) << p;
    else
      EXPECT_EQ(m & 07777, 0644u) << p;
  }
  EXPECT_TRUE(long_name);

  // A second copy keeps the first file: where it holds other bytes the
  // copy takes the name with "~2"; the other copies, alike, are not made
  // again.
  const std::string first = find_file(valid, "_host.txt.bin");
  // The temporary stream closes at the end of the statement, so the new bytes are on file before
  // the next run. The file keeps its name, whose MD5 no longer fits its content.
  std::ofstream(first, std::ios::binary | std::ios::trunc) << "first copy";
  ASSERT_EQ(copy_entry(image, r, 118, {"--all"}), 0);
  EXPECT_EQ(file_contents(first), "first copy");
  // Dropping the 4 characters of ".bin" turns "..._host.txt.bin" into "..._host.txt~2.bin".
  const std::string second = first.substr(0, first.size() - 4) + "~2.bin";
  std::string host;
  ASSERT_EQ(run_oracle_cached({"icat", image, "118-128-2"}, host), 0);
  EXPECT_EQ(file_contents(second), host);
  std::vector<std::string> again;
  list_tree(r, "", again);
  EXPECT_EQ(again.size(), all.size() + 1);
}

TEST(CopyOutImage, OriginalExtensionAndStreamSelection) {
  const std::string image = image_path("feature.img");
  const std::string r = make_temp_dir("copy_out_ext");
  ASSERT_EQ(copy_entry(image, r, 118, {"--named-data", "--use-orig-ext"}), 0);
  std::vector<std::string> all;
  list_tree(r + "/valid/catchall", "", all);
  std::vector<std::string> tails;
  for (const std::string& p : all) tails.push_back(copied_name(p));
  // readdir gives no fixed order. Uppercase sorts before lowercase, so "Zone" comes before "big"
  // in the wanted list.
  std::sort(tails.begin(), tails.end());
  // Named streams only, each ending in its label without ".bin".
  const std::vector<std::string> want = {"host.txt.Zone.Identifier_ads", "host.txt.big_ads"};
  EXPECT_EQ(tails, want);
}

// Patches the first $FILE_NAME of record n of an image copy to name.
void patch_name(std::fstream& img, unsigned n, const std::u16string& name) {
  // For record 68 this is 16384 + 69632 = 86016. It holds only while the records lie in one run
  // from that cluster.
  const std::streamoff at = 4 * 4096 + std::streamoff(n) * 1024;  // $MFT starts at cluster 4
  std::vector<char> rec(1024);
  img.seekg(at);
  img.read(rec.data(), 1024);
  const byte* b = reinterpret_cast<const byte*>(rec.data());
  // Offset 0x14 holds the start of the first attribute. The loop then steps by each attribute's
  // length, at +4, until type 0x30, the end marker or the end of the record.
  uint32 pos = le16_at(b + 0x14);
  while (pos + 24 < 1024 && le32_at(b + pos) != 0x30 && le32_at(b + pos) != 0xFFFFFFFF) pos += le32_at(b + pos + 4);
  ASSERT_EQ(le32_at(b + pos), 0x30u) << n;
  const uint32 value = pos + le16_at(b + pos + 0x14);
  // The attribute keeps its size, so the new name may be shorter than the old one but not longer.
  ASSERT_LE(name.size(), size_t(rec[value + 0x40]));
  rec[value + 0x40] = char(name.size());
  for (size_t k = 0; k < name.size(); ++k)
    put_le16(reinterpret_cast<byte*>(rec.data()) + value + 0x42 + 2 * k, ushort16(name[k]));
  // A file stream needs a seek between reading and writing, and this one also returns to the start
  // of the record.
  img.seekp(at);
  img.write(rec.data(), 1024);
}

TEST(CopyOutImage, HostileNamesStayInsideTheResultsFolder) {
  const std::string dir = make_temp_dir("copy_out_names");
  const std::string image = dir + "/patched.img";
  {
    std::ofstream(image, std::ios::binary) << file_contents(image_path("feature.img"));
    // Opened without truncation, so only the patched records change. The enclosing block closes
    // the stream, which flushes the patches before the probe reads the image.
    std::fstream img(image, std::ios::binary | std::ios::in | std::ios::out);
    patch_name(img, 68, u"..");        // hello.txt
    patch_name(img, 69, u"a/b");       // notes.txt
    patch_name(img, 83, u"x\u0001y");  // deep.txt
    ASSERT_TRUE(img.good());
  }
  const std::string r = dir + "/R";
  ASSERT_EQ(::mkdir(r.c_str(), 0755), 0);
  for (unsigned n : {68u, 69u, 83u}) ASSERT_EQ(copy_entry(image, r, n, {"--normal-data"}), 0) << n;
  std::vector<std::string> all;
  // Listing starts at the parent of R, so a copy that climbed out through ".." would be seen too.
  list_tree(dir, "", all);
  std::vector<std::string> names;
  for (const std::string& p : all) {
    if (p == "/patched.img" || p == "/R" || p == "/R/valid" || p == "/R/valid/catchall") continue;
    ASSERT_EQ(p.rfind("/R/valid/catchall/", 0), 0u) << p;
    names.push_back(copied_name(p));
  }
  std::sort(names.begin(), names.end());
  // The name ".." plus ".bin" gives "...bin"; the slash and the control character each become an
  // underscore.
  const std::vector<std::string> want = {"...bin", "a_b.bin", "x_y.bin"};
  EXPECT_EQ(names, want);

  // A link planted where the copy-out makes a folder is not followed.
  const std::string planted = dir + "/planted", elsewhere = dir + "/elsewhere";
  ASSERT_EQ(::mkdir(planted.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (planted + "/valid").c_str()), 0);
  // The status is left unchecked, since the test asks only that nothing lands in the link's
  // target.
  copy_entry(image_path("feature.img"), planted, 68, {"--normal-data"});
  std::vector<std::string> outside;
  list_tree(elsewhere, "", outside);
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(outside.empty()) << outside.front();
}

}  // namespace
