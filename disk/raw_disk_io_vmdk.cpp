// The VMDK seam of RAW_DISK_IO. Until the VMDK reader is wired in, a VMDK
// chain cannot be opened: the reader stays closed (kind 4, not open) and
// reads and writes of kind 4 fail.
#include "disk/raw_disk_io.h"

bool RAW_DISK_IO::vmdk_open_chain(const std::vector<std::wstring>* /*wide_paths*/,
                                  const std::vector<std::string>* /*paths*/) {
  // To be: create m_vmdk, add the files, link the chain; then m_path := the
  // base extent's path, m_fd := its descriptor, m_size := its capacity in
  // bytes, bytes per sector := 512.
  return false;
}

bool RAW_DISK_IO::vmdk_read(void* /*buf*/, uint32& /*len*/, ulong64 /*offset*/) { return false; }

bool RAW_DISK_IO::vmdk_write(const void* /*buf*/, uint32& /*len*/, ulong64 /*offset*/) { return false; }

void RAW_DISK_IO::vmdk_release() { m_vmdk = nullptr; }
