// bigfolders.img: fill/ holds 6,003 names whose index allocation is split
// over three records (the base record and two extension records), shrunk/
// lost most of its index blocks after its names were removed. Every reader
// of a folder's index (its child set, the tree's entries, path resolution,
// the directory listing, the walker's file and folder targets, the INDX
// report) is checked against The Sleuth Kit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/folder_index.h"
#include "ntfs/index_entries.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "report/dir_listing.h"
#include "report/indx_report.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"
#include "util/byte_span.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

using nesk_test::image_path;
using nesk_test::split_lines;
using nesk_test::starts_with;

const std::string FILL_SUFFIX = "_" + std::string(50, 'x');

std::string fill_name(int i) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "h%05d", i);
  return digits + FILL_SUFFIX;
}

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* v = nullptr;
  open_ntfs_from_source(utf8_to_wide(path), 0, v);
  return std::unique_ptr<CNtfs>(v);
}

std::string oracle(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached(argv, out), 0) << argv[0];
  return out;
}

ulong64 ifind(const std::string& image, const std::string& path) {
  return std::stoull(oracle({"ifind", "-n", path, image}));
}

// The names fls lists in folder by entry number: those whose address has a
// type and id ("65-128-2"), and apart (others) those it lists by number
// alone: names whose record has moved on to another file.
struct fls_folder {
  std::map<std::string, ulong64> live;
  std::set<std::string> others;
};
fls_folder fls_listing(const std::string& image, ulong64 folder) {
  fls_folder out;
  nesk_test::fls_name n;
  for (const std::string& line : split_lines(oracle({"fls", image, std::to_string(folder)}))) {
    if (!nesk_test::parse_fls_line(line, n) || n.deleted || n.path.find(':') != std::string::npos) continue;
    const std::string address = line.substr(0, line.find('\t'));
    if (address.find(n.entry + "-") != std::string::npos)
      out.live[n.path] = std::stoull(n.entry);
    else
      out.others.insert(n.path);
  }
  return out;
}

// The pieces of folder's $INDEX_ALLOCATION as istat lists its attribute
// list ("Type: 160-5 \tMFT Entry: 466 \tVCN: 0"): first VCN -> record.
std::map<ulong64, ulong64> allocation_pieces(const std::string& image, ulong64 folder) {
  std::map<ulong64, ulong64> out;
  for (const std::string& line : split_lines(oracle({"istat", image, std::to_string(folder)}))) {
    unsigned long long record = 0, vcn = 0;
    unsigned id = 0;
    if (std::sscanf(line.c_str(), "Type: 160-%u \tMFT Entry: %llu \tVCN: %llu", &id, &record, &vcn) == 3)
      out[vcn] = record;
  }
  return out;
}

std::set<std::string> names_of(const std::map<std::string, ulong64>& m) {
  std::set<std::string> out;
  for (const auto& kv : m) out.insert(kv.first);
  return out;
}

std::set<ulong64> entries_of(const std::map<std::string, ulong64>& m) {
  std::set<ulong64> out;
  for (const auto& kv : m) out.insert(kv.second);
  return out;
}

class BigFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    m_image = image_path("bigfolders.img");
    m_fill = ifind(m_image, "/fill");
    m_listing = fls_listing(m_image, m_fill);
    ASSERT_EQ(m_listing.live.size(), 6004u);
    ASSERT_TRUE(m_listing.others.empty());
    m_volume = open_volume(m_image);
    ASSERT_TRUE(m_volume);
  }
  std::string m_image;
  ulong64 m_fill = 0;
  fls_folder m_listing;
  std::unique_ptr<CNtfs> m_volume;
};

// What the kit promises, as istat shows it: fill/'s $INDEX_ALLOCATION in
// three records, the base record's piece from VCN 0 and one in each of two
// extension records of the folder; the attribute list that names them is
// non-resident.
TEST_F(BigFolders, KitFolderAllocationIsSplitOverThreeRecords) {
  const std::string istat = oracle({"istat", m_image, std::to_string(m_fill)});
  EXPECT_NE(istat.find("Type: $ATTRIBUTE_LIST (32-6)   Name: N/A   Non-Resident"), std::string::npos) << istat;
  const std::map<ulong64, ulong64> pieces = allocation_pieces(m_image, m_fill);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.begin()->first, 0u);
  EXPECT_EQ(pieces.begin()->second, m_fill);
  std::set<ulong64> records;
  for (const auto& kv : pieces) records.insert(kv.second);
  EXPECT_EQ(records.size(), 3u);
  for (const auto& kv : pieces) {
    if (kv.second == m_fill) continue;
    const std::string ext = oracle({"istat", m_image, std::to_string(kv.second)});
    EXPECT_NE(ext.find("Base File Record: " + std::to_string(m_fill) + "\n"), std::string::npos) << ext;
    EXPECT_NE(ext.find("Type: $INDEX_ALLOCATION (160-0)   Name: $I30   Non-Resident"), std::string::npos) << ext;
  }
}

// The folder's child set (path resolution and the listings read it) and
// the tree's entries hold every name fls lists.
TEST_F(BigFolders, ChildSetAndTreeEntriesHoldEveryName) {
  std::set<ulong64> children;
  ASSERT_TRUE(m_volume->read_directory(m_fill, children, false));
  children.erase(m_fill);
  EXPECT_EQ(children, entries_of(m_listing.live));

  indx_valid_map valid;
  indx_slack_map slack;
  ASSERT_TRUE(m_volume->collect_index_entries(valid, slack, m_fill, false));
  std::map<std::string, ulong64> tree;
  for (const auto& kv : valid) tree[kv.second.m_name] = kv.second.entry();
  EXPECT_EQ(tree, m_listing.live);
}

// Every name resolves to the entry fls gives, and a path through sub/ (in
// the allocation's last blocks) too; nesk_probe resolve says so for names
// of each record's piece.
TEST_F(BigFolders, EveryNameResolves) {
  std::string wrong;
  for (const auto& kv : m_listing.live) {
    std::string path = "\\fill\\" + kv.first, resolved;
    ulong64 entry = 0, parent = 0;
    if (!find_inode_by_path(entry, parent, resolved, m_volume.get(), path, false, nullptr) || entry != kv.second ||
        parent != m_fill)
      wrong += kv.first + " ";
  }
  EXPECT_EQ(wrong, "");
  const ulong64 inner = ifind(m_image, "/fill/sub/inner.txt");
  for (const std::string& name : {fill_name(0), fill_name(3001), fill_name(6002), std::string("sub/inner.txt")}) {
    std::string out;
    ASSERT_EQ(nesk_test::run_capture({nesk_test::probe_path(), "resolve", m_image, "/fill/" + name}, out), 0) << name;
    const ulong64 expected = name == "sub/inner.txt" ? inner : m_listing.live.at(name);
    EXPECT_TRUE(starts_with(out, "entry: " + std::to_string(expected) + "\n")) << out;
  }
}

// The directory listing of fill/ names every entry once.
TEST_F(BigFolders, DirectoryListingNamesEveryEntry) {
  std::ostringstream out;
  dolvern_opts opts;
  opts.m_output = &out;
  opts.m_path_list = 1;
  opts.m_depth = 1;
  opts.m_start_path = L"\\fill";
  opts.m_start_entry = m_fill;
  ASSERT_TRUE(run_listing(opts, m_volume.get()));
  // Each entry's path, a folder's with a "\\" after it.
  std::multiset<std::string> listed;
  for (std::string line : split_lines(out.str())) {
    if (line == "\\fill\\") continue;
    ASSERT_TRUE(starts_with(line, "\\fill\\")) << line;
    if (line.back() == '\\') line.pop_back();
    listed.insert(line.substr(6));
  }
  const std::set<std::string> names = names_of(m_listing.live);
  EXPECT_EQ(listed, std::multiset<std::string>(names.begin(), names.end()));
}

// The walker's file targets for names in each piece, and its folder
// targets, select the entries fls gives.
TEST_F(BigFolders, WalkerFileAndFolderTargets) {
  const std::string dir = nesk_test::make_temp_dir("big_folders");
  const auto inodes = [&](const std::vector<std::string>& targets) {
    std::vector<std::string> args = {"-image", m_image, "-bodyfile", "-outfile", dir + "/rows.txt", "-quiet"};
    args.insert(args.end(), targets.begin(), targets.end());
    std::filesystem::remove(dir + "/rows.txt");
    const walker_test::run_result r = walker_test::walker(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<ulong64> out;
    for (const std::string& row : split_lines(nesk_test::file_contents(dir + "/rows.txt"))) {
      const std::vector<std::string> f = nesk_test::split_fields(row, '|');
      if (f.size() == 11 && f[2] != "inode") out.insert(std::stoull(f[2]));
    }
    return out;
  };
  for (int i : {0, 3001, 6002}) {
    EXPECT_EQ(inodes({"-filter_file", "\\fill\\" + fill_name(i)}), std::set<ulong64>{m_listing.live.at(fill_name(i))})
        << i;
  }
  EXPECT_EQ(inodes({"-filter_file", "\\fill\\sub\\inner.txt"}),
            std::set<ulong64>{ifind(m_image, "/fill/sub/inner.txt")});
  EXPECT_EQ(inodes({"-filter_dir", "\\fill"}), entries_of(m_listing.live));
  EXPECT_EQ(inodes({"-filter_dir", "\\fill\\sub"}), std::set<ulong64>{ifind(m_image, "/fill/sub/inner.txt")});
  std::filesystem::remove_all(dir);
}

struct reported {
  uint32 source;
  ulong64 position;
  bool operator<(const reported& o) const { return source != o.source ? source < o.source : position < o.position; }
};

// The INDX analysis of fill/, its allocation read in blocks and in one
// piece (as the plix tab reads it): its valid entries are every name, each
// entry found once at its place; analysing the allocation again adds
// nothing.
TEST_F(BigFolders, IndxAnalysisOfTheWholeFolder) {
  for (bool hexdump : {false, true}) {
    SCOPED_TRACE(hexdump);
    mft_entries_ctx ctx(m_volume.get(), false);
    ctx.m_hexdump = hexdump;
    indx_time_map times;
    indx_unique_map unique;
    byte_array alloc, root;
    ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, ctx, m_fill, 1, true));
    EXPECT_EQ(alloc.size(), hexdump ? 605u * INDX_BLOCK_SIZE : 0u);
    std::map<std::string, ulong64> valid;
    std::set<reported> places;
    for (const auto& kv : times) {
      if (kv.second.m_valid) valid[kv.second.m_name] = kv.second.entry();
      EXPECT_TRUE(places.insert({kv.second.m_source_type, kv.second.m_position}).second)
          << kv.second.m_name << " at " << kv.second.m_position;
    }
    EXPECT_EQ(valid, m_listing.live);

    const size_t found = times.size();
    data_attr_rec whole;
    byte_array bitmap;
    data_attr_rec listed;
    listed.name = L"$I30";
    ASSERT_TRUE(whole_folder_allocation(*m_volume, m_fill, listed, whole, bitmap));
    EXPECT_FALSE(bitmap.empty());
    EXPECT_TRUE(dump_and_parse_indx(alloc, times, unique, m_fill, ctx, whole, 0xA0, 1, true, &bitmap));
    EXPECT_EQ(times.size(), found);
  }
}

// The middle piece's extension record unusable (its sequence number moved
// on): the allocation ends where that piece would start, with an "err: "
// line; the last piece is not read in its place, so the child set holds
// exactly the names of the blocks before.
TEST_F(BigFolders, LostMiddlePieceEndsTheAllocationThere) {
  folder_index whole;
  ASSERT_TRUE(read_folder_index(*m_volume, m_fill, whole));
  ASSERT_FALSE(whole.m_allocation.empty());
  // The first piece's clusters, and the names of the blocks they hold whole.
  const std::map<ulong64, ulong64> pieces = allocation_pieces(m_image, m_fill);
  ASSERT_EQ(pieces.size(), 3u);
  const ulong64 middle_vcn = std::next(pieces.begin())->first, middle = std::next(pieces.begin())->second;
  const ulong64 last_vcn = std::prev(pieces.end())->first;
  std::set<ulong64> before;
  m_volume->walk_index_blocks(whole.m_allocation, nullptr, [&](ulong64 b, byte_span block) {
    if ((b + 1) * 8 <= middle_vcn && whole.block_in_use(b)) parse_index_block_children(before, block, false);
    return true;
  });
  ASSERT_GT(before.size(), 1000u);
  m_volume.reset();

  ntfs_image::image_copy copy("bigfolders.img");
  ASSERT_TRUE(copy.edit_record(middle, [](byte_array& rec) { put_le16(rec.data() + MFT_REC_SEQUENCE, 77); }));
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  crafted::captured_log log;
  v->m_log = &log.m_params;
  std::set<ulong64> children;
  ASSERT_TRUE(v->read_directory(m_fill, children, false));
  v->m_log = nullptr;
  EXPECT_EQ(children, before);
  char line[160];
  std::snprintf(line, sizeof line,
                "err: record %llu: $I30 index allocation piece in record %llu starts at VCN %llu where VCN %llu was "
                "due",
                (unsigned long long)m_fill, (unsigned long long)std::prev(pieces.end())->second,
                (unsigned long long)last_vcn, (unsigned long long)middle_vcn);
  EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
}

// shrunk/: the INDX report's valid entries are the names fls lists as live,
// and none lies in a block the folder's $I30 bitmap marks free; the names
// left in free blocks whose records now hold other files (fls lists them
// by record number alone) are slack entries, "deleted". Every entry is
// reported once at its place.
TEST(ShrunkFolder, EntriesOfFreeIndexBlocksAreSlack) {
  const std::string image = image_path("bigfolders.img");
  const ulong64 shrunk = ifind(image, "/shrunk");
  const fls_folder listing = fls_listing(image, shrunk);
  ASSERT_EQ(listing.live.size(), 100u);
  ASSERT_FALSE(listing.others.empty());
  const std::string bitmap = oracle({"icat", image, std::to_string(shrunk) + "-176"});
  const auto in_use = [&](ulong64 block) {
    return block / 8 < bitmap.size() && (byte(bitmap[block / 8]) >> (block % 8) & 1);
  };
  std::unique_ptr<CNtfs> v = open_volume(image);
  ASSERT_TRUE(v);
  mft_entries_ctx ctx(v.get(), false);
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, ctx, shrunk, 1, true));
  std::map<std::string, ulong64> valid;
  std::set<reported> places;
  size_t in_free_blocks = 0;
  for (const auto& kv : times) {
    const indx_entry& e = kv.second;
    EXPECT_TRUE(places.insert({e.m_source_type, e.m_position}).second) << e.m_name << " at " << e.m_position;
    const bool free_block = e.m_source_type == 0xA0 && !in_use(e.m_position / INDX_BLOCK_SIZE);
    in_free_blocks += free_block;
    if (!e.m_valid) continue;
    EXPECT_FALSE(free_block) << e.m_name << " at " << e.m_position;
    valid[e.m_name] = e.entry();
  }
  EXPECT_GT(in_free_blocks, 200u);
  EXPECT_EQ(valid, listing.live);

  // The report as the plix tab writes it: "Entry: valid" only for the live
  // names, each moved-on name a deleted slack entry.
  ctx.m_indx_valid_only = false;
  std::ostringstream text;
  write_indx_report(text, times, unique, root, alloc, ctx);
  std::multiset<std::string> valid_names;
  std::set<std::string> deleted_names;
  std::string name;
  for (const std::string& line : split_lines(text.str())) {
    if (starts_with(line, "Name:                 ")) name = line.substr(22);
    if (line == "Entry:                valid") valid_names.insert(name);
    if (line == "Entry:                slack, deleted") deleted_names.insert(name);
  }
  const std::set<std::string> live = names_of(listing.live);
  EXPECT_EQ(valid_names, std::multiset<std::string>(live.begin(), live.end()));
  for (const std::string& n : listing.others) EXPECT_EQ(deleted_names.count(n), 1u) << n;
}

}  // namespace
