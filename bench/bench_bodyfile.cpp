// Writing the bodyfile of a volume of 200,000 empty files: every entry is
// parsed first (not timed), then written through output_bodyfile to a null
// stream (timed), beside `fls -r -m /` of the same volume in the same run.
// The volume (the default CSV benchmark's) is built once (make_big_volume)
// and kept in the bench build folder. Fails when writing takes more than a
// third of the fls time.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench/bench_entry_writer.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/entry_output.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

const long k_files = 200000;
const char* const k_image = NESK_BENCH_IMAGES "/default_csv_200k.img";

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files, "1024")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_image);
    return 1;
  }
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(k_image), 0, v)) {
    std::fprintf(stderr, "err: cannot open %s\n", k_image);
    return 1;
  }
  mft_entries_ctx ctx;
  ctx.attach_volume(v, true);
  ctx.m_header_pending = true;

  return time_entries_against_fls(
      "output_bodyfile", ctx, k_image, k_files, 60,
      [](mft_entry_info& e, std::ostream& out, mft_entries_ctx& c) { output_bodyfile(e, out, c); });
}
