// The size panel's lines from a stream's stated data size, initialized size
// and allocated size: the slack is what is allocated past the data, never
// the data not yet written.
#include <gtest/gtest.h>

#include <string>

#include "gui/data_view_panel.h"

namespace {

TEST(DataViewSizes, SlackLiesPastTheDataSize) {
  const struct {
    const char* what;
    ulong64 data, initialized, allocated;
    const char* slack;
  } cases[] = {
      {"a sparse stream never written", 0x3fff000, 0, 0x3fff000, "Slack size:     0x00000000"},
      {"a file's last cluster part used", 100000, 100000, 102400, "Slack size:     0x00000960"},
      {"written up to part of its data", 100000, 4096, 102400, "Slack size:     0x00000960"},
      {"a resident value", 12, 12, 12, "Slack size:     0x00000000"},
      {"nothing at all", 0, 0, 0, "Slack size:     0x00000000"},
      // Hostile headers: a data size past the allocation leaves no slack.
      {"data past the allocation", 0x3000, 0x3000, 0x1000, "Slack size:     0x00000000"},
      {"the largest sizes", ~0ull, ~0ull, ~0ull, "Slack size:     0x00000000"},
      {"an allocation of all ones", 0, 0, ~0ull, "Slack size:     0xffffffffffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const data_view_size_lines lines = data_view_sizes(c.data, c.initialized, c.allocated);
    EXPECT_EQ(lines.data, data_view_size_text("Data size:      ", c.data));
    EXPECT_EQ(lines.valid, data_view_size_text("Valid size:     ", c.initialized));
    EXPECT_EQ(lines.slack, c.slack);
    EXPECT_EQ(lines.allocated, data_view_size_text("Alloc size:     ", c.allocated));
  }
  const data_view_size_lines bad = data_view_sizes(0x3fff000, 0, 0x3fff000);
  EXPECT_EQ(bad.data, "Data size:      0x03fff000");
  EXPECT_EQ(bad.valid, "Valid size:     0x00000000");
  EXPECT_EQ(bad.allocated, "Alloc size:     0x03fff000");
}

}  // namespace
