// The report of a file of INDX blocks, `brimlock32 -indxfile FILE -csv`, on
// 245 MiB of them: the $I30 allocation of the folder of 100,000 files of
// bench_dir_index's volume (as icat gives it, 25.7 MB) ten times over, made
// once under the bench images folder. Fails when the walker's peak resident
// size passes twice the file's size and 64 MiB, or when its rows differ
// from those of the maps of one directory: the same blocks carved into one
// valid and one slack map, labelled by compare_indx_entry and written by
// write_indx_report, as the walker wrote the report before it held each
// entry once. That second path takes about 1.2 GB and 20 s; the digest of
// its rows is taken once, with the file, and kept beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/big_folder.h"
#include "ntfs/attribute_iter.h"
#include "report/indx_report.h"
#include "tests/support/indx_maps_carve.h"
#include "util/digests.h"
#include "util/engine_options.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace {

const char* const k_blocks = NESK_BENCH_IMAGES "/indx_blocks_245m.indx";
const char* const k_digest = NESK_BENCH_IMAGES "/indx_blocks_245m.rows.sha256";
const int k_copies = 10;

// The SHA-256 of the text written to it after its first line (a table's
// header, which names nothing of the entries), in hex.
class rows_digest : public std::streambuf {
 public:
  rows_digest() { sha256_init(&m_sha); }
  std::string hex() {
    byte digest[32];
    sha256_final(&m_sha, digest);
    std::string out;
    for (byte b : digest) out += formatted_text("%02x", b);
    return out;
  }
  void take(const char* s, size_t n) {
    while (n > 0 && !m_past_header) {
      m_past_header = *s == '\n';
      ++s;
      --n;
    }
    while (n > 0) {
      const size_t piece = std::min<size_t>(n, 1 << 20);
      sha256_update(&m_sha, s, int32(piece));
      s += piece;
      n -= piece;
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    take(&one, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    take(s, size_t(n));
    return n;
  }

 private:
  sha256_ctx m_sha;
  bool m_past_header = false;
};

// The digest of a file's rows; empty when it cannot be read.
std::string file_rows_digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  rows_digest digest;
  std::vector<char> piece(4 << 20);
  while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
    digest.take(piece.data(), size_t(in.gcount()));
  return digest.hex();
}

// The rows of the blocks as the maps of one directory give them, in the
// walker's -csv form, and their digest.
std::string maps_rows_digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  byte_array data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  indx_valid_map valid;
  indx_slack_map slack;
  nesk_test::carve_into_maps(data, valid, slack);
  mft_entries_ctx ctx;
  std::vector<std::string> options{"brimlock32", "-csv"};
  if (!parse_common_options(ctx, options)) return std::string();
  ctx.m_progress = false;
  ctx.m_indx_file = path;
  ctx.m_indx_valid_only = false;
  ctx.m_record_count = ~0ull;
  indx_time_map times;
  indx_unique_map unique;
  if (!compare_indx_entry(times, unique, valid, slack, ATTR_INDEX_ALLOCATION, ctx.m_record_count)) return std::string();
  rows_digest digest;
  std::ostream out(&digest);
  write_indx_report(out, times, unique, byte_array(), data, ctx);
  return digest.hex();
}

// The file of blocks, and the digest of the maps' rows beside it, made
// when missing.
bool ensure_blocks(ulong64 dir, std::string& digest) {
  struct stat st;
  if (stat(k_blocks, &st) != 0) {
    std::printf("making %s (once)\n", k_blocks);
    const std::string one = std::string(k_blocks) + ".one";
    if (run_timed({"icat", "-f", "ntfs", k_big_folder_image, std::to_string(dir) + "-160"}, one).status != 0)
      return false;
    std::ifstream in(one, std::ios::binary);
    const std::string blocks((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(one.c_str());
    if (blocks.size() < (1u << 20)) return false;
    const std::string made = std::string(k_blocks) + ".tmp";
    {
      std::ofstream out(made, std::ios::binary);
      for (int i = 0; i < k_copies; ++i) out.write(blocks.data(), std::streamsize(blocks.size()));
      if (!out) return false;
    }
    unlink(k_digest);
    if (rename(made.c_str(), k_blocks) != 0) return false;
  }
  std::ifstream kept(k_digest);
  if (kept >> digest && digest.size() == 64) return true;
  std::printf("taking the digest of the maps' rows (once)\n");
  digest = maps_rows_digest(k_blocks);
  if (digest.empty()) return false;
  std::ofstream(k_digest) << digest << "\n";
  return true;
}

}  // namespace

int main() {
  std::unique_ptr<CNtfs> v;
  ulong64 dir = 0, dir_ref = 0;
  if (!open_big_folder(v, dir, dir_ref)) return 1;
  v.reset();
  std::string expected;
  if (!ensure_blocks(dir, expected)) {
    std::fprintf(stderr, "err: cannot make %s\n", k_blocks);
    return 1;
  }
  struct stat st;
  if (stat(k_blocks, &st) != 0) return 1;
  const double file_mib = double(st.st_size) / (1 << 20), limit_mib = 2 * file_mib + 64;

  const std::string rows = std::string(NESK_BENCH_IMAGES) + "/indx_blocks_245m.csv";
  const timed_run run = run_timed({NESK_WALKER, "-indxfile", k_blocks, "-csv"}, rows);
  const std::string got = run.status == 0 ? file_rows_digest(rows) : std::string();
  unlink(rows.c_str());
  const bool same = !got.empty() && got == expected;
  std::printf(
      "brimlock32 -indxfile (%.0f MiB of INDX blocks) -csv: %.2f s, %.2f s of processor time, peak RSS %.1f MiB "
      "(at most %.0f MiB); rows %s the maps'\n",
      file_mib, run.seconds, run.cpu_seconds, run.peak_mb, limit_mib, same ? "equal to" : "differ from");
  note_bound(formatted_text("brimlock32 -indxfile, %.0f MiB of INDX blocks: peak resident size", file_mib),
             formatted_text("%.1f MiB", run.peak_mb), formatted_text("at most %.0f MiB", limit_mib),
             run.status == 0 && run.peak_mb <= limit_mib);
  note_bound("brimlock32 -indxfile: its rows (SHA-256)", same ? "the maps'" : "differ", "the maps'", same);
  if (run.status != 0) std::fprintf(stderr, "err: the walker ended with %d\n", run.status);
  return run.status == 0 && same && run.peak_mb <= limit_mib ? 0 : 1;
}
