// -regen_mft against the plain walk: brimlock32 run with the same options
// with and without it gives the same rows, byte for byte, and the same
// status, on the kit's intact volumes; on copies made here whose records
// state no number (0 in the number field, or the older header layout
// without that field); on copies with an older or stray copy of a record
// planted in free clusters; and, when a record's slot in the $MFT holds no
// record (a torn one too), the copy found in free clusters gives the rows of
// the untouched volume, each marked with where the copy lay, a later copy
// that is torn being no copy.
//
// On volumes made here (mkntfs, files written with ntfscp, bytes patched by
// hand): a slot that holds no record takes a copy only from clusters no
// file's data holds, never one inside an NTFS image file or a copied-out
// $MFT on the volume (not even where the $Bitmap calls that file's clusters
// free, nor where the file's own record is damaged too); it takes one from
// the $MFT's own slack and from $MFTMirr, and one from free clusters only
// where a folder's index names its number with its sequence number under
// one of its names (never a deleted image's record: that slot is said,
// status 2), its rows marked with where it lay in every output; of several
// copies it takes the newest (sequence number, then $STANDARD_INFORMATION
// change time, then LSN; the first found when they tie).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/mft_layout.h"
#include "tests/support/raw_records.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::read_layout;
using nesk_test::run_capture_quiet;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;
using nesk_test::volume_layout;
using nesk_test::write_at;
using nesk_test::write_mft;
using walker_test::run_result;
typedef unsigned long long u64;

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

// The record's first sector torn: its last two bytes no longer the update
// sequence number. The header still reads as a FILE header.
bool torn(std::string& rec) {
  rec[510] = char(rec[510] ^ 0x5A);
  return true;
}

// A later copy (its LSN one higher), torn.
bool torn_later(std::string& rec) {
  put(rec, 8, 8, get(rec, 8, 8) + 1);
  return torn(rec);
}

// Record n's slot in the $MFT torn, a copy of it as stored in a free
// cluster.
change torn_in_slot(u64 n) {
  return [n](const std::string& copy, const volume_layout& v) {
    std::string rec = v.record_bytes(n);
    if (!plant(n, as_stored)(copy, v) || !torn(rec)) return false;
    write_mft(copy, v, n * v.record, rec);
    return true;
  };
}

// Record n's slot in the $MFT emptied, a copy of it as stored in a free
// cluster and a later one, torn, in another.
change moved_out_beside_torn_later(u64 n) {
  return [n](const std::string& copy, const volume_layout& v) {
    std::string rec = v.record_bytes(n);
    const u64 at = v.free_cluster(1);
    if (at == 0 || !torn_later(rec) || !moved_out(n, as_stored)(copy, v)) return false;
    write_at(copy, at * v.cluster, rec);
    return true;
  };
}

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

// The rows of entry n in rows (the default CSV).
std::vector<std::string> rows_of(const std::string& rows, u64 n) {
  std::vector<std::string> out;
  for (const std::string& line : split_lines(rows))
    if (line.rfind(hex_of(n, 8) + ",", 0) == 0) out.push_back(line);
  return out;
}

// What the walker says of entry n whose slot holds no record.
std::string slot_said(u64 n) {
  return "brimlock32: entry " + std::to_string(n) + ": its slot holds no readable record\n";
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
    // The plain walk's status: 2 where the file's slot, which the bitmap
    // marks in use, holds no readable record (said, as -regen_mft says it
    // when no copy stands in).
    int status = 0;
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
      // A slot whose header reads but whose update sequence fails holds no
      // record: a copy stands in; a torn copy is none, however late.
      {"a slot torn, its record in free clusters", "selection.img", torn_in_slot(file), true},
      {"a slot emptied, its record and a later torn copy in free clusters", "selection.img",
       moved_out_beside_torn_later(file), true},
      {"a record at the place of an unused one", "selection.img", put_in_place_of(file, 20), false, 2},
      {"a record marked bad, no copy elsewhere", "selection.img", marked_bad(file), false, 2},
      // A copy whose header states no number fills no slot.
      {"a slot emptied, its record in the older layout in free clusters", "selection.img",
       moved_out(file, older_layout_reading_as(file)), false, 2},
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
      ASSERT_EQ(plain.status, r.status) << plain.err;
      if (r.status == 2) {
        EXPECT_EQ(plain.err, "brimlock32: entry " + std::to_string(file) + ": its slot holds no readable record\n");
      }
      EXPECT_GT(split_lines(plain.out).size(), 5u);
      EXPECT_EQ(regen.status, plain.status) << regen.err;
      if (r.as_untouched && options[0] == "-csv")
        EXPECT_EQ(regen.out, marked_rows(plain.out, file, 0, v.free_cluster() * v.cluster, false));
      else
        EXPECT_EQ(regen.out, plain.out);
    }
  }
}

// ---- copies on volumes made here ------------------------------------------

const std::string k_inner_name = "b.txt";  // record 65 of the image file inside outer.img

// A fresh volume of size bytes at image (mkntfs, times zeroed) holding the
// files (name, content) written in order with ntfscp, so that the first
// takes record 64, the next 65.
bool make_volume(const std::string& image, u64 size, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string said;
  std::ofstream(image).close();
  std::error_code error;
  std::filesystem::resize_file(image, size, error);
  if (error || run_capture_quiet({"mkntfs", "-F", "-q", "-f", "-T", image}, said) != 0) return false;
  const std::string local = image + ".file";
  for (const auto& f : files) {
    if (!nesk_test::write_file(local, f.second) ||
        run_capture_quiet({"ntfscp", "-f", image, local, f.first}, said) != 0)
      return false;
  }
  std::filesystem::remove(local);
  return true;
}

// The record fls gives the name of the volume's root (0 when none).
u64 fls_record(const std::string& image, const std::string& name) {
  std::string fls;
  if (run_capture_quiet({"fls", image}, fls) != 0) return 0;
  for (const std::string& line : split_lines(fls)) {
    nesk_test::fls_name f;
    if (nesk_test::parse_fls_line(line, f) && f.path == name && !f.deleted) return std::stoull(f.entry);
  }
  return 0;
}

// The clusters of record n's unnamed $DATA, as istat gives them.
std::vector<u64> data_clusters(const std::string& image, u64 n) {
  std::string istat;
  if (run_capture_quiet({"istat", image, std::to_string(n)}, istat) != 0) return {};
  return nesk_test::istat_data_clusters(istat);
}

// Where inside the clusters a FILE record stating number n lies, at
// multiples of the record size: the copies a scan of the volume meets.
std::vector<u64> records_stating(const std::string& volume, u64 n, const std::vector<u64>& clusters,
                                 const volume_layout& v) {
  std::vector<u64> found;
  for (u64 c : clusters)
    for (u64 at = c * v.cluster; at + v.record <= (c + 1) * v.cluster && at + 0x30 <= volume.size(); at += v.record)
      if (volume.compare(at, 4, "FILE") == 0 && get(volume, at + 4, 2) == 0x30 && get(volume, at + 0x2C, 4) == n)
        found.push_back(at);
  return found;
}

// The $Bitmap's bits of the clusters cleared: marked free.
bool mark_free(const std::string& image, const std::vector<u64>& clusters, const volume_layout& v) {
  const std::vector<u64> bitmap = data_clusters(image, 6);
  std::string bits = v.bitmap;
  for (u64 c : clusters) {
    if (c / 8 >= bits.size() || c / 8 / v.cluster >= bitmap.size()) return false;
    bits[c / 8] = char(byte(bits[c / 8]) & ~(1u << (c % 8)));
  }
  for (u64 k = 0; k * v.cluster < bits.size(); ++k)
    write_at(image, bitmap[k] * v.cluster, bits.substr(k * v.cluster, v.cluster));
  return true;
}

// The one entry of the root's index naming name as record n, its file
// reference's sequence number set to sequence: the index of a volume that
// used slot n again. False when there is not exactly one such entry, or
// when its sequence number lies where the block's update sequence keeps
// its own bytes.
bool name_as(const std::string& image, const std::string& name, u64 n, unsigned sequence) {
  const std::string bytes = nesk_test::file_contents(image);
  std::string units;
  for (char c : name) units += {c, '\0'};
  std::vector<u64> found;
  for (size_t at = bytes.find(units); at != std::string::npos; at = bytes.find(units, at + 1)) {
    // An index entry: its file reference, its key's parent (the root) and
    // name length, then the name at 82.
    const u64 e = at - 82;
    if (at >= 82 && get(bytes, e, 6) == n && get(bytes, e + 16, 6) == 5 && get(bytes, e + 80, 1) == name.size())
      found.push_back(e);
  }
  if (found.size() != 1 || (found[0] + 6) % 512 >= 510) return false;
  std::string field(2, '\0');
  put16(field, 0, sequence);
  write_at(image, found[0] + 6, field);
  return true;
}

// Unix time of June 1st of year, 12:00:00 UTC.
u64 june_first(int year) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = 5;
  t.tm_mday = 1;
  t.tm_hour = 12;
  return u64(timegm(&t));
}

// The record as a copy of another time: its sequence number, its
// $STANDARD_INFORMATION and $FILE_NAME times all June 1st of year, its LSN
// lsn.
bool restamp(std::string& rec, unsigned sequence, int year, u64 lsn) {
  const size_t si = value_of(rec, 0x10), fn = value_of(rec, 0x30);
  if (si == 0 || fn == 0 || fn + 40 > 510) return false;
  const u64 filetime = (june_first(year) + 11644473600ull) * 10000000ull;
  put16(rec, 0x10, sequence);
  put(rec, 8, 8, lsn);
  for (size_t k = 0; k < 4; ++k) {
    put(rec, si + 8 * k, 8, filetime);
    put(rec, fn + 8 + 8 * k, 8, filetime);
  }
  return true;
}

// Where a copy is planted: the higher or the lower of two free clusters
// near the volume's end (the lower one is met first), or the $MFT's slack,
// the first place past its last record.
enum place { LOW_FREE, HIGH_FREE, MFT_SLACK };

struct planted {
  place where;
  unsigned sequence;
  int year;
  u64 lsn;
};

class RegenCopies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = nesk_test::make_temp_dir("regen_copies");
    const std::string inner = s_dir + "/inner.img";
    // outer.img: inner.img (an NTFS volume whose record 65 is b.txt) and
    // q.txt; mftcopy.img: q.txt and mft.bin, a copy of its own $MFT.
    s_made = make_volume(inner, 2 << 20, {{"a.txt", "aaa\n"}, {k_inner_name, "bbb\n"}}) &&
             make_volume(s_dir + "/outer.img", 8 << 20,
                         {{"inner.img", nesk_test::file_contents(inner)}, {"q.txt", "qqq\n"}}) &&
             make_volume(s_dir + "/mftcopy.img", 8 << 20, {{"q.txt", "qqq\n"}});
    std::string mft;
    s_made = s_made && run_capture_quiet({"icat", s_dir + "/mftcopy.img", "0"}, mft) == 0 && mft.size() >= 65 * 1024 &&
             make_volume_file(s_dir + "/mftcopy.img", "mft.bin", mft);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
  static bool make_volume_file(const std::string& image, const std::string& name, const std::string& content) {
    std::string said;
    const std::string local = s_dir + "/" + name;
    return nesk_test::write_file(local, content) && run_capture_quiet({"ntfscp", "-f", image, local, name}, said) == 0;
  }
  void SetUp() override {
    ASSERT_TRUE(s_made);
    m_dir = nesk_test::make_temp_dir("regen_copies_case");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  static std::string volume(const std::string& name) { return s_dir + "/" + name; }
  run_result walk(const std::string& image, const std::vector<std::string>& options, bool regen) {
    std::vector<std::string> args = {"-image", image, "-quiet"};
    args.insert(args.end(), options.begin(), options.end());
    if (regen) args.push_back("-regen_mft");
    return walker_test::walker(args, m_dir);
  }
  // Where a copy planted at where lies on the volume.
  static u64 position(place where, const volume_layout& v) {
    if (where == MFT_SLACK) return v.mft.size() / v.cluster < v.mft_clusters.size() ? v.place(v.mft.size()) : 0;
    return v.free_cluster(where == LOW_FREE ? 1 : 0) * v.cluster;
  }

  static std::string s_dir;
  static bool s_made;
  std::string m_dir;
};

std::string RegenCopies::s_dir;
bool RegenCopies::s_made = false;

// The default CSV row of q.txt read from a copy of it at offset at, dated
// June 1st of year with sequence number sequence and LSN lsn.
std::string q_row(unsigned sequence, int year, u64 at, u64 lsn = 0) {
  return "0x00000041," + std::to_string(sequence) + ",0x00000005,5,file,txt,1," + std::to_string(year) +
         "-06-01, 12:00:00.000,si:[macb]; fn:[macb],filerecord copy: " + hex_of(at) +
         ",q.txt,[root]\\,[security descr : sz: 0x0050]; [unnamed data : sz: 0x0004]" +
         (lsn ? "; [logfile_seqnum: " + hex_of(lsn, 6) + "]" : "");
}

TEST_F(RegenCopies, ACopyIsTakenOnlyWhereNoFilesDataLies) {
  // The volumes are what the cases take them for.
  ASSERT_EQ(fls_record(volume("inner.img"), k_inner_name), 65u);
  ASSERT_EQ(fls_record(volume("outer.img"), "inner.img"), 64u);
  ASSERT_EQ(fls_record(volume("outer.img"), "q.txt"), 65u);
  ASSERT_EQ(fls_record(volume("mftcopy.img"), "q.txt"), 64u);
  ASSERT_EQ(fls_record(volume("mftcopy.img"), "mft.bin"), 65u);
  // The copy taken: one of those planted, the one $MFTMirr holds, or none
  // (the rows of the plain walk, without the slot's record).
  const int NONE = -1, MIRROR = -2;
  struct copy_case {
    const char* what;
    const char* image;
    u64 slot;  // emptied
    // The file whose data holds FILE records of the slot's number (0: none).
    u64 holder;
    bool holder_marked_free;  // its clusters cleared in the $Bitmap
    std::vector<planted> copies;
    int taken;
  } cases[] = {
      {"an NTFS image file holds a record of the number", "outer.img", 65, 64, false, {}, NONE},
      {"the same, the $Bitmap calling the image file's clusters free", "outer.img", 65, 64, true, {}, NONE},
      {"a file holds a copy of the volume's own $MFT", "mftcopy.img", 64, 65, false, {}, NONE},
      {"the same, the $Bitmap calling that file's clusters free", "mftcopy.img", 64, 65, true, {}, NONE},
      {"an older copy in free clusters", "outer.img", 65, 64, false, {{HIGH_FREE, 1, 2001, 0}}, 0},
      {"an older copy in free clusters, a copy of the $MFT in a file",
       "mftcopy.img",
       64,
       65,
       false,
       {{LOW_FREE, 1, 2001, 0}},
       0},
      {"a copy in the $MFT's slack", "outer.img", 65, 0, false, {{MFT_SLACK, 1, 2011, 0}}, 0},
      {"$LogFile's slot emptied: $MFTMirr's copy", "outer.img", 2, 0, false, {}, MIRROR},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = m_dir + "/damaged.img", reference = m_dir + "/reference.img";
    std::filesystem::copy_file(volume(c.image), damaged, std::filesystem::copy_options::overwrite_existing);
    volume_layout v;
    ASSERT_TRUE(read_layout(damaged, v, false));
    const u64 slot_at = v.place(c.slot * v.record);
    const std::string record = v.record_bytes(c.slot);
    ASSERT_EQ(record.compare(0, 4, "FILE"), 0);
    std::string taken_bytes;
    u64 taken_at = 0;
    if (c.holder) {
      // Without the rule, the copies a scan meets inside the file.
      const std::vector<u64> clusters = data_clusters(damaged, c.holder);
      ASSERT_FALSE(records_stating(nesk_test::file_contents(damaged), c.slot, clusters, v).empty());
      if (c.holder_marked_free) {
        ASSERT_TRUE(mark_free(damaged, clusters, v));
      }
    }
    for (size_t k = 0; k < c.copies.size(); ++k) {
      std::string copy = record;
      ASSERT_TRUE(restamp(copy, c.copies[k].sequence, c.copies[k].year, c.copies[k].lsn));
      const u64 at = position(c.copies[k].where, v);
      ASSERT_NE(at, 0u);
      write_at(damaged, at, copy);
      if (int(k) == c.taken) {
        taken_bytes = copy;
        taken_at = at;
      }
    }
    if (c.taken == MIRROR) {
      const std::vector<u64> mirror = data_clusters(damaged, 1);
      ASSERT_FALSE(mirror.empty());
      taken_at = mirror[0] * v.cluster + c.slot * v.record;
      taken_bytes = nesk_test::file_contents(damaged).substr(taken_at, v.record);
      ASSERT_EQ(taken_bytes.compare(0, 4, "FILE"), 0);
    }
    write_mft(damaged, v, c.slot * v.record, std::string(v.record, '\0'));
    // What the walk gives with the copy taken in its slot, but for the mark
    // (the plain walk reads the $MFT's slack too: no copy is left there).
    std::filesystem::copy_file(damaged, reference, std::filesystem::copy_options::overwrite_existing);
    if (c.taken != NONE) write_mft(reference, v, c.slot * v.record, taken_bytes);
    for (const planted& p : c.copies) write_at(reference, position(p.where, v), std::string(v.record, '\0'));
    for (bool with_offset : {false, true}) {
      SCOPED_TRACE(with_offset ? "-filerecord_offset" : "");
      std::vector<std::string> options = {"-csv"};
      if (with_offset) options.push_back("-filerecord_offset");
      const run_result plain = walk(reference, options, false), regen = walk(damaged, options, true);
      // A slot the $MFT's bitmap marks in use that takes no copy is said.
      const int status = c.taken == NONE ? 2 : 0;
      ASSERT_EQ(plain.status, status) << plain.err;
      EXPECT_EQ(regen.status, status) << regen.err;
      if (c.taken == NONE) {
        EXPECT_EQ(regen.err, slot_said(c.slot));
        EXPECT_EQ(regen.out, plain.out);
        EXPECT_EQ(regen.out.find("\n" + hex_of(c.slot, 8) + ","), std::string::npos);
        EXPECT_EQ(regen.out.find(k_inner_name), std::string::npos);
      } else {
        EXPECT_EQ(regen.out, marked_rows(plain.out, c.slot, slot_at, taken_at, with_offset));
      }
      if (c.taken >= 0 && !with_offset && c.slot == 65) {
        const planted& p = c.copies[size_t(c.taken)];
        std::vector<std::string> rows;
        for (const std::string& line : split_lines(regen.out))
          if (line.rfind("0x00000041,", 0) == 0) rows.push_back(line);
        EXPECT_EQ(rows, std::vector<std::string>{q_row(p.sequence, p.year, taken_at, p.lsn)});
      }
    }
  }
}

TEST_F(RegenCopies, TheNewestCopyIsTaken) {
  // Record 65 (q.txt) emptied in its slot, two copies of it met in order:
  // both in free clusters, or the first in the $MFT's slack (the volume's
  // own, taken without an index's word); the root's index names q.txt as
  // 65 of the sequence number of the copy in free clusters, so that it
  // vouches for them. The one taken, and by which evidence.
  struct newest_case {
    const char* what;
    planted low, high;
    place taken;
  } cases[] = {
      {"sequence 1 of 2001 met first, sequence 2 of 2021", {MFT_SLACK, 1, 2001, 0}, {HIGH_FREE, 2, 2021, 0}, HIGH_FREE},
      {"sequence 2 of 2021 met first, sequence 1 of 2001", {MFT_SLACK, 2, 2021, 0}, {HIGH_FREE, 1, 2001, 0}, MFT_SLACK},
      {"the sequence number before the time", {MFT_SLACK, 2, 2001, 0}, {HIGH_FREE, 1, 2021, 0}, MFT_SLACK},
      {"the sequence number before the time, met last", {MFT_SLACK, 1, 2021, 0}, {HIGH_FREE, 2, 2001, 0}, HIGH_FREE},
      {"one sequence number: the later time", {LOW_FREE, 1, 2001, 0}, {HIGH_FREE, 1, 2021, 0}, HIGH_FREE},
      {"one sequence number: the later time, met first", {LOW_FREE, 1, 2021, 0}, {HIGH_FREE, 1, 2001, 0}, LOW_FREE},
      {"one sequence number and time: the higher LSN", {LOW_FREE, 1, 2021, 0}, {HIGH_FREE, 1, 2021, 1}, HIGH_FREE},
      {"one sequence number and time: the higher LSN, met first",
       {LOW_FREE, 1, 2021, 1},
       {HIGH_FREE, 1, 2021, 0},
       LOW_FREE},
      {"copies alike: the one met first", {LOW_FREE, 1, 2021, 0}, {HIGH_FREE, 1, 2021, 0}, LOW_FREE},
  };
  for (const newest_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = m_dir + "/damaged.img";
    std::filesystem::copy_file(volume("outer.img"), damaged, std::filesystem::copy_options::overwrite_existing);
    volume_layout v;
    ASSERT_TRUE(read_layout(damaged, v, false));
    ASSERT_NE(position(c.low.where, v), 0u);
    ASSERT_LT(position(c.low.where, v), position(c.high.where, v));
    for (const planted& p : {c.low, c.high}) {
      std::string copy = v.record_bytes(65);
      ASSERT_TRUE(restamp(copy, p.sequence, p.year, p.lsn));
      write_at(damaged, position(p.where, v), copy);
    }
    ASSERT_EQ(c.high.where, HIGH_FREE);
    ASSERT_TRUE(name_as(damaged, "q.txt", 65, c.high.sequence));
    write_mft(damaged, v, 65 * v.record, std::string(v.record, '\0'));
    const run_result regen = walk(damaged, {"-csv"}, true);
    ASSERT_EQ(regen.status, 0) << regen.err;
    std::vector<std::string> rows;
    for (const std::string& line : split_lines(regen.out))
      if (line.rfind("0x00000041,", 0) == 0) rows.push_back(line);
    const planted& t = c.taken == c.low.where ? c.low : c.high;
    EXPECT_EQ(rows, std::vector<std::string>{q_row(t.sequence, t.year, position(t.where, v), t.lsn)});
  }
}

TEST_F(RegenCopies, EveryOutputMarksTheCopy) {
  // Record 65 (q.txt) emptied in its slot, a copy of sequence 2 dated 2021
  // in a free cluster, the root's index naming q.txt as 65 of sequence 2.
  const std::string damaged = m_dir + "/damaged.img";
  std::filesystem::copy_file(volume("outer.img"), damaged);
  volume_layout v;
  ASSERT_TRUE(read_layout(damaged, v, false));
  std::string copy = v.record_bytes(65);
  ASSERT_TRUE(restamp(copy, 2, 2021, 0));
  const u64 at = position(HIGH_FREE, v);
  write_at(damaged, at, copy);
  write_mft(damaged, v, 65 * v.record, std::string(v.record, '\0'));
  ASSERT_TRUE(name_as(damaged, "q.txt", 65, 2));
  // The mark has one spelling in every output.
  const std::string copy_mark = "filerecord copy: " + hex_of(at);
  const std::string hex6 = hex_of(at, 6), hex8 = hex_of(at, 8), when = std::to_string(june_first(2021)),
                    date = "2021-06-01";
  const auto joined = [](const std::vector<std::string>& cells) {
    std::string line;
    for (const std::string& c : cells) line += (line.empty() ? "" : "|") + c;
    return line;
  };
  std::vector<std::string> times;
  for (int k = 0; k < 8; ++k) times.insert(times.end(), {date, "12:00:00.000"});
  const auto per_path = [&](bool with_offset) {
    std::vector<std::string> cells = {"0x00000041", "0x0002", "0x00000005", "0x0005"};
    cells.insert(cells.end(), times.begin(), times.end());
    cells.insert(cells.end(), {"file", "txt", "0x00000004"});
    if (with_offset) cells.push_back(hex8);
    cells.insert(cells.end(), {"q.txt", "[root]\\", copy_mark});
    cells.insert(cells.end(), 11, "");
    cells.push_back("[security descr : sz: 0x0050]; [unnamed data : sz: 0x0004]");
    return joined(cells);
  };
  std::vector<std::string> hash = {"b91c665f2e408e804de13960552b29ac", "0x00000041", "0x00000004"};
  for (int k = 0; k < 8; ++k) hash.insert(hash.end(), {date, "12:00:00.000"});
  hash.insert(hash.end(), {"q.txt", "[root]\\", "", "yes", "", copy_mark});
  const std::string l2t = date + ",12:00:00.000,UTC,MACB,FILE,NTFS$MFT,",
                    l2t_source = ",,,q.txt,[root]\\q.txt,2," + damaged + ",0x00000041,file; ",
                    l2t_end = ",brimlock32 (vantrel),[security descr : sz: 0x0050]; [unnamed data : sz: 0x0004]",
                    si = "$SI:Last Modified; $SI:Last Access; $SI:Metadata Changed; $SI:Created",
                    fn = "$FN:Last Modified; $FN:Last Access; $FN:Metadata Changed; $FN:Created";
  struct output_case {
    std::vector<std::string> options;
    std::vector<std::string> rows;  // the rows of q.txt
  } cases[] = {
      {{"-csv"}, {q_row(2, 2021, at)}},
      {{"-csv", "-filerecord_offset"},
       {"0x00000041,2,0x00000005,5,file,txt,1,2021-06-01, 12:00:00.000,si:[macb]; fn:[macb],filerecord: " + hex_of(at) +
        "; " + copy_mark + ",q.txt,[root]\\,[security descr : sz: 0x0050]; [unnamed data : sz: 0x0004]"}},
      {{"-csvl2t"}, {l2t + si + l2t_source + copy_mark + l2t_end, l2t + fn + l2t_source + copy_mark + l2t_end}},
      {{"-csvl2t", "-filerecord_offset"},
       {l2t + si + l2t_source + "filerecord [" + hex6 + "]; " + copy_mark + l2t_end,
        l2t + fn + l2t_source + "filerecord [" + hex6 + "]; " + copy_mark + l2t_end}},
      {{"-bodyfile"},
       {"0|[root]\\q.txt (file; " + copy_mark + "; SI & FN times match)|65||0|0|4|" + when + "|" + when + "|" + when +
        "|" + when}},
      {{"-bodyfile", "-filerecord_offset"},
       {"0|[root]\\q.txt (file; filerecord [" + hex6 + "]; " + copy_mark + "; SI & FN times match)|65||0|0|4|" + when +
        "|" + when + "|" + when + "|" + when}},
      {{"-csvperpath", "-no_whitespace"}, {per_path(false)}},
      {{"-csvperpath", "-no_whitespace", "-filerecord_offset"}, {per_path(true)}},
      {{"-hashfile", "md5", "-no_whitespace"}, {joined(hash)}},
  };
  for (const output_case& c : cases) {
    std::string what;
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);
    const run_result regen = walk(damaged, c.options, true);
    ASSERT_EQ(regen.status, 0) << regen.err;
    std::vector<std::string> rows;
    for (const std::string& line : split_lines(regen.out))
      if (line.find("q.txt") != std::string::npos) rows.push_back(line);
    EXPECT_EQ(rows, c.rows);
    // The rows of the records read from their slots are those of the
    // plain walk.
    const run_result plain = walk(damaged, c.options, false);
    std::string others;
    for (const std::string& line : split_lines(regen.out))
      if (line.find("q.txt") == std::string::npos) others += line + "\n";
    EXPECT_EQ(others, plain.out);
  }
}

TEST_F(RegenCopies, ACopyInFreeClustersIsTakenOnlyWhereAnIndexNamesIt) {
  // Record 65 (q.txt) emptied in its slot, a copy of it dated 2021 in a
  // free cluster, as altered; the root's index naming q.txt as 65 of the
  // sequence number given.
  const std::function<bool(std::string&)> as_it_is = [](std::string&) { return true; };
  const auto named = [](const char* name) {
    return [name](std::string& rec) {
      const size_t fn = value_of(rec, 0x30);
      if (fn == 0 || fn + 66 + 10 > 510 || get(rec, fn + 64, 1) != 5) return false;
      for (size_t k = 0; k < 5; ++k) put16(rec, fn + 66 + 2 * k, unsigned(byte(name[k])));
      return true;
    };
  };
  // Its name under $Extend (record 11), a folder whose index does not
  // name it: the root's index, read after the folders the copy names, does.
  const std::function<bool(std::string&)> under_extend = [](std::string& rec) {
    const size_t fn = value_of(rec, 0x30);
    if (fn == 0) return false;
    put(rec, fn, 8, 11 | 11ull << 48);
    return true;
  };
  const int NONE = -1;
  struct vouch_case {
    const char* what;
    unsigned sequence;  // the copy's
    std::function<bool(std::string&)> alter;
    unsigned index_sequence;
    // An older copy (sequence 1 of 2001) in the $MFT's slack too, the
    // volume's own.
    bool in_slack;
    int taken;
    bool in_root;  // the row taken is q.txt's in the root
  } cases[] = {
      {"the index names its number, sequence and name", 1, as_it_is, 1, false, HIGH_FREE, true},
      {"the index names its later sequence", 2, as_it_is, 2, false, HIGH_FREE, true},
      {"its name in another folder, the root's index names it", 1, under_extend, 1, false, HIGH_FREE, false},
      {"the index names another sequence", 2, as_it_is, 1, false, NONE, false},
      {"the index names another name", 1, named("z.txt"), 1, false, NONE, false},
      {"a name differing by case only", 1, named("Q.txt"), 1, false, NONE, false},
      {"no index names it: the older copy in the $MFT's slack", 2, as_it_is, 1, true, MFT_SLACK, true},
  };
  for (const vouch_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = m_dir + "/damaged.img";
    std::filesystem::copy_file(volume("outer.img"), damaged, std::filesystem::copy_options::overwrite_existing);
    volume_layout v;
    ASSERT_TRUE(read_layout(damaged, v, false));
    std::string copy = v.record_bytes(65);
    ASSERT_TRUE(restamp(copy, c.sequence, 2021, 0));
    ASSERT_TRUE(c.alter(copy));
    write_at(damaged, position(HIGH_FREE, v), copy);
    if (c.in_slack) {
      std::string older = v.record_bytes(65);
      ASSERT_TRUE(restamp(older, 1, 2001, 0));
      ASSERT_NE(position(MFT_SLACK, v), 0u);
      write_at(damaged, position(MFT_SLACK, v), older);
    }
    write_mft(damaged, v, 65 * v.record, std::string(v.record, '\0'));
    ASSERT_TRUE(name_as(damaged, "q.txt", 65, c.index_sequence));
    const run_result regen = walk(damaged, {"-csv"}, true);
    const std::vector<std::string> rows = rows_of(regen.out, 65);
    if (c.taken == NONE) {
      EXPECT_EQ(regen.status, 2);
      EXPECT_EQ(regen.err, slot_said(65));
      EXPECT_EQ(rows, std::vector<std::string>{});
      const run_result plain = walk(damaged, {"-csv"}, false);
      EXPECT_EQ(regen.out, plain.out);
    } else {
      EXPECT_EQ(regen.status, 0) << regen.err;
      const u64 at = position(place(c.taken), v);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NE(rows[0].find(",filerecord copy: " + hex_of(at) + ","), std::string::npos) << rows[0];
      const bool slack = c.taken == MFT_SLACK;
      if (c.in_root) {
        EXPECT_EQ(rows[0], q_row(slack ? 1 : c.sequence, slack ? 2001 : 2021, at));
      }
    }
  }
}

TEST_F(RegenCopies, ADeletedImagesRecordIsNotTaken) {
  // o2d.img: outer.img with inner.img (an NTFS volume whose record 65 is
  // b.txt) deleted through an ntfs-3g mount, its clusters left free with
  // its records in them; then q.txt's slot (65) emptied.
  const std::string damaged = m_dir + "/o2d.img";
  std::filesystem::copy_file(volume("outer.img"), damaged);
  const std::vector<u64> clusters = data_clusters(damaged, 64);
  ASSERT_FALSE(clusters.empty());
  {
    nesk_test::ntfs_mount mount(damaged);
    ASSERT_FALSE(mount.folder().empty()) << mount.why();
    ASSERT_TRUE(std::filesystem::remove(mount.folder() + "/inner.img"));
  }
  ASSERT_EQ(fls_record(damaged, "inner.img"), 0u);
  volume_layout v;
  ASSERT_TRUE(read_layout(damaged, v, false));
  for (u64 c : clusters) ASSERT_FALSE(byte(v.bitmap.at(c / 8)) >> (c % 8) & 1) << c;
  // Without the index's word, a copy a scan would take for 65.
  ASSERT_FALSE(records_stating(nesk_test::file_contents(damaged), 65, clusters, v).empty());
  write_mft(damaged, v, 65 * v.record, std::string(v.record, '\0'));
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-csv"}, {"-filepath_only"}, {"-csv", "-filter_inode", "65"}}) {
    SCOPED_TRACE(options.back());
    const run_result plain = walk(damaged, options, false), regen = walk(damaged, options, true);
    EXPECT_EQ(regen.status, 2);
    EXPECT_EQ(regen.err.rfind(slot_said(65), 0), 0u) << regen.err;
    EXPECT_EQ(regen.err, plain.err);
    EXPECT_EQ(regen.out, plain.out);
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(regen.out.find(k_inner_name), std::string::npos);
    EXPECT_EQ(regen.out.find("filerecord copy"), std::string::npos);
  }
}

TEST_F(RegenCopies, NoCopyIsTakenFromAFileWhoseRecordIsDamaged) {
  // mftcopy.img: mft.bin (record 65) holds a copy of the volume's $MFT
  // with q.txt's record (64) in it, in clusters the $Bitmap marks in use.
  // Both slots emptied: no record in use claims mft.bin's clusters any
  // more, and the root's index still names q.txt as 64 of the copy's
  // sequence number; only the $Bitmap keeps the copy out.
  const std::string damaged = m_dir + "/damaged.img";
  std::filesystem::copy_file(volume("mftcopy.img"), damaged);
  const std::vector<u64> clusters = data_clusters(damaged, 65);
  ASSERT_FALSE(clusters.empty());
  volume_layout v;
  ASSERT_TRUE(read_layout(damaged, v, false));
  for (u64 c : clusters) ASSERT_TRUE(byte(v.bitmap.at(c / 8)) >> (c % 8) & 1) << c;
  ASSERT_FALSE(records_stating(nesk_test::file_contents(damaged), 64, clusters, v).empty());
  write_mft(damaged, v, 64 * v.record, std::string(2 * v.record, '\0'));
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-csv"}, {"-csv", "-filter_inode", "64"}}) {
    SCOPED_TRACE(options.back());
    const run_result plain = walk(damaged, options, false), regen = walk(damaged, options, true);
    EXPECT_EQ(regen.status, 2);
    EXPECT_EQ(regen.err, plain.err);
    EXPECT_NE(regen.err.find(slot_said(64)), std::string::npos) << regen.err;
    EXPECT_EQ(regen.out, plain.out);
    EXPECT_EQ(rows_of(regen.out, 64), std::vector<std::string>{});
    EXPECT_EQ(regen.out.find("filerecord copy"), std::string::npos);
  }
}

}  // namespace
