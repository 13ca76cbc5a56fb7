/*
 * Feeds signature database text to the parser, from memory and through files, and checks the
 * names, kinds, byte chunks and gaps that come out. A signature is completed once its section has
 * given both a signature and an ep_only line, and the keep_all flag decides whether kinds other
 * than entry point stay. Lists are reused between calls on purpose, since each load must replace
 * the old contents.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/signature_db.h"

namespace {

bool parse(const std::string& text, bool keep_all, file_signature_list& list) {
  // Exact size: the parser must not read past the text.
  std::unique_ptr<byte[]> p(new byte[text.size() ? text.size() : 1]);
  std::copy(text.begin(), text.end(), p.get());
  // Empty text still passes a valid pointer here, so a length of zero and a null pointer are
  // tested separately.
  return parse_signature_db(p.get(), uint32(text.size()), keep_all, list);
}

const char* six_lines = "[one]\nsignature = 4D 5A\nep_only = true\n[two]\nsignature = 50 45 ?? ??\nep_only = false\n";

TEST(SignatureDb, SixLineDatabase) {
  file_signature_list list;
  ASSERT_TRUE(parse(six_lines, true, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).m_name, "one");
  EXPECT_EQ(list.at(0).m_kind, SIGNATURE_AT_ENTRY_POINT);
  EXPECT_EQ(list.at(0).m_chunks, (std::vector<std::string>{"MZ"}));
  EXPECT_TRUE(list.at(0).m_valid);
  EXPECT_EQ(list.at(1).m_name, "two");
  EXPECT_EQ(list.at(1).m_kind, SIGNATURE_ANYWHERE);
  EXPECT_EQ(list.at(1).m_chunks, (std::vector<std::string>{"PE"}));
  EXPECT_EQ(list.at(1).m_gaps, (std::vector<ushort16>{2}));  // the gap belongs to the last chunk
  // The length counts gaps as well: two bytes of "PE" plus a gap of two.
  EXPECT_EQ(list.at(1).length(), 4u);

  // Without keep_all only the entry-point signature stays, and the two entries from the call above
  // are gone.
  ASSERT_TRUE(parse(six_lines, false, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).m_name, "one");
}

TEST(SignatureDb, SectionsCommentsAndKinds) {
  file_signature_list list;
  // The first section has no "ep_only": its chunks go with the next one,
  // which names the signature.
  ASSERT_TRUE(
      parse("; comment\r\n[a]\r\nsignature = 41\r\n\r\n[ b ]\r\nsignature = ?? 42 zz 1ff\r\nep_only=TRUEtrue\r\n", true,
            list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).m_name, "b");
  // The unreadable "zz" becomes a zero byte and "1ff" keeps its low byte, so the last chunk is 42
  // 00 ff. Its length is spelled out because the zero would end a plain literal.
  EXPECT_EQ(list.at(0).m_chunks, (std::vector<std::string>{"A", "-", std::string("B\0\xff", 3)}));
  EXPECT_EQ(list.at(0).m_kind, SIGNATURE_AT_ENTRY_POINT);

  // A value that is neither true nor false gives the third kind, at the start, which is dropped
  // like the others when keep_all is false.
  ASSERT_TRUE(parse("[m]\nsignature = 4D\nep_only = maybe\n[n]\nsignature = 4E\nep_only = true\n", true, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).m_kind, SIGNATURE_AT_START);
  ASSERT_TRUE(parse("[m]\nsignature = 4D\nep_only = maybe\n[n]\nsignature = 4E\nep_only = true\n", false, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).m_name, "n");

  // "ep_only" first, then the signature: completed after the signature line.
  ASSERT_TRUE(parse("[r]\nep_only = true\nep_only = false\nsignature = 52\n", true, list));
  ASSERT_EQ(list.size(), 1u);
  // The first ep_only value stands; the later "false" does not change the kind.
  EXPECT_EQ(list.at(0).m_kind, SIGNATURE_AT_ENTRY_POINT);
}

TEST(SignatureDb, HostileText) {
  file_signature_list list;
  struct row {
    const char* text;
    size_t count;
  } rows[] = {
      {"[a]\nsignature = 41\nep_only = true\nsignature 42\n[b]\nsignature = 43\nep_only = true\n", 1},  // no '='
      {"[a]\nsignature = 41\nep_only = true\nep_only true\n[b]\nsignature = 43\nep_only = true\n", 1},
      {"[a]\nsignature = ?? ?? ??\nep_only = true\n", 0},  // gaps only: no chunk
      {"[a]\nsignature =   \nep_only = true\n", 0},
      {"[a]\nsignature = 41", 0},                     // no line break: no lines
      {"[a]\nsignature = 41\rep_only = true\n", 0},   // mixed breaks
      {"[[]]\nSignature = 41\nep_only = true\n", 0},  // the keywords are case-sensitive
  };
  for (const row& r : rows) {
    // The return value is ignored because the rows fix only how many signatures survive malformed
    // text.
    parse(r.text, true, list);
    EXPECT_EQ(list.size(), r.count) << r.text;
  }
  EXPECT_FALSE(parse("", true, list));
  EXPECT_FALSE(parse_signature_db(nullptr, 5, true, list));
}

// Each test gets its own directory from SetUp. The write helper uses binary mode, so line breaks
// reach the file unchanged, and returns the full path for passing straight to a loader.
class SignatureFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = nesk_test::make_temp_dir("sigdb"); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(SignatureFiles, Loaders) {
  // One section of each kind: entry point, anywhere, and a third whose "x" is neither true nor
  // false.
  const std::string path = write("db.txt", std::string(six_lines) + "[three]\nsignature = 7F 45\nep_only = x\n");
  file_signature_list list;
  ASSERT_TRUE(load_signature_db(path.c_str(), list));
  EXPECT_EQ(list.size(), 1u);
  ASSERT_TRUE(load_signature_db_path(path, list, true));
  EXPECT_EQ(list.size(), 3u);
  // A failed load by path also empties the list, so the three earlier entries must not remain.
  EXPECT_FALSE(load_signature_db_path("", list, true));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(load_signature_db(nullptr, list));
  EXPECT_FALSE(load_signature_db((dir_ + "/missing").c_str(), list));
  EXPECT_FALSE(load_signature_db(write("empty.txt", "").c_str(), list));

  file_signature_list ep, anywhere, start;
  // Sorts one file into three lists by kind, so each receives a single signature.
  ASSERT_TRUE(load_signature_dbs(ep, anywhere, start, path, true, false));
  EXPECT_EQ(ep.size(), 1u);
  EXPECT_EQ(anywhere.size(), 1u);
  EXPECT_EQ(start.size(), 1u);
  // Setting the last flag puts a second signature in the entry-point list.
  ASSERT_TRUE(load_signature_dbs(ep, anywhere, start, path, true, true));
  EXPECT_EQ(ep.size(), 2u);
  ASSERT_TRUE(load_signature_dbs(ep, anywhere, start, path, false, false));
  EXPECT_EQ(ep.size(), 1u);
  EXPECT_EQ(anywhere.size(), 0u);
  EXPECT_FALSE(load_signature_dbs(ep, anywhere, start, "", true, false));
}

TEST_F(SignatureFiles, ReadFileHead) {
  const std::string path = write("head.bin", "abcdef");
  byte buf[16] = {};
  // The length goes in as the buffer's capacity and comes back as the bytes read: 16 becomes 6 for
  // this file, while 3 stays 3. It must be set again before each call that needs another capacity.
  uint32 len = 16;
  ASSERT_TRUE(read_file_head(path.c_str(), buf, len));
  EXPECT_EQ(len, 6u);
  len = 3;
  ASSERT_TRUE(read_file_head(path.c_str(), buf, len));
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");
  len = 4;
  // An empty file counts as a failure, just like a null or missing path.
  EXPECT_FALSE(read_file_head(write("e.bin", "").c_str(), buf, len));
  EXPECT_FALSE(read_file_head(nullptr, buf, len));
  EXPECT_FALSE(read_file_head((dir_ + "/none").c_str(), buf, len));
}

}  // namespace
