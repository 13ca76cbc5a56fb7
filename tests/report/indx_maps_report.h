// The report of a file of INDX blocks two ways, for the tests that hold one
// to the other: parse_indx_blocks (each entry held once), and the maps of
// one directory (every block carved into one valid and one slack map, the
// directory's reference taken from the lowest valid key before each block,
// labelled by compare_indx_entry and written by write_indx_report), in each
// output form and with each choice of kind, de-duplication, hex dumps and
// record count.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/attribute_iter.h"
#include "ntfs/index_entries.h"
#include "report/indx_report.h"
#include "tests/support/indx_maps_carve.h"
#include "util/engine_options.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace indx_maps_test {

// One way the report is asked for: engine options, then the choices.
struct report_mode {
  std::vector<std::string> options;
  bool dedup = false, valid_only = false, slack_only = false, offsets = true;
  ulong64 record_count = ~0ull;
};

inline std::vector<report_mode> report_modes() {
  std::vector<report_mode> modes;
  for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
           {}, {"-hexdump"}, {"-csv"}, {"-csvl2t"}, {"-bodyfile"}, {"-csv", "-pair_datetime", "-base10"}}) {
    report_mode m;
    m.options = form;
    modes.push_back(m);
    m.dedup = true;
    modes.push_back(m);
  }
  report_mode m;
  m.options = {"-bodyfile"};
  m.valid_only = true;
  modes.push_back(m);
  m.valid_only = false;
  m.slack_only = true;
  modes.push_back(m);
  m.dedup = true;
  modes.push_back(m);
  m = report_mode();
  m.options = {"-hexdump"};
  m.record_count = 500;
  modes.push_back(m);
  m.options = {"-csv"};
  m.offsets = false;
  modes.push_back(m);
  return modes;
}

inline std::string mode_text(const report_mode& m) {
  std::string text;
  for (const std::string& o : m.options) text += o + " ";
  return text + (m.dedup ? "dedup " : "") + (m.valid_only ? "valid " : "") + (m.slack_only ? "slack " : "") +
         (m.offsets ? "" : "no-offsets ") + std::to_string(m.record_count);
}

inline void configure(mft_entries_ctx& ctx, const report_mode& m) {
  std::vector<std::string> options{"nesk"};
  options.insert(options.end(), m.options.begin(), m.options.end());
  ASSERT_TRUE(parse_common_options(ctx, options));
  ctx.m_progress = false;
  ctx.m_indx_path = "C:\\dir\\";
  if (m.offsets) ctx.m_indx_file = "blocks.indx";
  ctx.m_indx_dedup = m.dedup;
  ctx.m_indx_valid_only = m.valid_only;
  ctx.m_indx_slack_only = m.slack_only;
  ctx.m_record_count = m.record_count;
}

// parse_indx_blocks' report; ok: what it returned.
inline std::string through_file(const std::vector<byte>& bytes, const report_mode& m, bool& ok) {
  byte_array data(bytes.begin(), bytes.end());
  mft_entries_ctx ctx;
  configure(ctx, m);
  std::ostringstream out;
  ok = parse_indx_blocks(out, 0, ctx, data, true);
  return out.str();
}

// The maps' report; ok: whether compare_indx_entry found an entry.
inline std::string through_maps(const std::vector<byte>& bytes, const report_mode& m, bool& ok) {
  byte_array data(bytes.begin(), bytes.end());
  indx_valid_map valid;
  indx_slack_map slack;
  if (bytes.size() >= 16) nesk_test::carve_into_maps(data, valid, slack);
  mft_entries_ctx ctx;
  configure(ctx, m);
  indx_time_map times;
  indx_unique_map unique;
  ok = compare_indx_entry(times, unique, valid, slack, ATTR_INDEX_ALLOCATION, ctx.m_record_count);
  std::ostringstream out;
  if (ok) write_indx_report(out, times, unique, byte_array(), data, ctx);
  return out.str();
}

// Both reports of bytes in every mode, byte for byte the same; the
// number of modes in which they wrote something.
inline size_t expect_same_reports(const std::vector<byte>& bytes, const std::string& what) {
  size_t written = 0;
  for (const report_mode& m : report_modes()) {
    bool file_ok = false, maps_ok = false;
    const std::string file = through_file(bytes, m, file_ok), maps = through_maps(bytes, m, maps_ok);
    EXPECT_EQ(file_ok, maps_ok) << what << ": " << mode_text(m);
    EXPECT_TRUE(file == maps) << what << ": " << mode_text(m) << "\n"
                              << file.size() << " bytes against " << maps.size() << "\nfile:\n"
                              << file.substr(0, 2000) << "\nmaps:\n"
                              << maps.substr(0, 2000);
    if (!file.empty()) ++written;
  }
  return written;
}

}  // namespace indx_maps_test
