// The mapping-pairs entry decoders: the size of an entry and its two fields,
// read only inside the bytes they are given.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ntfs/data_runs.h"

TEST(MappingPairsEntry, Fields) {
  struct {
    std::vector<byte> entry;
    uint32 size;
    ulong64 length, offset;
  } cases[] = {
      {{0x31, 0x10, 0xFF, 0xFF, 0xFF}, 5, 0x10, 0xFFFFFF},  // bit 23 set: the caller reads -1
      {{0x01, 0x20}, 2, 0x20, 0},                           // sparse: no offset field
      {{0x42, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}, 7, 0x1234, 0x12345678},
      {{0x88, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2, 1}, 17, 0x0807060504030201ull, 0x0102030405060708ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.entry[0]));
    // Exact-size copies: a read past the entry leaves the allocation.
    std::unique_ptr<byte[]> bytes(new byte[c.entry.size()]);
    std::copy(c.entry.begin(), c.entry.end(), bytes.get());
    const byte_span span(bytes.get(), c.entry.size());
    EXPECT_EQ(run_header_size(span), c.size);
    EXPECT_EQ(run_length_value(span), c.length);
    EXPECT_EQ(run_offset_value(span), c.offset);
    EXPECT_EQ(run_header_size(bytes.get()), c.size);
    EXPECT_EQ(run_length_value(bytes.get()), c.length);
    EXPECT_EQ(run_offset_value(bytes.get()), c.offset);
  }
  EXPECT_EQ(run_header_size(nullptr), 0u);
  EXPECT_EQ(run_length_value(nullptr), 0u);
  EXPECT_EQ(run_offset_value(nullptr), 0u);
  EXPECT_EQ(run_header_size(byte_span()), 0u);
}

TEST(MappingPairsEntry, FieldsPastTheSpanAreNotRead) {
  // A header claiming 4 count bytes and 4 offset bytes, with only 6 bytes
  // readable: the size is still told (the caller refuses it), the count is
  // read, the offset field is not.
  std::unique_ptr<byte[]> bytes(new byte[6]{0x44, 1, 2, 3, 4, 9});
  const byte_span span(bytes.get(), 6);
  EXPECT_EQ(run_header_size(span), 9u);
  EXPECT_EQ(run_length_value(span), 0x04030201u);
  EXPECT_EQ(run_offset_value(span), 0u);
  EXPECT_EQ(run_length_value(byte_span(bytes.get(), 4)), 0u);
  // Fields wider than 8 bytes give 0.
  std::unique_ptr<byte[]> wide(new byte[1 + 9 + 1]{0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
  EXPECT_EQ(run_length_value(byte_span(wide.get(), 11)), 0u);
}
