// CNtfs::export_attribute with its MD5 of a 256 MiB file, next to
// `icat | md5sum` of the same file. The file is copied with ntfscp into a
// volume made fresh by mkntfs in the bench build folder.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "util/null_streams.h"

namespace {

const char* const k_dir = NESK_BENCH_IMAGES;
const ulong64 k_file_bytes = 256ull << 20;

// icat of entry piped into md5sum (its output to /dev/null); true when both
// end well.
bool icat_md5sum(const std::string& image, ulong64 entry) {
  return run_piped({"icat", image, std::to_string(entry)}, {"md5sum"});
}

}  // namespace

int main() {
  std::string image;
  if (!make_one_file_volume(k_dir, "export", k_file_bytes, 54321, image)) {
    std::printf("err: cannot make the volume in %s\n", k_dir);
    return 1;
  }

  CNtfs* raw = nullptr;
  if (!open_ntfs_on_path(std::wstring(image.begin(), image.end()), raw, NTFS_SOURCE_IMAGE)) {
    std::printf("err: the volume does not open\n");
    return 1;
  }
  std::unique_ptr<CNtfs> v(raw);
  // big.bin is the first file made on the fresh volume.
  ulong64 entry = 0;
  attrib_info attr;
  for (ulong64 n = 64; n < 128 && !entry; ++n) {
    std::vector<attrib_info> list;
    if (!v->get_attributes(n, list)) continue;
    for (const attrib_info& a : list)
      if (a.m_type == 0x80 && a.m_name.empty() && a.value_u64(AI_NR_DATA_SIZE) == k_file_bytes) {
        attr = a;
        entry = n;
      }
  }
  if (!entry) {
    std::printf("err: big.bin not found\n");
    return 1;
  }
  // Warm the page cache once, so both sides find the same state.
  run_tool({"icat", image, std::to_string(entry)}, true, true);

  null_out_stream out;
  std::ostringstream scratch;
  cmd_params opts(0, false);
  std::string md5;
  auto t0 = std::chrono::steady_clock::now();
  const bool ok = v->export_attribute(attr, out, scratch, false, false, false, true, md5, opts);
  const double ours = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const bool peer = icat_md5sum(image, entry);
  const double theirs = seconds_since(t0);
  std::printf("export_attribute with MD5: %llu bytes in %.3f s (%.0f MiB/s) %s%s\n",
              (unsigned long long)opts.m_bytes_exported, ours, opts.m_bytes_exported / ours / (1 << 20),
              ok ? "" : "FAILED ", md5.c_str());
  std::printf("icat | md5sum:             %.3f s%s\n", theirs, peer ? "" : " (failed)");
  std::printf("ratio (icat | md5sum) / export_attribute: %.2f\n", theirs / ours);
  unlink(image.c_str());
  return ok && peer ? 0 : 1;
}
