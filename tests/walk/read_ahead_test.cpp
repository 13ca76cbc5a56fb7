// The read made on a second thread for the walks: its bytes reach the
// caller only for the position asked, a failed read gives nothing, and a
// read under way is waited for before anything it uses can go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "walk/read_ahead.h"

namespace {

// Fills the buffer with the low byte of position + i.
bool pattern_reader(byte* to, uint32& length, ulong64 position) {
  for (uint32 i = 0; i < length; ++i) to[i] = byte(position + i);
  return true;
}

}  // namespace

TEST(ReadAhead, GivesTheBytesOfThePositionAsked) {
  read_ahead ahead;
  byte_array out(16);
  ASSERT_TRUE(ahead.start(pattern_reader, 100, 8));
  ASSERT_TRUE(ahead.take(100, out));
  ASSERT_EQ(out.size(), 8u);
  for (uint32 i = 0; i < 8; ++i) EXPECT_EQ(out[i], byte(100 + i));
  // Taken once: nothing is left to take.
  EXPECT_FALSE(ahead.take(100, out));
  // The thread serves the next read too.
  ASSERT_TRUE(ahead.start(pattern_reader, 7, 4));
  ASSERT_TRUE(ahead.take(7, out));
  EXPECT_EQ(out, byte_array({7, 8, 9, 10}));
}

TEST(ReadAhead, RefusesOtherPositionsShortAndFailedReads) {
  read_ahead ahead;
  byte_array out = {1, 2, 3};
  // Another position: dropped, and out is left alone.
  ASSERT_TRUE(ahead.start(pattern_reader, 0, 8));
  EXPECT_FALSE(ahead.take(8, out));
  EXPECT_EQ(out, byte_array({1, 2, 3}));
  EXPECT_FALSE(ahead.take(0, out));
  // A failing reader.
  ASSERT_TRUE(ahead.start([](byte*, uint32&, ulong64) { return false; }, 0, 8));
  EXPECT_FALSE(ahead.take(0, out));
  // A reader claiming more bytes than asked.
  ASSERT_TRUE(ahead.start(
      [](byte*, uint32& length, ulong64) {
        length += 1;
        return true;
      },
      0, 8));
  EXPECT_FALSE(ahead.take(0, out));
  // A short read gives what was read.
  ASSERT_TRUE(ahead.start(
      [](byte* to, uint32& length, ulong64) {
        to[0] = 42;
        length = 1;
        return true;
      },
      0, 8));
  ASSERT_TRUE(ahead.take(0, out));
  EXPECT_EQ(out, byte_array({42}));
  // Nothing to read.
  EXPECT_FALSE(ahead.start(pattern_reader, 0, 0));
  EXPECT_FALSE(ahead.take(0, out));
}

// cancel and release return only once the reader is done with what it was
// given; a released reader starts its thread again.
TEST(ReadAhead, CancelAndReleaseWaitForTheReader) {
  read_ahead ahead;
  std::atomic<bool> reading{false}, done{false};
  const auto slow = [&](byte* to, uint32& length, ulong64) {
    reading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    to[0] = 1;
    length = 1;
    done = true;
    return true;
  };
  ASSERT_TRUE(ahead.start(slow, 0, 4));
  while (!reading) std::this_thread::yield();
  ahead.cancel();
  EXPECT_TRUE(done);
  byte_array out;
  EXPECT_FALSE(ahead.take(0, out));

  done = reading = false;
  ASSERT_TRUE(ahead.start(slow, 0, 4));
  while (!reading) std::this_thread::yield();
  ahead.release();
  EXPECT_TRUE(done);
  ASSERT_TRUE(ahead.start(pattern_reader, 3, 2));
  ASSERT_TRUE(ahead.take(3, out));
  EXPECT_EQ(out, byte_array({3, 4}));
}
