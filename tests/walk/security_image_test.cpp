// Security descriptors of the feature image against istat and ntfssecaudit:
// the security map (one entry per $SII entry), the ids, owners and groups of
// the system files and of security/, the descriptor texts, the $SII lookup
// and its cache, and the lazy, remembered load.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>

#include "disk/raw_disk_io.h"
#include "disk/record_members.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "ntfs/security_descriptor.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;

namespace {

// The opener hands back a raw pointer, which is wrapped at once so that the volume is freed on
// every way out of a test, a failed ASSERT included. A volume that cannot be opened gives null,
// hence the ASSERT_TRUE(v) that follows each call.
std::unique_ptr<CNtfs> open_volume(const std::string& img) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(img)), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// The value after prefix on the first line that starts with it.
std::string line_value(const std::string& text, const std::string& prefix) {
  // The prefix must start the line, so an indented line does not count, and the first match wins.
  // Callers that turn the value into a number need a match: std::stoul and std::stoull throw on
  // the empty string given when there is none.
  for (const std::string& line : split_lines(text))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return "";
}

// Entry number of each path under security/ (fls "r/r 843-128-2:\tsecurity/first.txt").
std::map<std::string, ulong64> security_entries() {
  std::string out;
  std::map<std::string, ulong64> found;
  // A failed fls gives an empty map, which the count of four in IdsOwnersAndGroupsEqualTheTools
  // turns into a test failure.
  if (run_oracle_cached({"fls", "-f", "ntfs", "-r", "-p", image_path("feature.img")}, out) != 0) return found;
  for (const std::string& line : split_lines(out)) {
    const size_t tab = line.find('\t');
    // fls marks deleted entries with "* "; they are passed over, so that a deleted name cannot
    // stand in for a live one.
    if (tab == std::string::npos || line.find("* ") != std::string::npos) continue;
    const std::string path = line.substr(tab + 1);
    // Skipping four characters drops the type, "r/r ", and std::stoull stops at the first dash:
    // "r/r 843-128-2:" gives 843. The directory's own line passes the eight-letter comparison too.
    // The slash put in front makes the key a path that ntfssecaudit takes as it is.
    if (path.compare(0, 8, "security") == 0) found["/" + path] = std::stoull(line.substr(4));
  }
  return found;
}

// A reader that counts its reads, over an image file.
class counting_reader : public RAW_DISK_IO {
 public:
  explicit counting_reader(const std::string& path) : RAW_DISK_IO(path) {}
  // Counted before the read is passed on, so a read that fails counts as well. The arguments and
  // the result go through unchanged.
  bool read_at(void* buf, uint32& len, ulong64 offset, bool use_runs) override {
    ++reads;
    return RAW_DISK_IO::read_at(buf, len, offset, use_runs);
  }
  int reads = 0;
};

}  // namespace

TEST(SecurityImage, MapHoldsOneEntryPerSiiEntry) {
  std::string audit;
  ASSERT_EQ(run_oracle_cached({"ntfssecaudit", "-a", image_path("feature.img")}, audit), 0);
  size_t sii = 0;
  // The number stands at the start of the line, where std::stoul reads it and stops at the blank.
  // With no such line sii stays 0 and the next assertion ends the test.
  for (const std::string& line : split_lines(audit))
    if (line.find(" valid entries in $SII") != std::string::npos) sii = std::stoul(line);
  ASSERT_GE(sii, 4u);  // the format's two and the kit's two
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  // Opening reads nothing of $Secure.
  EXPECT_EQ(v->m_security_state, 0);
  EXPECT_TRUE(v->m_security_map.empty());
  ASSERT_TRUE(v->ensure_security_loaded());
  EXPECT_EQ(v->m_security_map.size(), sii);
  // The map's key and the id inside the descriptor must agree, since other tests look descriptors
  // up by key alone.
  for (const auto& e : v->m_security_map) EXPECT_EQ(e.first, e.second.m_security_id);
}

TEST(SecurityImage, IdsOwnersAndGroupsEqualTheTools) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  // The system files have fixed entry numbers. The root directory, entry 5, is not among them.
  std::map<std::string, ulong64> paths = {{"/$MFT", 0},     {"/$MFTMirr", 1}, {"/$LogFile", 2}, {"/$Volume", 3},
                                          {"/$AttrDef", 4}, {"/$Bitmap", 6},  {"/$Boot", 7},    {"/$BadClus", 8},
                                          {"/$Secure", 9},  {"/$UpCase", 10}, {"/$Extend", 11}};
  const std::map<std::string, ulong64> kit = security_entries();
  ASSERT_EQ(kit.size(), 4u);
  paths.insert(kit.begin(), kit.end());
  size_t with_id = 0;
  for (const auto& p : paths) {
    std::string istat, audit;
    ASSERT_EQ(run_oracle_cached({"istat", "-f", "ntfs", image_path("feature.img"), std::to_string(p.second)}, istat),
              0);
    ASSERT_EQ(run_oracle_cached({"ntfssecaudit", "-v", image_path("feature.img"), p.first}, audit), 0) << p.first;
    // istat gives the id to look up, while ntfssecaudit gives the owner and group expected for it,
    // so neither expectation comes from the code under test.
    const ulong64 id = std::stoull(line_value(istat, "Security ID: "));
    byte_array record;
    ulong64 position = 0;
    ASSERT_TRUE(v->read_file_record(p.second, record, position));
    INODE_STATS stats;
    v->parse_file_record(record.data(), stats, p.second, false, uint32(record.size()));
    // An id of 0 has no descriptor to look up: the parse must leave the owner empty, and the map
    // is not searched.
    if (id == 0) {
      EXPECT_TRUE(stats.m_owner_sid.empty()) << p.first;
      continue;
    }
    ++with_id;
    // This test never calls ensure_security_loaded itself: the map has to have been filled by the
    // calls above, on the first record that needs it.
    const auto found = v->m_security_map.find(id);
    ASSERT_NE(found, v->m_security_map.end()) << p.first;
    EXPECT_EQ(found->second.m_owner_sid_text, line_value(audit, "Windows owner ")) << p.first;
    EXPECT_EQ(found->second.m_group_sid_text, line_value(audit, "Windows group ")) << p.first;
    EXPECT_EQ(stats.m_owner_sid, found->second.m_owner_sid_text) << p.first;
  }
  // Without this floor the loop could pass by taking the id 0 branch for nearly every path.
  EXPECT_GE(with_id, 10u);  // seven system files and three of security/
}

TEST(SecurityImage, KitDescriptorTexts) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  const std::map<std::string, ulong64> kit = security_entries();
  std::map<std::string, uint32> ids;
  for (const auto& p : kit) {
    std::string istat;
    ASSERT_EQ(run_oracle_cached({"istat", "-f", "ntfs", image_path("feature.img"), std::to_string(p.second)}, istat),
              0);
    ids[p.first] = uint32(std::stoul(line_value(istat, "Security ID: ")));
  }
  // The first and third files share one stored descriptor and so one id; the second has its own.
  // These lookups with [] would add a 0 for a missing path.
  EXPECT_EQ(ids["/security/first.txt"], ids["/security/third.txt"]);
  EXPECT_NE(ids["/security/first.txt"], ids["/security/second.txt"]);
  // The load must come before the at() calls below, which throw on an id the map does not hold.
  ASSERT_TRUE(v->ensure_security_loaded());
  const security_descriptor_info& first = v->m_security_map.at(ids["/security/first.txt"]);
  // One line per ACE, in the order of the ACL, with every right and flag.
  const std::string all_file_rights =
      "DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE | FILE_READ_DATA | FILE_WRITE_DATA | "
      "FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA | FILE_EXECUTE | FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES | "
      "FILE_WRITE_ATTRIBUTES";
  // Two entries for the same account stay two lines: they are neither merged nor sorted.
  EXPECT_EQ(first.m_dacl_lines, (std::vector<std::string>{"access allowed  Local System    " + all_file_rights,
                                                          "access allowed  Local System    GENERIC_ALL",
                                                          "access denied   World           WRITE_DAC"}));
  const security_descriptor_info& second = v->m_security_map.at(ids["/security/second.txt"]);
  EXPECT_EQ(
      second.m_sacl_lines,
      (std::vector<std::string>{
          "system audit    World           DELETE [flags: FAILED_ACCESS_ACE_FLAG | SUCCESSFUL_ACCESS_ACE_FLAG]"}));
  // The object ACE's SID, not bytes of its GUIDs.
  EXPECT_EQ(second.m_dacl_lines,
            (std::vector<std::string>{"access allowed  Local System    READ_CONTROL | SYNCHRONIZE | "
                                      "FILE_READ_DATA | FILE_READ_EA | FILE_READ_ATTRIBUTES",
                                      "access allowed  Users           FILE_WRITE_ATTRIBUTES"}));

  // The $SII lookup gives the same text as the descriptor dump.
  cmd_params opts(0, false);
  std::ostringstream out;
  ASSERT_TRUE(print_security_id(v.get(), ids["/security/first.txt"], &out, opts));
  // Searching for both lines as one string also checks that the group follows directly after the
  // owner.
  EXPECT_NE(out.str().find("owner sid [S-1-5-21-1111-2222-3333-500]\ngroup sid [S-1-5-32-544]\n"), std::string::npos);
  EXPECT_NE(
      out.str().find("\naccess allowed  Local System    " + all_file_rights +
                     "\naccess allowed  Local System    GENERIC_ALL\naccess denied   World           WRITE_DAC\n"),
      std::string::npos)
      << out.str();
  std::map<uint32, sec_index_entry> sii;
  std::map<ulong64, std::string> texts;
  ASSERT_TRUE(read_sii_index(v.get(), sii, texts, opts));
  EXPECT_EQ(sii.size(), v->m_security_map.size());
  // Both routes must lead to the same place in $SDS. With the sizes equal, at() finding every id
  // also shows that the two maps have the same keys.
  for (const auto& e : sii) EXPECT_EQ(e.second.m_sds_offset, v->m_security_map.at(e.first).m_sds_offset);
  EXPECT_FALSE(print_security_id(v.get(), 0xFFFF, &out, opts));
}

TEST(SecurityImage, LookupCacheFollowsTheVolumeNotItsAddress) {
  const std::map<std::string, ulong64> kit = security_entries();
  std::string istat;
  ASSERT_EQ(
      run_oracle_cached(
          {"istat", "-f", "ntfs", image_path("feature.img"), std::to_string(kit.at("/security/second.txt"))}, istat),
      0);
  const uint32 id = uint32(std::stoul(line_value(istat, "Security ID: ")));
  // Two volumes, one after the other, in the same storage.
  alignas(CNtfs) static unsigned char storage[sizeof(CNtfs)];
  cmd_params opts(0, false);
  std::ostringstream out;
  // Placement new puts both volumes at one address, so a lookup cache that knew its volume by
  // pointer alone would answer for the second with the first one's descriptors.
  CNtfs* feature = new (storage) CNtfs(image_path("feature.img"), NTFS_SOURCE_IMAGE);
  ASSERT_TRUE(feature->is_valid());
  EXPECT_TRUE(print_security_id(feature, id, &out, opts));
  // An object made by placement new is ended by calling its destructor; the storage is then free
  // for the next volume.
  feature->~CNtfs();
  CNtfs* small = new (storage) CNtfs(image_path("c512.img"), NTFS_SOURCE_IMAGE);
  ASSERT_TRUE(small->is_valid());
  EXPECT_FALSE(print_security_id(small, id, &out, opts));  // c512.img has only the format's two
  // An id that c512.img does hold is found, so the refusal just before is about that id and not a
  // lookup that fails for everything.
  EXPECT_TRUE(print_security_id(small, 0x100, &out, opts));
  small->~CNtfs();
}

TEST(SecurityImage, AVolumeWithoutSdsIsReadOnce) {
  // A copy of c512.img whose $Secure names its stream "$SDX".
  const std::string dir = nesk_test::make_temp_dir("security");
  const std::string copy = dir + "/nosds.img";
  std::filesystem::copy_file(image_path("c512.img"), copy);
  {
    std::unique_ptr<CNtfs> v = open_volume("c512.img");
    ASSERT_TRUE(v);
    const ulong64 at = v->get_inode_volume_offset(9);
    // Opening for both reading and writing keeps the copy's contents. The stream closes with this
    // block, so the changed byte is in the file before the counting reader opens it.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    std::string record(1024, '\0');
    f.seekg(std::streamoff(at));
    f.read(&record[0], 1024);
    // The name is stored as UTF-16LE. The explicit length of 8 is needed because the text holds
    // zero bytes, at the first of which a plain C string would end.
    const std::string name("$\0S\0D\0S\0", 8);
    const size_t found = record.find(name);
    ASSERT_NE(found, std::string::npos);
    // Two bytes a character put the low byte of the fourth one at offset 6, so "$SDS" becomes
    // "$SDX" with its length unchanged.
    f.seekp(std::streamoff(at + found + 6));
    f.put('X');
  }
  counting_reader* reader = new counting_reader(copy);
  ulong64 mft = 0;
  {
    CNtfs v(mft, reader, 0, NTFS_SOURCE_IMAGE);
    ASSERT_TRUE(v.is_valid());
    EXPECT_FALSE(v.ensure_security_loaded());
    // State 2 records a load that was tried and failed, against 0 for one not yet tried; it is
    // what lets the second call return false without a read.
    EXPECT_EQ(v.m_security_state, 2);
    const int after_first = reader->reads;
    EXPECT_FALSE(v.ensure_security_loaded());
    EXPECT_EQ(reader->reads, after_first);
    // Record 0 carries a security id: its parse asks for no load either.
    INODE_STATS stats;
    byte_array record;
    ulong64 position = 0;
    ASSERT_TRUE(v.read_file_record(0, record, position));
    // Taken after read_file_record, whose own reads would otherwise be counted against the parse.
    const int before_parse = reader->reads;
    v.parse_file_record(record.data(), stats, 0, false, uint32(record.size()));
    EXPECT_EQ(reader->reads, before_parse);
    // The loader itself does not remember: it reads again.
    const int before = reader->reads;
    EXPECT_FALSE(v.load_security());
    EXPECT_GT(reader->reads, before);
  }
  // The reader is deleted here by the test, after the inner block has ended the volume that reads
  // through it.
  delete reader;
  std::filesystem::remove_all(dir);
}

TEST(SecurityImage, ResidentDescriptorTextOfAnEntry) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  std::string audit;
  ASSERT_EQ(
      run_oracle_cached({"ntfssecaudit", "-v", image_path("feature.img"), "/Users/alice/Documents/hello.txt"}, audit),
      0);
  mft_entries_ctx ctx(v.get(), false);
  mft_entry_info e;
  ASSERT_TRUE(e.parse(ctx, 68, true));  // hello.txt: a resident $SECURITY_DESCRIPTOR
  std::string text;
  // The stream is found by its label. If none carries it, text stays empty and both checks below
  // fail.
  for (const auto& kv : e.m_streams)
    if (kv.second.label == "security descr") text = kv.second.sd_text;
  // The expected head is built from ntfssecaudit's owner and group, with the indent of an entry's
  // listing; the dump of print_security_id has the same two lines without it.
  const std::string head = "  Security Identifiers\n  owner sid [" + line_value(audit, "Windows owner ") +
                           "]\n  group sid [" + line_value(audit, "Windows group ") + "]\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\n  Discretionary Access Control List\n"), std::string::npos) << text;
}
