// The benches over one big folder: the volume of k_big_folder_files files
// in folder \d000 (built when missing), opened, and the folder found.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_run.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"

const long k_big_folder_files = 100000;
const char* const k_big_folder_image = NESK_BENCH_IMAGES "/dir_index_100k.img";

// The volume opened, or null.
inline std::unique_ptr<CNtfs> open_big_folder_volume() {
  CNtfs* v = nullptr;
  open_ntfs_from_source(utf8_to_wide(k_big_folder_image), 0, v);
  return std::unique_ptr<CNtfs>(v);
}

// The volume built when missing and opened into volume, and its folder
// \d000: its record number and its reference (with the sequence number);
// false with an "err: " line said.
inline bool open_big_folder(std::unique_ptr<CNtfs>& volume, ulong64& dir, ulong64& dir_ref) {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_big_folder_image, k_big_folder_files, "512")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_big_folder_image);
    return false;
  }
  volume = open_big_folder_volume();
  if (!volume) {
    std::fprintf(stderr, "err: cannot open %s\n", k_big_folder_image);
    return false;
  }
  ulong64 parent = 0, position = 0;
  std::wstring resolved, path = L"\\d000";
  byte_array record;
  if (!resolve_path(dir, parent, resolved, volume.get(), path, false, nullptr) ||
      !volume->read_file_record(dir, record, position)) {
    std::fprintf(stderr, "err: no folder d000\n");
    return false;
  }
  dir_ref = dir | ulong64(byte_span(record).u16(MFT_REC_SEQUENCE)) << 48;
  return true;
}
