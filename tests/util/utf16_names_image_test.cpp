// The names of the feature image, decoded from their on-disk UTF-16 by the
// library's conversions, against what fls prints for the same volume.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "tests/support/test_support.h"
#include "util/jx_string.h"

namespace {

const size_t record_size = 1024;
const ulong64 root_record = 5;

ulong64 le(const byte_array& r, size_t at, int n) { return at + n <= r.size() ? bytes_to_u64_le(&r[at], n) : 0; }

// Restores the sector ends from the update sequence; false when it does not fit.
bool apply_fixups(byte_array& r) {
  size_t at = le(r, 4, 2), count = le(r, 6, 2);
  if (count < 1 || at + 2 * count > r.size() || (count - 1) * 512 > r.size()) return false;
  for (size_t i = 1; i < count; ++i) {
    size_t end = i * 512 - 2;
    r[end] = r[at + 2 * i];
    r[end + 1] = r[at + 2 * i + 1];
  }
  return true;
}

struct name_entry {
  ulong64 parent;
  std::string name;
  bool in_use;
};

// Every $FILE_NAME of every record, under its base record.
std::map<ulong64, std::vector<name_entry>> read_names(const std::string& mft_path) {
  std::map<ulong64, std::vector<name_entry>> names;
  std::ifstream in(mft_path, std::ios::binary);
  byte_array r(record_size);
  for (ulong64 rec = 0; in.read(reinterpret_cast<char*>(r.data()), record_size); ++rec) {
    if (std::memcmp(r.data(), "FILE", 4) != 0 || !apply_fixups(r)) continue;
    ulong64 base = le(r, 0x20, 6);
    ulong64 owner = base ? base : rec;
    for (size_t at = le(r, 0x14, 2); at + 8 <= r.size();) {
      ulong64 type = le(r, at, 4), len = le(r, at + 4, 4);
      if (type == 0xFFFFFFFF || len < 16 || at + len > r.size()) break;
      if (type == 0x30 && r[at + 8] == 0) {
        size_t value = at + le(r, at + 0x14, 2);
        size_t units = value + 0x40 < r.size() ? r[value + 0x40] : 0;
        if (value + 0x42 + 2 * units <= at + len) {
          std::string name;
          utf16_to_utf8(reinterpret_cast<const ushort16*>(&r[value + 0x42]), name, static_cast<int>(2 * units), false);
          if (r[value + 0x41] != 2)  // DOS short names are not listed by path
            names[owner].push_back({le(r, value, 6), name, (le(r, 0x16, 2) & 1) != 0});
        }
      }
      at += len;
    }
  }
  return names;
}

std::string path_of(ulong64 rec, const std::map<ulong64, std::vector<name_entry>>& names, int depth = 0) {
  if (rec == root_record || depth > 64) return "";
  auto it = names.find(rec);
  if (it == names.end() || it->second.empty()) return "?";
  std::string parent = path_of(it->second[0].parent, names, depth + 1);
  return parent.empty() ? it->second[0].name : parent + "/" + it->second[0].name;
}

TEST(Utf16NamesImage, NamesOfTheFeatureImageEqualFls) {
  const std::string image = nesk_test::image_path("feature.img");
  const std::string mft = nesk_test::image_path("feature.mft");
  if (!std::ifstream(image) || !std::ifstream(mft)) GTEST_SKIP() << "feature image not built";

  auto names = read_names(mft);
  // Names of records in use, and of all records: fls also shows a few
  // stale index entries of deleted files as allocated.
  std::set<std::string> decoded, decoded_any;
  for (const auto& rec : names) {
    for (const name_entry& n : rec.second) {
      if (rec.first == root_record) continue;
      std::string parent = path_of(n.parent, names);
      std::string path = parent.empty() ? n.name : parent + "/" + n.name;
      decoded_any.insert(path);
      if (n.in_use) decoded.insert(path);
    }
  }

  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-p", image}, listing), 0);
  std::set<std::string> listed;
  for (const std::string& line : nesk_test::split_lines(listing)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find(" * ") != std::string::npos)
      continue;  // deleted entries have no name of an entry in use
    std::string path = line.substr(tab + 1);
    size_t slash = path.rfind('/');
    size_t colon = path.find(':', slash == std::string::npos ? 0 : slash);
    if (colon != std::string::npos) path.erase(colon);  // a named stream of the file
    if (path.empty() || path.compare(0, 12, "$OrphanFiles") == 0 ||
        (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0))
      continue;
    listed.insert(path);
  }
  ASSERT_GT(listed.size(), 1000u);
  for (const std::string& p : listed) EXPECT_TRUE(decoded_any.count(p)) << "listed by fls, not decoded: " << p;
  for (const std::string& p : decoded) EXPECT_TRUE(listed.count(p)) << "decoded, not listed by fls: " << p;
  EXPECT_TRUE(
      decoded.count("names/\xC3\x9Cn\xC3\xAF"
                    "c\xC3\xB6"
                    "d\xC3\xA9_\xE5\x90\x8D\xE5\x89\x8D_"
                    "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB_\xF0\x9F\x98\x80.txt"));
  EXPECT_TRUE(decoded.count("names/" + std::string(255, 'L')));
}

}  // namespace
