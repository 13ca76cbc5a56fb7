// The source blocks of the walker script on the kit's images, read back by
// the engine's "-script" handling: the image with its offset, the VMDK chain
// with its offset, the exported $MFT.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"

namespace {

// Each case goes through the same steps: compose a script from the tab and input, save it, run it
// with "-script", then look at the context the options were stored in.
TEST(BrimlockScriptImages, SourceBlocksReadBack) {
  const std::string dir = nesk_test::make_temp_dir("scriptimg");
  const std::string mbr = nesk_test::image_path("mbr.img");
  const std::string base = nesk_test::image_path("vmdk/base.vmdk");
  const std::string snap = nesk_test::image_path("vmdk/snap1.vmdk");
  const std::string mft = nesk_test::image_path("feature.mft");
  struct source {
    int type;
    std::string text;
    std::vector<std::wstring> vmdk;
    ulong64 offset;
    // Runs after the engine has filled the context; the lambdas hold the path strings above by
    // reference, so those must outlive the loop.
    std::function<void(const mft_entries_ctx&)> check;
  };
  const source cases[] = {
      {3,
       mbr,
       {},
       0x100000,
       [&](const mft_entries_ctx& c) {
         EXPECT_EQ(wide_to_utf8(c.m_image_path), mbr);
         // An image's offset lands in m_source_offset, whereas the VMDK chain's lands in
         // m_volume_offset.
         EXPECT_EQ(c.m_source_offset, 0x100000u);
       }},
      {5,
       "vmdk",
       {utf8_to_wide(base), utf8_to_wide(snap)},
       0x100000,
       [&](const mft_entries_ctx& c) {
         std::vector<std::string> files;
         for (const std::wstring& f : c.m_vmdk_files) files.push_back(wide_to_utf8(f));
         // Order counts here: the base must come before its snapshot, as it was given.
         EXPECT_EQ(files, (std::vector<std::string>{base, snap}));
         EXPECT_EQ(c.m_volume_offset, 0x100000u);
       }},
      {4, mft, {}, 0, [&](const mft_entries_ctx& c) { EXPECT_EQ(wide_to_utf8(c.m_mft_file), mft); }},
  };
  for (const source& s : cases) {
    SCOPED_TRACE(s.type);
    brimlock_tab tab;
    tab.m_results_folder = (dir + "/results").c_str();
    brimlock_script_input in;
    in.m_source_type = s.type;
    in.m_source_text = s.text;
    // The "-mftfile" option is written from this field, not from the source text; left empty, type
    // 4 gives a block without options.
    in.m_mft_file = s.type == 4 ? s.text : std::string();
    in.m_vmdk_files = s.vmdk;
    in.m_volume_offset = s.offset;
    in.m_host_name = "lab";
    std::ostringstream out;
    std::string run_folder, results_file, refused;
    ASSERT_TRUE(compose_brimlock_script(tab, in, out, run_folder, results_file, true, refused)) << refused;
    const std::string path = dir + "/script.txt";
    // The temporary stream closes at the end of the statement, so the script is on disk before the
    // engine opens it; opening truncates the previous case's script.
    std::ofstream(path, std::ios::binary) << out.str();
    std::vector<std::string> list = {"brimlock32", "-script", path};
    // A new context for each case, so no option of an earlier source can satisfy a check.
    mft_entries_ctx ctx;
    nesk_test::console_capture capture;
    const int result = run_from_command_line(ctx, list, "", "", "");
    const std::string err = capture.take_err();
    ASSERT_EQ(result, 0) << err << out.str();
    // The engine removes the words it takes from the list; only the program name may remain.
    EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end()), std::vector<std::string>{});
    EXPECT_EQ(ctx.m_hostname, "script from lab");
    s.check(ctx);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
