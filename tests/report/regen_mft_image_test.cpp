// -regen_mft against the plain walk: brimlock32 run with the same options
// with and without it gives the same rows, byte for byte, and the same
// status, on the kit's intact volumes; on copies made here whose records
// state no number (0 in the number field, or the older header layout
// without that field); on copies with an older or stray copy of a record
// planted in free clusters; and, when a record's slot in the $MFT holds no
// record, the copy found in free clusters gives the rows of the untouched
// volume, each marked with where the copy lay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/raw_records.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;
using walker_test::run_result;
typedef unsigned long long u64;

// What fsstat, istat and icat give of a kit volume: its cluster size, the
// clusters of the $MFT in order, its record size, the $MFT's bytes and the
// volume's $Bitmap.
struct volume_layout {
  u64 cluster = 0;
  u64 record = 0;
  std::vector<u64> mft_clusters;
  std::string mft;
  std::string bitmap;

  // Where byte at of the $MFT lies on the volume.
  u64 place(u64 at) const { return mft_clusters.at(at / cluster) * cluster + at % cluster; }
  u64 records() const { return mft.size() / record; }
  std::string record_bytes(u64 n) const { return mft.substr(n * record, record); }
  // A free cluster near the volume's end (the last one holds the backup
  // boot sector), whose start is a multiple of the record size; skip such
  // clusters after the volume's end are passed over first.
  u64 free_cluster(u64 skip = 0) const {
    const u64 total = bitmap.size() * 8;
    for (u64 c = total >= 2 ? total - 2 : 0; c > total / 2; --c) {
      if (c * cluster % record == 0 && !(byte(bitmap[c / 8]) & (1u << (c % 8))) && skip-- == 0) return c;
    }
    return 0;
  }
};

// The layout of a kit volume (its oracles' output kept), or with cached
// false of a volume made by the test.
bool read_layout(const std::string& image, volume_layout& v, bool cached = true) {
  const auto oracle = [cached](const std::vector<std::string>& argv, std::string& out) {
    return cached ? run_oracle_cached(argv, out) : run_capture_quiet(argv, out);
  };
  std::string fsstat, istat;
  if (oracle({"fsstat", image}, fsstat) != 0 || oracle({"istat", image, "0"}, istat) != 0 ||
      oracle({"icat", image, "0"}, v.mft) != 0 || oracle({"icat", image, "6"}, v.bitmap) != 0)
    return false;
  std::smatch m;
  if (!std::regex_search(fsstat, m, std::regex(R"(Cluster Size: (\d+))"))) return false;
  v.cluster = std::stoull(m[1]);
  if (!std::regex_search(fsstat, m, std::regex(R"(Size of MFT Entries: (\d+))"))) return false;
  v.record = std::stoull(m[1]);
  v.mft_clusters = nesk_test::istat_data_clusters(istat);
  return v.cluster && v.record && !v.mft_clusters.empty() && v.mft.size() >= 30 * v.record &&
         v.mft.size() % v.record == 0;
}

void write_at(const std::string& path, u64 offset, const std::string& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(offset));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Writes bytes over the $MFT from its byte at, cluster by cluster.
void write_mft(const std::string& path, const volume_layout& v, u64 at, const std::string& bytes) {
  for (u64 done = 0; done < bytes.size();) {
    const u64 part = std::min<u64>(bytes.size() - done, v.cluster - (at + done) % v.cluster);
    write_at(path, v.place(at + done), bytes.substr(done, part));
    done += part;
  }
}

void put16(std::string& rec, size_t at, unsigned value) {
  rec[at] = char(value & 0xFF);
  rec[at + 1] = char(value >> 8 & 0xFF);
}

u64 get(const std::string& rec, size_t at, int size) { return nesk_test::raw_le(rec, at, size); }

void put(std::string& rec, size_t at, size_t size, u64 value) {
  for (size_t i = 0; i < size; ++i) rec[at + i] = char(value >> (8 * i) & 0xFF);
}

// The value offset of the record's first attribute of type (0 when none
// lies wholly in its first sector, which the update sequence leaves alone
// but for its last two bytes).
size_t value_of(const std::string& rec, u64 type) {
  for (size_t a = get(rec, 0x14, 2); a + 24 <= 510; a += get(rec, a + 4, 4)) {
    if (get(rec, a, 4) == 0xFFFFFFFFull || get(rec, a + 4, 4) == 0) return 0;
    if (get(rec, a, 4) == type && get(rec, a + 8, 1) == 0) return a + get(rec, a + 20, 2);
  }
  return 0;
}

// A change made to a copy of a volume, false when it cannot be made.
typedef std::function<bool(const std::string& copy, const volume_layout& v)> change;

// Every FILE record from first on states number 0.
change numbers_zero_from(u64 first) {
  return [first](const std::string& copy, const volume_layout& v) {
    u64 changed = 0;
    for (u64 n = first; n < v.records(); ++n) {
      std::string head = v.record_bytes(n).substr(0, 48);
      if (head.compare(0, 4, "FILE") != 0 || get(head, 4, 2) != 0x30) continue;
      put(head, 0x2C, 4, 0);
      write_mft(copy, v, n * v.record, head);
      ++changed;
    }
    return changed > 10;
  };
}

// The record in the older header layout: the update sequence array moved
// to 0x2A, where the number field would be; false when it does not fit.
bool to_older_layout(std::string& rec) {
  const u64 count = get(rec, 6, 2);
  if (rec.compare(0, 4, "FILE") != 0 || get(rec, 4, 2) != 0x30 || count < 2 || get(rec, 0x14, 2) < 0x2A + 2 * count ||
      (count - 1) * 512 != get(rec, 0x1C, 4))
    return false;
  put16(rec, 4, 0x2A);
  rec.replace(0x2A, 2 * count, rec.substr(0x30, 2 * count));
  return true;
}

// Every FILE record from first on in the older header layout.
change older_layout_from(u64 first) {
  return [first](const std::string& copy, const volume_layout& v) {
    u64 changed = 0;
    for (u64 n = first; n < v.records(); ++n) {
      std::string head = v.record_bytes(n).substr(0, 0x38);
      if (!to_older_layout(head)) continue;
      write_mft(copy, v, n * v.record, head);
      ++changed;
    }
    return changed > 10;
  };
}

// A copy of record n, as altered, in a free cluster.
change plant(u64 n, const std::function<bool(std::string&)>& alter) {
  return [n, alter](const std::string& copy, const volume_layout& v) {
    std::string rec = v.record_bytes(n);
    const u64 at = v.free_cluster();
    if (at == 0 || rec.compare(0, 4, "FILE") != 0 || !alter(rec)) return false;
    write_at(copy, at * v.cluster, rec);
    return true;
  };
}

// An older copy of $Extend: a file, not a folder, an earlier LSN and a
// later change time.
bool older_extend(std::string& rec) {
  const size_t si = value_of(rec, 0x10);
  if (si == 0 || !(get(rec, 0x16, 2) & 2)) return false;
  put16(rec, 0x16, unsigned(get(rec, 0x16, 2) & ~2u));
  put(rec, 8, 8, get(rec, 8, 8) - 1);
  put(rec, si + 16, 8, get(rec, si + 16, 8) + 10000000);
  return true;
}

// A copy with a higher sequence number under another name.
bool renamed_later(std::string& rec) {
  const size_t fn = value_of(rec, 0x30);
  if (fn == 0 || fn + 68 > 510 || get(rec, fn + 64, 1) == 0) return false;
  put16(rec, 16, unsigned(get(rec, 16, 2) + 1));
  rec[fn + 66] = char(rec[fn + 66] == 'q' ? 'z' : 'q');
  return true;
}

// A copy of record 0 with a higher sequence number and a later change time,
// and a copy of record n stating number 0 with a later change time.
bool record0_later(std::string& rec) {
  const size_t si = value_of(rec, 0x10);
  if (si == 0) return false;
  put16(rec, 16, unsigned(get(rec, 16, 2) + 1));
  put(rec, si + 16, 8, get(rec, si + 16, 8) + 10000000);
  return true;
}

bool claims_zero(std::string& rec) { return record0_later(rec) && (put(rec, 0x2C, 4, 0), true); }

// Record n's slot in the $MFT emptied, a copy of it, as altered, in a free
// cluster.
change moved_out(u64 n, const std::function<bool(std::string&)>& alter) {
  return [n, alter](const std::string& copy, const volume_layout& v) {
    if (!plant(n, alter)(copy, v)) return false;
    write_mft(copy, v, n * v.record, std::string(v.record, '\0'));
    return true;
  };
}

bool as_stored(std::string&) { return true; }

// Record n marked bad ("BAAD") in its slot, with no copy elsewhere: the slot
// keeps what it holds.
change marked_bad(u64 n) {
  return [n](const std::string& copy, const volume_layout& v) {
    if (v.record_bytes(n).compare(0, 4, "FILE") != 0) return false;
    write_mft(copy, v, n * v.record, "BAAD");
    return true;
  };
}

// Record n's slot in the $MFT emptied, the record written over record m
// instead: it lies at m's place, whatever number it states.
change put_in_place_of(u64 n, u64 m) {
  return [n, m](const std::string& copy, const volume_layout& v) {
    const std::string rec = v.record_bytes(n);
    if (rec.compare(0, 4, "FILE") != 0 || m >= v.records()) return false;
    write_mft(copy, v, m * v.record, rec);
    write_mft(copy, v, n * v.record, std::string(v.record, '\0'));
    return true;
  };
}

// The older layout, whose update sequence entries (the sectors' saved
// tails) read as number n where the newer layout has its number field.
std::function<bool(std::string&)> older_layout_reading_as(u64 n) {
  return [n](std::string& rec) {
    if (n > 0xFFFF || !to_older_layout(rec)) return false;
    put(rec, 0x2C, 4, n);
    return true;
  };
}

// A file of the volume that fls lists, in use, with a record of its own.
u64 some_file(const std::string& image) {
  std::string fls;
  if (run_oracle_cached({"fls", "-r", "-p", image}, fls) != 0) return 0;
  for (const std::string& line : split_lines(fls)) {
    nesk_test::fls_name name;
    if (line.rfind("r/r ", 0) == 0 && nesk_test::parse_fls_line(line, name) && !name.deleted) {
      const u64 n = std::stoull(name.entry);
      if (n >= 64) return n;
    }
  }
  return 0;
}

// "0x" and the value's hex digits, at least width of them.
std::string hex_of(u64 value, int width = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llx", width, value);
  return text;
}

// The rows of the default CSV (-csv) with those of entry n marked as rows of
// a record -regen_mft took from a copy at offset at: "filerecord copy: AT"
// last in the "other info" cell, and with_offset, "filerecord: SLOT" there
// (where the $MFT's runs place the record) giving at instead.
std::string marked_rows(const std::string& rows, u64 n, u64 slot, u64 at, bool with_offset) {
  const std::string entry = hex_of(n, 8) + ",", mark = "filerecord copy: " + hex_of(at);
  std::string out;
  for (std::string line : split_lines(rows)) {
    // The cell after the tenth comma.
    size_t from = std::string::npos, to = std::string::npos;
    for (size_t i = 0, commas = 0; i < line.size() && from == std::string::npos; ++i)
      if (line[i] == ',' && ++commas == 10) from = i;
    if (from != std::string::npos) to = line.find(',', from + 1);
    if (line.compare(0, entry.size(), entry) == 0 && to != std::string::npos) {
      std::string cell = line.substr(from + 1, to - from - 1);
      if (with_offset) {
        const std::string was = "filerecord: " + hex_of(slot), now = "filerecord: " + hex_of(at) + "; " + mark;
        const size_t at_was = cell.find(was);
        if (at_was != std::string::npos) cell.replace(at_was, was.size(), now);
      } else {
        cell += (cell.empty() ? "" : "; ") + mark;
      }
      line.replace(from + 1, to - from - 1, cell);
    }
    out += line + "\n";
  }
  return out;
}

class RegenMft : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("regen_mft");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  run_result walk(const std::string& image, const std::vector<std::string>& options, bool regen) {
    std::vector<std::string> args = {"-image", image};
    args.insert(args.end(), options.begin(), options.end());
    if (regen) args.push_back("-regen_mft");
    return walker_test::walker(args, m_dir);
  }
  std::string m_dir;
};

const std::vector<std::vector<std::string>> OPTIONS = {{"-csv"}, {"-csvperpath", "-filter_deleted_files"}};

TEST_F(RegenMft, IntactVolumesGiveThePlainWalksRows) {
  for (const char* name : {"selection.img", "feature.img", "mftfrag.img", "twins.img", "c512.img", "r4096.img"}) {
    for (const auto& options : OPTIONS) {
      SCOPED_TRACE(std::string(name) + " " + options[0]);
      const run_result plain = walk(image_path(name), options, false), regen = walk(image_path(name), options, true);
      ASSERT_EQ(plain.status, 0) << plain.err;
      EXPECT_GT(split_lines(plain.out).size(), 5u);
      EXPECT_EQ(regen.status, plain.status) << regen.err;
      EXPECT_EQ(regen.out, plain.out);
    }
  }
}

TEST_F(RegenMft, ChangedCopiesGiveThePlainWalksRows) {
  const std::string selection = image_path("selection.img");
  const u64 file = some_file(selection);
  ASSERT_NE(file, 0u);
  struct row {
    const char* what;
    const char* image;
    change make;
    // The rows are those of the untouched volume's plain walk, the rows of
    // the file moved out marked with where its copy lay.
    bool as_untouched;
  } rows[] = {
      {"no number from 24 on", "selection.img", numbers_zero_from(24), false},
      {"no number from 24 on, fragmented $MFT", "mftfrag.img", numbers_zero_from(24), false},
      {"older layout from 27 on", "selection.img", older_layout_from(27), false},
      {"older layout from 27 on, fragmented $MFT", "mftfrag.img", older_layout_from(27), false},
      {"an older $Extend in free clusters", "selection.img", plant(11, older_extend), false},
      {"a later copy of a file under another name", "selection.img", plant(file, renamed_later), false},
      {"a later copy of record 0", "selection.img", plant(0, record0_later), false},
      {"a record stating number 0", "selection.img", plant(file, claims_zero), false},
      {"a slot emptied, its record in free clusters", "selection.img", moved_out(file, as_stored), true},
      {"a record at the place of an unused one", "selection.img", put_in_place_of(file, 20), false},
      {"a record marked bad, no copy elsewhere", "selection.img", marked_bad(file), false},
      // A copy whose header states no number fills no slot.
      {"a slot emptied, its record in the older layout in free clusters", "selection.img",
       moved_out(file, older_layout_reading_as(file)), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    volume_layout v;
    ASSERT_TRUE(read_layout(image_path(r.image), v));
    const std::string copy = m_dir + "/" + r.image;
    std::filesystem::copy_file(image_path(r.image), copy, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(r.make(copy, v));
    for (const auto& options : OPTIONS) {
      SCOPED_TRACE(options[0]);
      const run_result plain = walk(r.as_untouched ? image_path(r.image) : copy, options, false),
                       regen = walk(copy, options, true);
      ASSERT_EQ(plain.status, 0) << plain.err;
      EXPECT_GT(split_lines(plain.out).size(), 5u);
      EXPECT_EQ(regen.status, plain.status) << regen.err;
      if (r.as_untouched && options[0] == "-csv")
        EXPECT_EQ(regen.out, marked_rows(plain.out, file, 0, v.free_cluster() * v.cluster, false));
      else
        EXPECT_EQ(regen.out, plain.out);
    }
  }
}

}  // namespace
