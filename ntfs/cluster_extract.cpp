/*
 * Copies a range of NTFS clusters into a new file, with an optional text log, and dumps a boot
 * sector as text. The drive and source entry points convert their paths, open a volume and hand it
 * to extract_and_close, which owns it from then on. Those paths, and calls on a volume already
 * open, end in the extract_clusters_to_files that takes why, where the range is checked, both
 * files are created and the clusters are copied one at a time. The boot-sector dump stands apart:
 * it reads 512 bytes straight from a file or device and opens no volume.
 */
#include "ntfs/cluster_extract.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <new>

#include "disk/raw_disk_io.h"
#include "disk/volume_mount_table.h"
#include "fileio/fileio.h"
#include "disk/write_guard.h"
#include "fileio/output_file.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_inputs.h"
#include "ntfs/record_dumps.h"
#include "util/byte_array.h"
#include "util/cmd_params.h"
#include "util/formatted_text.h"

namespace {

const uint32 BOOT_SECTOR_SIZE = 512;

// volume_offset is logged as the caller gave it, while the partition start comes from the open
// volume. count is the value already cut to the volume's end.
void write_log_header(std::ostream& log, CNtfs& volume, const std::string& source_line, ulong64 volume_offset,
                      ulong64 start_lcn, ulong64 count) {
  const ulong64 start = volume.m_volume_offset;
  const uint32 bps = volume.get_bytes_per_sector();
  log << "drive/partition:       " << source_line << "\n";
  log << formatted_text("volume_offset:         0x%012llx\n", (unsigned long long)(volume_offset));
  // A sector size of zero prints 0 sectors instead of dividing by it. With 512-byte sectors, a
  // start of 0x100000 shows as 0x800 sectors.
  log << formatted_text("start of partition:    0x%012llx", (unsigned long long)(start))
      << formatted_text(" bytes [0x%llx sectors]\n", (unsigned long long)(bps ? start / bps : 0));
  log << formatted_text("starting LCN           0x%012llx\n", (unsigned long long)(start_lcn));
  log << formatted_text("num clusters           0x%012llx", (unsigned long long)(count))
      << formatted_text(" [%llu]\n", (unsigned long long)(count));
  log << "\n";
}

// Takes ownership of volume: the unique_ptr deletes it on each way out, failed extractions
// included, so callers must not use or free it afterwards.
bool extract_and_close(CNtfs* volume, const std::string& source_line, ulong64 volume_offset, ulong64 start_lcn,
                       ulong64 count, const std::string& out_path, const std::string& log_path, std::string& why) {
  std::unique_ptr<CNtfs> owned(volume);
  return extract_clusters_to_files(*volume, source_line, volume_offset, start_lcn, count, out_path, log_path, why);
}

}  // namespace

bool extract_clusters_to_files(CNtfs& volume, const std::string& source_line, ulong64 volume_offset, ulong64 start_lcn,
                               ulong64 count, const std::string& out_path, const std::string& log_path) {
  std::string why;
  return extract_clusters_to_files(volume, source_line, volume_offset, start_lcn, count, out_path, log_path, why);
}

bool extract_clusters_to_files(CNtfs& volume, const std::string& source_line, ulong64 volume_offset, ulong64 start_lcn,
                               ulong64 count, const std::string& out_path, const std::string& log_path,
                               std::string& why) {
  // The test on start_lcn must come before the cut below, whose subtraction would otherwise wrap.
  // A false from here leaves why untouched.
  if (!volume.is_valid() || volume.m_cluster_size <= 0 || start_lcn >= volume.m_total_clusters) return false;
  // Comparing with the clusters left avoids the overflow that start_lcn + count could hit. With
  // 1000 clusters in the volume, a start of 990 and a count of 50, count becomes 10.
  if (count > volume.m_total_clusters - start_lcn) count = volume.m_total_clusters - start_lcn;
  const uint32 cluster = uint32(volume.m_cluster_size);
  // One cluster-sized buffer serves the whole loop. A failed allocation returns false before
  // either file is created.
  std::unique_ptr<byte[]> buffer(new (std::nothrow) byte[cluster]);
  if (!buffer) return false;
  // Both files are made new, neither of them the source, before a byte is
  // written; a log made for an output that cannot be made is taken back.
  // Asked of the guard, with the volume's source as its input: never the
  // source, nor a file system kept in it.
  write_guard guard;
  add_volume_inputs(guard, &volume);
  output_file_stream log;
  // The log is optional: with an empty path the stream is never opened, and logged below stays
  // false.
  if (!log_path.empty() && !log.file().create(log_path, guard, log_path, why)) return false;
  uni::fileio out;
  if (!out.create_new(out_path, guard, out_path, why)) {
    log.file().remove_if_unused();
    return false;
  }
  const bool logged = log.file().is_open();
  if (logged) write_log_header(log, volume, source_line, volume_offset, start_lcn, count);
  for (ulong64 i = 0; i < count; ++i) {
    const ulong64 lcn = start_lcn + i;
    // Reset for each cluster, because read_clusters takes length by reference and can lower it
    // when the source ends early.
    uint32 length = cluster;
    if (!volume.read_clusters(lcn, buffer.get(), length)) {
      if (logged) log << formatted_text("clusters               0x%012llx [failed]\n", (unsigned long long)(lcn));
      // The output position comes from i, so skipping a cluster doesn't shift the ones after it.
      continue;
    }
    // Relative to the volume; the log adds the volume's own offset. LCN 4 with 4096-byte clusters
    // gives 0x4000, logged as 0x104000 for a volume at 0x100000.
    const ulong64 position = lcn * cluster;
    if (logged) {
      log << formatted_text("cluster num            0x%012llx", (unsigned long long)(lcn))
          << formatted_text(",   physical addr:  0x%016llx", (unsigned long long)(volume.m_volume_offset + position))
          << (length == cluster ? " [ok]" : "") << "\n";
    }
    // Placed by index, not by LCN, so the output starts at 0: from start_lcn 100, cluster 101
    // lands at byte 4096 when clusters are 4096 bytes. Only the length read is written, and a
    // failed write ends the extraction.
    if (!out.write_at(buffer.get(), length, i * cluster)) return false;
  }
  out.close();
  return true;
}

bool extract_clusters_from_drive_w(int32 drive, ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                   const std::wstring& out_path, const std::wstring& log_path) {
  return extract_clusters_from_drive(drive, volume_offset, start_lcn, count, wide_to_utf8(out_path),
                                     wide_to_utf8(log_path));
}

bool extract_clusters_from_drive(int32 drive, ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                 const std::string& out_path, const std::string& log_path) {
  CNtfs* volume = nullptr;
  // The sign is tested before the cast, which would turn -1 into drive 4294967295.
  if (drive < 0 || !open_ntfs_on_drive(uint32(drive), volume_offset, volume)) return false;
  std::string why;
  return extract_and_close(volume, std::to_string(drive), volume_offset, start_lcn, count, out_path, log_path, why);
}

bool extract_clusters_from_source_w(const std::vector<std::wstring>& image_files, const std::wstring& source,
                                    ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                    const std::wstring& out_path, const std::wstring& log_path) {
  std::string why;
  return extract_clusters_from_source_w(image_files, source, volume_offset, start_lcn, count, out_path, log_path, why);
}

bool extract_clusters_from_source_w(const std::vector<std::wstring>& image_files, const std::wstring& source,
                                    ulong64 volume_offset, ulong64 start_lcn, ulong64 count,
                                    const std::wstring& out_path, const std::wstring& log_path, std::string& why) {
  CNtfs* volume = nullptr;
  // A source that does not open fails: no other source stands in for it.
  const bool opened = image_files.empty() ? open_ntfs_from_source(source, volume_offset, volume)
                                          : open_ntfs_on_disk_images(image_files, long64(volume_offset), volume);
  if (!opened) return false;
  // The log's first line shows source even when the volume was opened from image_files.
  return extract_and_close(volume, wide_to_utf8(source), volume_offset, start_lcn, count, wide_to_utf8(out_path),
                           wide_to_utf8(log_path), why);
}

bool extract_clusters_from_source(const std::vector<std::string>& image_files, const std::string& source,
                                  ulong64 volume_offset, ulong64 start_lcn, ulong64 count, const std::string& out_path,
                                  const std::string& log_path) {
  std::string why;
  return extract_clusters_from_source(image_files, source, volume_offset, start_lcn, count, out_path, log_path, why);
}

bool extract_clusters_from_source(const std::vector<std::string>& image_files, const std::string& source,
                                  ulong64 volume_offset, ulong64 start_lcn, ulong64 count, const std::string& out_path,
                                  const std::string& log_path, std::string& why) {
  std::vector<std::wstring> files;
  // An empty list stays empty, so the wide form makes the same choice between image files and
  // source.
  for (const std::string& f : image_files) files.push_back(utf8_to_wide(f));
  return extract_clusters_from_source_w(files, utf8_to_wide(source), volume_offset, start_lcn, count,
                                        utf8_to_wide(out_path), utf8_to_wide(log_path), why);
}

// ---- boot sector ----

bool dump_source_boot_sector(std::ostream& out, std::string& source, ulong64 offset) {
  if (source.empty()) return false;
  byte_array bytes;
  if (source.size() > 3) {
    uni::fileio file;
    if (!file.open(source, false) || !file.is_open()) return false;
    // A short read is refused, so the dump gets a full sector.
    if (!file.read_bytes_at(bytes, BOOT_SECTOR_SIZE, offset) || bytes.size() < BOOT_SECTOR_SIZE) return false;
  } else {
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    // The caller's string is changed here.
    for (char& c : source) c = char(std::tolower((unsigned char)c));
    std::string device;
    if (source[0] >= 'a' && source[0] <= 'z') {
      // "C:\" has become "c:\" and is cut to "c:". A lone "c" stays one character long and fails
      // the size test below.
      source = source.substr(0, 2);
      volume_mount_table table;
      if (source.size() != 2 || source[1] != ':' || !table.load() || !table.drive_path_to_device(device, source))
        return false;
    } else if (source[0] >= '0' && source[0] <= '9') {
      // With digits only, and at most three of them, stoul can neither throw nor overflow; the
      // largest drive number is 999.
      for (char c : source)
        if (c < '0' || c > '9') return false;
      device = physical_drive_path(uint32(std::stoul(source)));
    }
    // Text that starts with neither a letter nor a digit leaves device empty and ends here.
    if (device.empty()) return false;
    uni::fileio file;
    if (!file.open(device, false) || !file.is_open()) return false;
    // The caller's offset applies to files only; a drive is read from its first byte.
    if (!file.read_bytes_at(bytes, BOOT_SECTOR_SIZE, 0) || bytes.size() < BOOT_SECTOR_SIZE) return false;
  }
  dump_boot_sector_bytes(out, bytes, 0);
  return true;
}
