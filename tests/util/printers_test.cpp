/*
 * Checks the output helpers: joining converted lists, taking back written text, laying out table
 * headers and pairs, streams that discard their input, and small byte and name conversions. Most
 * printing tests write into a string stream and compare the full text, so a stray blank or
 * separator fails them. In the list tests one stream serves many calls, which works because a call
 * without LIST_APPEND starts it afresh.
 */
#include <gtest/gtest.h>

#include "util/null_streams.h"
#include "util/printers.h"
#include "util/small_ops.h"

namespace {
const char* as_text(const void* v) { return static_cast<const char*>(v); }
// The pointer leads into one static string and is valid only until the next call, so a caller has
// to use up each result before converting the next item.
const char* int_text(int v) {
  static std::string s;
  s = "n" + std::to_string(v);
  return s.c_str();
}
}  // namespace

TEST(ConvertedLists, SeparatorsAndCase) {
  const void* values[] = {"Basic", "data", nullptr};
  std::ostringstream out;
  // The first argument carries both the item count and the flags. A count of 0, used further down,
  // reads up to the terminating null.
  EXPECT_EQ(write_converted_list(out, 2 | LIST_SEP_BLANK, as_text, values).str(), "Basic data");
  EXPECT_EQ(write_converted_list(out, 2 | LIST_CAPITALISE, as_text, values).str(), "BasicData");
  EXPECT_EQ(write_converted_list(out, 2 | LIST_UPPER | LIST_SEP_DOT, as_text, values).str(), "BASIC.DATA");
  // Where two separators are set, the underscore is used and the blank ignored.
  EXPECT_EQ(write_converted_list(out, 0 | LIST_SEP_UNDERSCORE | LIST_SEP_BLANK, as_text, values).str(), "Basic_data");
  const void* three[] = {"ab", "cd", "ef", nullptr};
  // The first item is capitalised and the others follow LIST_UPPER.
  EXPECT_EQ(write_converted_list(out, LIST_CAPITALISE_FIRST | LIST_UPPER | LIST_SEP_BAR, as_text, three).str(),
            "Ab|CD|EF");
  const void* empty_first[] = {"", "x", nullptr};
  // An empty first item still counts, so a separator follows it.
  EXPECT_EQ(write_converted_list(out, LIST_CAPITALISE | LIST_SEP_SLASH, as_text, empty_first).str(), "/X");
  std::vector<const void*> eleven(11, "v");
  eleven.push_back(nullptr);
  // Ten items are accepted and eleven give an empty result, not the first ten.
  EXPECT_EQ(write_converted_list(out, 0, as_text, eleven.data()).str(), "");
  std::vector<const void*> ten(10, "v");
  ten.push_back(nullptr);
  EXPECT_EQ(write_converted_list(out, 0, as_text, ten.data()).str(), "vvvvvvvvvv");
  out.str("keep");
  EXPECT_EQ(write_converted_list3(out, LIST_APPEND, as_text, "a", nullptr, "c").str(), "");
  EXPECT_EQ(write_converted_list3(out, LIST_SEP_DOT, as_text, "a", "b", "c").str(), "a.b.c");
  out.str("x:");
  // str() puts the write position at the start, so without this step the appended text would
  // overwrite "x:".
  out.seekp(0, std::ios::end);
  // Needs no null at the end because the count of 1 is given.
  const void* one[] = {"y"};
  EXPECT_EQ(write_converted_list(out, 1 | LIST_APPEND, as_text, one).str(), "x:y");
  const int ints[] = {1, 2, 0};
  EXPECT_EQ(join_converted_list(LIST_SEP_BACKSLASH, int_text, ints), "n1\\n2");
  EXPECT_EQ(join_text_list(3 | LIST_LOWER | LIST_SEP_BLANK, "A", "B", "C"), "a b c");
  EXPECT_EQ(join_text_list(0, "A"), "");
}

TEST(OstreamUnwrite, MovesAndCuts) {
  std::ostringstream s;
  s << "a, b, ";
  EXPECT_TRUE(ostream_unwrite(s, 2, false));
  // With false only the write position moves back and the old text stays. The "." then replaces
  // the second comma and the blank after it survives.
  EXPECT_EQ(s.str(), "a, b, ");
  s << ".";
  EXPECT_EQ(s.str(), "a, b. ");
  std::ostringstream t;
  t << "a, b, ";
  EXPECT_TRUE(ostream_unwrite(t, 2, true));
  t << ".";
  EXPECT_EQ(t.str(), "a, b.");
  std::ostringstream u;
  u << "abcd";
  // Asking for more than was written removes what is there and still succeeds.
  EXPECT_TRUE(ostream_unwrite(u, 10, true));
  EXPECT_EQ(u.str(), "");
  // Text holding zero characters (UTF-16) is cut at the position, not at its first zero.
  std::ostringstream w;
  // The length is given because the literal holds zero characters, at which the string would
  // otherwise end.
  w << std::string("a\0b\0, ", 6);
  EXPECT_TRUE(ostream_unwrite(w, 2, true));
  EXPECT_EQ(w.str(), std::string("a\0b\0", 4));
  std::wostringstream ww;
  ww << L"x, ";
  EXPECT_TRUE(ostream_unwrite_w(ww, 2, true));
  EXPECT_EQ(ww.str(), L"x");
  std::ostringstream bad;
  bad.setstate(std::ios::failbit);
  EXPECT_FALSE(ostream_unwrite(bad, 1, true));
}

TEST(Tables, WidthsAndHeaders) {
  std::vector<uint32> widths;
  EXPECT_TRUE(table_column_widths(widths, {{"a", "bbb"}, {"cccc"}, {"", "", "dd"}}));
  // A column is as wide as its longest cell, and short rows simply add nothing to the columns they
  // lack.
  EXPECT_EQ(widths, (std::vector<uint32>{4, 3, 2}));
  EXPECT_FALSE(table_column_widths(widths, {}));
  std::vector<uint32> row_widths{1};
  // The last argument caps the width, so the six characters of "abcdef" count as 4.
  EXPECT_TRUE(row_column_widths(row_widths, {"abcdef", "xyz"}, 4));
  EXPECT_EQ(row_widths, (std::vector<uint32>{4, 3}));
  EXPECT_FALSE(row_column_widths(row_widths, {}, 4));

  std::ostringstream out;
  std::vector<uint32> positions;
  std::map<std::string, uint32> names;
  std::vector<uint32> w{8, 6};
  EXPECT_TRUE(print_column_header(out, positions, names, w, {"Name", "Size"}, " | ", false));
  EXPECT_EQ(out.str(), "Name     | Size     ");
  // The positions are 0, then 8 + 3 = 11, then 11 + 6 + 3 = 20, where the last is the end of the
  // line. The 3 is the length of the separator.
  EXPECT_EQ(positions, (std::vector<uint32>{0, 11, 20}));
  EXPECT_EQ(names["name"], 8u);
  std::ostringstream out2;
  std::vector<uint32> mismatched{9};
  EXPECT_TRUE(print_column_header(out2, positions, names, mismatched, {" Id", "id"}, ",", true));
  // One width for two headers does not fit, so the widths are taken anew from the header texts.
  EXPECT_EQ(mismatched, (std::vector<uint32>{3, 2}));
  // Both headers trim and lower-case to "id", and the first width stays. Checked before the
  // lookup, which would add a missing key.
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(names["id"], 3u);
  EXPECT_EQ(out2.str(), " Id,id   \n");
  std::ostringstream out3;
  std::map<std::wstring, uint32> wnames;
  std::vector<uint32> ww;
  EXPECT_TRUE(print_column_header_w(out3, positions, wnames, ww, {L"A", L"\u00e9t\u00e9"}, L" | "));
  EXPECT_EQ(out3.str(), "A | \u00e9t\u00e9\n");
}

TEST(Tables, PairsAndViews) {
  std::ostringstream out;
  print_quoted_pairs(out, {"a", "b"}, {"1"}, ';');
  // A name without a value is printed with empty quotes.
  EXPECT_EQ(out.str(), "\"a\":\"1\"; \"b\":\"\"");
  std::ostringstream m;
  print_quoted_map(m, {{"z", "2"}, {"y", "1"}}, ',');
  EXPECT_EQ(m.str(), "\"y\":\"1\", \"z\":\"2\"");
  std::vector<const char*> p;
  std::vector<uint32> l;
  std::vector<std::string> list{"ab", ""};
  EXPECT_TRUE(string_list_views(p, l, list));
  EXPECT_EQ(l, (std::vector<uint32>{2, 0}));
  // An empty string is handed over as a null pointer with length 0.
  EXPECT_EQ(p[1], nullptr);
  std::ostringstream h;
  print_hex_label(h, "off", 255);
  EXPECT_EQ(h.str(), "off: 0xff/0xff");
}

TEST(NullStreams, DiscardEverything) {
  uni::nullstream s;
  // Far more than a stream buffer would normally hold, so a buffer that refused further characters
  // would set an error state here.
  for (int i = 0; i < 100000; ++i) s << 'x';
  EXPECT_TRUE(s.good());
  EXPECT_TRUE(static_cast<bool>(s.flush()));
  null_out() << std::string(100000, 'y');
  EXPECT_TRUE(null_out().good());
  EXPECT_TRUE(static_cast<bool>(null_out().flush()));
}

TEST(SmallOps, BytesAndNames) {
  // The swapped values below hold only on a little-endian machine, so the test stops here on
  // others.
  ASSERT_TRUE(is_little_endian_host());
  EXPECT_EQ(to_big_endian32(0x44332211u), 0x11223344u);
  EXPECT_EQ(to_big_endian16(0x1234), 0x3412);
  EXPECT_EQ(to_big_endian64(0x0102030405060708ull), 0x0807060504030201ull);
  const byte nine[] = {1, 0, 0, 0, 0, 0, 0, 0, 5};
  // The first eight bytes form the word 1 and the leftover byte counts as a short word, 1 + 5 = 6.
  EXPECT_EQ(sum_u64_words(nine, 9), 6u);
  const byte ff[] = {0xFF};
  // The byte must be widened without a sign, or 0xFF would add -1.
  EXPECT_EQ(sum_u64_words(ff, 1), 255u);
  EXPECT_EQ(sum_u64_words(nullptr, 1), 0u);

  char form[32];
  EXPECT_TRUE(netbios_encode_name(reinterpret_cast<const byte*>("FRED"), 4, 0x20, form));
  std::string expected = "EGFCEFEE";
  // Each byte becomes two letters, one per half counted from 'A': "F" is 0x46 and gives "EG". The
  // name is filled with blanks, "CA", to 15 bytes, and the suffix is the 16th.
  for (int i = 0; i < 11; ++i) expected += "CA";
  expected += "CA";
  EXPECT_EQ(std::string(form, 32), expected);
  std::string name;
  byte suffix = 0;
  EXPECT_TRUE(netbios_decode_name(form, name, &suffix));
  EXPECT_EQ(name, "FRED" + std::string(11, ' '));
  EXPECT_EQ(suffix, 0x20);
  // At most 15 characters fit because the last byte belongs to the suffix.
  EXPECT_FALSE(netbios_encode_name(reinterpret_cast<const byte*>("x"), 16, 0, form));
  netbios_encode_name(nullptr, 0, 0x8A, form);
  EXPECT_EQ(std::string(form + 30, 2), "IK");

  EXPECT_FALSE(host_name().empty());
  int32 v = 0;
  EXPECT_TRUE(parse_int_wstr(L"-0x10", &v));
  EXPECT_EQ(v, -16);
  byte mac[3];
  EXPECT_TRUE(parse_hex_bytes_wcstr(L"0a:1b:2c", mac, 3));
  EXPECT_EQ(mac[2], 0x2C);
  byte_array bytes;
  EXPECT_TRUE(parse_hex_text("0a1b2c", bytes));
  EXPECT_EQ(bytes, (byte_array{0x0A, 0x1B, 0x2C}));
  EXPECT_FALSE(parse_hex_text("", bytes));
  // A failed parse also drops the bytes of the one before.
  EXPECT_TRUE(bytes.empty());
  // The top four bits hold the file type, 1 for a fifo and 12 for a socket; the low bits are
  // permissions and must not matter.
  EXPECT_TRUE(is_fifo_mode(0x11A4));
  EXPECT_TRUE(is_socket_mode(0xC1ED));
  EXPECT_FALSE(is_fifo_mode(0x81A4));
  scratch_stream() << "junk";
  EXPECT_EQ(newline_string(), "\n");
  EXPECT_EQ(empty_string(), "");
}
