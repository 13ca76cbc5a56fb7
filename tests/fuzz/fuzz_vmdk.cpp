// Fuzzes a hosted sparse VMDK file: the input is the whole file, held in a
// memory file descriptor. The extent is loaded, read at points spread over
// its capacity (alone and as a one-file chain), its dumps are written to a
// null stream, and the buffer and stream readers of the dumps run on the
// same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "disk/vmdk_disk.h"
#include "disk/vmdk_extent.h"
#include "util/null_streams.h"

namespace {

// Work bounds per input.
const uint32 k_reads = 64;          // reads spread over the capacity
const uint32 k_read_bytes = 16384;  // bytes per read
const size_t k_input_max = 1u << 20;

int input_fd(const uint8_t* data, size_t size) {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("nesk_fuzz_vmdk", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t r = pwrite(fd, data + done, size - done, off_t(done));
    if (r <= 0) std::abort();
    done += size_t(r);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > k_input_max) return 0;
  const int fd = input_fd(data, size);
  static std::vector<byte> buf(k_read_bytes);
  null_out_stream null;

  vmdk_extent e;
  if (e.load(fd)) {
    const ulong64 capacity = e.capacity_bytes();
    for (uint32 i = 0; i < k_reads; ++i) {
      // Points spread over the capacity, each near a grain border.
      ulong64 at = capacity / k_reads * i;
      if (i & 1) at += e.bytes_to_grain_end(at) - 1;
      if (at >= capacity) break;
      uint32 len = k_read_bytes;
      e.read_grain(fd, buf.data(), at, len);
      ulong64 file_at;
      e.map_offset(at, file_at);
    }
    e.print_summary(null);
    e.print_grain_directory(null);
    e.print_grain_table(0, null);

    vmdk_disk disk;
    if (disk.add_fd(fd) && disk.link_chain()) {
      for (uint32 i = 0; i < k_reads; ++i) {
        uint32 len = k_read_bytes;
        disk.read(buf.data(), capacity / k_reads * i + (i & 1 ? 511 : 0), len);
      }
      disk.print_summaries(null);
    }
  }

  // The buffer and stream readers on an exact copy of the input.
  std::vector<byte> copy(data, data + size);
  std::vector<uint32> directory;
  extract_grain_directory(copy.data(), copy.size(), directory);
  print_grain_directory_from_buffer(copy.data(), copy.size(), null);
  ulong64 first = 0;
  std::vector<ulong64> volumes;
  vmdk_volume_offsets_from_buffer(copy.data(), copy.size(), first, volumes, false);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  vmdk_volume_offsets_from_stream(in, first, volumes, false);
  dump_grain_directory_of_stream(in, null);
  return 0;
}
