// The data behind an attribute viewer without a volume: reads of a resident
// value against hostile sizes, the four line formats, the windowed search
// and the export of a value; and where each navigation step goes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/data_view_steps.h"
#include "gui/view_data_source.h"
#include "tests/support/test_bytes.h"
#include "widgets/jx_hex_view.h"

namespace {

// A source over a resident value; size is the size the header claims.
view_data_source resident(const byte_array& value, ulong64 size) {
  view_data_source s;
  s.m_resident_value = value;
  s.m_allocated_size = s.m_data_size = s.m_valid_size = size;
  s.m_valid = true;
  return s;
}
view_data_source resident(const byte_array& value) { return resident(value, value.size()); }

byte_array bytes_of(const std::string& text) { return byte_array(text.begin(), text.end()); }

TEST(ViewDataSource, ReadRangeCutsAtTheDataAndTheHeldValue) {
  const byte_array value = nesk_test::make_bytes(300, 1);
  struct read_case {
    const char* what;
    ulong64 size;  // the size the header claims
    ulong64 offset;
    uint32 length;
    bool ok;
    uint32 got;
  } cases[] = {
      {"inside", 300, 10, 20, true, 20},
      {"cut at the end", 300, 290, 64, true, 10},
      {"last byte", 300, 299, 1, true, 1},
      {"at the end", 300, 300, 16, false, 0},
      {"past the end", 300, 301, 16, false, 0},
      {"zero length", 300, 0, 0, false, 0},
      // The header claims less than the record holds: the claim limits.
      {"claim below the value", 100, 90, 64, true, 10},
      // The header claims more than the record holds: the held bytes limit.
      {"claim above the value", 1000, 290, 64, true, 10},
      {"claim above, offset past the value", 1000, 500, 16, false, 0},
      // Offsets near 2^64 must not wrap offset + length.
      {"size near 2^64", ~0ull, ~0ull - 8, 64, false, 0},
      {"offset near 2^64 inside the claim", ~0ull, 0xFFFFFFFFFFFFFF00ull, 0x1000, false, 0},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    view_data_source s = resident(value, c.size);
    std::unique_ptr<byte[]> buffer(new byte[c.length ? c.length : 1]);
    uint32 length = c.length;
    ASSERT_EQ(s.read_range(buffer.get(), c.offset, length), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(length, c.got);
    EXPECT_TRUE(std::equal(buffer.get(), buffer.get() + length, value.begin() + c.offset));
  }
  // Not set, or no buffer: nothing is read.
  view_data_source none;
  byte b[4];
  uint32 length = 4;
  EXPECT_FALSE(none.read_range(b, 0, length));
  view_data_source s = resident(value);
  EXPECT_FALSE(s.read_range(nullptr, 0, length));
  // Runs without a volume cannot be read.
  view_data_source runs = resident({}, 4096);
  runs.m_runs.resize(1);
  runs.m_runs[0].m_count = 1;
  EXPECT_FALSE(runs.read_range(b, 0, length));
}

TEST(ViewDataSource, TextModesFormatTheirRows) {
  struct mode_case {
    const char* what;
    uint32 row;
    byte_array bytes;
    ulong64 offset;
    std::string lines;
  } cases[] = {
      {"ascii: printable kept, the rest dots",
       VIEW_ROW_ASCII,
       {'a', 0x1F, 0x20, 0x7E, 0x7F, 0xFF, 'z'},
       0,
       "0000 0000:  a. ~..z\n"},
      {"wide ascii: low byte set", VIEW_ROW_WIDE_ASCII, {0x41, 0, 0x42, 0}, 0, "0000 0000:  AB\n"},
      {"wide ascii: high byte set", VIEW_ROW_WIDE_ASCII, {0, 0x41}, 0, "0000 0000:  A\n"},
      {"wide ascii: both or neither set", VIEW_ROW_WIDE_ASCII, {0x41, 0x42, 0, 0}, 0, "0000 0000:  ..\n"},
      {"wide ascii: unprintable", VIEW_ROW_WIDE_ASCII, {0x07, 0, 0x80, 0}, 0, "0000 0000:  ..\n"},
      {"wide ascii: odd last byte ignored", VIEW_ROW_WIDE_ASCII, {0x41, 0, 0x42}, 0, "0000 0000:  A\n"},
      {"utf-16: tab kept, LF CR BS dots",
       VIEW_ROW_UTF16,
       {'a', 0, 9, 0, 10, 0, 13, 0, 8, 0, 'b', 0},
       0,
       "0000 0000:  a\t...b\n"},
      {"utf-16: beyond ASCII", VIEW_ROW_UTF16, {0xE9, 0x00, 0x0D, 0x04}, 0, "0000 0000:  \xC3\xA9\xD0\x8D\n"},
      {"utf-16: odd last byte ignored", VIEW_ROW_UTF16, {'x', 0, 'y'}, 0, "0000 0000:  x\n"},
      {"utf-16: a surrogate pair is one character",
       VIEW_ROW_UTF16,
       {0x3D, 0xD8, 0x00, 0xDE},
       0,
       "0000 0000:  \xF0\x9F\x98\x80\n"},
      {"odd start offset", VIEW_ROW_ASCII, bytes_of("abc"), 0x10005, "0001 0005:  abc\n"},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes sit at c.offset of the value.
    byte_array value(c.offset, 0);
    value.insert(value.end(), c.bytes.begin(), c.bytes.end());
    view_data_source s = resident(value);
    std::ostringstream out;
    uint32 length = 1000;
    ASSERT_TRUE(s.write_lines(c.row, out, c.offset, length));
    EXPECT_EQ(out.str(), c.lines);
    EXPECT_EQ(s.m_current_offset, c.offset);
    EXPECT_EQ(length, c.bytes.size());
  }
  // The offset column: the high group only from 4 GiB on.
  struct offset_case {
    ulong64 offset;
    const char* text;
  } offsets[] = {
      {0, "0000 0000:  "},
      {0xFFFFFFFFull, "ffff ffff:  "},
      {0x100000000ull, "0001 0000 0000:  "},
      {0x100000064ull, "0001 0000 0064:  "},
      {0x123456789abull, "0123 4567 89ab:  "},
      {~0ull, "ffffffff ffff ffff:  "},
  };
  for (const offset_case& c : offsets) EXPECT_EQ(view_line_offset(c.offset), c.text) << c.offset;
}

TEST(ViewDataSource, RowsSplitAtTheirSizeAndHexIsTheHexDump) {
  const byte_array value = nesk_test::make_bytes(1000, 7, 100);
  for (uint32 row : {VIEW_ROW_ASCII, VIEW_ROW_WIDE_ASCII, VIEW_ROW_UTF16}) {
    SCOPED_TRACE(row);
    view_data_source s = resident(value);
    std::ostringstream out;
    uint32 length = 5 * row;
    ASSERT_TRUE(s.write_lines(row, out, 3, length));
    std::istringstream in(out.str());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      EXPECT_EQ(line.substr(0, 12), view_line_offset(3 + n * row)) << n;
      ++n;
    }
    EXPECT_EQ(n, 5);
  }
  // Hex: hex_dump_buffer of the bytes read, offsets from the shown offset.
  view_data_source s = resident(value);
  std::ostringstream hex, expected;
  uint32 length = 20 * 16;
  ASSERT_TRUE(s.write_hex_lines(hex, 0x37, length));
  hex_dump_buffer(value.data() + 0x37, 20 * 16, expected, 0, 0x37);
  EXPECT_EQ(hex.str(), expected.str());
  // A short read ends early; the last line is shorter.
  std::ostringstream tail;
  length = 64;
  ASSERT_TRUE(s.write_ascii_lines(tail, 990, length));
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(tail.str(), view_line_offset(990) + ascii_row_text(value.data() + 990, 10) + "\n");
  // Nothing to read, or a mode that is none of the four: false, no text.
  std::ostringstream none;
  length = 16;
  EXPECT_FALSE(s.write_hex_lines(none, 1000, length));
  length = 0;
  EXPECT_FALSE(s.write_ascii_lines(none, 0, length));
  length = 16;
  EXPECT_FALSE(s.write_lines(32, none, 0, length));
  EXPECT_TRUE(none.str().empty());
}

TEST(ViewDataSource, FindSearchesAcrossWindowBoundaries) {
  byte_array value(0x11000, 0);
  value[0] = 'M';
  value[1] = 'Z';
  value[0x7FFF] = 0xAB;  // across the first window's end
  value[0x8000] = 0xCD;
  value[0x10FFE] = 'e';
  value[0x10FFF] = 'n';
  struct find_case {
    const char* what;
    std::string pattern;
    ulong64 start;
    bool found;
    ulong64 hit;
  } cases[] = {
      {"at the start", "MZ", 0, true, 0},
      {"after the only hit", "MZ", 1, false, 0},
      {"across two windows", "\xAB\xCD", 0, true, 0x7FFF},
      {"across windows from an odd start", "\xAB\xCD", 0x123, true, 0x7FFF},
      {"the last bytes", "en", 0, true, 0x10FFE},
      {"case sensitive", "mz", 0, false, 0},
      {"start past the data", "MZ", 0x11001, false, 0},
      {"start at the data's end", "MZ", 0x11000, false, 0},
      {"longer than a window", std::string(0x8000, 0) + "en", 0x8001, true, 0x8FFE},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.what);
    view_data_source s = resident(value);
    ulong64 hit = 99;
    EXPECT_EQ(s.find(hit, bytes_of(c.pattern), c.start), c.found);
    if (c.found) {
      EXPECT_EQ(hit, c.hit);
    }
  }
  view_data_source s = resident(value);
  ulong64 hit = 0;
  EXPECT_FALSE(s.find(hit, byte_array(), 0));
  // A claim far beyond the held value ends the search where the value ends.
  view_data_source claim = resident(bytes_of("abcdef"), ~0ull);
  EXPECT_FALSE(claim.find(hit, bytes_of("zz"), 0));
  EXPECT_TRUE(claim.find(hit, bytes_of("ef"), 0));
  EXPECT_EQ(hit, 4u);
}

// The bytes a typed text is searched as: the text's UTF-16LE units in the
// UTF-16 and WideAscii modes (a letter beyond the BMP as its surrogate
// pair), its UTF-8 bytes in the hex and ASCII modes.
TEST(ViewDataSource, TextPatternsFollowTheMode) {
  const struct {
    std::string text;
    uint32 mode;
    bool ok;
    byte_array pattern;
  } cases[] = {
      {"Ab", VIEW_ROW_UTF16, true, {'A', 0, 'b', 0}},
      {"Ab", VIEW_ROW_WIDE_ASCII, true, {'A', 0, 'b', 0}},
      {"Ab", VIEW_ROW_ASCII, true, {'A', 'b'}},
      {"Ab", VIEW_ROW_HEX, true, {'A', 'b'}},
      {"\u00e9\u0444", VIEW_ROW_UTF16, true, {0xE9, 0x00, 0x44, 0x04}},
      {"\u00e9", VIEW_ROW_ASCII, true, {0xC3, 0xA9}},
      {"\U0001F600", VIEW_ROW_UTF16, true, {0x3D, 0xD8, 0x00, 0xDE}},
      {"", VIEW_ROW_UTF16, false, {}},
      {"", VIEW_ROW_ASCII, false, {}},
      {"\xff", VIEW_ROW_UTF16, false, {}},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in mode " + std::to_string(c.mode));
    byte_array pattern = {1, 2};
    EXPECT_EQ(view_text_pattern(c.text, c.mode, pattern), c.ok);
    EXPECT_EQ(pattern, c.pattern);
  }
  // Found in a value that holds the text only as UTF-16LE.
  const view_data_source s = resident(bytes_of(std::string("xx") + std::string("m\0a\0r\0k\0", 8)));
  byte_array pattern;
  ASSERT_TRUE(view_text_pattern("mark", VIEW_ROW_UTF16, pattern));
  ulong64 hit = 0;
  EXPECT_TRUE(s.find(hit, pattern, 0));
  EXPECT_EQ(hit, 2u);
}

TEST(ViewDataSource, ExportOfAResidentValueIsTheValue) {
  const byte_array value = bytes_of("[ZoneTransfer]\r\nZoneId=3\r\n");
  view_data_source s = resident(value, 4096);  // the claim does not count
  std::ostringstream out;
  std::atomic<ulong64> current{0};
  std::atomic<bool> running{true};
  ulong64 failed_at = 1;
  EXPECT_EQ(export_view_data(s, out, &current, &running, failed_at), view_export_result::done);
  EXPECT_EQ(out.str(), std::string(value.begin(), value.end()));
  EXPECT_EQ(current.load(), value.size());
  EXPECT_EQ(view_export_size(s), value.size());
  // Neither value nor runs: an empty file.
  view_data_source empty;
  std::ostringstream none;
  EXPECT_EQ(export_view_data(empty, none, &current, &running, failed_at), view_export_result::done);
  EXPECT_TRUE(none.str().empty());
  // A stream that refuses the bytes.
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_EQ(export_view_data(s, bad, &current, &running, failed_at), view_export_result::write_failed);
}

TEST(ViewSteps, EachStepGoesWhereItShould) {
  const ulong64 S = 0x1000;
  // 16 bytes a row, 8 rows: a page of 0x80.
  struct step_case {
    const char* what;
    view_move move;
    ulong64 current, size;
    uint32 row, rows;
    ulong64 offset, count;
  } cases[] = {
      {"start", view_move::start, 0x500, S, 16, 8, 0, 0x80},
      {"end", view_move::end, 0, S, 16, 8, S - 0x80, 0x80},
      {"end of data smaller than a page", view_move::end, 0, 300, 16, 20, 0, 320},
      {"page forward", view_move::page_forward, 0x100, S, 16, 8, 0x180, 0x80},
      {"page forward, last page stays", view_move::page_forward, S - 0x80, S, 16, 8, S - 0x80, 0x80},
      {"page forward, part page left", view_move::page_forward, S - 0x30, S, 16, 8, S - 0x30, 0x30},
      {"page forward from the end", view_move::page_forward, S, S, 16, 8, S - 16, 16},
      {"page back", view_move::page_back, 0x200, S, 16, 8, 0x180, 0x80},
      {"page back inside the first page", view_move::page_back, 0x50, S, 16, 8, 0, 0x80},
      {"page back from the end", view_move::page_back, S, S, 16, 8, S - 16, 16},
      {"row forward", view_move::row_forward, 0x100, S, 16, 8, 0x110, 0x80},
      {"row forward, last row stays", view_move::row_forward, S - 16, S, 16, 8, S - 16, 16},
      {"row back", view_move::row_back, 0x100, S, 16, 8, 0xF0, 0x80},
      {"row back near the end", view_move::row_back, S - 0x20, S, 16, 8, S - 0x30, 0x30},
      {"row back inside the first row", view_move::row_back, 5, S, 16, 8, 0, 0x80},
      {"row back from the end", view_move::row_back, S + 5, S, 16, 8, S - 16, 16},
      {"ascii rows step by 48", view_move::page_forward, 0x10, S, 48, 8, 0x10 + 8 * 48, 8 * 48},
      {"last row of data smaller than a row", view_move::page_forward, 20, 10, 16, 8, 0, 16},
      {"size near 2^64", view_move::end, 0, ~0ull, 96, 40, ~0ull - 96 * 40, 96 * 40},
      {"page forward near 2^64", view_move::page_forward, ~0ull - 100, ~0ull, 16, 8, ~0ull - 100, 100},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    view_target t{};
    ASSERT_TRUE(view_step_target(c.move, c.current, c.size, c.row, c.rows, t));
    EXPECT_EQ(t.offset, c.offset);
    EXPECT_EQ(t.count, c.count);
  }
  view_target t{};
  EXPECT_FALSE(view_step_target(view_move::start, 0, S, 16, 0, t));
}

TEST(ViewSteps, StepByMovesAndStopsAtTheEnds) {
  struct by_case {
    ulong64 current, size;
    long64 count;
    ulong64 offset, length;
  } cases[] = {
      {0x100, 0x1000, 0x40, 0x140, 0x40}, {0x100, 0x1000, -0x40, 0xC0, 0x40},
      {0x20, 0x1000, -0x40, 0, 0x40},     {0xFF0, 0x1000, 0x40, 0xFC0, 0x40},
      {0x10, 0x20, 0x40, 0, 0x40},        {~0ull - 4, ~0ull, 0x40, ~0ull - 0x40, 0x40},
  };
  for (const by_case& c : cases) {
    view_target t{};
    ASSERT_TRUE(view_step_by(c.current, c.size, c.count, t));
    EXPECT_EQ(t.offset, c.offset) << c.current << " " << c.count;
    EXPECT_EQ(t.count, c.length);
  }
}

}  // namespace
