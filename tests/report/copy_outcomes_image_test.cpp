// What brimlock32 says of the copies of "-action_copy_files": a copy that
// cannot be written whole (a folder that is a file, no room for a file or a
// folder, a full disk, a file size limit) gets an "err: " line naming the
// record, the stream, the path tried and the reason, its row says it was not
// copied (or names the partial copy a failed write left), and the status is
// 1 when no copy could be written, 2 when some were. Every copy written is
// named by a row (by one, but for copies of one name and the same bytes,
// which share a file), and every row names a copy that is there, with
// icat's bytes: a stream other than the unnamed data stream on a row of its
// own ("name:stream"), a file of several names on the row of the name its
// copy is named after. A combination of words that would make no copy is
// refused, or copies.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/standard_csv_reader.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"
#include "util/digests.h"

namespace {

using nesk_test::file_contents;
using nesk_test::files_below;
using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using walker_test::icat;
using walker_test::md5_text;
using walker_test::run_result;

const std::string k_stamp = "2021_06_01_0800_00_000_";
const std::string k_note =
    "brimlock32: -action_copy_files writes the per-path CSV (-csvperpath), whose rows name each copy, in place of ";

// The regular files below folder, sorted.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> files = files_below(folder);
  std::sort(files.begin(), files.end());
  return files;
}

// text with the characters a regular expression gives a meaning escaped.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}-").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A small tmpfs mounted on a folder for the life of the object (root only).
class tmpfs_mount {
 public:
  tmpfs_mount(const std::string& folder, const std::string& options) : m_folder(folder) {
    std::filesystem::create_directories(folder);
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (options + ",mode=0755").c_str()) == 0;
  }
  ~tmpfs_mount() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  tmpfs_mount(const tmpfs_mount&) = delete;
  tmpfs_mount& operator=(const tmpfs_mount&) = delete;
  bool mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

// The cells of one per-path row the tests look at.
struct row_cells {
  std::string entry, name, extracted;
  bool operator==(const row_cells& o) const { return entry == o.entry && name == o.name && extracted == o.extracted; }
};

std::ostream& operator<<(std::ostream& out, const row_cells& r) {
  return out << "{" << r.entry << ", " << r.name << ", " << r.extracted << "}";
}

// The rows of a per-path CSV file (the entry number as written, the name,
// the extracted file path), read as a standard CSV reader reads them.
std::vector<row_cells> read_rows(const std::string& file) {
  std::vector<csv_test::read_rows> tables;
  std::string output;
  EXPECT_TRUE(csv_test::read_with_standard_reader({{file, ","}}, tables, output)) << output;
  std::vector<row_cells> rows;
  if (tables.size() != 1 || tables[0].empty()) return rows;
  const std::vector<std::string>& header = tables[0][0];
  const auto column = [&header](const char* title) {
    return size_t(std::find(header.begin(), header.end(), title) - header.begin());
  };
  const size_t entry = column("MFT entry"), name = column("name"), extracted = column("extracted file path");
  EXPECT_LT(extracted, header.size());
  for (size_t i = 1; i < tables[0].size(); ++i) {
    const std::vector<std::string>& cells = tables[0][i];
    if (cells.size() != header.size()) {
      ADD_FAILURE() << "row " << i << " has " << cells.size() << " cells";
      continue;
    }
    rows.push_back({cells[entry], cells[name], cells[extracted]});
  }
  return rows;
}

class CopyOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("copy_outcomes");
    m_image = image_path("feature.img");
    m_image_md5 = md5_text(file_contents(m_image));
  }
  void TearDown() override {
    // The source is never written.
    EXPECT_EQ(md5_text(file_contents(m_image)), m_image_md5);
    std::filesystem::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  run_result walker(std::vector<std::string> args, rlim_t file_size_limit = 0) {
    args.push_back("-quiet");
    return walker_test::walker(args, m_dir, file_size_limit);
  }
  std::string m_dir, m_image, m_image_md5;
};

// hello.txt (68, 12 bytes), data.bin (84, 100000 bytes) and random.bin (486,
// 200000 bytes) copied where a copy cannot be written, or not whole.
TEST_F(CopyOutcomes, ACopyThatFailsIsSaidInItsRowAndStatus) {
  const std::string hello = icat(m_image, "68"), data = icat(m_image, "84"), random = icat(m_image, "486");
  ASSERT_EQ(data.size(), 100000u);
  ASSERT_EQ(random.size(), 200000u);
  const auto whole_copy = [](const std::string& results, const std::string& bytes, const std::string& name) {
    return results + "/valid/inodes/" + k_stamp + md5_text(bytes) + "_" + name + ".bin";
  };
  const auto partial_copy = [](const std::string& results, const std::string& bytes, const std::string& name) {
    return results + "/valid/inodes/" + k_stamp + md5_text(bytes) + "-partial_" + name + ".bin";
  };

  // A folder of the copies that is a file: no copy, status 1.
  {
    const std::string results = path("file-folder");
    std::filesystem::create_directories(results);
    std::ofstream(results + "/valid") << "a file\n";
    const std::string rows = path("file-folder.csv");
    const run_result r = walker({"-image", m_image, "-filter_inode", "68,84", "-csv", "-action_copy_files", results,
                                 "-outfile", rows, "-diags", path("file-folder.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, k_note + "-csv\n" + "brimlock32: err: record 68: $Data of hello.txt could not be copied to " +
                         results + "/valid: Not a directory\n" +
                         "brimlock32: err: record 84: $Data of data.bin could not be copied to " + results +
                         "/valid: Not a directory\n" +
                         "brimlock32: 2 copies could not be written whole, and none was written\n");
    EXPECT_EQ(files_in(results), std::vector<std::string>{results + "/valid"});
    const std::vector<row_cells> want = {{"0x00000044", "hello.txt", "not copied: Not a directory"},
                                         {"0x00000054", "data.bin", "not copied: Not a directory"}};
    EXPECT_EQ(read_rows(rows), want);
    // The debug log holds the lines too.
    EXPECT_NE(
        file_contents(path("file-folder.log"))
            .find("err: record 84: $Data of data.bin could not be copied to " + results + "/valid: Not a directory\n"),
        std::string::npos);
  }

  // A file size limit between the sizes: the copy it cuts keeps the bytes
  // written, named partial; the run wrote the others, status 2.
  {
    const std::string results = path("limited"), rows = path("limited.csv");
    const run_result r = walker(
        {"-image", m_image, "-filter_inode", "68,84,486", "-csv", "-action_copy_files", results, "-outfile", rows},
        150000);
    EXPECT_EQ(r.status, 2);
    const std::string cut = partial_copy(results, random.substr(0, 150000), "random.bin");
    EXPECT_EQ(r.err, k_note + "-csv\n" +
                         "brimlock32: err: record 486: $Data of random.bin could not be copied whole: File too large; "
                         "its partial copy holds the first 150000 bytes: " +
                         cut + "\nbrimlock32: 1 copy could not be written whole; 2 were written\n");
    const std::string hello_copy = whole_copy(results, hello, "hello.txt");
    const std::string data_copy = whole_copy(results, data, "data.bin");
    std::vector<std::string> want_files = {hello_copy, data_copy, cut};
    std::sort(want_files.begin(), want_files.end());
    EXPECT_EQ(files_in(results), want_files);
    EXPECT_TRUE(file_contents(cut) == random.substr(0, 150000));
    const std::vector<row_cells> want = {{"0x00000044", "hello.txt", hello_copy},
                                         {"0x00000054", "data.bin", data_copy},
                                         {"0x000001e6", "random.bin", cut}};
    EXPECT_EQ(read_rows(rows), want);
  }

  // A limit below every copy but the resident one... and below that too:
  // no copy could be written whole, status 1.
  {
    const std::string results = path("tiny"), rows = path("tiny.csv");
    const run_result r = walker(
        {"-image", m_image, "-filter_inode", "84,486", "-csv", "-action_copy_files", results, "-outfile", rows}, 50000);
    EXPECT_EQ(r.status, 1);
    const std::string data_cut = partial_copy(results, data.substr(0, 50000), "data.bin");
    const std::string random_cut = partial_copy(results, random.substr(0, 50000), "random.bin");
    EXPECT_EQ(r.err, k_note + "-csv\n" +
                         "brimlock32: err: record 84: $Data of data.bin could not be copied whole: File too large; its "
                         "partial copy holds the first 50000 bytes: " +
                         data_cut +
                         "\nbrimlock32: err: record 486: $Data of random.bin could not be copied whole: File too "
                         "large; its partial copy holds the first 50000 bytes: " +
                         random_cut + "\nbrimlock32: 2 copies could not be written whole, and none was written\n");
    const std::vector<row_cells> want = {{"0x00000054", "data.bin", data_cut},
                                         {"0x000001e6", "random.bin", random_cut}};
    EXPECT_EQ(read_rows(rows), want);
  }

  // A full disk: the copy it cuts keeps what reached the disk.
  {
    const std::string disk = path("disk");
    tmpfs_mount mount(disk, "size=64k");
    if (!mount.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
    const std::string results = disk + "/R", rows = path("disk.csv");
    const run_result r =
        walker({"-image", m_image, "-filter_inode", "68,84", "-csv", "-action_copy_files", results, "-outfile", rows});
    EXPECT_EQ(r.status, 2);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.err, m,
        std::regex(literal(k_note) +
                   "-csv\nbrimlock32: err: record 84: \\$Data of data.bin could not be copied whole: No "
                   "space left on device; its partial copy holds the first (\\d+) bytes: (.*)\n"
                   "brimlock32: 1 copy could not be written whole; 1 was written\n")))
        << r.err;
    const size_t held = std::stoul(m[1]);
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, data.size());
    const std::string cut = partial_copy(results, data.substr(0, held), "data.bin");
    EXPECT_EQ(m[2], cut);
    EXPECT_TRUE(file_contents(cut) == data.substr(0, held));
    std::vector<std::string> want_files = {whole_copy(results, hello, "hello.txt"), cut};
    const std::vector<row_cells> want = {{"0x00000044", "hello.txt", want_files[0]}, {"0x00000054", "data.bin", cut}};
    EXPECT_EQ(read_rows(rows), want);
    std::sort(want_files.begin(), want_files.end());
    EXPECT_EQ(files_in(results), want_files);
  }

  // No room for a file (the temporary one) or a folder.
  struct room_case {
    const char* inodes;  // files and folders the disk may hold, its own folder included
    const char* said;    // where the copy was tried, after the copy folder
  };
  for (const room_case& c : {room_case{"2", "/__temp__\\.\\d+\\.\\d+\\.bin"}, room_case{"3", "/valid"}}) {
    SCOPED_TRACE(c.inodes);
    const std::string disk = path(std::string("inodes") + c.inodes);
    tmpfs_mount mount(disk, std::string("size=64k,nr_inodes=") + c.inodes);
    ASSERT_TRUE(mount.mounted());
    const std::string results = disk + "/R", rows = path(std::string("inodes") + c.inodes + ".csv");
    const run_result r =
        walker({"-image", m_image, "-filter_inode", "68", "-csv", "-action_copy_files", results, "-outfile", rows});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(
        r.err,
        std::regex(literal(k_note) + "-csv\nbrimlock32: err: record 68: \\$Data of hello.txt could not be copied to " +
                   literal(results) + c.said +
                   ": No space left on device\n"
                   "brimlock32: 1 copy could not be written whole, and none was written\n")))
        << r.err;
    EXPECT_EQ(files_in(results), std::vector<std::string>());
    const std::vector<row_cells> want = {{"0x00000044", "hello.txt", "not copied: No space left on device"}};
    EXPECT_EQ(read_rows(rows), want);
  }
}

// The hash file with a copy folder copies, its table the per-path CSV; the
// searches that walk no entry refuse a copy folder, naming both words, and
// make nothing.
TEST_F(CopyOutcomes, EveryCombinationWithACopyFolderCopiesOrIsRefused) {
  const std::string results = path("hashed"), rows = path("hashed.csv");
  const run_result hashed = walker(
      {"-image", m_image, "-hashfile", "md5", "-filter_inode", "84", "-action_copy_files", results, "-outfile", rows});
  EXPECT_EQ(hashed.status, 0) << hashed.err;
  EXPECT_EQ(hashed.err, k_note + "-hashfile\n");
  const std::string copy = results + "/valid/inodes/" + k_stamp + "26b153fd39e6409fcfcf9b34a4c2d753_data.bin.bin";
  EXPECT_EQ(files_in(results), std::vector<std::string>{copy});
  EXPECT_TRUE(file_contents(copy) == icat(m_image, "84"));
  const std::string table = file_contents(rows);
  EXPECT_EQ(table.rfind("MFT entry|", 0), 0u) << table.substr(0, 200);
  EXPECT_NE(table.find("|data.bin|"), std::string::npos);
  EXPECT_NE(table.find("|" + copy + "|"), std::string::npos);

  const std::string indx = path("blocks.indx");
  std::ofstream(indx) << "INDX";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } refused[] = {
      {{"-image", m_image, "-find_mft", "5", "-filter_ext", "bin", "-action_copy_files", path("found")},
       "brimlock32: -action_copy_files: not with -find_mft; give one\n"},
      {{"-image", m_image, "-action_copy_files", path("found"), "-find_mft", "5"},
       "brimlock32: -find_mft: not with -action_copy_files; give one\n"},
      {{"-indxfile", indx, "-action_copy_files", path("found")},
       "brimlock32: -action_copy_files: not with -indxfile; the report of a file of INDX blocks does not use it\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-outfile", path("found.txt")});
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.said + "brimlock32: try 'brimlock32 --help'\n");
    EXPECT_FALSE(exists(path("found")));
    EXPECT_FALSE(exists(path("found.txt")));
  }
}

// A file with named streams and one with three names: each copy on one row,
// the named streams' on rows of their own after the file's names.
TEST_F(CopyOutcomes, EachCopyIsNamedByOneRow) {
  const std::string results = path("R"), rows = path("rows.csv");
  // host.txt (118) with Zone.Identifier and big; first.txt, second.txt and
  // third.txt (89), its copy named after third.txt, the name its own
  // record holds first.
  const run_result r = walker({"-image", m_image, "-filter_inode", "89,118", "-csv", "-action_copy_files", results,
                               "-named_data", "-outfile", path("named.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string folder = results + "/valid/inodes/" + k_stamp;
  const std::string zone = folder + md5_text(icat(m_image, "118-128-4")) + "_host.txt.Zone.Identifier_ads.bin";
  const std::string big = folder + md5_text(icat(m_image, "118-128-5")) + "_host.txt.big_ads.bin";
  const std::vector<row_cells> named = {{"0x00000059", "third.txt", ""},
                                        {"0x00000059", "first.txt", ""},
                                        {"0x00000059", "second.txt", ""},
                                        {"0x00000076", "host.txt", ""},
                                        {"0x00000076", "host.txt:Zone.Identifier", zone},
                                        {"0x00000076", "host.txt:big", big}};
  EXPECT_EQ(read_rows(path("named.csv")), named);

  const run_result all = walker(
      {"-image", m_image, "-filter_inode", "89,118", "-csv", "-action_copy_files", results, "-all", "-outfile", rows});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::string linked = folder + md5_text(icat(m_image, "89")) + "_third.txt.bin";
  const std::string host = folder + md5_text(icat(m_image, "118")) + "_host.txt.bin";
  const std::string linked_sd = folder + md5_text(icat(m_image, "89-80-1")) + "_third.txt_security descr.bin";
  const std::string host_sd = folder + md5_text(icat(m_image, "118-80-1")) + "_host.txt_security descr.bin";
  const std::vector<row_cells> want = {{"0x00000059", "third.txt", linked},
                                       {"0x00000059", "first.txt", ""},
                                       {"0x00000059", "second.txt", ""},
                                       {"0x00000059", "third.txt:$Security", linked_sd},
                                       {"0x00000076", "host.txt", host},
                                       {"0x00000076", "host.txt:$Security", host_sd},
                                       {"0x00000076", "host.txt:Zone.Identifier", zone},
                                       {"0x00000076", "host.txt:big", big}};
  EXPECT_EQ(read_rows(rows), want);
  std::vector<std::string> files = {linked, host, linked_sd, host_sd, zone, big};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files_in(results), files);
}

// The attribute of istat's listing of record entry whose type name and
// attribute name match the stream part of a row's name ("" for the unnamed
// data stream): its address, "" when there is not exactly one.
std::string attribute_address(const std::string& image, const std::string& entry, const std::string& stream) {
  static const std::map<std::string, std::string> types = {
      {"$Data", "128"},    {"$IndxRoot", "144"}, {"$IndxAlloc", "160"}, {"$Bitmap", "176"},
      {"$Security", "80"}, {"$ObjectID", "64"},  {"$Reparse", "192"},   {"$Log", "256"}};
  std::string type = "128", name = "N/A";
  if (!stream.empty()) {
    const size_t colon = stream.find(':');
    const auto known = types.find(stream.substr(0, colon));
    if (known != types.end()) {
      type = known->second;
      if (colon != std::string::npos) name = stream.substr(colon + 1);
    } else {
      name = stream;
    }
  }
  std::string text;
  if (run_oracle_cached({"istat", image, entry}, text) != 0) return "";
  std::string found;
  const std::regex attribute("Type: \\S+ \\((\\d+)-(\\d+)\\)\\s+Name: (\\S+)");
  for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
    if ((*it)[1] != type || (*it)[3] != name) continue;
    if (!found.empty()) return "";
    found = entry + "-" + type + "-" + (*it)[2].str();
  }
  return found;
}

// Every entry of the volume, its unnamed data streams copied, then its
// named attributes: the copies are the paths the rows name, each named
// once, each with icat's bytes; the unnamed data stream's copy is on a row
// of a name, each other on the row "name:stream".
TEST_F(CopyOutcomes, TheRowsOfAWholeVolumeNameEveryCopyOnce) {
  for (const std::string streams : {"-normal_data", "-named_data"}) {
    SCOPED_TRACE(streams);
    const std::string results = path("R" + streams), rows = path("rows" + streams + ".csv");
    const run_result r = walker({"-image", m_image, "-mftstart", "0", "-mftrange", "1000000", "-csv",
                                 "-action_copy_files", results, streams, "-outfile", rows});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, k_note + "-csv\n");
    std::map<std::string, row_cells> named;
    std::map<std::string, size_t> names_of_entry;
    for (const row_cells& row : read_rows(rows)) {
      if (row.name.find(':') == std::string::npos) ++names_of_entry[row.entry];
      if (row.extracted.empty()) continue;
      EXPECT_TRUE(named.emplace(row.extracted, row).second) << "named twice: " << row.extracted;
    }
    std::vector<std::string> paths;
    for (const auto& kv : named) paths.push_back(kv.first);
    EXPECT_EQ(paths, files_in(results));
    EXPECT_GT(paths.size(), streams == "-normal_data" ? 200u : 50u);

    size_t deleted = 0, named_streams = 0, linked = 0;
    for (const auto& kv : named) {
      const row_cells& row = kv.second;
      SCOPED_TRACE(row.entry + " " + row.name);
      const std::string entry = std::to_string(std::stoull(row.entry, nullptr, 16));
      const size_t colon = row.name.find(':');
      const std::string stream = colon == std::string::npos ? "" : row.name.substr(colon + 1);
      EXPECT_EQ(stream.empty(), streams == "-normal_data");
      deleted += kv.first.find("/deleted-mft/") != std::string::npos;
      named_streams += !stream.empty() && stream[0] != '$';
      linked += names_of_entry[row.entry] > 1;
      // icat gives index blocks as stored, the walker with their sector
      // tails restored; of $BadClus's $Bad, all sparse, icat gives nothing.
      if (stream.rfind("$IndxAlloc", 0) == 0 || entry == "8") continue;
      const std::string address = stream.empty() ? entry : attribute_address(m_image, entry, stream);
      ASSERT_FALSE(address.empty());
      const std::string bytes = icat(m_image, address);
      EXPECT_TRUE(file_contents(kv.first) == bytes) << kv.first;
      EXPECT_NE(kv.first.find("_" + md5_text(bytes) + "_"), std::string::npos) << kv.first;
    }
    // The volume's deleted files, named streams and files of several names.
    if (streams == "-normal_data") {
      EXPECT_GT(deleted, 0u);
      EXPECT_GT(linked, 0u);
    } else {
      EXPECT_GT(named_streams, 3u);
    }
  }
}

// A file already at a copy's name (an earlier run's copy, or one planted)
// is the copy only when it is a regular file holding the copy's bytes; else
// the copy takes the next free name of NAME~2.bin, NAME~3.bin, ... and its
// row names that. What was there stays as it was.
TEST_F(CopyOutcomes, AFileAtACopysNameIsTakenOnlyWithTheCopysBytes) {
  const std::string hello = icat(m_image, "68");
  const std::string name = k_stamp + md5_text(hello) + "_hello.txt";
  const struct {
    const char* what;
    std::vector<std::string> planted;  // "" keeps the earlier copy, else the bytes, "link" or "folder"
    const char* taken;                 // the name the second run's copy takes, after NAME
  } cases[] = {
      {"the earlier run's copy", {""}, ".bin"},
      {"other bytes", {"planted bytes\n"}, "~2.bin"},
      {"the copy's bytes and one byte more", {hello + "x"}, "~2.bin"},
      {"a link to a file of the copy's bytes", {"link"}, "~2.bin"},
      {"a folder", {"folder"}, "~2.bin"},
      {"other bytes at the name and at ~2", {"planted bytes\n", "other\n"}, "~3.bin"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string results = path("R" + std::to_string(++n)), inodes = results + "/valid/inodes/";
    const run_result first = walker({"-image", m_image, "-filter_inode", "68", "-csv", "-action_copy_files", results,
                                     "-outfile", results + ".first.csv"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(file_contents(inodes + name + ".bin"), hello);
    std::vector<std::string> kept;
    for (size_t i = 0; i < c.planted.size(); ++i) {
      const std::string at = inodes + name + (i == 0 ? "" : "~" + std::to_string(i + 1)) + ".bin";
      const std::string& plant = c.planted[i];
      if (plant.empty()) {
        kept.push_back(at);
        continue;
      }
      ASSERT_TRUE(i > 0 || std::filesystem::remove(at));
      if (plant == "link") {
        std::ofstream(path("same-bytes")) << hello;
        ASSERT_EQ(::symlink(path("same-bytes").c_str(), at.c_str()), 0);
        kept.push_back(at);  // listed with the files it leads to
      } else if (plant == "folder") {
        ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
      } else {
        std::ofstream(at, std::ios::binary) << plant;
        kept.push_back(at);
      }
    }
    const std::string rows = results + ".second.csv";
    const run_result second =
        walker({"-image", m_image, "-filter_inode", "68", "-csv", "-action_copy_files", results, "-outfile", rows});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, k_note + "-csv\n");
    const std::string copy = inodes + name + c.taken;
    const std::vector<row_cells> want = {{"0x00000044", "hello.txt", copy}};
    EXPECT_EQ(read_rows(rows), want);
    EXPECT_TRUE(file_contents(copy) == hello);
    for (size_t i = 0; i < c.planted.size(); ++i) {
      if (!c.planted[i].empty() && c.planted[i] != "link" && c.planted[i] != "folder") {
        EXPECT_EQ(file_contents(inodes + name + (i == 0 ? "" : "~" + std::to_string(i + 1)) + ".bin"), c.planted[i]);
      }
    }
    kept.push_back(copy);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    EXPECT_EQ(files_in(results), kept);
  }
}

// Two files of one name, one content and one modify time in two folders
// (a/same.txt and b/same.txt of twins.img) give one copy, named by both
// rows; a third of that name and time with other bytes has its own.
TEST_F(CopyOutcomes, TwoEntriesOfOneNameContentAndTimeShareOneCopy) {
  const std::string twins = image_path("twins.img");
  const std::string a = walker_test::record_of(twins, "a/same.txt"), b = walker_test::record_of(twins, "b/same.txt"),
                    c = walker_test::record_of(twins, "c/same.txt");
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  const std::string one = icat(twins, a), other = icat(twins, c);
  ASSERT_EQ(icat(twins, b), one);
  ASSERT_NE(one, other);
  const std::string results = path("R"), rows = path("rows.csv");
  const run_result r =
      walker({"-image", twins, "-filter_name", "same.txt", "-csv", "-action_copy_files", results, "-outfile", rows});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string folder = results + "/valid/same.txt/" + k_stamp;
  const std::string shared = folder + md5_text(one) + "_same.txt.bin", own = folder + md5_text(other) + "_same.txt.bin";
  std::vector<std::string> copies;
  for (const row_cells& row : read_rows(rows)) copies.push_back(row.extracted);
  EXPECT_EQ(copies, (std::vector<std::string>{shared, shared, own}));
  std::vector<std::string> files = {shared, own};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files_in(results), files);
  EXPECT_TRUE(file_contents(shared) == one);
  EXPECT_TRUE(file_contents(own) == other);
}

// A run whose rows cannot be written (a full disk) while its copies are
// says how many copies it wrote and where they are; the -diags log lists
// each.
TEST_F(CopyOutcomes, ARunWhoseRowsFailSaysWhichCopiesItLeft) {
  const std::string disk = path("full");
  tmpfs_mount mount(disk, "size=64k");
  if (!mount.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  // The disk filled before the run.
  std::ofstream(disk + "/filler", std::ios::binary) << std::string(256 << 10, 'f');
  const std::string hello = icat(m_image, "68"), data = icat(m_image, "84");
  const struct {
    const char* inodes;
    bool diags;
    const char* said;  // after the copy folder
  } cases[] = {
      {"68,84", true, "the 2 copies this run wrote stay in "},
      {"68", false, "the copy this run wrote stays in "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inodes);
    const std::string results = path("R" + std::to_string(++n)), rows = disk + "/rows" + std::to_string(n) + ".csv";
    const std::string log = path("run" + std::to_string(n) + ".log");
    std::vector<std::string> args = {
        "-image", m_image, "-filter_inode", c.inodes, "-csv", "-action_copy_files", results, "-outfile", rows};
    if (c.diags) args.insert(args.end(), {"-diags", log});
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 1);
    const std::string said = "brimlock32: writing the rows to " + rows + " failed: No space left on device; " + c.said +
                             results + (c.diags ? ", each listed in the -diags log" : "") + "\n";
    EXPECT_EQ(r.err, k_note + "-csv\n" + said);
    std::vector<std::string> copies = {results + "/valid/inodes/" + k_stamp + md5_text(hello) + "_hello.txt.bin"};
    if (std::string(c.inodes) == "68,84")
      copies.push_back(results + "/valid/inodes/" + k_stamp + md5_text(data) + "_data.bin.bin");
    std::vector<std::string> sorted = copies;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(files_in(results), sorted);
    if (!c.diags) continue;
    const std::string text = file_contents(log);
    std::string listed;
    for (const std::string& copy : copies) listed += "->brimlock32: copy this run wrote: " + copy + "\n";
    EXPECT_NE(text.find(listed + "->brimlock32: exit status 1\n"), std::string::npos) << text;
  }
}

}  // namespace
