// nesk_probe subcommands of record carving:
//   carve IMG [OFFSET]
//       scans IMG from the volume at OFFSET (bytes, default 0) for FILE
//       records: one "dir:" line per carved directory (number, sequence,
//       rooted flag, path), then the counts.
//   rebuild IMG OUT [OFFSET]
//       writes the $MFT image rebuilt from the FILE records found on the
//       volume at OFFSET to OUT, a new file ("err: " and why on standard
//       error when OUT is refused: the source, or a file that exists).
#include <cstdio>
#include <string>

#include "disk/raw_disk_io.h"
#include "probe.h"
#include "walk/carved_record.h"

namespace {

int run_carve(const std::vector<std::string>& args) {
  unsigned long long offset = 0;
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !parse_number(args[1], offset))) return 2;
  RAW_DISK_IO reader(args[0]);
  if (!reader.m_opened) {
    std::printf("err: cannot open %s\n", args[0].c_str());
    return 1;
  }
  _inode_collection store;
  store.m_reader = &reader;
  store.m_volume_offset = offset;
  store.m_scan_end = reader.get_disk_size() > offset ? reader.get_disk_size() - offset : 0;
  store.m_all_records = true;
  bool ok = scan_volume_records(store, nullptr, nullptr, nullptr);
  store.m_reader = nullptr;
  for (const auto& d : store.m_dirs) {
    const carved_record& r = store.m_records[d.second];
    std::printf("dir: %llu seq=%u rooted=%d %s\n", (unsigned long long)d.first, r.m_sequence, r.m_path_rooted ? 1 : 0,
                r.m_path.c_str());
  }
  std::printf("records: %zu\n", store.m_records.size());
  std::printf("directories: %zu\n", store.m_dirs.size());
  std::printf("result: %d\n", ok ? 1 : 0);
  return ok ? 0 : 1;
}

int run_rebuild(const std::vector<std::string>& args) {
  unsigned long long offset = 0;
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && !parse_number(args[2], offset))) return 2;
  RAW_DISK_IO reader(args[0]);
  if (!reader.m_opened) {
    std::printf("err: cannot open %s\n", args[0].c_str());
    return 1;
  }
  std::string why;
  if (!save_mft_image(args[1], &reader, offset, nullptr, why)) {
    if (!why.empty()) std::fprintf(stderr, "err: %s\n", why.c_str());
    std::printf("err: no $MFT image rebuilt from %s\n", args[0].c_str());
    return 1;
  }
  std::printf("written: %s\n", args[1].c_str());
  return 0;
}

probe_registration carve_cmd({"carve", "IMG [OFFSET]", run_carve});
probe_registration rebuild_cmd({"rebuild", "IMG OUT [OFFSET]", run_rebuild});

}  // namespace
