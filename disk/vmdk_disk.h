// One virtual disk made of hosted sparse VMDK files: a base disk (parent CID
// ffffffff) and the snapshot deltas taken of it, each naming its parent by
// CID. Every grain is read from the newest file of the chain that holds it;
// a grain no file holds reads as zeros. Every file is opened read-only and
// never written. The chain must be a line: two files with one CID, two
// children of one parent, two bases or a loop are refused.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "disk/vmdk_extent.h"
#include "util/jx_types.h"

// Most files one chain may hold.
const size_t VMDK_MAX_CHAIN = 256;

class vmdk_disk {
 public:
  vmdk_disk();
  ~vmdk_disk();
  vmdk_disk(const vmdk_disk&) = delete;
  vmdk_disk& operator=(const vmdk_disk&) = delete;

  void reset();
  // Deletes every extent (closing its file).
  void clear();
  // Opens a file and keys it by its CID. A second path to a file already
  // held is dropped; another file with a CID already held fails.
  bool add_file(const std::string& path);
  bool add_file_wide(const std::wstring& path);
  bool add_files(const std::vector<std::string>& paths);
  bool add_files_wide(const std::vector<std::wstring>& paths);
  // Loads an extent from a copy of the caller's descriptor.
  bool add_fd(int fd);
  // Links the extents into one chain from the base to the newest delta.
  bool link_chain();
  // The newest extent holding the grain of offset (stored or zeroed), or null.
  vmdk_extent* find_owner(ulong64 offset) const;
  // Reads a range; len returns the bytes delivered (cut at the capacity).
  // A stored grain that cannot be read fully fails the read.
  bool read(void* buf, ulong64 offset, uint32& len) const;
  bool read_volume(uint32 volume, void* buf, ulong64 offset, uint32& len) const;
  // Opens the listed files, appends missing parents found by their file
  // name hints (out then holds the longer list and the result is false;
  // callers try again with it) and links the chain. Every refusal writes
  // one line to log.
  bool resolve_chain(const std::vector<std::wstring>& in, std::ostream& log, std::vector<std::wstring>& out);

  // Text dumps over the chain, base first.
  bool print_grain_tables(uint32 table, std::ostream& os) const;
  bool print_grain_directories(std::ostream& os) const;
  bool print_summaries(std::ostream& os) const;
  bool print_descriptors(std::ostream& os) const;

  // The capacity of the disk in bytes (the base's), 0 when not ready.
  ulong64 capacity_bytes() const;

  std::map<std::string, vmdk_extent*> m_extents;  // keyed by CID (8 hex digits)
  vmdk_extent* m_top = nullptr;
  vmdk_extent* m_base = nullptr;
  bool m_ready = false;
  std::vector<vmdk_extent*> m_chain;  // base first, not owning

 private:
  // Inserts a loaded extent (taking it); writes the refusal to log.
  bool insert(vmdk_extent* e, std::ostream* log);
  bool link(std::ostream* log);
  template <typename Fn>
  bool print_each(std::ostream& os, Fn fn) const;
};

// Completes a list of VMDK files into their chain (on a temporary disk): as
// vmdk_disk::resolve_chain.
bool vmdk_resolve_chain_list(const std::vector<std::wstring>& in, std::ostream& log, std::vector<std::wstring>& out);
bool vmdk_resolve_chain_narrow(vmdk_disk& disk, const std::vector<std::string>& in, std::ostream& log,
                               std::vector<std::string>& out);
// The CID as a map key: 8 lower-case hexadecimal digits.
std::string vmdk_cid_key(uint32 cid);
