// Hex data views: the view's ownership and editing, the golden lines of every
// writer, the clamped ranges, the stream state the writers leave, and a round
// trip of large dumps through an independent parser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"
#include "widgets/jx_hex_view.h"

namespace {

// These short names go into the tables as sums of bits such as HEX | FORMATTED, which C++ promotes
// to int. The names are const so that the braces can narrow such a constant back to uint16_t.
const uint16_t HEX = jx::binary_data::DISPLAY_HEX;
const uint16_t FORMATTED = jx::binary_data::DISPLAY_FORMATTED;
const uint16_t VARIANT = jx::binary_data::DISPLAY_VARIANT;
const uint16_t TEXT = jx::binary_data::DISPLAY_TEXT;

// Every byte is a printable capital, so the ASCII column shows each one as itself. The alphabet
// starts again after 26: letters(64) ends in 'L', as 63 % 26 is 11.
byte_array letters(size_t n) {
  byte_array b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<byte>('A' + i % 26);
  return b;
}

// The cast keeps the low eight bits, so the values would start again at 0 after 255. Unlike
// letters(), this gives unprintable bytes too, which a dump shows as dots.
byte_array counting(size_t n) {
  byte_array b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<byte>(i);
  return b;
}

// Pads a short line's hex column to its fixed 49 characters: 16 pairs of three characters and one
// more blank after the eighth pair. Five bytes take 15, so blanks(34) follows; nine take 28 with
// the extra blank, so blanks(21); two take 6, so blanks(43). The blank before the ASCII column is
// not counted here; it stands at the head of the next literal.
std::string blanks(size_t n) { return std::string(n, ' '); }

// Binary mode and the explicit size keep line feeds and zero bytes as they are. The stream closes
// on return, so the bytes are handed to the system before an outside program opens the file.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The search goes on behind the text just put in, so a replacement that holds the searched text,
// such as "\n" to "\r\n", is not replaced again without end. The searched text must not be empty,
// or the loop would insert forever.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// ---- the view ----------------------------------------------------------------

TEST(BinaryData, ConstructionBorrowsOrCopies) {
  byte_array src = letters(5);
  jx::binary_data borrowed(src, false);
  EXPECT_EQ(borrowed.size(), 5u);
  EXPECT_FALSE(borrowed.owns_copy());
  EXPECT_EQ(borrowed.data(), src.data());
  EXPECT_EQ(borrowed.display_flags(), HEX);

  jx::binary_data copied(src.data(), 5, true);
  EXPECT_TRUE(copied.owns_copy());
  EXPECT_NE(copied.data(), src.data());
  // Changing the source after both views exist tells them apart: the copy still reads 'A', the
  // borrowed view reads the new 'z'. The source must outlive a borrowed view.
  src[0] = 'z';
  EXPECT_EQ(copied(0), 'A');
  EXPECT_EQ(borrowed(0), 'z');
  // The index operator of a non-const view returns a reference, so a write through a borrowed view
  // lands in the caller's own bytes.
  borrowed(1) = 'y';
  EXPECT_EQ(src[1], 'y');

  // Empty sources give an empty view that owns nothing.
  jx::binary_data from_null(nullptr, 10, true);
  // The source is a temporary that is gone after this statement, so the null pointer checked below
  // also means that nothing dangling is kept.
  jx::binary_data from_empty(byte_array(), true);
  for (const jx::binary_data* v : {&from_null, &from_empty}) {
    EXPECT_EQ(v->size(), 0u);
    EXPECT_FALSE(v->owns_copy());
    EXPECT_EQ(v->data(), nullptr);
  }
  // Two numbers mean a count and a fill value, one number a count of zero bytes; both forms own
  // their storage.
  jx::binary_data filled(3, 0xAB);
  EXPECT_TRUE(filled.owns_copy());
  EXPECT_EQ(filled.size(), 3u);
  EXPECT_EQ(filled(2), 0xAB);
  jx::binary_data zeros(4);
  EXPECT_EQ(zeros(3), 0);
}

TEST(BinaryData, EditingOnlyForOwningViews) {
  byte_array src = letters(4);
  jx::binary_data borrowed(src, false);
  // Each refused edit returns false and changes nothing, so the view still counts four bytes after
  // all three calls.
  EXPECT_FALSE(borrowed.append_byte('x'));
  EXPECT_FALSE(borrowed.erase_range(0, 1));
  EXPECT_FALSE(borrowed.release_copy());
  EXPECT_EQ(borrowed.size(), 4u);

  // A view made without a source starts empty and may grow, whereas one that borrows may not be
  // edited.
  jx::binary_data own;
  EXPECT_TRUE(own.append_bytes(src.data(), 4));
  EXPECT_TRUE(own.append_byte('!'));
  // A null source with a count above zero is refused before the count moves, so the size stays at
  // 4 + 1 = 5.
  EXPECT_FALSE(own.append_bytes(nullptr, 3));
  EXPECT_EQ(own.size(), 5u);
  EXPECT_EQ(own(4), '!');
  EXPECT_FALSE(own.erase_range(5, 1));   // position at the count
  // From position 1 only four of the five bytes are left, so a count of 100 removes those four and
  // leaves the 'A'.
  EXPECT_TRUE(own.erase_range(1, 100));  // cut at the count
  EXPECT_EQ(own.size(), 1u);
  EXPECT_EQ(own(0), 'A');
  EXPECT_TRUE(own.release_copy());
  EXPECT_EQ(own.size(), 0u);
}

TEST(BinaryData, LoadFileRange) {
  const std::string dir = nesk_test::make_temp_dir("hexview");
  const std::string path = dir + "/data.bin";
  write_file(path, "0123456789");

  jx::binary_data view;
  // The file has ten bytes, so from offset 7 only "789" can be read. A short range is a success
  // with fewer bytes, and callers must look at size() for the real count.
  EXPECT_TRUE(view.load_file_range(path, 7, 100));  // cut at the file's end
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view(0), '7');
  // A second load replaces the bytes of the first instead of adding to them: the view now holds
  // "2345", four bytes and not seven.
  EXPECT_TRUE(view.load_file_range(path, 2, 4));
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(view(3), '5');
  // Refusals leave the view as it was.
  EXPECT_FALSE(view.load_file_range(path, 10, 4));
  EXPECT_FALSE(view.load_file_range(dir + "/missing.bin", 0, 4));
  EXPECT_EQ(view.size(), 4u);
  byte_array src = letters(2);
  jx::binary_data borrowed(src, false);
  // Loading needs a view that may own its bytes; a borrowed one refuses even a valid range and
  // keeps its two bytes.
  EXPECT_FALSE(borrowed.load_file_range(path, 0, 4));
  EXPECT_EQ(borrowed.size(), 2u);
  // The file goes first, because std::remove takes a folder away only when it is empty.
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

// An index equal to the count is the first one out of range. EXPECT_DEATH runs each statement in a
// child process and matches what that writes to stderr, so the test itself goes on.
TEST(BinaryDataDeathTest, IndexAtTheCountStops) {
  byte_array src = letters(3);
  jx::binary_data view(src, false);
  // The const reference selects the const overload. Each overload has its own check and names its
  // own signature in the message, so both are tried.
  const jx::binary_data& const_view = view;
  EXPECT_DEATH(const_view(3),
               "jx_hex_view: byte jx::binary_data::operator\\(\\)\\(uint32\\) const: .*index < m_num_data");
  EXPECT_DEATH(view(3) = 0, "jx_hex_view: byte& jx::binary_data::operator\\(\\)\\(uint32\\): .*index < m_num_data");
  jx::binary_data empty;
  EXPECT_DEATH(empty(0), "index < m_num_data");
}

// ---- golden lines ----------------------------------------------------------------

struct golden_case {
  // Shown when a case fails, as the expected text alone would not tell which writer was called.
  const char* name;
  // Each writer takes different arguments, so a case wraps its call in a function that needs only
  // the stream. The lambdas capture the test's locals by reference and must not outlive the test
  // body.
  std::function<void(std::ostream&)> write;
  std::string expected;
};

TEST(HexWriters, GoldenLines) {
  const byte_array abc16 = letters(16);
  const byte_array abc5 = letters(5);
  const byte_array abc9 = letters(9);
  // 0x20 and 0x7E are the first and last bytes shown as themselves; their neighbours 0x1F and 0x7F
  // become dots.
  const byte_array ascii_edges = {0x1F, 0x20, 0x7E, 0x7F};
  const byte_array count32 = counting(32);
  // The parentheses matter: they make sixteen zero bytes, where braces would make a single byte of
  // value 16.
  const byte_array zeros16(16);
  // The first byte differs from the rest, so the start decides the form: from 0 the bytes are
  // mixed and come out as hex lines, from 1 three equal bytes are left and give a summary.
  const byte_array sevens = {1, 7, 7, 7};
  const byte_array text64 = letters(64);
  const std::string full = "41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n";
  // A line feed ends each full line of 16 and one more closes the output, so 32 bytes end in an
  // empty line. A last line that is not full gets only the closing one.
  const std::string bare32 =
      "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
      "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n\n";

  // The offset is written in groups of four digits, and the bits above 32 depend on the writer.
  // hex_dump_buffer takes the shortest of one, two or four digits, so 0x3, 0x12 and 0x123 give
  // "3", "12" and "0123"; hex_dump_byte_array writes "0003". The base labels the first line
  // printed, wherever the start lies: start 7 with base 0x40 prints 0040, not 0047. The size line
  // case passes a count far beyond its 16-byte buffer, so the size must be refused before a byte
  // is read.
  const std::vector<golden_case> cases = {
      {"16 bytes at 0", [&](std::ostream& o) { hex_dump_buffer(abc16.data(), 16, o, 0, 0); }, "0000 0000:  " + full},
      {"5 bytes", [&](std::ostream& o) { hex_dump_buffer(abc5.data(), 5, o, 0, 0x1230); },
       "0000 1230:  41 42 43 44 45 " + blanks(34) + " ABCDE\n"},
      {"9 bytes", [&](std::ostream& o) { hex_dump_buffer(abc9.data(), 9, o, 0, 0); },
       "0000 0000:  41 42 43 44 45 46 47 48  49 " + blanks(21) + " ABCDEFGHI\n"},
      {"start inside the buffer, base of the first line",
       [&](std::ostream& o) { hex_dump_buffer(abc9.data(), 9, o, 7, 0x40); },
       "0000 0040:  48 49 " + blanks(43) + " HI\n"},
      {"high part shortest, one digit",
       [&](std::ostream& o) { hex_dump_buffer(abc16.data(), 16, o, 0, 0x300000010ull); }, "3 0000 0010:  " + full},
      {"high part shortest, two digits",
       [&](std::ostream& o) { hex_dump_buffer(abc16.data(), 16, o, 0, 0x1200000000ull); }, "12 0000 0000:  " + full},
      {"high part shortest, four digits",
       [&](std::ostream& o) { hex_dump_buffer(abc16.data(), 16, o, 0, 0x12300000000ull); }, "0123 0000 0000:  " + full},
      {"bits 48-63", [&](std::ostream& o) { hex_dump_buffer(abc16.data(), 16, o, 0, 0x1000000000010ull); },
       "0001 0000 0000 0010:  " + full},
      {"byte array: high part in four digits",
       [&](std::ostream& o) { hex_dump_byte_array(abc16, o, 0, 0x300000010ull); }, "0003 0000 0010:  " + full},
      {"byte array: bits 48-63", [&](std::ostream& o) { hex_dump_byte_array(abc16, o, 0, 0x1000000000010ull); },
       "0001 0000 0000 0010:  " + full},
      {"byte array: 32-bit offset", [&](std::ostream& o) { hex_dump_byte_array(abc16, o, 0, 0xfffffff0ull); },
       "ffff fff0:  " + full},
      {"ASCII column edges", [&](std::ostream& o) { hex_dump_byte_array(ascii_edges, o, 0, 0); },
       "0000 0000:  1f 20 7e 7f " + blanks(37) + " . ~.\n"},
      {"empty vector", [&](std::ostream& o) { hex_dump_byte_array(byte_array(), o, 0, 0); }, ""},
      {"direct without offsets", [&](std::ostream& o) { hex_dump_buffer_direct(abc16.data(), 16, o, 0, 0, false); },
       full},
      {"size line", [&](std::ostream& o) { hex_dump_buffer(abc16.data(), 0x1000001, o, 0, 0); },
       "size to big to output: size 0x1000001\n"},
      {"bare hex", [&](std::ostream& o) { write_bare_hex(o, jx::binary_data(count32, false), 0, 32); }, bare32},
      {"fill summary", [&](std::ostream& o) { hex_dump_or_fill_summary(zeros16, o, 0, 0); },
       "0x000000 : value 0x00 : 0x10 bytes\n"},
      {"fill summary from start", [&](std::ostream& o) { hex_dump_or_fill_summary(sevens, o, 1, 0x1234567); },
       "0x1234567 : value 0x07 : 0x03 bytes\n"},
      {"no fill: hex lines", [&](std::ostream& o) { hex_dump_or_fill_summary(sevens, o, 0, 0); },
       "0000 0000:  01 07 07 07 " + blanks(37) + " ....\n"},
      {"fill summary of an empty vector", [&](std::ostream& o) { hex_dump_or_fill_summary(byte_array(), o, 0, 0); },
       ""},
      {"text lines of 48 grouped by 4 and 16",
       [&](std::ostream& o) { write_text_lines(o, jx::binary_data(text64, false), 0, 64, 0, true); },
       "0000 0000:  ABCD EFGH IJKL MNOP   QRST UVWX YZAB CDEF   GHIJ KLMN OPQR STUV\n"
       "0000 0030:  WXYZ ABCD EFGH IJKL\n"},
      {"text lines of 64",
       [&](std::ostream& o) { write_text_lines(o, jx::binary_data(text64, false), 0, 64, 0x300000000ull, false); },
       "0003 0000 0000:  ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL\n"},
  };
  for (const golden_case& c : cases) {
    std::ostringstream out;
    c.write(out);
    EXPECT_EQ(out.str(), c.expected) << c.name;
  }
  // A full line with a 32-bit offset is 78 characters.
  EXPECT_EQ(cases[0].expected.size(), 78u + 1);
}

TEST(HexWriters, ExactlySixteenMiBIsDumped) {
  // This is the largest size still dumped; one byte more, 0x1000001, gives the size line of the
  // golden cases.
  byte_array big(0x1000000);
  std::ostringstream out;
  hex_dump_buffer(big.data(), static_cast<uint32>(big.size()), out, 0, 0);
  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, 12), "0000 0000:  ");
  // The search starts before the final line feed, so it finds the end of the last line but one.
  // The last line then begins at 0x1000000 - 16, which is 00ff fff0.
  const size_t last = text.rfind('\n', text.size() - 2);
  EXPECT_EQ(text.substr(last + 1, 12), "00ff fff0:  ");
  // 0x1000000 bytes make 0x100000 lines, each of 78 characters and a line feed.
  EXPECT_EQ(text.size(), 0x100000u * 79);
}

TEST(HexWriters, StringDumpAndProgress) {
  const byte_array bytes = letters(40);
  jx::binary_data view(bytes, false);
  std::vector<std::pair<uint32, uint32>> calls;
  // The lambda captures nothing, so it can turn into a plain function pointer; the vector it fills
  // comes in through the user pointer instead.
  auto progress = [](void* user, uint32 line_start, uint32 end) {
    static_cast<std::vector<std::pair<uint32, uint32>>*>(user)->emplace_back(line_start, end);
  };
  std::string text = "old";
  // The old text is replaced, not added to. The callback gets the start of each line and the end
  // after cutting, so 40 bytes report 0, 16 and 32, each with 40 and not 100.
  hex_dump_to_string(text, view, 0, 100, 0, false, progress, &calls);  // end cut at the count
  EXPECT_EQ(nesk_test::split_lines(text).size(), 3u);
  EXPECT_EQ(text.substr(0, 50), "41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ");
  EXPECT_EQ(calls, (std::vector<std::pair<uint32, uint32>>{{0, 40}, {16, 40}, {32, 40}}));

  std::ostringstream direct;
  calls.clear();
  // Lines are counted from the start given, not from multiples of 16: from 8 they begin at 8 and
  // 24, and the second ends exactly at 40. The base 0x100 labels byte 8.
  write_hex_lines(direct, view, 8, 100, 0x100, true, progress, &calls);  // end cut at the count
  EXPECT_EQ(calls, (std::vector<std::pair<uint32, uint32>>{{8, 40}, {24, 40}}));
  EXPECT_EQ(direct.str().substr(0, 12), "0000 0100:  ");

  // An empty range still clears the string left by the earlier call, and a null callback is
  // accepted.
  hex_dump_to_string(text, view, 40, 40, 0, true, nullptr, nullptr);
  EXPECT_EQ(text, "");
}

TEST(HexWriters, WholeViewByFlags) {
  const byte_array bytes = letters(20);
  jx::binary_data view(bytes, false);
  struct flag_case {
    uint16_t flags;
    std::string expected;
  };
  // HEX chooses between pairs and text, FORMATTED adds offsets and grouping. With neither, the
  // bytes go out raw, without even a line feed.
  const std::vector<flag_case> cases = {
      {HEX | FORMATTED,
       "0000 0000:  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
       "0000 0010:  51 52 53 54 " +
           blanks(37) + " QRST\n"},
      {HEX, "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \n51 52 53 54 \n"},
      {FORMATTED, "0000 0000:  ABCD EFGH IJKL MNOP   QRST\n"},
      {0, "ABCDEFGHIJKLMNOPQRST"},
      // Flags 1 and 8 are not consulted.
      {HEX | FORMATTED | VARIANT | TEXT,
       "0000 0000:  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
       "0000 0010:  51 52 53 54 " +
           blanks(37) + " QRST\n"},
  };
  for (const flag_case& c : cases) {
    view.set_display_flags(c.flags);
    std::ostringstream out;
    write_binary_data(out, view);
    EXPECT_EQ(out.str(), c.expected) << "flags " << c.flags;
  }

  // The file is made new by the one writer, as the guard allows: never an
  // existing file, nor the guard's input under another name.
  const std::string dir = nesk_test::make_temp_dir("hexview");
  const std::string path = dir + "/view.txt", input = dir + "/input.img", link = dir + "/link.txt";
  write_file(input, "evidence");
  // A hard link is a second name for the same file, so comparing path texts would not reveal the
  // input behind it.
  ASSERT_EQ(::link(input.c_str(), link.c_str()), 0);
  const nesk_test::refusing_guard refusing(input);
  view.set_display_flags(0);
  std::string why;
  ASSERT_TRUE(write_binary_data_file(view, path, nesk_test::any_place(), "the view", why)) << why;
  EXPECT_EQ(nesk_test::file_contents(path), "ABCDEFGHIJKLMNOPQRST");
  const struct {
    const char* what;
    std::string path;
    const output_guard& guard;
    std::string why;
  } refused[] = {
      {"an existing file", path, nesk_test::any_place(), "the view exists, and an existing file is never replaced"},
      {"the input", input, refusing, "the view is the test's input, refused"},
      {"a hard link to the input", link, refusing, "the view is the test's input, refused"},
      {"a folder that is not there", dir + "/no/such/folder", nesk_test::any_place(),
       std::string("the view cannot be opened: ") + std::strerror(ENOENT)},
  };
  // The form is changed after the good write, so a refused call that wrote all the same would
  // leave hex lines where the raw letters are expected below.
  view.set_display_flags(HEX | FORMATTED);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Emptied each time, so a reason left by the case before cannot pass for this one's.
    why.clear();
    EXPECT_FALSE(write_binary_data_file(view, c.path, c.guard, "the view", why));
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(nesk_test::file_contents(path), "ABCDEFGHIJKLMNOPQRST");
  // This covers the hard link too, since a write through that name would have changed these same
  // bytes.
  EXPECT_EQ(nesk_test::file_contents(input), "evidence");
  // A missing parent folder is an error to report; the writer must not create it on the way.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  std::filesystem::remove_all(dir);
}

// The ranged writer by flags, and ranges that run past the view or wrap in
// 32 bits: the view holds exactly its bytes on the heap, so a read past them
// is an overrun the sanitizer reports.
TEST(HexWriters, RangeByFlagsAndClamped) {
  const byte_array src = letters(20);
  std::unique_ptr<byte[]> exact(new byte[src.size()]);
  std::copy(src.begin(), src.end(), exact.get());
  // The view borrows the block instead of copying it, so reads go to that very allocation and not
  // to a buffer that may have room to spare.
  jx::binary_data view(exact.get(), static_cast<uint32>(src.size()), false);
  struct range_case {
    uint16_t flags;
    uint32 start;
    uint32 count;
    std::string expected;
  };
  // Here the flags act differently from the whole-view writer: FORMATTED alone or no flag writes
  // nothing, and text needs TEXT or VARIANT. HEX with VARIANT keeps the padding and ASCII column
  // but drops the offset. The base 0x200 labels the first byte written, whatever the start. For
  // the wrap, 4 + 0xFFFFFFFE is 2 in 32 bits, an end before the start; the count has to be cut to
  // the 20 - 4 = 16 bytes that remain, 'E' to 'T'.
  const std::vector<range_case> cases = {
      {HEX | FORMATTED, 16, 4, "0000 0200:  51 52 53 54 " + blanks(37) + " QRST\n"},
      {HEX | VARIANT, 16, 4, "51 52 53 54 " + blanks(37) + " QRST\n"},
      {HEX, 16, 4, "51 52 53 54 \n"},
      {FORMATTED, 16, 4, ""},  // text output not enabled
      {0, 16, 4, ""},
      {FORMATTED | TEXT, 16, 4, "0000 0200:  QRST\n"},
      {FORMATTED | VARIANT, 0, 20, "0000 0200:  ABCD EFGH IJKL MNOP   QRST\n"},
      {TEXT, 2, 3, "CDE"},
      {VARIANT, 2, 3, "CDE"},
      // The count is cut at the view's end; start + count wrapping in 32 bits
      // is cut the same way.
      {TEXT, 17, 100, "RST"},
      {TEXT, 4, 0xFFFFFFFE, "EFGHIJKLMNOPQRST"},
      {HEX, 18, 0xFFFFFFFF, "53 54 \n"},
      // A start at or past the count writes nothing.
      {TEXT, 20, 4, ""},
      {TEXT, 25, 4, ""},
      {HEX, 25, 4, ""},
      {HEX | FORMATTED, 0xFFFFFFF0, 0x20, ""},
  };
  for (const range_case& c : cases) {
    view.set_display_flags(c.flags);
    std::ostringstream out;
    write_binary_data_range(view, out, c.start, c.count, 0x200);
    EXPECT_EQ(out.str(), c.expected) << "flags " << c.flags << " start " << c.start << " count " << c.count;
  }
}

// Every stream writer gives the stream's format back: a stream that printed
// decimal before prints decimal after it, one that printed hex prints hex.
TEST(HexWriters, StreamFormatComesBack) {
  const byte_array bytes = letters(20);
  // Equal bytes make hex_dump_or_fill_summary take its summary branch, which prints numbers in a
  // way of its own.
  const byte_array zeros(8);
  jx::binary_data view(bytes, false);
  const std::vector<std::pair<const char*, std::function<void(std::ostream&)>>> writers = {
      {"write_hex_lines", [&](std::ostream& o) { write_hex_lines(o, view, 0, 20, 0, true, nullptr, nullptr); }},
      {"write_bare_hex", [&](std::ostream& o) { write_bare_hex(o, view, 0, 20); }},
      {"write_text_lines", [&](std::ostream& o) { write_text_lines(o, view, 0, 20, 0, true); }},
      {"write_raw_bytes", [&](std::ostream& o) { write_raw_bytes(o, view, 0, 20); }},
      {"hex_dump_buffer", [&](std::ostream& o) { hex_dump_buffer(bytes.data(), 20, o, 0, 0); }},
      {"hex_dump_byte_array", [&](std::ostream& o) { hex_dump_byte_array(bytes, o, 0, 0); }},
      {"hex_dump_or_fill_summary", [&](std::ostream& o) { hex_dump_or_fill_summary(zeros, o, 0, 0); }},
      {"hex_dump_utf16", [&](std::ostream& o) { hex_dump_utf16(o, view, 0, 20, 0); }},
  };
  for (const auto& w : writers) {
    std::ostringstream dec_out;
    dec_out << 255;
    w.second(dec_out);
    // The bar separates the number from the dump's own digits, so only a 255 printed after the
    // writer can match.
    dec_out << '|' << 255;
    EXPECT_EQ(dec_out.str().substr(dec_out.str().size() - 4), "|255") << w.first;

    std::ostringstream hex_out;
    // A writer that simply set the stream to decimal at its end would pass the check above;
    // starting in hex catches it.
    hex_out << std::hex << 255;
    w.second(hex_out);
    hex_out << '|' << 255;
    EXPECT_EQ(hex_out.str().substr(hex_out.str().size() - 3), "|ff") << w.first;
  }
}

TEST(HexWriters, OutputContext) {
  const byte_array bytes = letters(2);
  std::ostringstream out;
  output_ctx ctx;
  ctx.m_stream = &out;
  // The stream is already set, so the silence comes from the enabled flag alone.
  hex_dump_to_output(ctx, bytes.data(), 2, 0x10);  // not enabled
  EXPECT_EQ(out.str(), "");
  ctx.m_enabled = 1;
  hex_dump_to_output(ctx, bytes.data(), 2, 0x10);
  EXPECT_EQ(out.str(), "0000 0010:  41 42 " + blanks(43) + " AB\n");
  ctx.m_stream = nullptr;
  // Enabled but without a stream, the call must return without writing. Nothing is compared here;
  // the test passes by getting past this call.
  hex_dump_to_output(ctx, bytes.data(), 2, 0x10);
}

// ---- round trip through outside parsers -------------------------------------------

// Reads a hex dump back: every line's offset (its blank-separated groups
// joined), the 49 characters of byte pairs and the ASCII column, which must
// match the bytes; offsets must follow each other by 16. Writes the bytes to
// the second file and prints the first offset and the line count.
const char* const kDumpParser = R"PY(
import sys
text = open(sys.argv[1], encoding='ascii', newline='').read()
assert text.endswith('\n'), 'no final line end'
out = bytearray()
first = prev = None
lines = text[:-1].split('\n')
for number, line in enumerate(lines):
    colon = line.index(':')
    groups = line[:colon].split(' ')
    assert all(len(g) in (1, 2, 4) for g in groups) and len(groups) in (2, 3, 4), line
    offset = int(''.join(groups), 16)
    assert line[colon:colon + 3] == ':  ', line
    body = line[colon + 3:]
    assert 50 < len(body) <= 66, line
    pairs, ascii = body[:49], body[50:]
    assert body[49] == ' ', line
    data = bytes.fromhex(pairs)
    assert len(data) == len(ascii) and (len(data) == 16 or number == len(lines) - 1), line
    assert ascii == ''.join(chr(b) if 0x20 <= b <= 0x7e else '.' for b in data), line
    assert prev is None or offset == prev + 16, line
    first = offset if first is None else first
    prev = offset
    out += data
open(sys.argv[2], 'wb').write(out)
print('%x %d' % (first, len(lines)))
)PY";

TEST(HexRoundTrip, PythonReadsTheBytesBack) {
  byte_array input(1 << 20);
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 prng(19);
  for (byte& b : input) b = static_cast<byte>(prng());
  const std::string dir = nesk_test::make_temp_dir("hexview");
  const std::string dump_path = dir + "/dump.txt";
  const std::string bytes_path = dir + "/bytes.bin";
  // The bases put carries inside the dump. From 0xfff0 the second line is 0x10000, a carry into
  // the next group; from 0xfffffff8 it is 0x100000008, so a high group appears midway, and the
  // offsets are no multiples of 16. The last base needs four groups from its first line on.
  const ulong64 bases[] = {0, 0xfff0, 0xfffffff8ull, (1ull << 48) + 16};
  for (ulong64 base : bases) {
    // The two forms differ in the width of the high part, "1 0000 0008" against "0001 0000 0008".
    // The parser joins the groups before reading the number, so both must give the same offset.
    for (int form = 0; form < 2; ++form) {
      std::ostringstream out;
      if (form == 0)
        hex_dump_buffer(input.data(), static_cast<uint32>(input.size()), out, 0, base);
      else
        hex_dump_byte_array(input, out, 0, base);
      write_file(dump_path, out.str());
      std::string report;
      // A failed assert in the parser ends Python with a status other than 0, so this one check
      // covers every line's layout, offsets and ASCII column.
      ASSERT_EQ(nesk_test::run_capture({"python3", "-c", kDumpParser, dump_path, bytes_path}, report), 0)
          << "base " << base << " form " << form;
      char expected[64];
      // 1 << 20 bytes at 16 to a line are 1 << 16 lines, so base 0xfffffff8 must report "fffffff8
      // 65536".
      std::snprintf(expected, sizeof expected, "%llx %d\n", static_cast<unsigned long long>(base), 1 << 16);
      EXPECT_EQ(report, expected);
      const std::string back = nesk_test::file_contents(bytes_path);
      // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte
      // each.
      EXPECT_TRUE(back == std::string(input.begin(), input.end())) << "base " << base << " form " << form;
    }
  }
  std::remove(dump_path.c_str());
  std::remove(bytes_path.c_str());
  std::remove(dir.c_str());
}

// The UTF-16 dump decodes to the lines of the stream dump in the offset form
// without the colon, each ended by CR LF.
TEST(HexRoundTrip, Utf16DumpDecodes) {
  const std::string dir = nesk_test::make_temp_dir("hexview");
  const std::string path = dir + "/dump16.txt";
  // 200 bytes are twelve full lines and one of eight, so the padding of a short line is compared
  // as well.
  const byte_array bytes = counting(200);
  for (ulong64 base : {0x1230ull, 0x300000010ull, (1ull << 48) + 16}) {
    std::ostringstream wide;
    hex_dump_buffer_utf16(bytes.data(), static_cast<uint32>(bytes.size()), wide, 0, base);
    write_file(path, wide.str());
    std::string decoded;
    // The byte order is named to iconv, so a byte order mark at the start would be decoded as a
    // character and fail the comparison.
    ASSERT_EQ(nesk_test::run_capture_quiet({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", path}, decoded), 0);
    std::ostringstream narrow;
    // The byte array writer is the one to compare with, as the UTF-16 dump also gives the high
    // part four digits: 0x300000010 is "0003 0000 0010" in both.
    hex_dump_byte_array(bytes, narrow, 0, base);
    // Only the offsets are touched by the first replacement: in the ASCII column ':' is followed
    // by ';', never by blanks. Line feeds among the bytes are shown as dots, so the second one
    // meets only line ends.
    EXPECT_EQ(decoded, replace_all(replace_all(narrow.str(), ":  ", " "), "\n", "\r\n")) << base;
  }
  std::ostringstream part;
  jx::binary_data view(bytes, false);
  // From 190 to the cut end at 200 there are ten bytes, 0xbe to 0xc7. They take 31 characters of
  // the hex column, hence 18 blanks, and the whole line of 72 characters makes 144 bytes in
  // UTF-16.
  hex_dump_utf16(part, view, 190, 500, 0);  // end cut at the count
  EXPECT_EQ(part.str().size(),
            2 * std::string("0000 0000 be bf c0 c1 c2 c3 c4 c5  c6 c7 " + blanks(18) + " ..........\r\n").size());
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

}  // namespace
