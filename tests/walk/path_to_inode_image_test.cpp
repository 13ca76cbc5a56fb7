// Paths resolved to entries on feature.img and on its exported $MFT, against
// ifind and istat; the exported $MFT's tree on copies whose parent records
// were re-sequenced or made to loop.
#include <atomic>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"
#include "walk/entry_walk.h"
#include "walk/mft_entries_ctx.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_oracle_cached;

const uint32 RECORD = 1024;

// The entry ifind gives for a path of feature.img ("/a/b"); all ones when it
// finds none.
ulong64 ifind_entry(const std::string& path) {
  std::string out;
  if (run_oracle_cached({"ifind", "-n", path, image_path("feature.img")}, out) != 0 || out.empty() ||
      !isdigit(byte(out[0])))
    return ~0ull;
  return std::stoull(out);
}

ushort16 istat_sequence(ulong64 entry) {
  std::string out;
  run_oracle_cached({"istat", image_path("feature.img"), std::to_string(entry)}, out);
  const size_t at = out.find("Sequence: ");
  return at == std::string::npos ? 0 : ushort16(std::stoul(out.substr(at + 10)));
}

struct resolution {
  bool ok = false;
  ulong64 entry = 0;
  ushort16 sequence = 0;
};

resolution resolve(mft_entries_ctx& ctx, const std::string& path, bool release = true) {
  resolution r;
  r.sequence = 0xABCD;
  r.ok = resolve_path_to_inode(r.entry, r.sequence, utf8_to_wide(path), ctx, release);
  return r;
}

resolution resolve_in_mft(const std::string& mft, const std::string& path) {
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_mft_file = utf8_to_wide(mft);
  return resolve(ctx, path);
}

resolution resolve_on_volume(const std::string& path) {
  mft_entries_ctx ctx;
  ctx.m_volume_image_path = utf8_to_wide(image_path("feature.img"));
  return resolve(ctx, path);
}

// Files of feature.img as the kit names them ("/" paths from the root).
const char* const FILES[] = {
    "/Users/alice/Documents/hello.txt",
    "/Users/alice/Documents/data.bin",
    "/Users/bob/notes.txt",
    "/deep/l01/l02/l03/l04/l05/l06/l07/l08/l09/l10/l11/l12/deep.txt",
    "/names/Ünïcödé_名前_файл_😀.txt",
    "/ads/host.txt",
    "/compressed/mixed.bin",
    "/reused/new_004.txt",
    "/deleted/kept.txt",
};

TEST(PathToInodeImage, FilesResolveToIfindEntries) {
  for (const char* path : FILES) {
    const ulong64 want = ifind_entry(path);
    ASSERT_NE(want, ~0ull) << path;
    const resolution mft = resolve_in_mft(image_path("feature.mft"), path);
    EXPECT_TRUE(mft.ok) << path;
    EXPECT_EQ(mft.entry, want) << path;
    EXPECT_EQ(mft.sequence, istat_sequence(want)) << path;
    const resolution volume = resolve_on_volume(path);
    EXPECT_TRUE(volume.ok) << path;
    EXPECT_EQ(volume.entry, want) << path;
    // The volume's resolver gives no sequence number.
    EXPECT_EQ(volume.sequence, 0xABCD) << path;
  }
}

TEST(PathToInodeImage, ExportedMftPathRules) {
  const std::string mft = image_path("feature.mft");
  const ulong64 hello = ifind_entry("/Users/alice/Documents/hello.txt");
  const ulong64 documents = ifind_entry("/Users/alice/Documents");
  const struct {
    const char* path;
    bool ok;
    ulong64 entry;
  } cases[] = {
      // Case, doubled and trailing separators and a drive letter do not matter.
      {"users/ALICE/Documents/Hello.TXT", true, hello},
      {"//Users//alice/Documents/hello.txt/", true, hello},
      {"c:/Users/alice/Documents/hello.txt", true, hello},
      {".", true, 5},
      // Missing names and a path through a file.
      {"/Users/alice/Documents/nothere.txt", false, 0},
      {"/Users/nobody/hello.txt", false, 0},
      {"/Users/bob/notes.txt/more", false, 0},
      // Folders are found as files are, and "\" separates a path without
      // "/", as on the volume.
      {"/Users/alice/Documents", true, documents},
      {"Users\\alice\\Documents\\hello.txt", true, hello},
      // The root, and nothing.
      {"///", true, 5},
      {"c:", true, 5},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    const resolution r = resolve_in_mft(mft, c.path);
    EXPECT_EQ(r.ok, c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(r.entry, c.entry) << c.path;
    }
  }
}

TEST(PathToInodeImage, VolumeRefusesMissingPathsAndFillsTheFolderPath) {
  for (const char* path : {"/Users/alice/Documents/nothere.txt", "/Users/bob/notes.txt/more", "/nobody"})
    EXPECT_FALSE(resolve_on_volume(path).ok) << path;

  mft_entries_ctx ctx;
  ctx.m_volume_image_path = utf8_to_wide(image_path("feature.img"));
  const resolution r = resolve(ctx, "Users/alice", false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.entry, ifind_entry("/Users/alice"));
  EXPECT_EQ(ctx.m_dir_path, L"Users\\alice\\");
  EXPECT_EQ(ctx.m_indx_path, "Users\\alice\\");
  // Without the release flag the source stays attached.
  EXPECT_TRUE(ctx.m_source_attached);
  EXPECT_TRUE(resolve(ctx, "Users/bob/notes.txt", true).ok);
  EXPECT_FALSE(ctx.m_source_attached);
}

TEST(PathToInodeImage, ExportedMftKeepsThePathAndReleasesOnRequest) {
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_mft_file = utf8_to_wide(image_path("feature.mft"));
  ASSERT_TRUE(resolve(ctx, "Users/bob/notes.txt", false).ok);
  EXPECT_EQ(ctx.m_dir_path, L"Users/bob/notes.txt");
  EXPECT_EQ(ctx.m_indx_path, "Users/bob/notes.txt");
  EXPECT_TRUE(ctx.m_source_attached);
  EXPECT_EQ(ctx.m_record_count, 5132u);
  // A failure releases too.
  EXPECT_FALSE(resolve(ctx, "Users/bob/none.txt", true).ok);
  EXPECT_FALSE(ctx.m_source_attached);
  EXPECT_EQ(ctx.m_mft_fileio, nullptr);

  mft_entries_ctx none;
  EXPECT_FALSE(resolve(none, "Users/bob/notes.txt").ok);
  none.m_mft_file = L"/nonexistent/feature.mft";
  EXPECT_FALSE(resolve(none, "Users/bob/notes.txt").ok);
}

TEST(PathToInodeImage, TreeLinksByWholeParentReference) {
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_mft_file = utf8_to_wide(image_path("feature.mft"));
  ASSERT_TRUE(ctx.open_source());
  entry_node_map files, dirs;
  ASSERT_TRUE(collect_entries(files, dirs, ctx, false));
  ASSERT_TRUE(build_dir_tree(dirs, files, ctx));
  const ulong64 users = ifind_entry("/Users"), alice = ifind_entry("/Users/alice");
  const ulong64 users_key = ulong64(istat_sequence(users)) << 48 | users;
  ASSERT_TRUE(dirs.count(users_key));
  const carved_node& node = dirs.at(users_key);
  EXPECT_EQ(node.m_wname, L"Users");
  EXPECT_TRUE(node.m_children.count(ulong64(istat_sequence(alice)) << 48 | alice));
  // Every child of a directory names it as parent with its sequence number.
  size_t linked = 0;
  for (const auto& d : dirs)
    for (ulong64 child : d.second.m_children) {
      const auto in_dirs = dirs.find(child);
      const carved_node& c = in_dirs != dirs.end() ? in_dirs->second : files.at(child);
      EXPECT_TRUE(c.m_parents.count(d.first)) << c.m_number;
      ++linked;
    }
  EXPECT_GT(linked, 3000u);
  // Deleted bigdir files carry sequence 2 and still name bigdir (sequence
  // 1) as parent: they are linked; the files under deleted folders are not.
  EXPECT_GT(files.size(), dirs.size());

  entry_node_map only_files, only_dirs;
  ASSERT_TRUE(collect_entries(only_files, only_dirs, ctx, true));
  EXPECT_TRUE(only_files.empty());
  EXPECT_EQ(only_dirs.size(), dirs.size());

  entry_node_map none;
  EXPECT_FALSE(build_dir_tree(none, files, ctx));

  // A stop ends the pass over the records: nothing is collected.
  const std::atomic<bool> stopped{false};
  ctx.m_running = &stopped;
  entry_node_map stopped_files, stopped_dirs;
  EXPECT_FALSE(collect_entries(stopped_files, stopped_dirs, ctx, false));
  EXPECT_TRUE(stopped_files.empty());
  EXPECT_TRUE(stopped_dirs.empty());
}

TEST(PathToInodeImage, StatusLinesEvery37Steps) {
  mft_entries_ctx ctx;
  ctx.m_mft_file = utf8_to_wide(image_path("feature.mft"));
  ctx.m_progress = true;
  nesk_test::console_capture capture;
  ASSERT_TRUE(resolve(ctx, "Users/bob/notes.txt").ok);
  const std::string err = capture.take_err() + capture.take_out();
  // Entry 37 is an unused reserved record without a name: no line.
  EXPECT_NE(err.find("analyzing entry 74 of 5132"), std::string::npos);
  EXPECT_EQ(err.find("analyzing entry 37 of 5132"), std::string::npos);
  EXPECT_EQ(err.find("analyzing entry 75 of 5132"), std::string::npos);
}

// A copy of feature.mft whose records can be edited in place.
struct mft_copy {
  std::string dir = nesk_test::make_temp_dir("nesk_mft");
  std::string path = dir + "/feature.mft";
  mft_copy() { std::filesystem::copy_file(image_path("feature.mft"), path); }
  ~mft_copy() { std::filesystem::remove_all(dir); }
  mft_copy(const mft_copy&) = delete;
  mft_copy& operator=(const mft_copy&) = delete;

  std::vector<byte> record(ulong64 n) {
    std::vector<byte> bytes(RECORD);
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(n * RECORD));
    f.read(reinterpret_cast<char*>(bytes.data()), RECORD);
    return bytes;
  }
  // Writes 8 bytes of value at offset of record n; the bytes must not hold
  // a sector's protected tail.
  void put64(ulong64 n, uint32 offset, ulong64 value) {
    ASSERT_LT(offset % 512, 504u);
    byte b[8];
    put_le64(b, value);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(n * RECORD + offset));
    f.write(reinterpret_cast<const char*>(b), 8);
  }
  // Where the parent reference of record n's first $FILE_NAME lies.
  uint32 parent_offset(ulong64 n) {
    const std::vector<byte> r = record(n);
    for (uint32 at = le16_at(&r[0x14]); at + 24 <= RECORD;) {
      const uint32 type = le32_at(&r[at]), length = le32_at(&r[at + 4]);
      if (type == 0xFFFFFFFFu || length == 0) break;
      if (type == 0x30) return at + le16_at(&r[at + 0x14]);
      at += length;
    }
    return 0;
  }
};

TEST(PathToInodeImage, DamagedCopiesBreakPathsAndEnd) {
  const ulong64 alice = ifind_entry("/Users/alice"), docs = ifind_entry("/Users/alice/Documents");
  const std::string hello = "Users/alice/Documents/hello.txt", notes = "Users/bob/notes.txt";
  {
    // Documents' record gets a new sequence number: hello.txt names the old one.
    mft_copy copy;
    const ushort16 seq = istat_sequence(docs);
    std::vector<byte> r = copy.record(docs);
    copy.put64(docs, 0x10, (le64_at(&r[0x10]) & ~0xFFFFull) | ushort16(seq + 1));
    EXPECT_FALSE(resolve_in_mft(copy.path, hello).ok);
    EXPECT_TRUE(resolve_in_mft(copy.path, notes).ok);
  }
  {
    // alice's parent becomes Documents, whose parent is alice.
    mft_copy copy;
    const uint32 at = copy.parent_offset(alice);
    ASSERT_NE(at, 0u);
    copy.put64(alice, at, ulong64(istat_sequence(docs)) << 48 | docs);
    EXPECT_FALSE(resolve_in_mft(copy.path, hello).ok);
    EXPECT_TRUE(resolve_in_mft(copy.path, notes).ok);
  }
  {
    // The root names itself as parent; a root whose parent is another folder
    // still starts the walk.
    mft_copy copy;
    const uint32 at = copy.parent_offset(5);
    ASSERT_NE(at, 0u);
    copy.put64(5, at, ulong64(istat_sequence(alice)) << 48 | alice);
    EXPECT_TRUE(resolve_in_mft(copy.path, hello).ok);
  }
  {
    // Cut short after record 100: the entries beyond are not read.
    mft_copy copy;
    std::filesystem::resize_file(copy.path, 100 * RECORD + 300);
    EXPECT_TRUE(resolve_in_mft(copy.path, notes).ok);
    EXPECT_FALSE(resolve_in_mft(copy.path, "reused/new_004.txt").ok);
  }
}

}  // namespace

TEST(PathToInodeImage, VolumeRecordCountIsBoundedByTheMftRuns) {
  // A copy of feature.img whose $MFT claims 64 MiB of records: only the
  // records its runs hold are visited.
  const std::string dir = nesk_test::make_temp_dir("nesk_mftsize");
  const std::string copy = dir + "/feature.img";
  std::filesystem::copy_file(image_path("feature.img"), copy);
  const ulong64 record0 = 4 * 4096;  // $MFT at cluster 4 of 4096 bytes
  std::vector<byte> rec;
  ASSERT_TRUE(ntfs_image::read_file_range(copy, record0, RECORD, rec));
  size_t data = 0;
  for (size_t off = le16_at(&rec[0x14]); off + 0x40 <= 500;) {
    const uint32 type = le32_at(&rec[off]), len = le32_at(&rec[off + 4]);
    if (type == 0x80 && rec[off + 8] == 1) {
      data = off;
      break;
    }
    if (type == 0xFFFFFFFF || len == 0) break;
    off += len;
  }
  ASSERT_NE(data, 0u);
  byte claimed[8];
  put_le64(claimed, 64ull << 20);
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(long(record0 + data + 0x28));
    f.write(reinterpret_cast<const char*>(claimed), 8);
  }
  mft_entries_ctx ctx;
  ctx.m_progress = true;
  ctx.m_volume_image_path = utf8_to_wide(copy);
  ASSERT_TRUE(ctx.open_source());
  ASSERT_NE(ctx.m_ntfs, nullptr);
  const std::string held = " of " + std::to_string(ctx.m_ntfs->get_record_count());
  ASSERT_LT(ctx.m_ntfs->get_record_count(), (64ull << 20) / RECORD);
  entry_node_map files, dirs;
  nesk_test::console_capture capture;
  EXPECT_TRUE(collect_entries(files, dirs, ctx, true));
  const std::string status = capture.take_err() + capture.take_out();
  EXPECT_NE(status.find("analyzing entry 0" + held), std::string::npos) << status.substr(0, 200);
  std::filesystem::remove_all(dir);
}
