// The status line's text for a source cut short: the volume's size is its
// boot sector's, and a source holding every cluster lacks only the sectors
// after them.
#include <gtest/gtest.h>

#include <string>

#include "gui/partial_source.h"

namespace {

TEST(SourceCutText, TheBootSectorsSizeAndTheClustersApart) {
  const struct {
    const char* noun;
    ulong64 held, volume, clusters;
    const char* text;
  } cases[] = {
      // 65,535 sectors of 512 bytes; 8,191 clusters of 4,096.
      {"image", 1048576, 33553920, 33550336,
       "The image ends before its volume does: it holds 1048576 of the volume's 33553920 bytes; what lies beyond "
       "cannot be read"},
      {"image", 33550335, 33553920, 33550336,
       "The image ends before its volume does: it holds 33550335 of the volume's 33553920 bytes; what lies beyond "
       "cannot be read"},
      {"source", 33550336, 33553920, 33550336,
       "The source ends before its volume does: it holds 33550336 of the volume's 33553920 bytes, all of its "
       "clusters (33550336 bytes); the sectors after them cannot be read"},
      {"image", 33553919, 33553920, 33550336,
       "The image ends before its volume does: it holds 33553919 of the volume's 33553920 bytes, all of its "
       "clusters (33550336 bytes); the sectors after them cannot be read"},
      {"image", 0, 33553920, 33550336,
       "The image ends before its volume does: it holds 0 of the volume's 33553920 bytes; what lies beyond cannot "
       "be read"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_cut_text(c.noun, c.held, c.volume, c.clusters), c.text) << c.held;
}

}  // namespace
