// Timing an entry writer over every parsed entry of a benchmark volume
// against `fls -r -m /` of the same volume, in the same run.
#pragma once

#include <chrono>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench/bench_run.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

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

// Parses every entry of ctx's volume (not timed) and hands it to write with
// a counting sink (timed), then times fls on image. Prints both times and
// the ratio under label; 1 when fls fails, fewer than files entries or
// min_bytes_per_entry bytes each were written, or writing took more than a
// third of the fls time.
template <class Write>
int time_entries_against_fls(const char* label, mft_entries_ctx& ctx, const std::string& image, long files,
                             unsigned min_bytes_per_entry, Write write) {
  counting_buf counter;
  std::ostream sink(&counter);
  mft_entry_info e;
  ulong64 written = 0;
  double write_seconds = 0;
  for (ulong64 n = 0; n < ctx.m_record_count; ++n) {
    if (!e.parse(ctx, n, false)) continue;
    auto t0 = std::chrono::steady_clock::now();
    write(e, sink, ctx);
    write_seconds += seconds_since(t0);
    ++written;
  }
  auto t1 = std::chrono::steady_clock::now();
  const int fls_rc = run_tool({"fls", "-r", "-m", "/", image}, true, true);
  const double fls_seconds = seconds_since(t1);
  std::printf("%s of %llu entries: %llu bytes in %.3f s\n", label, (unsigned long long)written, counter.m_count,
              write_seconds);
  std::printf("fls -r -m / of the volume: %.3f s (ratio %.2f, limit 0.33)\n", fls_seconds,
              fls_seconds > 0 ? write_seconds / fls_seconds : 0.0);
  note_bound(std::string(label) + " time / fls -r -m / time",
             fls_rc != 0 ? "fls failed" : formatted_text("%.3g", fls_seconds > 0 ? write_seconds / fls_seconds : 0.0),
             "at most 0.33", fls_rc == 0 && write_seconds * 3 <= fls_seconds);
  if (fls_rc != 0) {
    std::fprintf(stderr, "err: fls failed\n");
    return 1;
  }
  if (written < ulong64(files) || counter.m_count < ulong64(files) * min_bytes_per_entry ||
      write_seconds * 3 > fls_seconds) {
    std::fprintf(stderr, "err: writing took more than a third of the fls time, or entries are missing\n");
    return 1;
  }
  return 0;
}
