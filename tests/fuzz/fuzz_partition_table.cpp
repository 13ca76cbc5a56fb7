// Hostile disk heads through the partition-table walk (MBR, EBR chains, GPT)
// and the boot-record parsers: no crash, no overrun, no endless chain.
#include <cstddef>
#include <cstdint>

#include "disk/boot_records.h"
#include "disk/partition_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  partition_list list;
  build_partition_list_from_buffer(data, size, list, false, true);
  partition_list searched;
  build_partition_list_from_buffer(data, size, searched, true, false);
  return 0;
}
