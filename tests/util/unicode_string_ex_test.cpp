// Counted UTF-16 strings over caller and owned buffers, and the wide edits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "util/text_replace.h"
#include "util/unicode_string_ex.h"

namespace {

TEST(UnicodeStringEx, CallerBuffer) {
  // The filler makes the zero in buf[0] provably the constructor's work.
  ushort16 buf[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  // The capacity is given in bytes, so 8 covers the four units of buf. Text that does not fit is
  // refused whole, never cut.
  _UNICODE_STRING_EX s(buf, ushort16(8));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(s.m_length, 0);
  EXPECT_EQ(s.m_max_length, 8);
  EXPECT_FALSE(s.m_owns_buffer);
  s.append("abcd");  // 10 bytes with its zero unit: refused
  EXPECT_EQ(s.m_length, 0);
  EXPECT_EQ(s.m_buffer, buf);
  s.append("abc");  // exactly 8 bytes
  // m_length counts the closing zero too: three letters and the zero are 4 units, or 8 bytes. A
  // plain Windows UNICODE_STRING leaves the terminator out of its length.
  EXPECT_EQ(s.m_length, 8);
  EXPECT_EQ(buf[2], 'c');
  EXPECT_EQ(buf[3], 0);
  s.clear();  // lets go of the caller's buffer
  EXPECT_EQ(s.m_buffer, nullptr);
  EXPECT_EQ(s.m_max_length, 0);
  // With the buffer let go there is no capacity left, and a string that does not own its buffer
  // does not allocate one, so this append does nothing.
  s.append("x");
  EXPECT_EQ(s.m_length, 0);

  ushort16 adopted[3] = {'h', 'i', 0};
  // This form keeps the text already in the buffer and takes its length in bytes, here 4 for "hi"
  // without the zero.
  _UNICODE_STRING_EX a(static_cast<void*>(adopted), ushort16(4), ushort16(6));
  EXPECT_EQ(adopted[2], 0);
  EXPECT_EQ(a.m_length, 4);
  _UNICODE_STRING_EX over(adopted, ushort16(100), ushort16(6));  // a length past the capacity is cut
  EXPECT_EQ(over.m_length, 6);
  over.append("x");
  EXPECT_EQ(over.m_length, 6);
}

TEST(UnicodeStringEx, OwnedBufferGrows) {
  // Here the argument counts units, not bytes, so 2 gives a capacity of 4 bytes.
  _UNICODE_STRING_EX s(ushort16(2));
  ASSERT_TRUE(s.m_owns_buffer);
  EXPECT_EQ(s.m_max_length, 4);
  // Every append writes its own zero and the next one starts after it, so the zero between "ab"
  // and "c" stays: 5 units, 10 bytes.
  s.append("ab").append(L"c");
  EXPECT_EQ(s.m_length, 10);
  const ushort16 expect[] = {'a', 'b', 0, 'c', 0};
  EXPECT_EQ(std::memcmp(s.m_buffer, expect, sizeof expect), 0);
  // Narrow bytes widen as signed values, wide characters keep 16 bits.
  s.append("\xe9").append(L"\x1F600");
  EXPECT_EQ(s.m_buffer[5], 0xFFE9);
  EXPECT_EQ(s.m_buffer[7], 0xF600);
  // The cast picks the narrow overload. A null adds nothing, not even a zero unit, so the length
  // stays at 9 units.
  s.append(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.m_length, 18);
  const ushort16 cap = s.m_max_length;
  // An owned buffer is kept with its capacity for reuse. Unit 3 held 'c' before, so more than the
  // first unit is zeroed.
  s.clear();
  EXPECT_EQ(s.m_length, 0);
  EXPECT_EQ(s.m_max_length, cap);
  EXPECT_EQ(s.m_buffer[0], 0);
  EXPECT_EQ(s.m_buffer[3], 0);

  _UNICODE_STRING_EX none(ushort16(0));
  EXPECT_EQ(none.m_buffer, nullptr);
  EXPECT_FALSE(none.m_owns_buffer);
  none.append("x");
  EXPECT_EQ(none.m_length, 0);
}

TEST(UnicodeStringEx, SixteenBitLimit) {
  // 40,000 units would need 80,000 bytes, which the 16-bit byte fields cannot hold; 65,534 is the
  // largest even value that fits.
  _UNICODE_STRING_EX big(ushort16(40000));  // capped at 32,767 units
  EXPECT_EQ(big.m_max_length, 65534);
  _UNICODE_STRING_EX s(ushort16(1));
  const std::string chunk(9999, 'x');  // 20,000 bytes a time
  for (int i = 0; i < 3; ++i) s.append(chunk.c_str());
  EXPECT_EQ(s.m_length, 60000);
  // A fourth would take it past 65,535 bytes: nothing is appended and the
  // text so far is intact.
  s.append(chunk.c_str());
  EXPECT_EQ(s.m_length, 60000);
  EXPECT_EQ(s.m_max_length, 60000);
  EXPECT_EQ(s.m_buffer[29999], 0);
  EXPECT_EQ(s.m_buffer[29998], 'x');
  s.append(std::string(2766, 'y').c_str());  // 5,534 bytes: 65,534 fits
  EXPECT_EQ(s.m_length, 65534);
  // Even empty text needs its zero unit, and 65,534 + 2 no longer fits, so the length does not
  // move.
  s.append("");
  EXPECT_EQ(s.m_length, 65534);
}

// Truncation drops everything from the first match on, erasure just the match itself, so "a-b-c"
// becomes "a" or "ab-c". Both report whether the pattern was found, which lets one expected flag
// serve both.
TEST(WideEdits, TruncateAndErase) {
  struct row {
    std::wstring text, pattern;
    bool ignore_case;
    bool truncated;
    std::wstring after_truncate;
    std::wstring after_erase;
  } rows[] = {
      {L"name.TXT", L".txt", true, true, L"name", L"name"},
      {L"name.TXT", L".txt", false, false, L"name.TXT", L"name.TXT"},
      {L"a-b-c", L"-", false, true, L"a", L"ab-c"},
      {L"日本語.doc", L"本", false, true, L"日", L"日語.doc"},
  };
  for (const row& r : rows) {
    std::wstring t = r.text, e = r.text, pattern = r.pattern;
    EXPECT_EQ(truncate_at_w(t, pattern, r.ignore_case), r.truncated);
    EXPECT_EQ(t, r.after_truncate);
    EXPECT_EQ(erase_first_w(e, pattern, r.ignore_case), r.truncated);
    EXPECT_EQ(e, r.after_erase);
    EXPECT_EQ(pattern, r.pattern);  // the caller's pattern is not touched
  }
}

TEST(WideEdits, EraseFirstInBuffer) {
  const std::wstring text = L"Ünï-PART-ćödé";
  std::unique_ptr<wchar_t[]> buf(new wchar_t[text.size() + 1]);
  std::wmemcpy(buf.get(), text.c_str(), text.size() + 1);
  // The edit works in place: the tail moves left over the match together with its zero. The second
  // call finds no match and must leave the text as it is.
  EXPECT_TRUE(erase_first_in_buffer_w(buf.get(), L"-part", true));
  EXPECT_EQ(std::wstring(buf.get()), L"Ünï-ćödé");
  EXPECT_FALSE(erase_first_in_buffer_w(buf.get(), L"-part", true));
  EXPECT_EQ(std::wstring(buf.get()), L"Ünï-ćödé");
  EXPECT_FALSE(erase_first_in_buffer_w(nullptr, L"x", false));
  EXPECT_FALSE(erase_first_in_buffer_w(buf.get(), nullptr, false));
}

}  // namespace
