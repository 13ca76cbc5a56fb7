// The rows a walk hands to its writing thread: every block reaches the
// stream whole and in order, the caller gets an empty buffer back at once,
// and a stream that fails is reported on a later hand and by finish.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "report/write_behind.h"

namespace {

// Takes limit bytes, then refuses every write.
struct refusing_sink : std::streambuf {
  std::string m_text;
  size_t m_limit;
  explicit refusing_sink(size_t limit) : m_limit(limit) {}
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (m_text.size() + size_t(n) > m_limit) return 0;
    m_text.append(s, size_t(n));
    return n;
  }
};

}  // namespace

TEST(WriteBehind, BlocksArriveWholeAndInOrder) {
  std::ostringstream out;
  std::string expected;
  {
    write_behind behind(out);
    std::string block;
    for (int i = 0; i < 200; ++i) {
      block.assign(size_t(1000 + i), char('a' + i % 26));
      expected += block;
      ASSERT_TRUE(behind.hand(block)) << i;
      EXPECT_TRUE(block.empty()) << i;
    }
    EXPECT_TRUE(behind.finish());
    EXPECT_TRUE(behind.good());
    // A walker may hand more after a finish: a new thread takes it.
    block = "tail";
    expected += block;
    ASSERT_TRUE(behind.hand(block));
  }
  EXPECT_EQ(out.str(), expected);
}

TEST(WriteBehind, AFailedStreamIsReported) {
  refusing_sink sink(10);
  std::ostream out(&sink);
  write_behind behind(out);
  std::string block = "0123456789";
  ASSERT_TRUE(behind.hand(block));
  block = "more than the stream takes";
  // Written on the thread: the failure shows from the next hand on.
  behind.hand(block);
  block = "x";
  EXPECT_FALSE(behind.hand(block));
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(behind.good());
  EXPECT_FALSE(behind.finish());
  EXPECT_EQ(sink.m_text, "0123456789");
  EXPECT_FALSE(out);
}
