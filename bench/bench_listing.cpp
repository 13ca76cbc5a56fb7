// The directory listing of a whole volume of 200,000 files (depth -1, CSV
// written to a null stream) against `fls -r -p` of the same volume in the
// same run. Fails when the listing takes more than twice as long as fls or
// lists fewer files than the volume holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_run.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/dir_listing.h"

namespace {

const long k_files = 200000;
const char* const k_image = NESK_BENCH_IMAGES "/default_csv_200k.img";

// Counts the lines written.
class line_count_buf : public std::streambuf {
 public:
  size_t m_lines = 0;

 protected:
  int overflow(int c) override {
    if (c == '\n') ++m_lines;
    return c == EOF ? 0 : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) m_lines += s[i] == '\n';
    return n;
  }
};

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files, "1024")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_image);
    return 1;
  }
  {
    std::ostream none(nullptr);
    dolvern_opts warm;
    warm.m_output = &none;
    warm.m_csv = true;
    warm.m_depth = -1;
    warm.m_image_path = utf8_to_wide(k_image);
    warm.m_start_path = L"\\";
    open_input_and_list(warm);
  }
  // fls once, after the listing's first run has warmed the page cache (fls
  // takes about a minute on this volume).
  auto t_fls = std::chrono::steady_clock::now();
  if (run_tool({"fls", "-r", "-p", k_image}, true, true) != 0) {
    std::fprintf(stderr, "err: fls failed\n");
    return 1;
  }
  const double fls_seconds = seconds_since(t_fls);

  double best = 1e30;
  size_t lines = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    line_count_buf counter;
    std::ostream out(&counter);
    dolvern_opts opts;
    opts.m_output = &out;
    opts.m_csv = true;
    opts.m_depth = -1;
    opts.m_image_path = utf8_to_wide(k_image);
    opts.m_start_path = L"\\";
    if (!open_input_and_list(opts)) {
      std::fprintf(stderr, "err: the listing failed\n");
      return 1;
    }
    best = std::min(best, seconds_since(t0));
    lines = counter.m_lines;
  }
  std::printf("list a volume of %ld files at depth -1 as CSV: %zu lines in %.3f s\n", k_files, lines, best);
  std::printf("fls -r -p of the volume: %.3f s (limit: 2 x fls = %.3f s)\n", fls_seconds, 2 * fls_seconds);
  note_bound("listing of 200,000 files, depth -1, CSV / fls -r -p",
             formatted_text("%.3g", fls_seconds > 0 ? best / fls_seconds : 0.0), "at most 2.00",
             best <= 2 * fls_seconds);
  int rc = 0;
  if (lines < size_t(k_files)) {
    std::fprintf(stderr, "err: %zu lines for %ld files\n", lines, k_files);
    rc = 1;
  }
  if (best > 2 * fls_seconds) {
    std::fprintf(stderr, "err: the listing took %.3f s, above twice fls (%.3f s)\n", best, fls_seconds);
    rc = 1;
  }
  return rc;
}
