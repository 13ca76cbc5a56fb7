// Crafted copies of kit images whose size fields claim far more than the
// source holds: a folder's index allocation run on for gigabytes, a boot
// sector claiming 2^40 sectors, $SII and object-id allocations of 2^30
// clusters. Each read takes what the source holds, names what it passed
// over in an "err: " line and gives what the unmodified image gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disk/record_members.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "report/dir_listing.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/record_edits.h"
#include "tests/support/test_support.h"
#include "walk/file_extract.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace {

using namespace record_edits;
using nesk_test::image_path;
using nesk_test::split_lines;

const uint32 ATTR_INDEX_ALLOCATION_TYPE = 0xA0;

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* v = nullptr;
  open_ntfs_from_source(utf8_to_wide(path), 0, v);
  return std::unique_ptr<CNtfs>(v);
}

ulong64 entry_of(CNtfs& v, std::string path) {
  ulong64 entry = 0, parent = 0;
  std::string resolved;
  return find_inode_by_path(entry, parent, resolved, &v, path, false, nullptr) ? entry : 0;
}

// The one run of the non-resident attribute at `at` of rec (a zero run when
// it has another number of runs).
run only_run(const byte_array& rec, size_t at) {
  data_run_list runs;
  if (!decode_mapping_pairs(rec.data() + at, le32_at(&rec[at + 4]), runs) || runs.size() != 1) return at_lcn(0, 0);
  return at_lcn(runs.front().cluster_count, runs.front().lcn);
}

// The copy's folder `path` given one run from its allocation's first
// cluster on, of count clusters.
void stretch_allocation(ntfs_image::image_copy& copy, const std::string& path, ulong64 count) {
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  const ulong64 folder = entry_of(*v, path);
  ASSERT_NE(folder, 0u);
  const uint32 cluster = uint32(v->m_cluster_size);
  v.reset();
  ASSERT_TRUE(copy.edit_record(folder, [&](byte_array& rec) {
    const size_t at = find_attribute(rec, ATTR_INDEX_ALLOCATION_TYPE, "$I30");
    ASSERT_NE(at, 0u);
    const run stored = only_run(rec, at);
    ASSERT_NE(stored.lcn, 0u);
    ASSERT_TRUE(set_runs(rec, at, {at_lcn(count, stored.lcn)}, cluster, count * cluster));
  }));
}

// The names of the valid $I30 entries the walking engine's INDX analysis
// finds in a folder (hexdump: the allocation read in one piece; root_only:
// those of its $INDEX_ROOT); alloc receives the allocation's bytes.
std::multiset<std::string> analysed_names(CNtfs& v, const std::string& path, bool hexdump, cmd_params* log,
                                          byte_array& alloc, const std::atomic<bool>* running = nullptr,
                                          bool root_only = false) {
  mft_entries_ctx ctx(&v, false);
  ctx.m_hexdump = hexdump;
  ctx.m_running = running;
  if (log) {
    ctx.m_debug = true;
    ctx.m_debug_log = log->m_debug_log;
  }
  indx_time_map times;
  indx_unique_map unique;
  byte_array root;
  collect_dir_index_entries(alloc, root, times, unique, ctx, entry_of(v, path), 1, true);
  ctx.m_debug_log = nullptr;
  std::multiset<std::string> names;
  for (const auto& kv : times)
    if (kv.second.m_valid && (!root_only || kv.second.m_source_type == 0x90)) names.insert(kv.second.m_name);
  return names;
}

std::string listing(CNtfs& v, const std::string& path) {
  std::ostringstream out;
  dolvern_opts opts;
  opts.m_output = &out;
  opts.m_path_list = 1;
  opts.m_depth = 1;
  opts.m_start_path = utf8_to_wide(path);
  opts.m_start_entry = entry_of(v, path);
  run_listing(opts, &v);
  return out.str();
}

// c512.img's many/ (300 files, 15 blocks from cluster 24584 of 32767) made
// to claim 4 GiB: 1048576 blocks, of which the 1022 that start there and
// end before cluster 32767 lie inside the volume.
TEST(SourceBounds, FolderAllocationClaimingFourGigabytesListsWhatTheVolumeHolds) {
  auto original = open_volume(image_path("c512.img"));
  ASSERT_TRUE(original);
  const ulong64 many = entry_of(*original, "\\many");
  std::set<ulong64> children;
  ASSERT_TRUE(original->read_directory(many, children, false));
  ASSERT_EQ(children.size(), 300u);
  indx_valid_map valid, ignored;
  indx_slack_map slack;
  ASSERT_TRUE(original->collect_index_entries(valid, slack, many, false));
  const std::string listed = listing(*original, "\\many");

  ntfs_image::image_copy copy("c512.img");
  stretch_allocation(copy, "\\many", (4ull << 30) / 512);
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->source_clusters(), 32767u);
  crafted::captured_log log;
  v->m_log = &log.m_params;
  std::set<ulong64> crafted_children;
  EXPECT_TRUE(v->read_directory(many, crafted_children, false));
  EXPECT_EQ(crafted_children, children);
  indx_valid_map crafted_valid;
  EXPECT_TRUE(v->collect_index_entries(crafted_valid, slack, many, false));
  EXPECT_EQ(crafted_valid.size(), valid.size());
  for (const auto& kv : valid) EXPECT_EQ(crafted_valid.count(kv.first), 1u) << kv.second.m_name;
  EXPECT_EQ(listing(*v, "\\many"), listed);
  const std::string text = log.text();
  const std::string beyond =
      "err: index allocation: blocks 1022 to 1048575 of 1048576 lie beyond the source's 32767 "
      "clusters\n";
  EXPECT_NE(text.find(beyond), std::string::npos) << text;
  EXPECT_EQ(text.find("cannot be read"), std::string::npos) << text;
  v->m_log = nullptr;
}

// A block whose clusters run past the volume's end is told and handed on to
// nobody; the blocks after it are read.
TEST(SourceBounds, BlocksOutsideTheSourceAreToldAndPassedOver) {
  ntfs_image::image_copy copy("c512.img");
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  // Two runs of 8 clusters (two blocks) around a third that ends the image.
  const ulong64 end = v->source_clusters();
  const std::vector<cluster_run> runs = [&] {
    std::vector<cluster_run> t(3);
    t[0].set_with_count(24592, 0, false, 8);
    t[1].set_with_count(end - 4, 8, false, 8);
    t[2].set_with_count(24600, 16, false, 8);
    return t;
  }();
  crafted::captured_log log;
  std::vector<ulong64> seen;
  EXPECT_TRUE(v->walk_index_blocks(runs, &log.m_params, [&](ulong64 b, byte_span block) {
    EXPECT_TRUE(block.matches(0, "INDX", 4));
    seen.push_back(b);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<ulong64>{0, 2}));
  EXPECT_NE(log.text().find("err: index allocation: blocks 1 to 1 of 3 lie beyond the source's 32767 clusters\n"),
            std::string::npos)
      << log.text();
  // A stop from the caller ends the walk at once.
  seen.clear();
  EXPECT_FALSE(v->walk_index_blocks(runs, nullptr, [&](ulong64 b, byte_span) {
    seen.push_back(b);
    return false;
  }));
  EXPECT_EQ(seen, std::vector<ulong64>{0});
  // Truncated to its first 24600 clusters, the image no longer holds the
  // third run: the block reader stops before it.
  std::filesystem::resize_file(copy.path, 24600ull * 512);
  v = open_volume(copy.path);
  ASSERT_TRUE(v);
  byte_array buffer;
  uint32 count = 32;
  const std::vector<cluster_run> one = {runs[0], runs[2]};
  EXPECT_TRUE(v->read_index_buffers(buffer, count, one, 0));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer.size(), 4096u);
  count = 32;
  EXPECT_FALSE(v->read_index_buffers(buffer, count, one, 1));
  EXPECT_TRUE(buffer.empty());
}

// The boot sector claims 2^40 sectors and many/'s run 2^30 clusters: the
// INDX analysis reads the 1023 blocks the 16 MiB image holds (the volume's
// last cluster, past the boot sector's old count, is in the image), in
// chunks and in one piece, and finds many/'s entries.
TEST(SourceBounds, IndxAnalysisOfAnAllocationClaimingTwoToTheThirtyClusters) {
  auto original = open_volume(image_path("c512.img"));
  ASSERT_TRUE(original);
  byte_array alloc;
  const std::multiset<std::string> names = analysed_names(*original, "\\many", false, nullptr, alloc);
  ASSERT_EQ(names.size(), 300u);
  original.reset();

  ntfs_image::image_copy copy("c512.img");
  byte_array total(8);
  put_le64(total.data(), 1ull << 40);
  copy.poke(0x28, total);
  stretch_allocation(copy, "\\many", 1ull << 30);
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->m_total_clusters, 1ull << 40);
  ASSERT_EQ(v->source_clusters(), 32768u);
  const std::string beyond =
      "err: index allocation: blocks 1023 to 134217727 of 134217728 lie beyond the source's 32768 clusters\n";
  for (bool hexdump : {false, true}) {
    crafted::captured_log log;
    EXPECT_EQ(analysed_names(*v, "\\many", hexdump, &log.m_params, alloc), names) << hexdump;
    EXPECT_EQ(alloc.size(), hexdump ? 1023u * 4096 : 0u);
    EXPECT_NE(log.text().find(beyond), std::string::npos) << log.text();
  }
}

// The plix tab's job passes its flag: once Escape has put it down, the
// analysis reads no further block of the allocation (here: none at all),
// leaving the root's entries.
TEST(SourceBounds, IndxAnalysisStopsBeforeItsNextBlockOnceTheJobIsStopped) {
  auto v = open_volume(image_path("c512.img"));
  ASSERT_TRUE(v);
  for (bool hexdump : {false, true}) {
    std::atomic<bool> running(true);
    byte_array alloc;
    EXPECT_EQ(analysed_names(*v, "\\many", hexdump, nullptr, alloc, &running).size(), 300u) << hexdump;
    const std::multiset<std::string> root = analysed_names(*v, "\\many", hexdump, nullptr, alloc, &running, true);
    EXPECT_LT(root.size(), 300u);
    running = false;
    EXPECT_EQ(analysed_names(*v, "\\many", hexdump, nullptr, alloc, &running), root) << hexdump;
    EXPECT_TRUE(alloc.empty());
  }
}

// The hex-dump read holds the allocation in one piece up to its last block
// inside the source: 2^19 clusters (256 MiB) beyond the 16 MiB image before
// many/'s blocks would make that piece 256 MiB. It is refused; the chunked
// read still finds the entries, in blocks the folder's bitmap (which marks
// its first 15 in use) calls free: slack entries.
TEST(SourceBounds, IndxHexDumpReadOfAQuarterGigabyteFromSixteenMegabytesIsRefused) {
  ntfs_image::image_copy copy("c512.img");
  byte_array total(8);
  put_le64(total.data(), 1ull << 40);
  copy.poke(0x28, total);
  {
    auto v = open_volume(copy.path);
    ASSERT_TRUE(v);
    const ulong64 many = entry_of(*v, "\\many");
    v.reset();
    ASSERT_TRUE(copy.edit_record(many, [&](byte_array& rec) {
      const size_t at = find_attribute(rec, ATTR_INDEX_ALLOCATION_TYPE, "$I30");
      ASSERT_NE(at, 0u);
      const run stored = only_run(rec, at);
      ASSERT_NE(stored.lcn, 0u);
      ASSERT_TRUE(
          set_runs(rec, at, {at_lcn(1ull << 19, 1ull << 32), stored}, 512, ((1ull << 19) + stored.count) * 512));
    }));
  }
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  crafted::captured_log log;
  byte_array alloc;
  EXPECT_TRUE(analysed_names(*v, "\\many", true, &log.m_params, alloc).empty());
  EXPECT_TRUE(alloc.empty());
  EXPECT_NE(log.text().find("err: INDX allocation of 268435456 bytes refused: the source holds 16777216 bytes\n"),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(analysed_names(*v, "\\many", false, nullptr, alloc).empty());
  mft_entries_ctx ctx(v.get(), false);
  indx_time_map times;
  indx_unique_map unique;
  byte_array root;
  collect_dir_index_entries(alloc, root, times, unique, ctx, entry_of(*v, "\\many"), 1, true);
  std::set<std::string> found;
  for (const auto& kv : times) found.insert(kv.second.m_name);
  EXPECT_EQ(found.size(), 300u);
}

// feature.img's $Secure gets a $SII allocation and $ObjId an $O allocation,
// each of 2^30 clusters from four clusters before the volume's end: the
// index walks read those four and give what the unmodified image gives.
TEST(SourceBounds, SiiAndObjectIdAllocationsOfTwoToTheThirtyClusters) {
  cmd_params opts(0, false);
  std::map<uint32, sec_index_entry> ids;
  std::map<ulong64, std::string> texts;
  std::vector<objid_entry> objids;
  {
    auto original = open_volume(image_path("feature.img"));
    ASSERT_TRUE(original);
    ASSERT_TRUE(read_sii_index(original.get(), ids, texts, opts));
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_TRUE(read_object_id_index(objids, original.get(), opts));
    ASSERT_EQ(objids.size(), 1u);
  }
  ntfs_image::image_copy copy("feature.img");
  ulong64 limit = 0;
  {
    auto v = open_volume(copy.path);
    ASSERT_TRUE(v);
    limit = v->source_clusters();
  }
  for (const auto& target : std::vector<std::pair<ulong64, std::string>>{{9, "$SII"}, {25, "$O"}}) {
    ASSERT_TRUE(copy.edit_record(target.first, [&](byte_array& rec) {
      ASSERT_TRUE(add_nonresident(rec, ATTR_INDEX_ALLOCATION_TYPE, target.second, {at_lcn(1ull << 30, limit - 4)}, 4096,
                                  (1ull << 30) * 4096));
    }));
  }
  auto v = open_volume(copy.path);
  ASSERT_TRUE(v);
  crafted::captured_log log;
  std::map<uint32, sec_index_entry> crafted_ids;
  std::map<ulong64, std::string> crafted_texts;
  EXPECT_TRUE(read_sii_index(v.get(), crafted_ids, crafted_texts, log.m_params));
  EXPECT_EQ(crafted_texts, texts);
  EXPECT_EQ(crafted_ids.size(), ids.size());
  for (const auto& kv : ids) EXPECT_EQ(crafted_ids.count(kv.first), 1u) << kv.first;
  std::vector<objid_entry> crafted_objids;
  EXPECT_TRUE(read_object_id_index(crafted_objids, v.get(), log.m_params));
  ASSERT_EQ(crafted_objids.size(), 1u);
  EXPECT_EQ(std::memcmp(crafted_objids[0].m_object_id, objids[0].m_object_id, 16), 0);
  EXPECT_EQ(crafted_objids[0].m_mft_ref, objids[0].m_mft_ref);
  const std::string beyond = "err: index allocation: blocks 4 to 1073741823 of 1073741824 lie beyond the source's " +
                             std::to_string(limit) + " clusters\n";
  const std::string text = log.text();
  const size_t first = text.find(beyond);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(beyond, first + 1), std::string::npos) << text;  // once for each index
}

}  // namespace

namespace {

// The security descriptors of a copy of c512.img whose $SDS (513 clusters
// from cluster 4157, 262396 bytes) is given runs, and the volume's lines.
std::map<ulong64, security_descriptor_info> descriptors(const std::function<std::vector<run>(run)>& runs, ulong64 size,
                                                        std::string& log_text) {
  ntfs_image::image_copy copy("c512.img");
  EXPECT_TRUE(copy.edit_record(9, [&](byte_array& rec) {
    const size_t at = find_attribute(rec, 0x80, "$SDS");
    ASSERT_NE(at, 0u);
    const run stored = only_run(rec, at);
    ASSERT_EQ(stored.count, 513u);
    ASSERT_TRUE(set_runs(rec, at, runs(stored), 512, size));
  }));
  std::map<ulong64, security_descriptor_info> map;
  auto v = open_volume(copy.path);
  if (!v) return map;
  crafted::captured_log log;
  v->m_log = &log.m_params;
  v->read_sds(map);
  log_text = log.text();
  v->m_log = nullptr;
  return map;
}

// $SDS run on past the volume's end reads what lies inside; $SDS whose
// clusters end 256 MiB on (a sparse run first) is refused.
TEST(SourceBounds, SdsLoadReadsWhatTheSourceHoldsAndRefusesAQuarterGigabyte) {
  std::map<ulong64, security_descriptor_info> original;
  {
    auto v = open_volume(image_path("c512.img"));
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->read_sds(original));
  }
  std::string log;
  const auto longer = descriptors([](run r) { return std::vector<run>{at_lcn(1u << 17, r.lcn)}; }, 64u << 20, log);
  EXPECT_EQ(longer.size(), original.size());
  for (const auto& kv : original) EXPECT_EQ(longer.count(kv.first), 1u) << kv.first;
  EXPECT_NE(log.find("err: $SDS of 67108864 bytes: only its first 14648320 lie inside the source\n"), std::string::npos)
      << log;

  const auto far = descriptors(
      [](run r) {
        return std::vector<run>{sparse((1u << 19) - r.count), r};
      },
      256u << 20, log);
  EXPECT_TRUE(far.empty());
  EXPECT_NE(log.find("err: $SDS of 268435456 bytes refused: the source holds 16776704 bytes\n"), std::string::npos)
      << log;
}

}  // namespace
