// Hostile disk heads through the partition-table walk (MBR, EBR chains, GPT),
// the boot-record parsers, the volume check over an image in memory and the
// boot-record and drive-layout dumps: no crash, no overrun, no endless chain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "disk/boot_dumps.h"
#include "disk/boot_records.h"
#include "disk/partition_list.h"
#include "disk/volume_select.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  partition_list list;
  build_partition_list_from_buffer(data, size, list, false, true);
  partition_list searched;
  build_partition_list_from_buffer(data, size, searched, true, false);

  std::ostringstream out;
  bool found = false;
  for (ulong64 asked : {0ULL, 0x100000ULL, 0x7E00ULL}) {
    ulong64 offset = asked;
    select_ntfs_volume_in_image_data(out, data, size, offset, found, false);
    offset = asked;
    select_ntfs_volume_in_image_data(out, data, size, offset, found, true);
  }

  // The dumps over the input's exact bytes (short inputs included).
  const int len = size > 0x100000 ? 0x100000 : int(size);
  std::unique_ptr<byte[]> exact(new byte[len ? len : 1]);
  if (len) memcpy(exact.get(), data, len);
  print_boot_sector(out, exact.get(), len);
  print_drive_layout(out, exact.get(), len, false);
  print_drive_layout(out, exact.get(), len, true);
  NTFS_BOOT boot;
  if (boot.load(data, size)) print_ntfs_boot_sector(boot, out);
  return 0;
}
