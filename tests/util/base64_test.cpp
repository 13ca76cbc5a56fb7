// Base64 against coreutils' base64 (encoding with and without line breaks,
// decoding of every output) and the shape test.
#include "util/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/test_bytes.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::make_bytes;

std::string text_of(const byte_array& b) { return std::string(b.begin(), b.end()); }

byte_array bytes_of(const std::string& s) { return byte_array(s.begin(), s.end()); }

std::string encode(const byte_array& in, bool wrap, bool terminate, bool crlf) {
  byte_array out;
  EXPECT_TRUE(base64_encode(in.data(), int32(in.size()), out, wrap, terminate, crlf));
  return text_of(out);
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

std::string with_cr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The decoder on an exact-size copy of the text (no terminator after it).
byte_array decode_exact(const std::string& text) {
  std::unique_ptr<char[]> p(new char[text.size()]);
  std::memcpy(p.get(), text.data(), text.size());
  byte_array out;
  EXPECT_TRUE(base64_decode(p.get(), int32(text.size()), out)) << text;
  return out;
}

}  // namespace

TEST(Base64, EncodesTheExamples) {
  const std::string s57(57, 'M'), s58(58, 'M');
  const std::string line57 = encode(bytes_of(s57), false, false, false);
  struct {
    std::string in;
    bool wrap, terminate, crlf;
    std::string want;
  } cases[] = {
      {"M", false, false, false, "TQ=="},
      {"Ma", false, false, false, "TWE="},
      {"Man", false, false, false, "TWFu"},
      {"Man", false, false, true, "TWFu\r\n"},
      {"M", false, true, false, std::string("TQ==\0", 5)},
      {"M", true, true, true, std::string("TQ==\r\n\0", 7)},
      // 57 bytes fill one line: its break, then the closing CR LF.
      {s57, true, false, true, line57 + "\r\n\r\n"},
      {s58, true, false, true, line57 + "\r\nTQ==\r\n"},
      // The wrap flag alone inserts nothing.
      {s58, true, false, false, line57 + "TQ=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(bytes_of(c.in), c.wrap, c.terminate, c.crlf), c.want) << c.in.size() << " " << c.wrap << c.crlf;
  }
  EXPECT_EQ(line57.size(), 76u);

  // Nothing to encode: false, output emptied.
  byte_array out = bytes_of("old");
  EXPECT_FALSE(base64_encode(nullptr, 3, out, false, false, false));
  EXPECT_TRUE(out.empty());
  out = bytes_of("old");
  EXPECT_FALSE(base64_encode(reinterpret_cast<const byte*>("M"), 0, out, false, true, true));
  EXPECT_TRUE(out.empty());
}

TEST(Base64, DecodesLenientlyAndOnlyWithinTheText) {
  struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"TQ==", "M"},
      {"TWE=", "Ma"},
      {"TW\r\nFu\t ", "Man"},
      // A '=' inside the text does not stop decoding.
      {"TQ==TWE=", "MMa"},
      // A short last group counts as padded: nothing is read past the text.
      {"TWE", "Ma"},
      {"TWFuTQ", "ManM"},
      {"", ""},
      {"*!~", ""},
  };
  for (const auto& c : cases) {
    if (c.text.empty()) continue;
    EXPECT_EQ(text_of(decode_exact(c.text)), c.want) << c.text;
  }
  // A zero character ends the text early.
  byte_array out;
  ASSERT_TRUE(base64_decode("TQ==\0TWE=", 9, out));
  EXPECT_EQ(text_of(out), "M");
  // Failure leaves the output alone.
  out = bytes_of("kept");
  EXPECT_FALSE(base64_decode(nullptr, 4, out));
  EXPECT_FALSE(base64_decode("TQ==", 0, out));
  EXPECT_FALSE(base64_decode("TQ==", -1, out));
  EXPECT_EQ(text_of(out), "kept");

  EXPECT_EQ(base64_char_value('A'), 0);
  EXPECT_EQ(base64_char_value('z'), 51);
  EXPECT_EQ(base64_char_value('9'), 61);
  EXPECT_EQ(base64_char_value('+'), 62);
  EXPECT_EQ(base64_char_value('/'), 63);
  EXPECT_EQ(base64_char_value('*'), 63);
  EXPECT_EQ(base64_char_value('='), 63);
}

TEST(Base64, ShapeTestTakesTheLengthModuloFour) {
  struct {
    std::string text;
    bool plain, checked;
  } cases[] = {
      {"QUJD", true, true},     {"QQ==", true, true},  {"QUI=", true, true},  {"QUJDRA==", true, true},
      {"Q===", true, false},    {"QU*D", true, false}, {"QQ=", false, false}, {"QUJDR", false, false},
      {"QUJDRA", false, false}, {"=QUJ", true, false}, {"", false, false},    {"QU", false, false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<byte[]> p(new byte[c.text.size() + 1]);
    std::memcpy(p.get(), c.text.data(), c.text.size());
    EXPECT_EQ(looks_like_base64(p.get(), int32(c.text.size()), false), c.plain) << c.text;
    EXPECT_EQ(looks_like_base64(p.get(), int32(c.text.size()), true), c.checked) << c.text;
  }
  EXPECT_FALSE(looks_like_base64(nullptr, 8, false));
}

namespace {

// Runs base64 over the files of dir in one batch, four at a time: for each
// "in_N", "w0_N" = base64 -w 0, and "w76_N" = base64 -w 76 when N is listed
// in wrap_ids; for "enc_plain" and "enc_wrapped", "dec_plain" and
// "dec_wrapped" = base64 -d -i.
void run_tool_batch(const std::string& dir, const std::string& wrap_ids) {
  static const char* k_script =
      "import concurrent.futures,os,subprocess,sys\n"
      "d=sys.argv[1]; wrap=set(sys.argv[2].split(','))\n"
      "jobs=[]\n"
      "for f in os.listdir(d):\n"
      "  p=os.path.join(d,f)\n"
      "  if f.startswith('in_'):\n"
      "    jobs.append((['base64','-w','0',p],'w0_'+f[3:]))\n"
      "    if f[3:] in wrap: jobs.append((['base64','-w','76',p],'w76_'+f[3:]))\n"
      "  elif f.startswith('enc_'):\n"
      "    jobs.append((['base64','-d','-i',p],'dec_'+f[4:]))\n"
      "def run(job):\n"
      "  with open(os.path.join(d,job[1]),'wb') as o: subprocess.run(job[0],stdout=o,check=True)\n"
      "with concurrent.futures.ThreadPoolExecutor(4) as ex: list(ex.map(run,jobs))\n";
  std::string out;
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c", k_script, dir, wrap_ids}, out), 0);
}

}  // namespace

// Every length from 1 to 200 and 1 MiB: the plain form equals base64 -w 0;
// the wrapped CR LF form equals base64 -w 76 with CR added (and the extra
// CR LF after a multiple of 57 bytes) for the short lengths, those around
// each line end and the long ones (one tool run per length costs); base64
// -d -i and base64_decode give back the input from both forms of every
// length.
TEST(Base64, MatchesCoreutils) {
  const std::string dir = nesk_test::make_temp_dir("nesk_b64_");
  ASSERT_FALSE(dir.empty());
  const byte_array all = make_bytes(1 << 20, 11);
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 200; ++n) lengths.push_back(n);
  lengths.push_back(all.size());
  auto wrap_checked = [&](size_t n) { return n <= 3 || (n % 57 <= 3 || n % 57 >= 55) || n >= 199; };
  std::string wrap_ids;
  for (size_t n : lengths) {
    if (wrap_checked(n)) wrap_ids += std::to_string(n) + ",";
  }
  for (size_t n : lengths)
    write_file(dir + "/in_" + std::to_string(n), std::string(all.begin(), all.begin() + long(n)));
  run_tool_batch(dir, wrap_ids);
  for (size_t n : lengths) std::filesystem::remove(dir + "/in_" + std::to_string(n));

  // Every output is a whole number of 4-character groups, so the outputs
  // one after the other decode to the inputs one after the other.
  std::string all_plain, all_wrapped, all_in;
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    const std::string id = std::to_string(n);
    const byte_array in(all.begin(), all.begin() + long(n));
    const std::string plain = encode(in, false, false, false);
    const std::string wrapped = encode(in, true, false, true);
    ASSERT_EQ(plain, nesk_test::file_contents(dir + "/w0_" + id));
    if (wrap_checked(n)) {
      ASSERT_EQ(wrapped, with_cr(nesk_test::file_contents(dir + "/w76_" + id)) + (n % 57 == 0 ? "\r\n" : ""));
    }
    ASSERT_EQ(decode_exact(plain), in);
    ASSERT_EQ(decode_exact(wrapped), in);
    all_plain += plain;
    all_wrapped += wrapped;
    all_in += text_of(in);
  }
  write_file(dir + "/enc_plain", all_plain);
  write_file(dir + "/enc_wrapped", all_wrapped);
  run_tool_batch(dir, "");
  EXPECT_TRUE(nesk_test::file_contents(dir + "/dec_plain") == all_in);
  EXPECT_TRUE(nesk_test::file_contents(dir + "/dec_wrapped") == all_in);
  std::filesystem::remove_all(dir);
}
