/*
 * Pins the exact text and return value of the helpers that print one field of a record as "offset
 * : label : value [note]". The tests write into a string stream and compare the whole text at the
 * end, so the order of the calls is the order of the expected lines. The second half sends the
 * same lines through an output context, which must be both enabled and given a stream before
 * anything is written.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/time/time_test_util.h"
#include "time/dump_lines.h"

TEST(DumpLines, NumberAndTextLines) {
  std::ostringstream s;
  // The result is the size of the field, not of the text: 4 for a 32-bit value. The label is
  // padded to the width given, so "flags" at 8 gets three blanks.
  EXPECT_EQ(dump_field_u32(s, "flags", 0x1234, 4, 8, nullptr, 0), 4u);
  EXPECT_EQ(dump_field_u64(s, "small", 0x12, 0x10, 6, nullptr, 2), 2u);
  // The last argument is the field's size in bytes and sets the least number of digits: 2 gives
  // 0012 for 0x12, but 0x123456 is still written whole. With 0, as for "far", it counts as 8
  // bytes.
  EXPECT_EQ(dump_field_u64(s, "wide", 0x123456, 0x10, 6, "note", 2), 2u);
  EXPECT_EQ(dump_field_u64(s, "far", 1, 0x123456789ULL, 4, nullptr, 0), 8u);
  EXPECT_EQ(dump_field_byte(s, "b", 0x7, 0x20, 2, nullptr), 1u);
  EXPECT_EQ(dump_field_string(s, "name", "NTFS    ", 3, 5, "oem", 0), 4u);
  EXPECT_EQ(s.str(),
            "00000004 : flags   : 00001234\n"
            "00000010 : small : 0012\n"
            "00000010 : wide  : 123456 [note]\n"
            "123456789 : far : 0000000000000001\n"
            "00000020 : b : 07\n"
            "00000003 : name : NTFS     [oem]\n");
}

TEST(DumpLines, TimeLines) {
  std::ostringstream s;
  EXPECT_EQ(dump_field_time(s, "created", 0x01d5c3c489a97c50ULL, 0x18, 12), 8u);
  EXPECT_EQ(dump_field_time(s, "zero", 0, 0x20, 4), 8u);
  EXPECT_EQ(s.str(),
            "00000018 : created     : 01d5c3c489a97c50 [2020-01-05 12:34:56.789]\n"
            "00000020 : zero: 0000000000000000 [ ]\n");

  // DOS words: 2020-01-05 (date 0x5025) 12:34:56 (time 0x645c), UTC.
  std::ostringstream d;
  // The low word is the date and the high word the time: 0x5025 >> 9 is 40, so 1980 + 40, and the
  // low five bits of 0x645c are 28, in steps of two seconds, so 56. The offset comes before the
  // value here, the reverse of dump_field_time.
  EXPECT_EQ(dos_time_dump_line_stream(d, "written", 0x16, 0x645c5025u, 8), 4u);
  EXPECT_EQ(d.str(), "00000016 : written : 645c5025 [2020-01-05 12:34:56.000]\n");
}

TEST(DumpLines, OutputContextAndNullLabels) {
  std::ostringstream s;
  output_ctx ctx;
  ctx.m_stream = &s;
  // Not enabled: nothing.
  EXPECT_EQ(dump_field_u32_to(ctx, "x", 1, 0, 2, nullptr, 0), 0u);
  write_output_line(ctx, "hidden");
  EXPECT_EQ(s.str(), "");
  ctx.m_enabled = 1;
  EXPECT_EQ(dump_field_u32_to(ctx, "x", 1, 0, 2, nullptr, 0), 4u);
  EXPECT_EQ(dump_field_byte_to(ctx, "y", 0xab, 1, 2, "c"), 1u);
  EXPECT_EQ(dump_field_time_to(ctx, "t", 0, 2, 2), 8u);
  EXPECT_EQ(dos_time_dump_line(ctx, "d", 3, 0x645c5025u, 2), 4u);
  write_output_line(ctx, "end");
  EXPECT_EQ(s.str(),
            "00000000 : x : 00000001\n"
            "00000001 : y : ab [c]\n"
            "00000002 : t : 0000000000000000 [ ]\n"
            "00000003 : d : 645c5025 [2020-01-05 12:34:56.000]\n"
            "end\n");

  // A null label writes nothing, also through the context.
  std::ostringstream n;
  output_ctx nctx;
  nctx.m_enabled = 1;
  nctx.m_stream = &n;
  EXPECT_EQ(dump_field_u64(n, nullptr, 1, 0, 4, nullptr, 0), 0u);
  EXPECT_EQ(dump_field_u32(n, nullptr, 1, 0, 4, nullptr, 0), 0u);
  EXPECT_EQ(dump_field_string(n, nullptr, "x", 0, 4, nullptr, 0), 0u);
  EXPECT_EQ(dump_field_byte(n, nullptr, 1, 0, 4, nullptr), 0u);
  EXPECT_EQ(dump_field_time(n, nullptr, 1, 0, 4), 0u);
  EXPECT_EQ(dump_field_u32_to(nctx, nullptr, 1, 0, 4, nullptr, 0), 0u);
  EXPECT_EQ(dos_time_dump_line(nctx, nullptr, 0, 0x645c5025u, 4), 0u);
  EXPECT_EQ(dos_time_dump_line_stream(n, nullptr, 0, 0x645c5025u, 4), 0u);
  EXPECT_EQ(n.str(), "");

  output_ctx no_stream;
  no_stream.m_enabled = 1;
  EXPECT_EQ(dump_field_time_to(no_stream, "t", 0, 0, 2), 0u);

  std::ostringstream l;
  write_lines(l, {"a", "", "b"});
  EXPECT_EQ(l.str(), "a\n\nb\n");
}
