// A fresh NTFS volume made in a test's folder, sparse (truncate, then a
// quick mkntfs), for the tests whose runs must read long: hours of reading
// uncut, seconds to make.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace nesk_test {

// The volume of bytes at path; false, with mkntfs's words in why, when
// none can be made here.
inline bool make_sparse_volume(const std::string& path, unsigned long long bytes, std::string& why) {
  std::string out;
  why.clear();
  return run_program({"truncate", "-s", std::to_string(bytes), path}, out, why) == 0 &&
         run_program({"mkntfs", "-Q", "-F", "-q", path}, out, why) == 0;
}

// Wipes the FILE signature of $MFT slot of the volume at path, so that the
// slot holds no record; record_0 gets the $MFT's record 0 as it lies. False
// when the boot sector and $MFT do not read so.
inline bool wipe_mft_slot(const std::string& path, unsigned long long slot, std::string& record_0) {
  std::fstream volume(path, std::ios::binary | std::ios::in | std::ios::out);
  std::string boot(512, '\0');
  volume.read(&boot[0], std::streamsize(boot.size()));
  const auto byte_at = [&boot](size_t at) { return (unsigned long long)(unsigned char)boot[at]; };
  const unsigned long long cluster = (byte_at(0x0B) | byte_at(0x0C) << 8) * byte_at(0x0D);
  unsigned long long mft = 0;
  for (size_t i = 0; i < 8; ++i) mft |= byte_at(0x30 + i) << (8 * i);
  const signed char per_record = static_cast<signed char>(boot[0x40]);
  const unsigned long long record = per_record > 0 ? cluster * per_record : 1ull << -per_record;
  record_0.assign(record, '\0');
  volume.seekg(std::streamoff(mft * cluster));
  volume.read(&record_0[0], std::streamsize(record));
  volume.seekp(std::streamoff(mft * cluster + slot * record));
  volume.write("\0\0\0\0", 4);
  return bool(volume) && record_0.compare(0, 4, "FILE") == 0;
}

}  // namespace nesk_test
