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

#include "bench/bench_run.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/entry_output.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// Counts what is written and keeps nothing.
class counting_buf : public std::streambuf {
 public:
  unsigned long long m_count = 0;

 protected:
  int overflow(int c) override {
    ++m_count;
    return c == EOF ? 0 : c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    m_count += static_cast<unsigned long long>(n);
    return n;
  }
};

const long k_files = 200000;
const char* const k_image = NESK_BENCH_IMAGES "/default_csv_200k.img";

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files, "1024")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_image);
    return 1;
  }
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(k_image), 0, v, false)) {
    std::fprintf(stderr, "err: cannot open %s\n", k_image);
    return 1;
  }
  mft_entries_ctx ctx;
  ctx.attach_volume(v, true);
  ctx.m_header_pending = true;
  ctx.m_ext_attrs_own_entry = true;

  counting_buf counter;
  std::ostream sink(&counter);
  mft_entry_info e;
  ulong64 written = 0;
  double write_seconds = 0;
  for (ulong64 n = 0; n < ctx.m_record_count; ++n) {
    if (!e.parse(ctx, n, false)) continue;
    auto t0 = std::chrono::steady_clock::now();
    output_bodyfile(e, sink, ctx);
    write_seconds += seconds_since(t0);
    ++written;
  }
  auto t1 = std::chrono::steady_clock::now();
  const int fls_rc = run_tool({"fls", "-r", "-m", "/", k_image}, true, true);
  const double fls_seconds = seconds_since(t1);
  std::printf("output_bodyfile of %llu entries: %llu bytes in %.3f s\n", (unsigned long long)written,
              counter.m_count, write_seconds);
  std::printf("fls -r -m / of the volume: %.3f s (ratio %.2f, limit 0.33)\n", fls_seconds,
              fls_seconds > 0 ? write_seconds / fls_seconds : 0.0);
  if (fls_rc != 0) {
    std::fprintf(stderr, "err: fls failed\n");
    return 1;
  }
  if (written < ulong64(k_files) || counter.m_count < ulong64(k_files) * 60 || write_seconds * 3 > fls_seconds) {
    std::fprintf(stderr, "err: writing took more than a third of the fls time, or entries are missing\n");
    return 1;
  }
  return 0;
}
