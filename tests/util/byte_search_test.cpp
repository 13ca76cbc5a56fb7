/*
 * Compares the byte search, with and without its table, to a plain scan on random buffers, then
 * fixes the results of the first, last, aligned, multi-pattern and integer searches, the nonzero
 * block scan, string extraction and the text probes by small examples. Hit lists are reused from
 * call to call, and the tests clear them by hand before most repeated aligned searches. The return
 * value does not mean the same everywhere: some calls return true with an empty result, and on a
 * miss some outputs are kept while others are zeroed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "util/jx_string.h"

namespace {

using hits_t = std::vector<ulong64>;

// The length is lost in the cast, so each call passes it separately; this also lets a call cover
// just part of a literal.
const byte* b(const char* s) { return reinterpret_cast<const byte*>(s); }

// Non-overlapping hits by a plain left-to-right scan.
hits_t naive_hits(const byte_array& buf, const byte_array& pat, bool first_only) {
  hits_t out;
  // An empty pattern would match everywhere and move i by 0, so the loop below would never end.
  if (pat.empty() || pat.size() > buf.size()) return out;
  for (size_t i = 0; i + pat.size() <= buf.size();) {
    if (std::memcmp(buf.data() + i, pat.data(), pat.size()) == 0) {
      out.push_back(i);
      if (first_only) break;
      // Jumping over the whole match is what keeps hits apart: "aa" in "aaaa" gives 0 and 2, not
      // 1.
      i += pat.size();
    } else {
      ++i;
    }
  }
  return out;
}

TEST(ByteSearch, AgreesWithNaiveSearchOnRandomBuffers) {
  // With a fixed seed each run draws the same buffers, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 rng(12345);
  for (int round = 0; round < 4000; ++round) {
    // Small alphabets make repeats and overlapping candidates common;
    // some rounds use high bytes to exercise the unsigned table index.
    int alphabet = 1 + static_cast<int>(rng() % 4);
    // The alphabet has at most four letters, so the highest byte is 0xF0 + 3 = 0xF3 and the
    // addition cannot wrap.
    byte low = (round % 3 == 0) ? 0xF0 : 'a';
    // Lengths run from 0 to 199 and patterns from 1 to 6, so empty buffers and patterns longer
    // than the buffer occur too.
    byte_array buf(rng() % 200);
    for (byte& c : buf) c = static_cast<byte>(low + rng() % alphabet);
    byte_array pat(1 + rng() % 6);
    for (byte& c : pat) c = static_cast<byte>(low + rng() % alphabet);
    ulong64 base = rng() % 3 == 0 ? 0x1000 : 0;
    for (bool first_only : {false, true}) {
      hits_t expect = naive_hits(buf, pat, first_only);
      // The search adds base to the offsets it reports, while the plain scan counts from 0.
      for (ulong64& h : expect) h += base;
      for (bool table : {true, false}) {
        // The 77 must be gone afterwards, which shows that the search replaces the list instead of
        // appending to it.
        hits_t got{77};
        bool found = bmh_search(buf.data(), static_cast<uint32>(buf.size()), pat.data(),
                                static_cast<uint32>(pat.size()), got, base, table, first_only);
        ASSERT_EQ(got, expect) << "round " << round << " table " << table;
        ASSERT_EQ(found, !expect.empty());
        std::vector<uint32> offs;
        bmh_search_offsets(buf.data(), static_cast<uint32>(buf.size()), pat.data(), static_cast<uint32>(pat.size()),
                           offs, table, first_only);
        // For the offsets variant just the number of hits is compared, not their positions.
        ASSERT_EQ(offs.size(), expect.size());
      }
    }
    ulong64 first = 99;
    bool found = bmh_find_first64(first, buf.data(), buf.size(), pat.data(), static_cast<uint32>(pat.size()));
    hits_t expect = naive_hits(buf, pat, true);
    ASSERT_EQ(found, !expect.empty());
    // Without a match the output becomes 0 and does not keep the 99, so the return value alone
    // tells a miss from a hit at 0.
    ASSERT_EQ(first, expect.empty() ? 0 : expect[0]);
  }
}

TEST(ByteSearch, PatternEdges) {
  hits_t hits;
  for (bool table : {true, false}) {
    EXPECT_TRUE(bmh_search(b("aaaa"), 4, b("aa"), 2, hits, 0, table, false));
    EXPECT_EQ(hits, (hits_t{0, 2}));
    EXPECT_TRUE(bmh_search(b("\t\t"), 2, b("\t"), 1, hits, 0, table, false));
    EXPECT_EQ(hits, (hits_t{0, 1}));
    EXPECT_TRUE(bmh_search(b("abc"), 3, b("abc"), 3, hits, 0, table, false));
    EXPECT_FALSE(bmh_search(b("ab"), 2, b("abc"), 3, hits, 0, table, false));
    EXPECT_FALSE(bmh_search(nullptr, 2, b("a"), 1, hits, 0, table, false));
  }
  ulong64 off = 5;
  // The match at 5 is reported with the base added: 0x1000 + 5.
  EXPECT_TRUE(find_bytes_first(b("xxxxxabc"), 8, byte_array(b("abc"), 3), off, 0x1000, true));
  EXPECT_EQ(off, 0x1005u);
  off = 42;
  EXPECT_FALSE(find_bytes_first(b("xxxx"), 4, byte_array(b("abc"), 3), off, 0, true));
  EXPECT_EQ(off, 42u);
  EXPECT_FALSE(find_bytes_first(b("xxxx"), 4, byte_array(), off, 0, true));
  // On a miss the raw form sets the offset to 0, where find_bytes_first above keeps the 42.
  EXPECT_FALSE(find_bytes_first_raw(b("xxxx"), 4, b("y"), 1, off, false));
  EXPECT_EQ(off, 0u);
  EXPECT_TRUE(find_bytes_all(b("abab"), 4, byte_array(b("b"), 1), hits, 10, true));
  EXPECT_EQ(hits, (hits_t{11, 13}));

  // The fifth argument is how many bytes at the end are searched. With 5 of 7 below, the window
  // starts at index 2 and "abc" at 0 is outside it.
  EXPECT_TRUE(find_bytes_last(b("abcabc"), 6, b("abc"), 3, 6, off));
  EXPECT_EQ(off, 3u);
  EXPECT_TRUE(find_bytes_last(b("abc"), 3, b("abc"), 3, 3, off));
  EXPECT_EQ(off, 0u);
  EXPECT_FALSE(find_bytes_last(b("abcxxxx"), 7, b("abc"), 3, 5, off));  // only the last 5 bytes
  EXPECT_FALSE(find_bytes_last(b("ab"), 2, b("abc"), 3, 5, off));
}

TEST(ByteSearch, AlignedPositions) {
  // 16 bytes, "ab" at 0, 4, 8 and 13.
  const char* s = "abbbabcdabxxxabx";
  hits_t hits;
  EXPECT_TRUE(find_bytes_aligned(hits, b(s), 16, b("ab"), 2, 0, 4, false));
  EXPECT_EQ(hits, (hits_t{0, 4, 8}));
  hits.clear();
  // The 2 allows some distance from the multiples of 4, so the match at 13, one past 12, now
  // counts as well.
  EXPECT_TRUE(find_bytes_aligned(hits, b(s), 16, b("ab"), 2, 2, 4, false));
  EXPECT_EQ(hits, (hits_t{0, 4, 8, 13}));
  hits.clear();
  EXPECT_TRUE(find_bytes_aligned(hits, b(s), 16, b("ab"), 2, 0, 4, true));
  EXPECT_EQ(hits, (hits_t{0}));
  hits.clear();
  // Position 0 is tested even when the step of 8 is larger than the buffer; a step of 0 is
  // refused.
  EXPECT_TRUE(find_bytes_aligned(hits, b("ab"), 2, b("ab"), 2, 0, 8, false));
  EXPECT_FALSE(find_bytes_aligned(hits, b(s), 16, b("ab"), 2, 0, 0, false));

  // idx runs parallel to hits and names the pattern found. At 4 both "abc" and "ab" fit and the
  // one listed first wins, giving index 0; at 0 and 8 just "ab" fits, index 1.
  std::vector<uint32> idx;
  EXPECT_TRUE(
      find_any_bytes_aligned(hits, idx, b(s), 16, {byte_array(b("abc"), 3), byte_array(b("ab"), 2)}, 0, 4, false));
  EXPECT_EQ(hits, (hits_t{0, 4, 8}));
  EXPECT_EQ(idx, (std::vector<uint32>{1, 0, 1}));
  // A pattern longer than what is left does not fit at the last position.
  EXPECT_TRUE(
      find_any_bytes_aligned(hits, idx, b(s), 16, {byte_array(b("xx"), 2), byte_array(b("x"), 1)}, 1, 1, false));
  // Hits may overlap here: "xx" is found at 10 and again at 11. At 12 and 15 just the single "x"
  // fits.
  EXPECT_EQ(hits, (hits_t{10, 11, 12, 15}));
  EXPECT_EQ(idx, (std::vector<uint32>{0, 0, 1, 1}));
}

TEST(ByteSearch, ValuesAndBlocks) {
  byte buf[32] = {};
  const ulong64 v = 0x1122334455667788ull;
  // Copied in the machine's byte order. The offsets expected below are those of a little-endian
  // one, with the low half 0x55667788 first and the high half four bytes later.
  std::memcpy(buf + 8, &v, 8);
  std::memcpy(buf + 20, &v, 8);
  hits_t hits;
  EXPECT_TRUE(find_u64_aligned(hits, buf, 32, 0x55667788, 0x11223344, 8, false));
  // 20 is not a multiple of 8, so the second copy is missed here; the pair search below finds it.
  EXPECT_EQ(hits, (hits_t{8}));
  hits.clear();
  EXPECT_TRUE(find_u64_pair(hits, buf, 32, 0x55667788, 0x11223344, false));
  EXPECT_EQ(hits, (hits_t{8, 20}));
  hits.clear();
  EXPECT_TRUE(find_u32_aligned(hits, buf, 32, 0x55667788, 4, false));
  EXPECT_EQ(hits, (hits_t{8, 20}));
  hits.clear();
  EXPECT_TRUE(find_u16_aligned(hits, buf, 32, 0x7788, 2));
  EXPECT_EQ(hits, (hits_t{8, 20}));
  EXPECT_FALSE(find_u64_aligned(hits, buf, 32, 1, 0, 4, false));

  std::vector<hits_t> per_key;
  // Gives one list per key in the order of the keys, with an empty list for a key that is not
  // there.
  EXPECT_TRUE(find_u32_values(per_key, buf, 32, {0x55667788, 0x11223344, 7}, 4, false));
  ASSERT_EQ(per_key.size(), 3u);
  EXPECT_EQ(per_key[0], (hits_t{8, 20}));
  EXPECT_EQ(per_key[1], (hits_t{12, 24}));
  EXPECT_TRUE(per_key[2].empty());
  // First-only applies to each key by itself, so both keys still get a hit.
  EXPECT_TRUE(find_u32_values(per_key, buf, 32, {0x55667788, 0x11223344}, 4, true));
  EXPECT_EQ(per_key[0], (hits_t{8}));
  EXPECT_EQ(per_key[1], (hits_t{12}));
  EXPECT_FALSE(find_u32_values(per_key, buf, 32, {1}, 2, false));
  // Even a false return leaves per_key resized to the number of keys.
  EXPECT_EQ(per_key.size(), 1u);
  EXPECT_TRUE(find_u64_values(per_key, buf, 32, {v}, 8, false));
  EXPECT_EQ(per_key[0], (hits_t{8}));

  // 1000 bytes hold one whole block of 512, so the byte at 600 is never seen. The hit is 0x100 +
  // 16 = 0x110.
  byte_array blocks(1000);
  blocks[16] = 1;
  blocks[600] = 1;
  EXPECT_TRUE(find_nonzero_u64_blocks(hits, blocks.data(), 1000, 512, false, 0x100));
  EXPECT_EQ(hits, (hits_t{0x110}));  // only the first whole block
  EXPECT_TRUE(find_nonzero_u64_blocks(hits, blocks.data(), 1000, 100, false, 0));
  EXPECT_EQ(hits, (hits_t{16}));  // block size raised to 512
  byte_array two(1024);
  two[1000] = 1;
  EXPECT_TRUE(find_nonzero_u64_blocks(hits, two.data(), 1024, 512, false, 0));
  // The nonzero position itself is reported, not 512, where its block starts.
  EXPECT_EQ(hits, (hits_t{1000}));
  // With the flag set the byte in the second block is not reported, yet the call returns true, so
  // the result must be read from hits.
  EXPECT_TRUE(find_nonzero_u64_blocks(hits, two.data(), 1024, 512, true, 0));
  EXPECT_TRUE(hits.empty());
  EXPECT_FALSE(find_nonzero_u64_blocks(hits, two.data(), 100, 512, false, 0));
}

TEST(ByteSearch, ExtractStrings) {
  std::vector<std::string> strs;
  hits_t offs;
  const byte hello[] = {0, 0, 0x20, 0x20, 'h', 'e', 'l', 'l', 'o', 0};
  // The two blanks before the word are dropped, so the offset is 4 and not 2.
  EXPECT_TRUE(extract_strings_ascii(hello, 10, 4, strs, offs, false, false));
  EXPECT_EQ(strs, (std::vector<std::string>{"hello"}));
  EXPECT_EQ(offs, (hits_t{4}));
  EXPECT_TRUE(extract_strings_ascii(b("x--abc"), 6, 3, strs, offs, false, true));
  EXPECT_EQ(strs, (std::vector<std::string>{"x--abc"}));
  // With the last flag set, leading dashes are cut and the offset moves to 3; in "x--abc" they
  // stand inside the string and stay.
  EXPECT_TRUE(extract_strings_ascii(b("\x01--abc"), 6, 3, strs, offs, false, true));
  EXPECT_EQ(strs, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(offs, (hits_t{3}));
  // Runs of blanks are not visible; tabs need the whitespace flag.
  EXPECT_TRUE(extract_strings_ascii(b("ab\tcd\x01x y\x01"), 10, 2, strs, offs, false, false));
  EXPECT_EQ(strs, (std::vector<std::string>{"ab", "cd", "x y"}));
  // With the whitespace flag the tab, CR and LF join the run, giving one string where the call
  // above gave separate ones.
  EXPECT_TRUE(extract_strings_ascii(b("ab\tcd\r\n\x01"), 8, 2, strs, offs, true, false));
  EXPECT_EQ(strs, (std::vector<std::string>{"ab\tcd\r\n"}));
  // A run of line ends alone is no string, but the call still returns true.
  EXPECT_TRUE(extract_strings_ascii(b("\r\n\r\n\x01"), 5, 2, strs, offs, true, false));
  EXPECT_TRUE(strs.empty());
  EXPECT_FALSE(extract_strings_ascii(nullptr, 5, 2, strs, offs, true, false));

  // The first character starts at the odd offset 1, so two-byte units are not tied to even
  // positions.
  const byte ab[] = {0, 'A', 0, 'B', 0};
  EXPECT_TRUE(extract_strings_utf16(ab, 5, 2, strs, offs, false, false));
  EXPECT_EQ(strs, (std::vector<std::string>{"AB"}));
  EXPECT_EQ(offs, (hits_t{1}));
  // "X" with its blank is shorter than 3, and the blank before "nam" is dropped, which puts the
  // offset at 8.
  const byte name[] = {'X', 0, ' ', 0, 0, 0, ' ', 0, 'n', 0, 'a', 0, 'm', 0, 0, 0};
  EXPECT_TRUE(extract_strings_utf16(name, 16, 3, strs, offs, false, false));
  EXPECT_EQ(strs, (std::vector<std::string>{"nam"}));
  EXPECT_EQ(offs, (hits_t{8}));
  // A minimum of 0 never reports empty strings.
  EXPECT_TRUE(extract_strings_utf16(b("\x01\x01\x01"), 3, 0, strs, offs, false, false));
  EXPECT_TRUE(strs.empty());
}

TEST(ByteSearch, TextProbes) {
  const char* xml = "<!-- c -->\n<?xml version=\"1.0\"?>";
  EXPECT_TRUE(looks_like_xml(b(xml), static_cast<uint32>(std::strlen(xml))));
  EXPECT_TRUE(looks_like_xml(b("<?xml version=\"1\"?>"), 19));
  // Fifteen bytes end right after the opening quote, before the version itself.
  EXPECT_FALSE(looks_like_xml(b("<?xml version=\"1"), 15));
  // A declaration inside a comment does not count, and after an unclosed comment nothing does.
  const char* in_comment = "<!-- <?xml ve --> no declaration";
  EXPECT_FALSE(looks_like_xml(b(in_comment), static_cast<uint32>(std::strlen(in_comment))));
  const char* unclosed = "<!-- never closed <?xml version";
  EXPECT_FALSE(looks_like_xml(b(unclosed), static_cast<uint32>(std::strlen(unclosed))));

  std::string out;
  // The search for "[" starts after "b=", so the earlier "[x]" is passed over.
  EXPECT_TRUE(extract_between("a=[x] b=[yy]", "b=", "[", "]", out));
  EXPECT_EQ(out, "yy");
  EXPECT_FALSE(extract_between("a=[x]", "c=", "[", "]", out));
  EXPECT_FALSE(extract_between("a=[x", nullptr, "[", "]", out));
  EXPECT_FALSE(extract_between("a", nullptr, "", "]", out));

  std::string term = ";";
  // No terminator follows the last value, so it runs to the end of the text.
  EXPECT_EQ(value_after_key("Name=abc;Size=1", "Size=", term, false), "1");
  EXPECT_EQ(value_after_key("Name=abc;Size=1", "name=", term, true), "abc");
  std::string upper = "X";
  // Ignoring case, the value ends at the first 'x' but keeps its own capital. The terminator is
  // lowercased in the caller's string, so a later use of upper sees "x".
  EXPECT_EQ(value_after_key("k=AxBXc", "K=", upper, true), "A");
  EXPECT_EQ(upper, "x");
  // A key that is absent or null gives an empty string, which looks the same as an empty value.
  EXPECT_EQ(value_after_key("k=1", "z", term, false), "");
  EXPECT_EQ(value_after_key("k=1", nullptr, term, false), "");
}

}  // namespace
