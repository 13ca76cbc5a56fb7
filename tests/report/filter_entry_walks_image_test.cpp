// A filter entry that reads the entries' lower-case names takes its entries
// in each walk that selects, whatever else the walk leaves out of a record.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/entry_walks.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/filter_entry.h"
#include "walk/mft_entries_ctx.h"

namespace {

using nesk_test::image_path;
using nesk_test::split_fields;
using nesk_test::split_lines;

enum class walk_kind { inode_range, inode_list };

// The names of the rows walk gives of feature.img with the extension entry
// "txt" as its one filter entry.
std::vector<std::string> walked_names(walk_kind walk) {
  std::vector<std::string> list = {"brimlock32", "-image", image_path("feature.img"), "-csv", "-quiet"};
  // Records 0 to 199 by number, more than the kit's names below the root,
  // each taken only when the filter entry takes it too.
  if (walk == walk_kind::inode_list) {
    std::string numbers;
    for (int n = 0; n < 200; ++n) numbers += (n ? "," : "") + std::to_string(n);
    list.insert(list.end(), {"-filter_inode", numbers, "-filter_AND_logic"});
  }
  mft_entries_ctx ctx;
  nesk_test::console_capture quiet;
  EXPECT_EQ(0, run_from_command_line(ctx, list, std::string(), std::string(), std::string()));
  filter_entry txt(match_extension, FILTER_ID_EXTENSION);
  txt.m_match_label = L"txt";
  ctx.m_filter_entries.push_back(txt);
  ctx.m_filter_entries.back().load();
  std::ostringstream out;
  bool walked = false;
  switch (walk) {
    case walk_kind::inode_range:
      walked = walk_inode_range(out, ctx);
      break;
    case walk_kind::inode_list:
      walked = walk_inode_list(out, ctx);
      break;
  }
  EXPECT_TRUE(walked);
  std::vector<std::string> names;
  const std::vector<std::string> lines = split_lines(out.str());
  for (size_t i = 1; i < lines.size(); ++i) {  // after the header
    const std::vector<std::string> cells = split_fields(lines[i], ',');
    if (cells.size() > 11) names.push_back(cells[11]);
  }
  return names;
}

TEST(FilterEntryWalks, AnEntryReadingLowerCaseNamesTakesItsEntriesInEachWalk) {
  for (walk_kind walk : {walk_kind::inode_range, walk_kind::inode_list}) {
    SCOPED_TRACE(int(walk));
    const std::vector<std::string> names = walked_names(walk);
    bool hello = false;
    for (const std::string& name : names) {
      const std::string bare = name.size() > 1 && name.front() == '"' ? name.substr(1, name.size() - 2) : name;
      hello = hello || bare == "hello.txt";
      EXPECT_TRUE(bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".txt") == 0) << bare;
    }
    EXPECT_TRUE(hello) << names.size() << " rows";
  }
}

}  // namespace
