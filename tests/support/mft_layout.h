// The layout of a volume's $MFT as the oracles give it (fsstat, istat and
// icat), for tests that change a copy of a volume's records where they lie:
// its cluster size, the clusters of the $MFT in order, its record size, the
// $MFT's bytes and the volume's $Bitmap; and writes into the copy.
#pragma once

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nesk_test {

// What fsstat, istat and icat give of a kit volume: its cluster size, the
// clusters of the $MFT in order, its record size, the $MFT's bytes and the
// volume's $Bitmap.
struct volume_layout {
  unsigned long long cluster = 0;
  unsigned long long record = 0;
  std::vector<unsigned long long> mft_clusters;
  std::string mft;
  std::string bitmap;

  // Where byte at of the $MFT lies on the volume.
  unsigned long long place(unsigned long long at) const {
    return mft_clusters.at(at / cluster) * cluster + at % cluster;
  }
  unsigned long long records() const { return mft.size() / record; }
  std::string record_bytes(unsigned long long n) const { return mft.substr(n * record, record); }
  // A free cluster near the volume's end (the last one holds the backup
  // boot sector), whose start is a multiple of the record size; skip such
  // clusters after the volume's end are passed over first.
  unsigned long long free_cluster(unsigned long long skip = 0) const {
    const unsigned long long total = bitmap.size() * 8;
    for (unsigned long long c = total >= 2 ? total - 2 : 0; c > total / 2; --c) {
      if (c * cluster % record == 0 && !(static_cast<unsigned char>(bitmap[c / 8]) & (1u << (c % 8))) && skip-- == 0)
        return c;
    }
    return 0;
  }
};

// The layout of a kit volume (its oracles' output kept), or with cached
// false of a volume made by the test.
inline bool read_layout(const std::string& image, volume_layout& v, bool cached = true) {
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

inline void write_at(const std::string& path, unsigned long long offset, const std::string& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(offset));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Writes bytes over the $MFT from its byte at, cluster by cluster.
inline void write_mft(const std::string& path, const volume_layout& v, unsigned long long at,
                      const std::string& bytes) {
  for (unsigned long long done = 0; done < bytes.size();) {
    const unsigned long long part =
        std::min<unsigned long long>(bytes.size() - done, v.cluster - (at + done) % v.cluster);
    write_at(path, v.place(at + done), bytes.substr(done, part));
    done += part;
  }
}

}  // namespace nesk_test
