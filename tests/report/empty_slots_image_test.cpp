// Which bytes are record N is decided by one rule, and a record the volume
// says exists but whose slot holds none is said: on copies of feature.img
// whose $MFT slot of a file in use lost its FILE signature, holds a BAAD
// record (a multi-sector write left unfinished) or has a torn sector (its
// update sequence fails), the plain walk, -find_mft, -filter_inode and
// -filter_file each say "entry N: its slot holds no readable record" once,
// give no row of it and end with status 2; the test driver says the same. A
// slot never used, zeroed, says nothing. A path whose index entry names such
// a slot while a live record holds the name in that folder selects that
// record, as the walk prints it there, and the slot is said as the walk
// says it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/mft_layout.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::split_lines;
using nesk_test::volume_layout;
using walker_test::run_result;

class EmptySlots : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("empty_slots"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // A copy of feature.img with change made to its layout.
  std::string damaged(const std::string& name, const std::function<void(const std::string&, volume_layout&)>& change) {
    const std::string copy = m_dir + "/" + name + ".img";
    std::filesystem::copy_file(image_path("feature.img"), copy);
    volume_layout v;
    EXPECT_TRUE(nesk_test::read_layout(copy, v, false));
    change(copy, v);
    return copy;
  }
  run_result walk(const std::vector<std::string>& args) {
    const std::string dir = m_dir + "/" + std::to_string(m_runs++);
    std::filesystem::create_directories(dir);
    return walker_test::walker(args, dir);
  }

  std::string m_dir;
  size_t m_runs = 0;
};

// Whether the walker's CSV holds a row of entry n.
bool has_row(const std::string& csv, unsigned long long n) {
  char head[16];
  std::snprintf(head, sizeof head, "0x%08llx,", n);
  for (const std::string& line : split_lines(csv))
    if (line.compare(0, std::strlen(head), head) == 0) return true;
  return false;
}

TEST_F(EmptySlots, ASlotInUseWithoutARecordIsSaidByEveryRoad) {
  const std::string file = "\\Users\\alice\\Documents\\hello.txt";
  const std::string entry = walker_test::record_of(image_path("feature.img"), "Users/alice/Documents/hello.txt");
  ASSERT_FALSE(entry.empty());
  const unsigned long long n = std::stoull(entry);
  const struct {
    const char* what;
    std::function<void(std::string& record)> spoil;
  } damages[] = {
      {"its FILE signature zeroed", [](std::string& r) { r.replace(0, 4, 4, '\0'); }},
      {"a BAAD record", [](std::string& r) { r.replace(0, 4, "BAAD"); }},
      // The last two bytes of its second sector no longer the update
      // sequence number: a torn write.
      {"a torn sector", [](std::string& r) { r[1022] = char(r[1022] ^ 0x5A); }},
  };
  const std::string said = "brimlock32: entry " + entry + ": its slot holds no readable record\n";
  const std::string nothing = "brimlock32: no target resolved: nothing to walk\n";
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string img = damaged(std::to_string(m_runs), [&](const std::string& copy, volume_layout& v) {
      std::string record = v.mft.substr(n * v.record, v.record);
      d.spoil(record);
      nesk_test::write_mft(copy, v, n * v.record, record);
    });
    const struct {
      std::vector<std::string> words;
      std::string err;
    } roads[] = {
        {{"-csv"}, said},
        {{"-find_mft", entry}, said},
        {{"-csv", "-filter_inode", entry}, said + nothing},
        {{"-csv", "-filter_file", file},
         "brimlock32: -filter_file \"" + file + "\": entry " + entry + ": its slot holds no readable record\n" +
             nothing},
    };
    for (const auto& r : roads) {
      SCOPED_TRACE(r.words[0] + " " + r.words.back());
      std::vector<std::string> args{"-image", img, "-quiet"};
      args.insert(args.end(), r.words.begin(), r.words.end());
      const run_result got = walk(args);
      EXPECT_EQ(got.status, 2);
      EXPECT_EQ(got.err, r.err);
      EXPECT_FALSE(has_row(got.out, n));
    }
    std::string out, err;
    EXPECT_EQ(nesk_test::run_program({nesk_test::probe_path(), "record", img, entry}, out, err), 1);
    EXPECT_EQ(err, "err: entry " + entry + ": its slot holds no readable record\n");
  }
}

// The rows of entry n in the walker's CSV.
std::vector<std::string> rows_of(const std::string& csv, unsigned long long n) {
  char head[16];
  std::snprintf(head, sizeof head, "0x%08llx,", n);
  std::vector<std::string> out;
  for (const std::string& line : split_lines(csv))
    if (line.compare(0, std::strlen(head), head) == 0) out.push_back(line);
  return out;
}

// A folder's index names third.txt as an entry whose slot, zeroed, holds no
// record, while the live record of notes.txt in that folder holds the name
// third.txt: the walk prints that record at the path and says the slot;
// -filter_file of the path selects the same rows and says the same.
TEST_F(EmptySlots, APathWhoseIndexEntryHasNoRecordIsFoundAmongTheRecords) {
  const std::string third = walker_test::record_of(image_path("feature.img"), "Users/bob/third.txt"),
                    notes = walker_test::record_of(image_path("feature.img"), "Users/bob/notes.txt");
  ASSERT_FALSE(third.empty());
  ASSERT_FALSE(notes.empty());
  const unsigned long long emptied = std::stoull(third), renamed = std::stoull(notes);
  const std::string img = damaged("renamed", [&](const std::string& copy, volume_layout& v) {
    nesk_test::write_mft(copy, v, emptied * v.record, std::string(v.record, '\0'));
    std::string record = v.mft.substr(renamed * v.record, v.record);
    const std::string from{'n', 0, 'o', 0, 't', 0, 'e', 0, 's', 0}, to{'t', 0, 'h', 0, 'i', 0, 'r', 0, 'd', 0};
    const size_t at = record.find(from);
    ASSERT_LT(at, 500u);
    ASSERT_EQ(record.find(from, at + 1), std::string::npos);
    record.replace(at, to.size(), to);
    nesk_test::write_mft(copy, v, renamed * v.record, record);
  });
  const std::string said = "brimlock32: entry " + third + ": its slot holds no readable record\n";
  const run_result plain = walk({"-image", img, "-csv", "-quiet"});
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.err, said);
  const std::vector<std::string> rows = rows_of(plain.out, renamed);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.front().find("third.txt"), std::string::npos) << rows.front();
  for (const char* path : {"\\Users\\bob\\third.txt", "\\USERS\\Bob\\THIRD.TXT"}) {
    SCOPED_TRACE(path);
    const run_result got = walk({"-image", img, "-csv", "-quiet", "-filter_file", path});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, said);
    // Each row names the item that selected it.
    std::vector<std::string> selected = rows_of(got.out, renamed);
    const std::string mark = "-filter_file(" + std::string(path) + ")";
    for (std::string& row : selected) {
      const size_t at = row.find(mark);
      if (at != std::string::npos) row.erase(at, mark.size());
    }
    EXPECT_EQ(selected, rows);
    EXPECT_FALSE(has_row(got.out, emptied));
  }
}

// A slot the $MFT's bitmap marks free, zeroed, is no record missing: the
// walk says nothing, its rows those of the volume as made.
TEST_F(EmptySlots, ASlotNeverUsedStaysSilent) {
  unsigned long long free_slot = 0;
  const std::string img = damaged("free", [&](const std::string& copy, volume_layout& v) {
    // The last slot of the $MFT whose record was never used.
    for (unsigned long long k = v.records(); k-- > 24;) {
      const std::string record = v.mft.substr(k * v.record, v.record);
      if (record.compare(0, 4, "FILE") != 0 || !(static_cast<unsigned char>(record[0x16]) & 1)) {
        free_slot = k;
        break;
      }
    }
    ASSERT_NE(free_slot, 0u);
    nesk_test::write_mft(copy, v, free_slot * v.record, std::string(v.record, '\0'));
  });
  const run_result plain = walk({"-image", image_path("feature.img"), "-csv", "-quiet"});
  const run_result zeroed = walk({"-image", img, "-csv", "-quiet"});
  EXPECT_EQ(zeroed.status, 0) << zeroed.err;
  EXPECT_EQ(zeroed.err, "");
  EXPECT_FALSE(has_row(zeroed.out, free_slot));
  EXPECT_EQ(walk({"-image", img, "-find_mft", std::to_string(free_slot), "-quiet"}).err, "");
}

}  // namespace
