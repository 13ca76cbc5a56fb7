// RAW_DISK_IO over a VMDK snapshot chain: the constructors that build and
// link the chain, and the first partition of a source.
#include <memory>
#include <new>

#include "disk/partition_list.h"
#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"

RAW_DISK_IO::RAW_DISK_IO(const std::vector<std::wstring>& vmdk_paths, bool defer) {
  reset();
  if (vmdk_paths.empty()) return;
  m_source_kind = kind_vmdk;
  // A deferred reader knows its kind but stays closed, so reads fail and the size is 0.
  if (defer) return;
  m_opened = open_vmdk_chain(&vmdk_paths, nullptr);
}

RAW_DISK_IO::RAW_DISK_IO(const std::vector<std::string>& vmdk_paths, bool defer) {
  reset();
  if (vmdk_paths.empty()) return;
  m_source_kind = kind_vmdk;
  if (defer) return;
  m_opened = open_vmdk_chain(nullptr, &vmdk_paths);
}

// Exactly one of the two lists is passed. The files must be added before link_chain, and m_base is
// used only after linking succeeds. On failure m_vmdk stays allocated until close_source deletes
// it.
bool RAW_DISK_IO::open_vmdk_chain(const std::vector<std::wstring>* wide_paths, const std::vector<std::string>* paths) {
  if (!m_vmdk) m_vmdk = new (std::nothrow) vmdk_disk();
  if (!m_vmdk) return false;
  const bool added = wide_paths ? m_vmdk->add_files_wide(*wide_paths) : m_vmdk->add_files(*paths);
  if (!added || !m_vmdk->link_chain()) return false;
  const vmdk_extent* base = m_vmdk->m_base;
  m_path = base->m_path;
  m_wide_path = base->m_wide_path;
  m_fd = base->m_fd;  // owned by the chain
  // The base's capacity bounds the whole chain: read_at refuses offsets at or past it.
  m_size = base->capacity_bytes();
  m_geometry.m_bytes_per_sector = 512;
  return true;
}

ulong64 RAW_DISK_IO::first_partition_offset() {
  partition_list list;
  if (!build_partition_list(*this, list, false, false)) return 0;
  for (const partition_stats& p : list) {
    ulong64 offset = 0;
    // Entries that yield no byte offset are skipped, so the result may come from a later entry.
    if (p.byte_offset(offset)) return offset;
  }
  return 0;
}
