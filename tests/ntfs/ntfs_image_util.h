// Minimal record access for the image tests: MFT records of the exported
// $MFT with their fix-ups applied, and the non-resident $DATA attributes of
// a record. (Enough to reach the mapping pairs before the record parser.)
#pragma once

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/support/test_support.h"
#include "util/jx_types.h"

namespace ntfs_image {

const uint32 RECORD_SIZE = 1024;

inline uint32 u16at(const std::vector<byte>& b, size_t o) { return b[o] | b[o + 1] << 8; }
inline uint32 u32at(const std::vector<byte>& b, size_t o) { return u16at(b, o) | u16at(b, o + 2) << 16; }

inline bool read_file_range(const std::string& path, ulong64 offset, size_t n, std::vector<byte>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(n, 0);
  f.seekg(static_cast<std::streamoff>(offset));
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  return f.gcount() == static_cast<std::streamsize>(n);
}

// Record n of feature.mft with the sector tails restored.
inline std::vector<byte> mft_record(ulong64 n) {
  std::vector<byte> rec;
  if (!read_file_range(nesk_test::image_path("feature.mft"), n * RECORD_SIZE, RECORD_SIZE, rec)) return {};
  uint32 usa = u16at(rec, 4), count = u16at(rec, 6);
  for (uint32 i = 1; i < count && i * 512 <= RECORD_SIZE; ++i) {
    rec[i * 512 - 2] = rec[usa + 2 * i];
    rec[i * 512 - 1] = rec[usa + 2 * i + 1];
  }
  return rec;
}

// The unnamed non-resident $DATA attributes of a record, each as its bytes.
inline std::vector<std::vector<byte>> data_attributes(const std::vector<byte>& rec) {
  std::vector<std::vector<byte>> out;
  if (rec.size() < RECORD_SIZE) return out;
  for (size_t off = u16at(rec, 0x14); off + 16 <= rec.size();) {
    uint32 type = u32at(rec, off), len = u32at(rec, off + 4);
    if (type == 0xFFFFFFFF || len == 0 || off + len > rec.size()) break;
    if (type == 0x80 && rec[off + 8] == 1 && rec[off + 9] == 0)
      out.emplace_back(rec.begin() + off, rec.begin() + off + len);
    off += len;
  }
  return out;
}

inline const ulong64 UNIX_EPOCH_FILETIME = 116444736000000000ull;

inline long64 days_from_civil(long64 y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + long64(doe) - 719468;
}

// "2010-05-06 07:08:09.123456700 (UTC)" as a FILETIME; false for other text.
inline bool istat_time(const std::string& text, ulong64& out) {
  if (text == "0000-00-00 00:00:00 (UTC)") {  // TSK's text for 1970-01-01 00:00:00
    out = UNIX_EPOCH_FILETIME;
    return true;
  }
  int y, mo, d, h, mi, s;
  char frac[16] = {0};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9] (UTC)", &y, &mo, &d, &h, &mi, &s, frac) != 7) return false;
  if (std::string(frac).size() != 9 || text.find("(UTC)") == std::string::npos) return false;
  const ulong64 ns = std::stoull(frac);
  if (ns % 100) return false;
  const long64 secs = days_from_civil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
  out = ulong64(secs + 11644473600ll) * 10000000ull + ns / 100;
  return true;
}

// The records of feature.img that the istat comparisons cover: every record
// of the feature trees; of the thousands of identical empty files of bigdir/
// and reused/ every 100th (istat costs about 0.1 s a call).
inline bool istat_sampled(ulong64 n) { return n < 123 || (n >= 411 && n < 837) || n % 100 == 0; }

// The sampled records that read(volume, n, rec) fills and finds in use.
template <typename Rec, typename Read>
std::map<ulong64, Rec> sampled_in_use(CNtfs& volume, Read read) {
  std::map<ulong64, Rec> out;
  for (ulong64 n = 0; n < volume.get_record_count(); ++n) {
    Rec r;
    if (istat_sampled(n) && read(volume, n, r) && r.in_use) out.emplace(n, std::move(r));
  }
  return out;
}

// The oracle's output for each record (the record number appended to args),
// in order, run on every core and kept by run_oracle_cached.
inline std::vector<std::string> oracle_outputs(const std::vector<std::string>& args,
                                               const std::vector<ulong64>& records) {
  std::vector<std::string> outputs(records.size());
  std::atomic<size_t> next(0);
  std::vector<std::thread> workers;
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < records.size();) {
        std::vector<std::string> argv = args;
        argv.push_back(std::to_string(records[i]));
        nesk_test::run_oracle_cached(argv, outputs[i]);
      }
    });
  for (std::thread& w : workers) w.join();
  return outputs;
}

// istat of each record of img, in order.
inline std::vector<std::string> istat_outputs(const std::string& img, const std::vector<ulong64>& records) {
  return oracle_outputs({"istat", img}, records);
}

// Reads record n of the image at path (a volume at offset 0) fixed up, lets
// edit change it, re-protects it and writes it back in place with a plain
// file write: the volume is only ever opened to read. Meant for scratch
// copies of kit images.
inline bool edit_image_record(const std::string& path, ulong64 n, const std::function<void(byte_array&)>& edit) {
  byte_array rec;
  ulong64 at = 0;
  {
    CNtfs* raw = nullptr;
    if (!open_ntfs_from_source(utf8_to_wide(path), 0, raw)) return false;
    std::unique_ptr<CNtfs> v(raw);
    ulong64 position = 0;
    if (!v->read_file_record(n, rec, position)) return false;
    at = v->m_volume_offset + position;
  }
  const uint32 size = uint32(rec.size());
  edit(rec);
  if (rec.size() < size) return false;
  if (is_protected_signature(rec.data(), size) && !protect_record(rec.data(), size)) return false;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekp(std::streamoff(at));
  f.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(size));
  return bool(f.flush());
}

// A writable copy of a kit image in a fresh folder, removed at the end.
struct image_copy {
  std::string dir = nesk_test::make_temp_dir("nesk_copy");
  std::string path = dir + "/copy.img";
  explicit image_copy(const std::string& name) { std::filesystem::copy_file(nesk_test::image_path(name), path); }
  ~image_copy() { std::filesystem::remove_all(dir); }
  image_copy(const image_copy&) = delete;
  image_copy& operator=(const image_copy&) = delete;

  // Rewrites raw bytes of the copy at a byte position.
  void poke(ulong64 position, const std::vector<byte>& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(position));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Reads record n fixed up, lets edit change it, and writes it back
  // re-protected.
  bool edit_record(ulong64 n, const std::function<void(byte_array&)>& edit) { return edit_image_record(path, n, edit); }
};

}  // namespace ntfs_image
