#include <gtest/gtest.h>

#include "fileio/text_conversions.h"

namespace {

std::wstring wide(std::initializer_list<uint32> cps) {
  std::wstring w;
  for (uint32 c : cps) w += static_cast<wchar_t>(c);
  return w;
}

TEST(TextConversions, Utf8RoundTrip) {
  const std::string smile = "\xF0\x9F\x98\x80";
  EXPECT_EQ(utf8_to_wide(smile), wide({0x1F600}));
  EXPECT_EQ(wide_to_utf8(wide({0x1F600})), smile);
  std::vector<ushort16> units;
  EXPECT_TRUE(utf16_from_utf8(units, smile));
  EXPECT_EQ(units, (std::vector<ushort16>{0xD83D, 0xDE00}));
  std::string back;
  EXPECT_TRUE(utf8_from_utf16_vector(back, units));
  EXPECT_EQ(back, smile);

  const std::string mixed =
      "a\xC3\xA9\xE5\x90\x8D\xD1\x84"
      "\xF4\x8F\xBF\xBF";
  EXPECT_EQ(utf8_to_wide(mixed), wide({'a', 0xE9, 0x540D, 0x444, 0x10FFFF}));
  EXPECT_EQ(wide_to_utf8(utf8_to_wide(mixed)), mixed);
  EXPECT_EQ(utf8_to_wide(""), L"");
  EXPECT_EQ(wide_to_utf8(L""), "");
}

// Bytes that are no well-formed UTF-8: the strict readers refuse them (the
// prefix form keeps the characters before the fault); the escaping decoders
// keep each such byte as its escape, and the encoders give the bytes back.
TEST(TextConversions, BytesThatAreNotUtf8) {
  const uint32 E = BYTE_ESCAPE_BASE;
  struct Case {
    std::string in;
    std::wstring prefix;   // the strict reader's characters before the fault
    std::wstring escaped;  // the escaping decoders' text
  } cases[] = {
      {"A\xC3", L"A", wide({'A', E + 0xC3})},  // sequence cut off by the end
      {"\x80", L"", wide({E + 0x80})},         // lone continuation bytes
      {"\xBF", L"", wide({E + 0xBF})},
      {"x\xC0\xAF", L"x", wide({'x', E + 0xC0, E + 0xAF})},  // overlong '/'
      {"\xC0\x80", L"", wide({E + 0xC0, E + 0x80})},         // overlong NUL
      {"\xC1\xBF", L"", wide({E + 0xC1, E + 0xBF})},
      {"\xE0\x80\xAF", L"", wide({E + 0xE0, E + 0x80, E + 0xAF})},                // overlong three-byte form
      {"\xF0\x80\x80\xAF", L"", wide({E + 0xF0, E + 0x80, E + 0x80, E + 0xAF})},  // overlong four-byte form
      // A pair in two 3-byte forms: the 4-byte form is its only one; the
      // low half alone is an unpaired surrogate.
      {"a\xED\xA0\xBD\xED\xB8\x80", L"a", wide({'a', E + 0xED, E + 0xA0, E + 0xBD, 0xDE00})},
      {"\xF4\x90\x80\x80", L"", wide({E + 0xF4, E + 0x90, E + 0x80, E + 0x80})},  // above U+10FFFF
      {"\xF7\xBF\xBF\xBF", L"", wide({E + 0xF7, E + 0xBF, E + 0xBF, E + 0xBF})},
      {"\xF8\x88\x80\x80\x80", L"", wide({E + 0xF8, E + 0x88, E + 0x80, E + 0x80, E + 0x80})},  // five-byte form
      {"\xFF", L"", wide({E + 0xFF})},
      {"\xFE", L"", wide({E + 0xFE})},
      {"img\xFFodd", L"img", wide({'i', 'm', 'g', E + 0xFF, 'o', 'd', 'd'})},
      {"ab\xC3(", L"ab", wide({'a', 'b', E + 0xC3, '('})},  // bad continuation byte
      {"\xE2\x82", L"", wide({E + 0xE2, E + 0x82})},        // truncated sequences
      {"\xF0\x9F\x98", L"", wide({E + 0xF0, E + 0x9F, E + 0x98})},
      {"\xF0\x9F\x98\x80\xF0", wide({0x1F600}), wide({0x1F600, E + 0xF0})},
      {"\xE9t\xE9", L"", wide({E + 0xE9, 't', E + 0xE9})},  // Latin-1
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.in);
    std::wstring out = L"junk";
    EXPECT_FALSE(utf8_decode_to_wide(out, c.in)) << what;
    EXPECT_EQ(out, c.prefix) << what;
    EXPECT_EQ(count_utf8_chars(c.in), 0) << what;
    std::vector<uint32> cps;
    EXPECT_FALSE(code_points_from_utf8(cps, c.in)) << what;
    std::vector<ushort16> units;
    EXPECT_FALSE(utf16_from_utf8(units, c.in)) << what;

    EXPECT_EQ(utf8_to_wide(c.in), c.escaped) << what;
    EXPECT_TRUE(assign_wide_from_utf8(out, c.in)) << what;
    EXPECT_EQ(out, c.escaped) << what;
    EXPECT_EQ(wide_from_utf8_bytes(byte_array(c.in.begin(), c.in.end())), c.escaped) << what;
    EXPECT_TRUE(has_byte_escape(c.escaped)) << what;
    // Back to the very bytes.
    EXPECT_EQ(wide_to_utf8(c.escaped), c.in) << what;
    byte_array bytes;
    EXPECT_TRUE(utf8_bytes_from_wide(bytes, c.escaped)) << what;
    EXPECT_EQ(string_from_bytes(bytes), c.in) << what;
    // An escape is no UTF-16 unit: it never reaches a volume as a name.
    EXPECT_FALSE(utf16_from_code_points(units, code_points_from_wide(c.escaped))) << what;
  }
  // Edges that are well formed, an unpaired surrogate in its 3-byte form
  // among them: no escape.
  struct Plain {
    std::string in;
    std::wstring text;
  } plain[] = {
      {"\xED\x9F\xBF", wide({0xD7FF})},
      {"\xED\xA0\x80", wide({0xD800})},
      {"\xED\xB2\x80", wide({0xDC80})},  // the surrogates an escape must never be taken for
      {"\xED\xB3\xBF", wide({0xDCFF})},
      {"\xED\xBF\xBF", wide({0xDFFF})},
      {"\xED\xB0\x80\xED\xA0\x80", wide({0xDC00, 0xD800})},  // low, then high: no pair
      {"\xEE\x80\x80", wide({0xE000})},
      {"\xC2\x80", wide({0x80})},
      {"\xF0\x90\x80\x80", wide({0x10000})},
      {"\xF4\x8F\xBF\xBF", wide({0x10FFFF})},
      {std::string("\0", 1), wide({0})},
  };
  for (const Plain& c : plain) {
    const std::string what = testing::PrintToString(c.in);
    EXPECT_EQ(utf8_to_wide(c.in), c.text) << what;
    std::wstring out;
    EXPECT_TRUE(utf8_decode_to_wide(out, c.in)) << what;
    EXPECT_EQ(out, c.text) << what;
    EXPECT_FALSE(has_byte_escape(c.text)) << what;
    EXPECT_EQ(wide_to_utf8(c.text), c.in) << what;
  }
  EXPECT_EQ(count_utf8_chars("a\xC3\xA9"), 2);
  std::wstring out;
  EXPECT_FALSE(assign_wide_from_utf8(out, ""));
  EXPECT_FALSE(utf8_decode_to_wide(out, ""));
}

// Every byte 0x80..0xFF, alone, between ASCII and after every other byte,
// comes back as it was; one that is no UTF-8 alone is kept as its escape,
// never as a surrogate an NTFS name may hold.
TEST(TextConversions, EveryHighByteRoundTrips) {
  for (uint32 b = 0x80; b <= 0xFF; ++b) {
    const std::string alone(1, char(b)), between = "a" + alone + "z";
    EXPECT_EQ(utf8_to_wide(alone), wide({BYTE_ESCAPE_BASE + b})) << b;
    EXPECT_EQ(wide_to_utf8(utf8_to_wide(between)), between) << b;
    EXPECT_NE(utf8_to_wide(alone), wide({0xDC00 + b})) << b;
    EXPECT_EQ(wide_to_utf8(wide({0xDC00 + b})),
              "\xED" + std::string(1, char(0xB0 | (b >> 6))) + char(0x80 | (b & 0x3F)))
        << b;
    for (uint32 first = 0; first <= 0xFF; ++first) {
      if (first == 0) continue;
      const std::string two = std::string(1, char(first)) + alone;
      ASSERT_EQ(wide_to_utf8(utf8_to_wide(two)), two) << first << " " << b;
    }
  }
}

// Messages, logs and the window show each byte that is not part of
// well-formed UTF-8 as \xNN (a surrogate's 3-byte form included, so that
// what is shown is valid UTF-8); well-formed text stays as it is.
TEST(TextConversions, ShownBytes) {
  const struct {
    std::string in;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"plain.img", "plain.img"},
      {"/a b/c-d_e.f~", "/a b/c-d_e.f~"},
      {"img\xFFodd", "img\\xffodd"},
      {"other.csv\xE9", "other.csv\\xe9"},
      {"cp\xFD", "cp\\xfd"},
      {"\x80", "\\x80"},
      // Two- to four-byte characters, and the bounds next to the surrogates.
      {"t\xC3\xBCr \xF0\x9F\x98\x80", "t\xC3\xBCr \xF0\x9F\x98\x80"},
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // Surrogates in their 3-byte forms: high, low, first and last.
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"gone\xED\xA0\x80.img", "gone\\xed\\xa0\\x80.img"},
      {"\xED\xB3\xBF", "\\xed\\xb3\\xbf"},
      {"\xED\xAF\xBF\xED\xB0\x80", "\\xed\\xaf\\xbf\\xed\\xb0\\x80"},
      // A pair written as two 3-byte forms (its one form is 4 bytes).
      {"a\xED\xA0\xBD\xED\xB8\x80", "a\\xed\\xa0\\xbd\\xed\\xb8\\x80"},
      // Overlong forms and a value above U+10FFFF.
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xC1\xBF", "\\xc1\\xbf"},
      {"\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"\xF0\x80\x80\xAF", "\\xf0\\x80\\x80\\xaf"},
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      // A sequence cut short, in the middle and at the end.
      {"\xE2\x82", "\\xe2\\x82"},
      {"x\xE2\x82y", "x\\xe2\\x82y"},
      {"end\xC3", "end\\xc3"},
      {"end\xF0\x9F\x98", "end\\xf0\\x9f\\x98"},
      // Text that looks like an escape is itself.
      {"\\xff", "\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_bytes(c.in), c.shown) << testing::PrintToString(c.in);
    EXPECT_EQ(shown_text(utf8_to_wide(c.in)), c.shown) << testing::PrintToString(c.in);
    // What is shown is valid UTF-8 (no surrogate in it) and shown again
    // unchanged.
    std::wstring strict;
    EXPECT_TRUE(c.shown.empty() || utf8_decode_to_wide(strict, c.shown)) << testing::PrintToString(c.in);
    for (const wchar_t w : strict) EXPECT_FALSE(w >= 0xD800 && w <= 0xDFFF) << testing::PrintToString(c.in);
    EXPECT_EQ(shown_bytes(c.shown), c.shown) << testing::PrintToString(c.in);
  }
}

TEST(TextConversions, Encoding) {
  // A value past U+10FFFF that is no escape stops the text; an escape is its
  // byte.
  EXPECT_EQ(wide_to_utf8(wide({0x41, 0x110000, 0x42})), "A");
  EXPECT_EQ(wide_to_utf8(wide({0x41, BYTE_ESCAPE_BASE + 0x7F, 0x42})), "A");
  EXPECT_EQ(wide_to_utf8(wide({0x41, BYTE_ESCAPE_BASE + 0x100, 0x42})), "A");
  EXPECT_EQ(wide_to_utf8(wide({0x41, BYTE_ESCAPE_BASE + 0x80, 0x42})),
            "A\x80"
            "B");
  std::string out;
  EXPECT_FALSE(utf8_from_code_points(out, {0x41, 0xFFFFFFFFu, 0x42}));
  EXPECT_EQ(out, "A");
  // An unpaired surrogate value keeps its own 3-byte form; a high and a low
  // one side by side are the character they pair to.
  EXPECT_EQ(wide_to_utf8(wide({'a', 0xDE00, 'b'})),
            "a\xED\xB8\x80"
            "b");
  EXPECT_EQ(wide_to_utf8(wide({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_wide(wide_to_utf8(wide({0xDE00, 0xD83D, 'x'}))), wide({0xDE00, 0xD83D, 'x'}));
  EXPECT_EQ(wide_to_utf8(wide({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000})),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
  EXPECT_FALSE(assign_utf8_from_wide(out, L""));
  EXPECT_TRUE(assign_utf8_from_wide(out, L"x"));
  EXPECT_EQ(out, "x");
  byte_array bytes;
  EXPECT_TRUE(utf8_bytes_from_wide(bytes, wide({0xE9})));
  EXPECT_EQ(bytes, (byte_array{0xC3, 0xA9}));
  EXPECT_EQ(wide_from_utf8_bytes(bytes), wide({0xE9}));
  EXPECT_EQ(wide_from_utf8_bytes(byte_array{0xC3}), wide({BYTE_ESCAPE_BASE + 0xC3}));

  EXPECT_TRUE(latin1_to_utf8(out,
                             "\xE9"
                             "a\x80"));
  EXPECT_EQ(out,
            "\xC3\xA9"
            "a\xC2\x80");
  EXPECT_FALSE(latin1_to_utf8(out, ""));
}

TEST(TextConversions, AppendingWideAsUtf8) {
  std::string out = "head:";
  EXPECT_TRUE(append_wide_as_utf8(out, wide({'a', 'b', 0xE9, 'c', 0x10000})));
  EXPECT_EQ(out,
            "head:ab\xC3\xA9"
            "c\xF0\x90\x80\x80");
  EXPECT_TRUE(append_wide_as_utf8(out, L""));
  EXPECT_EQ(out.size(), 14u);
  // A value past U+10FFFF stops the text; what came before it stays.
  out = "x";
  EXPECT_FALSE(append_wide_as_utf8(out, wide({'y', 0x110000, 'z'})));
  EXPECT_EQ(out, "xy");
  out = "x";
  EXPECT_FALSE(append_wide_as_utf8(out, wide({0xDE00, 0x110000})));
  EXPECT_EQ(out, "x\xED\xB8\x80");
}

TEST(TextConversions, WideFromLittleEndianUnits) {
  std::wstring out = L"junk";
  EXPECT_FALSE(assign_wide_from_le_units(out, byte_span()));
  EXPECT_EQ(out, L"");
  const byte odd[] = {'a', 0, 'b'};  // the odd last byte is left out
  EXPECT_TRUE(assign_wide_from_le_units(out, byte_span(odd, sizeof odd)));
  EXPECT_EQ(out, L"a");
  const byte pair[] = {0x3D, 0xD8, 0x00, 0xDE, 'z', 0};
  EXPECT_TRUE(assign_wide_from_le_units(out, byte_span(pair, sizeof pair)));
  EXPECT_EQ(out, wide({0x1F600, 'z'}));
  // Plain units first, then a pair and a lone high surrogate at the end.
  const byte mixed[] = {'x', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8};
  EXPECT_TRUE(assign_wide_from_le_units(out, byte_span(mixed, sizeof mixed)));
  EXPECT_EQ(out, wide({'x', 0xE9, 0x1F600, 0xD83D}));
}

// The buffer a name is decoded into is written over in place: what an
// earlier, longer or shorter, text left there never shows.
TEST(TextConversions, WideFromUnitsReusesItsBuffer) {
  const struct {
    std::vector<ushort16> units;
    std::wstring text;
  } cases[] = {
      {{'l', 'o', 'n', 'g', 'e', 'r', ' ', 'n', 'a', 'm', 'e', '.', 't', 'x', 't'}, L"longer name.txt"},
      {{'a', 'b'}, L"ab"},
      {{0xD83D, 0xDE00, 'q'}, wide({0x1F600, 'q'})},
      {{0xE9, 0xFFFF, 0xD7FF, 0xE000}, wide({0xE9, 0xFFFF, 0xD7FF, 0xE000})},  // next to the surrogates
      {{'x', 0xDBFF}, wide({'x', 0xDBFF})},
      {{'z'}, L"z"},
  };
  std::wstring out;
  for (const auto& c : cases) {
    byte_array le;
    for (ushort16 u : c.units) {
      le.push_back(byte(u));
      le.push_back(byte(u >> 8));
    }
    EXPECT_TRUE(assign_wide_from_le_units(out, byte_span(le)));
    EXPECT_EQ(out, c.text);
  }
}

// Texts long enough to be copied several units at a time, with one unit
// that is not plain ASCII at each place in turn: the units before it go
// over as they are, it is encoded (or stops the text) and the rest follow.
TEST(TextConversions, WideAsUtf8WithOneOtherUnitAnywhere) {
  const struct {
    uint32 unit;
    std::string utf8;  // empty: the unit stops the text
  } odd_units[] = {
      {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"}, {0x10000, "\xF0\x90\x80\x80"},
      {0x110000, ""}, {0xFFFFFFFFu, ""},  // a negative wide unit
  };
  for (size_t length : {7, 8, 9, 15, 16, 17, 24, 257}) {
    for (const auto& odd : odd_units) {
      for (size_t at = 0; at < length; ++at) {
        std::wstring text;
        std::string expected = "h:";
        bool stopped = false;
        for (size_t i = 0; i < length; ++i) {
          const char plain = char('a' + i % 26);
          text += i == at ? static_cast<wchar_t>(odd.unit) : static_cast<wchar_t>(plain);
          if (stopped) continue;
          if (i != at)
            expected += plain;
          else if (odd.utf8.empty())
            stopped = true;
          else
            expected += odd.utf8;
        }
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(odd.unit) + " at " + std::to_string(at));
        std::string out = "h:";
        EXPECT_EQ(append_wide_as_utf8(out, text), !stopped);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

// The same for little-endian units: a surrogate pair, a lone high one and
// the values next to the surrogates at each place of a long name.
TEST(TextConversions, WideFromUnitsWithOneOtherUnitAnywhere) {
  const struct {
    std::vector<ushort16> units;
    std::vector<uint32> text;
  } odd_units[] = {
      {{0xD83D, 0xDE00}, {0x1F600}}, {{0xD83D}, {0xD83D}}, {{0xDE00}, {0xDE00}},
      {{0xD7FF}, {0xD7FF}},          {{0xE000}, {0xE000}}, {{0xF800}, {0xF800}},
  };
  for (size_t length : {7, 8, 9, 15, 16, 17, 24}) {
    for (const auto& odd : odd_units) {
      for (size_t at = 0; at + odd.units.size() <= length; ++at) {
        byte_array le;
        std::wstring expected;
        for (size_t i = 0; i < length;) {
          if (i == at) {
            for (ushort16 u : odd.units) le.insert(le.end(), {byte(u), byte(u >> 8)});
            for (uint32 c : odd.text) expected += static_cast<wchar_t>(c);
            i += odd.units.size();
            continue;
          }
          const char plain = char('a' + i % 26);
          le.insert(le.end(), {byte(plain), 0});
          expected += static_cast<wchar_t>(plain);
          ++i;
        }
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(odd.units.front()) + " at " + std::to_string(at));
        std::wstring out = L"an earlier text";
        EXPECT_TRUE(assign_wide_from_le_units(out, byte_span(le)));
        EXPECT_EQ(out, expected);
      }
    }
  }
}

TEST(TextConversions, Utf16Decoding) {
  struct Case {
    std::vector<ushort16> units;
    std::string utf8;
  } cases[] = {
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      // An unpaired surrogate keeps its own 3-byte form (as WTF-8 writes
      // it), so names that differ in one stay apart.
      {{0xD83D}, "\xED\xA0\xBD"},  // high surrogate at the end
      {{0xDE00}, "\xED\xB8\x80"},  // lone low surrogate
      {{'a', 0xD800, 'b', 0xDC00, 'c'},
       "a\xED\xA0\x80"
       "b\xED\xB0\x80"
       "c"},  // name not truncated
      {{0xD800, 0xD800, 0xDC00}, "\xED\xA0\x80\xF0\x90\x80\x80"},
      {{0xD800, 'A', 0xD83D, 0xDE00},
       "\xED\xA0\x80"
       "A\xF0\x9F\x98\x80"},
      {{'n', 0, 'x'}, std::string("n\0x", 3)},
  };
  for (const Case& c : cases) {
    std::string out = "junk";
    EXPECT_TRUE(utf8_from_utf16(out, c.units.data(), c.units.size() * 2));
    EXPECT_EQ(out, c.utf8);
    EXPECT_EQ(utf8_string_from_utf16(c.units), c.utf8);
    std::wstring w;
    EXPECT_TRUE(assign_wide_from_utf16(w, c.units));
    EXPECT_EQ(wide_to_utf8(w), c.utf8);
    EXPECT_EQ(utf8_to_wide(c.utf8), w);  // the text turns back into the units
    // The same from little-endian bytes.
    byte_array le;
    for (ushort16 u : c.units) {
      le.push_back(static_cast<byte>(u));
      le.push_back(static_cast<byte>(u >> 8));
    }
    std::vector<uint32> cps, cps2;
    EXPECT_TRUE(code_points_from_utf16_bytes(cps, le));
    EXPECT_TRUE(code_points_from_utf16(cps2, c.units));
    EXPECT_EQ(cps, cps2);
    EXPECT_TRUE(utf8_from_utf16_string(out, std::string(le.begin(), le.end())));
    EXPECT_EQ(out, c.utf8);
    std::wstring from_bytes = L"junk";
    EXPECT_TRUE(assign_wide_from_le_units(from_bytes, byte_span(le)));
    EXPECT_EQ(from_bytes, w);
  }
  std::string out = "keep";
  const ushort16 one = 'a';
  EXPECT_FALSE(utf8_from_utf16(out, &one, 1));
  EXPECT_FALSE(utf8_from_utf16(out, nullptr, 4));
  EXPECT_EQ(out, "keep");
  EXPECT_TRUE(utf8_from_utf16(out, &one, 3));  // odd last byte ignored
  EXPECT_EQ(out, "a");
  EXPECT_FALSE(utf8_from_utf16_vector(out, {}));
  std::vector<uint32> cps;
  EXPECT_FALSE(code_points_from_utf16_bytes(cps, byte_array{1, 0, 2}));
  EXPECT_EQ(widen_utf16_units({0xD83D, 0xDE00}), wide({0xD83D, 0xDE00}));
}

TEST(TextConversions, Utf16Encoding) {
  struct Case {
    uint32 value;
    bool ok;
    std::vector<ushort16> units;
  } cases[] = {
      {0xD7FF, true, {0xD7FF}},
      {0xE000, true, {0xE000}},
      {0xFFFE, true, {0xFFFE}},
      {0xFFFF, false, {}},
      // A surrogate value, an unpaired unit of a name, is that unit.
      {0xD800, true, {0xD800}},
      {0xDE00, true, {0xDE00}},
      {0x110000, false, {}},
      {0x1F600, true, {0xD83D, 0xDE00}},
      {0x10FFFF, true, {0xDBFF, 0xDFFF}},
  };
  for (const Case& c : cases) {
    std::vector<ushort16> out;
    EXPECT_EQ(utf16_from_code_points(out, {'a', c.value}), c.ok) << c.value;
    std::vector<ushort16> want{'a'};
    want.insert(want.end(), c.units.begin(), c.units.end());
    EXPECT_EQ(out, want);
  }
  std::vector<ushort16> out;
  EXPECT_FALSE(utf16_from_code_points(out, {}));
  EXPECT_FALSE(utf16_from_utf8(out, "\xC0\xAF"));
  EXPECT_TRUE(utf16_from_utf8_bytes(out, byte_array{'h', 'i'}));
  EXPECT_EQ(out, (std::vector<ushort16>{'h', 'i'}));
  EXPECT_FALSE(utf16_from_utf8_bytes(out, byte_array()));
  // A name's text turns back into its units, an unpaired surrogate included.
  EXPECT_TRUE(utf16_from_utf8(out,
                              "x\xED\xA0\x80"
                              "A\xF0\x9F\x98\x80"));
  EXPECT_EQ(out, (std::vector<ushort16>{'x', 0xD800, 'A', 0xD83D, 0xDE00}));
}

TEST(TextConversions, ListsAndBytes) {
  std::vector<std::wstring> wl;
  EXPECT_FALSE(utf8_list_to_wide(wl, {}));
  // The argument list: a word that is no UTF-8 keeps all its bytes.
  EXPECT_TRUE(utf8_list_to_wide(wl, {"a", "b\xC3", "\xC3\xA9"}));
  EXPECT_EQ(wl, (std::vector<std::wstring>{L"a", wide({'b', BYTE_ESCAPE_BASE + 0xC3}), wide({0xE9})}));
  std::vector<std::string> nl;
  EXPECT_TRUE(wide_list_to_utf8(nl, wl));
  EXPECT_EQ(nl, (std::vector<std::string>{"a", "b\xC3", "\xC3\xA9"}));
  EXPECT_FALSE(wide_list_to_utf8(nl, {}));

  byte_array b;
  EXPECT_FALSE(assign_bytes_from_string(b, ""));
  EXPECT_TRUE(assign_bytes_from_string(b, "ab"));
  EXPECT_EQ(string_from_bytes(b), "ab");
  EXPECT_EQ(code_points_from_wide(L"ab"), (std::vector<uint32>{'a', 'b'}));

  std::vector<ushort16> units;
  const byte le[] = {0x41, 0x00, 0x3D, 0xD8, 0x99};
  EXPECT_TRUE(utf16_units_from_bytes(units, le, 5));
  EXPECT_EQ(units, (std::vector<ushort16>{0x0041, 0xD83D}));
  EXPECT_FALSE(utf16_units_from_bytes(units, nullptr, 4));
  EXPECT_FALSE(utf16_units_from_byte_array(units, byte_array()));

  // code_points_from_utf8 appends.
  std::vector<uint32> cps{7};
  EXPECT_TRUE(code_points_from_utf8(cps, "a"));
  EXPECT_EQ(cps, (std::vector<uint32>{7, 'a'}));
}

}  // namespace
