// The sequential record reader over hand-made in-memory $MFT images: the
// kind of every slot, the fix-ups it applies, record sizes from 512 to
// 8192 bytes, and records past the end of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/mft_scan.h"
#include "ntfs/ntfs.h"
#include "util/le_bytes.h"

namespace {

// A validated volume whose records come from an in-memory image only.
struct image_volume : CNtfs {
  explicit image_volume(uint32 record_size) {
    put_le16(m_boot.m_bytes + 11, 512);
    m_cluster_size = 4096;
    m_mft_record_size = record_size;
    m_bytes_per_record = int32(record_size);
    m_Validated = true;
  }
};

// A multi-sector header: signature, array at usa_offset with `count`
// entries, update-sequence number 0x1234 in the array and in every
// stride's tail, saved tails 0xA0+i.
void put_header(byte* r, uint32 size, const char* sig, uint32 usa_offset, uint32 count) {
  std::memcpy(r, sig, 4);
  put_le16(r + MFT_REC_USA_OFF, usa_offset);
  put_le16(r + MFT_REC_USA_COUNT, count);
  put_le16(r + MFT_REC_FIRST_ATTR, 56);
  put_le16(r + usa_offset, 0x1234);
  for (uint32 i = 1; i < count; ++i) {
    put_le16(r + usa_offset + 2 * i, 0xA0 + i);
    if (i * 512 <= size) put_le16(r + i * 512 - 2, 0x1234);
  }
}

struct slot_seen {
  int32 kind;
  std::vector<byte> bytes;
};

std::vector<slot_seen> scan_all(CNtfs& v) {
  std::vector<slot_seen> out;
  EXPECT_TRUE(scan_mft_records(v, 0, ~0ull, [&](const mft_slot& s) {
    EXPECT_EQ(s.entry, out.size());
    out.push_back({s.kind, std::vector<byte>(s.bytes.data(), s.bytes.data() + s.bytes.size())});
    return true;
  }));
  return out;
}

TEST(MftScan, KindsAndFixupsOfEverySlot) {
  for (uint32 size : {512u, 1024u, 4096u, 8192u}) {
    SCOPED_TRACE(size);
    // An array protects at most 8 strides of a FILE record.
    const uint32 count = std::min(size / 512 + 1, 9u);
    const uint32 n = std::max(6u, 4097 / size + 1);  // the image must exceed 4096 bytes
    byte_array image(size_t(n) * size);
    byte* r = image.data();
    put_header(r, size, "FILE", 48, count);          // 0: FILE
    put_header(r + size, size, "BAAD", 48, count);   // 1: BAAD, fixed up
    put_header(r + 2 * size, size, "BAAD", 48, 11);  // 2: BAAD, count too large
    put_header(r + 4 * size, size, "FILE", 48, 12);  // 4: array too long: refused
    r[5 * size + size - 1] = 1;                      // 5: one byte set at the end
    image_volume v(size);
    ASSERT_TRUE(v.set_memory_mft(image));
    // Two entries past the image: the record count says more than it holds.
    v.m_record_count = n + 2;
    std::vector<slot_seen> seen = scan_all(v);
    ASSERT_EQ(seen.size(), n + 2);
    const int32 want[] = {MFT_SLOT_FILE, MFT_SLOT_BAAD, MFT_SLOT_BAAD, MFT_SLOT_EMPTY, MFT_SLOT_OTHER, MFT_SLOT_OTHER};
    for (uint32 i = 0; i < 6; ++i) EXPECT_EQ(seen[i].kind, want[i]) << i;
    for (uint32 i = 6; i < n; ++i) EXPECT_EQ(seen[i].kind, MFT_SLOT_EMPTY) << i;
    for (uint32 i = n; i < n + 2; ++i) {
      EXPECT_EQ(seen[i].kind, MFT_SLOT_UNREADABLE) << i;
      EXPECT_TRUE(seen[i].bytes.empty());
    }
    // FILE and the BAAD record with a usable array: tails restored.
    for (uint32 e : {0u, 1u}) {
      ASSERT_EQ(seen[e].bytes.size(), size);
      for (uint32 i = 1; i < count; ++i) EXPECT_EQ(le16_at(&seen[e].bytes[i * 512 - 2]), 0xA0 + i) << e << " " << i;
    }
    // The others are handed out as they are in the image.
    for (uint32 e : {2u, 3u, 4u, 5u})
      EXPECT_TRUE(seen[e].bytes == std::vector<byte>(r + e * size, r + (e + 1) * size)) << e;
    // The image itself is never changed by the fix-ups.
    EXPECT_EQ(le16_at(v.m_memory_mft.data() + 510), 0x1234u);
  }
}

TEST(MftScan, RefusesWhatHasNoRecordSource) {
  image_volume no_source(1024);
  EXPECT_FALSE(scan_mft_records(no_source, 0, ~0ull, [](const mft_slot&) { return true; }));
  image_volume not_validated(1024);
  not_validated.set_memory_mft(byte_array(8192));
  not_validated.m_Validated = false;
  EXPECT_FALSE(scan_mft_records(not_validated, 0, ~0ull, [](const mft_slot&) { return true; }));
  // A record size that is not a power of two between 256 and 65536.
  image_volume odd(1000);
  ASSERT_TRUE(odd.set_memory_mft(byte_array(8000)));
  EXPECT_FALSE(scan_mft_records(odd, 0, ~0ull, [](const mft_slot&) { return true; }));
}

}  // namespace
