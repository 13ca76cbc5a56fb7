/*
 * Checks how a typed value record is built, cleared, packed into bytes and read back. Exact byte
 * sequences pin down the layout for a few types, and a round trip through the list functions
 * covers many more, with numbers, number lists, byte strings and texts. Malformed records must
 * report a length of zero, and the list reader must keep the records it read before a bad one.
 */
#include <gtest/gtest.h>

#include "util/jx_variant_lite.h"

namespace {

byte_array packed(const jx_variant_lite& v) {
  byte_array out;
  v.pack_bytes(out);
  return out;
}

}  // namespace

TEST(JxVariantLite, ClearAndConstructors) {
  jx_variant_lite v(std::string("name"), 32);
  EXPECT_EQ(v.m_flags, 0x80u);
  EXPECT_EQ(v.m_type, 0);
  EXPECT_EQ(v.m_number, 32u);
  EXPECT_EQ(v.m_text, "name");
  // Flag 0x80 is set for a named value even though the flags argument is 0.
  jx_variant_lite t(std::string("n"), 5, 13, 0);
  EXPECT_EQ(t.m_flags, 0x80u);
  EXPECT_EQ(t.m_type, 13);
  v.m_value = 9;
  v.m_values = {1, 2};
  v.m_bytes = byte_array{1, 2};
  v.clear();
  EXPECT_EQ(v.m_max_width, 20);
  // Joined with or, the fields give zero only if each of them is zero.
  EXPECT_EQ(v.m_flags | v.m_type | v.m_number | v.m_value | v.m_word_1 | v.m_word_2, 0u);
  EXPECT_TRUE(v.m_text.empty() && v.m_values.empty() && v.m_bytes.empty());
}

TEST(JxVariantLite, ByteFormExamples) {
  // Six header bytes, beginning with the type, come before the payload. The number 0x1234 follows
  // as 34 12, low byte first, and the text as a four-byte length and its characters, with no
  // terminator.
  EXPECT_EQ(packed(jx_variant_lite(static_cast<uint16_t>(0x1234))), (byte_array{2, 0, 0, 0, 0, 0, 0x34, 0x12}));
  EXPECT_EQ(packed(jx_variant_lite(std::string("ab"))), (byte_array{0x0B, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62}));
  EXPECT_EQ(packed(jx_variant_lite(static_cast<uint32>(0x12345678))),
            (byte_array{4, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
  jx_variant_lite r;
  // Read from offset 0, the result is the size of the record: 6 + 2 = 8 here, and 6 + 4 + 2 = 12
  // for the text below.
  EXPECT_EQ(r.unpack_bytes(byte_array{2, 0, 0, 0, 0, 0, 0x34, 0x12}, 0), 8);
  EXPECT_EQ(r.m_type, 2);
  EXPECT_EQ(r.m_value, 0x1234u);
  EXPECT_EQ(r.unpack_bytes(byte_array{0x0B, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62}, 0), 12);
  EXPECT_EQ(r.m_text, "ab");
}

TEST(JxVariantLite, EveryTypeRoundTrips) {
  std::vector<jx_variant_lite> list;
  list.push_back(jx_variant_lite());
  list.push_back(jx_variant_lite(static_cast<byte>(0xAB)));
  // These types hold 32 bits, which the value fills; those of the next loop hold 64, and their
  // value differs in each byte, so a swapped or lost byte would show.
  for (uint16_t type : {3, 4, 15, 16, 25, 26}) list.push_back(jx_variant_lite(0x89ABCDEFull, type));
  for (uint16_t type : {8, 12, 13, 17, 18, 21, 22, 23, 24})
    list.push_back(jx_variant_lite(0x0123456789ABCDEFull, type));
  jx_variant_lite lst(0, 8);
  lst.m_flags = jx_variant_lite::LIST_FLAGS;
  lst.m_values = {1, 2, 0xFFFFFFFFFFFFFFFFull};
  list.push_back(lst);
  const byte guid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The lengths 16, 5 and 0 show that the size of a byte string is kept with it, down to an empty
  // one.
  list.push_back(jx_variant_lite(guid, 16, 27));
  list.push_back(jx_variant_lite(guid, 5, 28));
  list.push_back(jx_variant_lite(guid, 0, 29));
  jx_variant_lite text30(std::string("thirty"));
  // The text constructor gives type 11, as its packed form above shows, so the other text types
  // are set afterwards.
  text30.m_type = 30;
  list.push_back(text30);
  jx_variant_lite text31(std::string("x"));
  text31.m_type = 31;
  list.push_back(text31);
  list.push_back(jx_variant_lite(std::string("named"), 0x1122334455667788ull, 13, 0x100));

  byte_array bytes;
  ASSERT_TRUE(pack_variant_list(bytes, list, false));
  std::vector<jx_variant_lite> back;
  ASSERT_TRUE(unpack_variant_list(back, bytes, false));
  // This has to stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(back.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].m_type, list[i].m_type);
    EXPECT_EQ(back[i].m_flags, list[i].m_flags);
    EXPECT_EQ(back[i].m_number, list[i].m_number);
    EXPECT_EQ(back[i].m_text, list[i].m_text);
    EXPECT_EQ(back[i].m_values, list[i].m_values);
    // A list record carries its numbers in m_values, so m_value is not compared for it. For the
    // others the mask keeps just the bytes that the type stores: one, two, four or all eight.
    if (list[i].m_flags != jx_variant_lite::LIST_FLAGS) {
      ulong64 mask = list[i].m_type == 1 ? 0xFF : list[i].m_type == 2 ? 0xFFFF : ~0ull;
      if (list[i].m_type == 3 || list[i].m_type == 4 || list[i].m_type == 15 || list[i].m_type == 16 ||
          list[i].m_type == 25 || list[i].m_type == 26)
        mask = 0xFFFFFFFF;
      EXPECT_EQ(back[i].m_value, list[i].m_value & mask);
    }
    if (list[i].m_type >= 27 && list[i].m_type <= 29) {
      EXPECT_EQ(back[i].m_bytes, list[i].m_bytes);
    }
  }
}

TEST(JxVariantLite, RefusesBadInput) {
  jx_variant_lite r;
  // unknown type
  EXPECT_EQ(r.unpack_bytes(byte_array{5, 0, 0, 0, 0, 0, 1, 2}, 0), 0);
  // payload cut short
  EXPECT_EQ(r.unpack_bytes(byte_array{8, 0, 0, 0, 0, 0, 1, 2, 3}, 0), 0);
  // length beyond the bytes
  EXPECT_EQ(r.unpack_bytes(byte_array{11, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0), 0);
  // list count beyond the bytes
  EXPECT_EQ(r.unpack_bytes(byte_array{8, 0, 0, 0x40, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}, 0), 0);
  // The count bytes claim 0x0FFFFFFF numbers where none follow; the refusal must come without
  // filling the list.
  EXPECT_TRUE(r.m_values.empty());
  // offsets at and past the end
  EXPECT_EQ(r.unpack_bytes(byte_array{2, 0, 0, 0, 0, 0, 0x34}, 0), 0);
  EXPECT_EQ(r.unpack_bytes(byte_array{1, 2}, 5), 0);
  // a type outside the table packs nothing
  byte_array out;
  jx_variant_lite bad(1, 99);
  bad.pack_bytes(out);
  EXPECT_TRUE(out.empty());
  // a list stops at the first bad record and keeps what came before
  byte_array two = packed(jx_variant_lite(static_cast<uint16_t>(7)));
  // One stray byte is too short for a six-byte header, so reading ends there with the first record
  // kept.
  two.push_back(0xEE);
  std::vector<jx_variant_lite> got;
  EXPECT_TRUE(unpack_variant_list(got, two, false));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_FALSE(unpack_variant_list(got, byte_array(), false));
}

TEST(JxVariantLite, AppendKeepsEarlierContent) {
  byte_array out{0xAA};
  // A type 1 record takes six header bytes and one payload byte. Appended after 0xAA it gives
  // eight bytes; with false the array is replaced and holds just the seven.
  pack_variant_list(out, {jx_variant_lite(static_cast<byte>(1))}, true);
  EXPECT_EQ(out, (byte_array{0xAA, 1, 0, 0, 0, 0, 0, 1}));
  pack_variant_list(out, {jx_variant_lite(static_cast<byte>(1))}, false);
  EXPECT_EQ(out.size(), 7u);
}
