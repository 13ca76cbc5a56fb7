// Address texts and quoted-printable against python's ipaddress and quopri,
// one python run per comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/address_text.h"
#include "util/markup_escape.h"

namespace {

// Two lower-case digits per byte, because the result is compared as text with what python's hex()
// prints. Reading the bytes as unsigned char keeps those from 0x80 up from becoming negative
// indexes: 0xE9 gives "e9".
std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string from_hex(const std::string& hex) {
  std::string out;
  // Works in whole pairs, so an odd last digit is ignored. std::stoi throws on a pair that does
  // not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Lines "text hex-of-packed" from python; skips when python is missing.
std::vector<std::pair<std::string, std::string>> python_pairs(const std::string& script) {
  std::string out;
  std::vector<std::pair<std::string, std::string>> pairs;
  // A failed run gives an empty list, which the callers take as the sign to skip.
  if (nesk_test::run_capture({"python3", "-c", script}, out) != 0) return pairs;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t blank = line.find(' ');
    // Splits at the first blank. A line without one is dropped, and the callers' count of 200
    // would then show the loss.
    if (blank != std::string::npos) pairs.emplace_back(line.substr(0, blank), line.substr(blank + 1));
  }
  return pairs;
}

TEST(MarkupOracle, Ipv6AgainstPython) {
  // Random groups, many of them zero so that "::" turns up at the start, in
  // the middle and at the end; the compressed, the exploded and a short
  // upper-case full form of each.
  const auto pairs = python_pairs(R"(
import ipaddress, random
r = random.Random(46)
for i in range(200):
    g = [0 if r.random() < 0.45 else r.randrange(1, 65536) for _ in range(8)]
    a = ipaddress.IPv6Address(':'.join('%x' % v for v in g))
    t = [a.compressed, a.exploded, ':'.join('%X' % v for v in g)][i % 3]
    print(t, ipaddress.IPv6Address(t).packed.hex())
)");
  if (pairs.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(pairs.size(), 200u);
  int with_gap = 0;
  for (const auto& p : pairs) {
    byte_array out;
    EXPECT_TRUE(parse_ipv6_text(p.first, out)) << p.first;
    EXPECT_EQ(to_hex(std::string(out.begin(), out.end())), p.second) << p.first;
    // Proves that the random groups really exercise the gap. Only the compressed form can hold
    // "::", and that is every third line, 67 of the 200; more than 40 of those must have it.
    if (p.first.find("::") != std::string::npos) ++with_gap;
  }
  EXPECT_GT(with_gap, 40);
}

TEST(MarkupOracle, Ipv4AgainstPython) {
  // Every fourth address is drawn from the edge values, among them 0 and 0xffffffff; the rest are
  // random. The fixed seed keeps the set the same from run to run.
  const auto pairs = python_pairs(R"(
import ipaddress, random
r = random.Random(4)
for i in range(200):
    a = ipaddress.IPv4Address(r.randrange(0, 1 << 32) if i % 4 else r.choice([0, 255, 0xffffffff, 0x7f000001]))
    print(str(a), a.packed.hex())
)");
  if (pairs.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(pairs.size(), 200u);
  for (const auto& p : pairs) {
    uint32 v = 0;
    EXPECT_TRUE(parse_ipv4_text(p.first.c_str(), &v, false)) << p.first;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", v);
    EXPECT_EQ(hex, p.second) << p.first;
  }
}

// A random text of printable characters, blanks, '=', CR LF, lone LF and
// CR, with long lines.
std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(0, 400), pick(0, 99), printable(0x21, 0x7E);
  std::string s;
  // The length is drawn once and counts picks, not characters. A CR LF pick adds two, so a text
  // can grow beyond 400.
  for (int i = len(rng); i > 0; --i) {
    const int k = pick(rng);
    if (k < 4)
      s += "\r\n";
    else if (k < 5)
      s += '\n';
    else if (k < 6)
      s += '\r';
    else if (k < 14)
      s += '=';
    else if (k < 22)
      s += ' ';
    else
      s += char(printable(rng));
  }
  return s;
}

// Tells whether a line, or the whole text, ends in a blank or tab. Quoted-printable decoders may
// delete such blanks as padding, so these texts get only the round trip through our own functions
// and are not given to python.
bool line_ends_in_blank(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if ((s[i] == ' ' || s[i] == '\t') && (i + 1 == s.size() || s[i + 1] == '\r' || s[i + 1] == '\n')) return true;
  return false;
}

TEST(MarkupOracle, QuotedPrintableRoundTripAndPython) {
  std::mt19937 rng(46);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(random_text(rng));

  const std::string dir = nesk_test::make_temp_dir("nesk_qp");
  const std::string path = dir + "/encoded.txt";
  std::ofstream list(path);
  std::vector<const std::string*> for_python;
  std::string enc, dec;
  for (const std::string& t : texts) {
    qp_encode(enc, t);
    ASSERT_EQ(qp_decode(dec, enc), t);
    size_t run = 0, longest = 0;  // at most 76 characters before a soft break's '='

    for (char c : enc) {
      run = (c == '\r' || c == '\n') ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 77u) << to_hex(t);
    if (!line_ends_in_blank(t)) {
      // Written as hex so that line breaks inside the encoded text cannot split an entry: one file
      // line stays one text.
      list << to_hex(enc) << "\n";
      // The pointers stay valid because texts no longer grows once this loop runs.
      for_python.push_back(&t);
    }
  }
  // Closing flushes the buffered lines before python opens the file.
  list.close();
  ASSERT_GT(for_python.size(), 100u);

  std::string out;
  const int rc = nesk_test::run_capture({"python3", "-c",
                                         "import quopri,sys\n"
                                         "for l in open(sys.argv[1]):\n"
                                         "    print(quopri.decodestring(bytes.fromhex(l.strip())).hex())\n",
                                         path},
                                        out);
  std::string ignored;
  // Removed before the check of rc, since GTEST_SKIP leaves the test at once.
  nesk_test::run_capture({"rm", "-rf", dir}, ignored);
  if (rc != 0) GTEST_SKIP() << "python3 not available";
  const auto lines = nesk_test::split_lines(out);
  ASSERT_EQ(lines.size(), for_python.size());
  // Line i answers entry i of for_python, which is why the counts had to agree first.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(from_hex(lines[i]), *for_python[i]) << i;
}

}  // namespace
