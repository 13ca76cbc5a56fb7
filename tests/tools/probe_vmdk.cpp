// nesk_probe subcommands of the VMDK reader:
//   vmdk-cat FILE...   the virtual disk of the chain, raw, on standard output
//   vmdk FILE...       capacity and the chain, base first, with CIDs
// Both first complete the list with missing parents (as the window does) and
// print what that found ("log: " lines; on standard error for vmdk-cat).
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"
#include "fileio/text_conversions.h"
#include "probe.h"

namespace {

// Completes the list; false with an "err: " line when the chain cannot be
// linked. The resolver's log lines go to out as "log: " lines.
bool complete_chain(const std::vector<std::string>& args, std::vector<std::wstring>& files, FILE* out) {
  files.clear();
  for (const std::string& a : args) files.push_back(utf8_to_wide(a));
  for (size_t pass = 0; pass <= VMDK_MAX_CHAIN; ++pass) {
    std::ostringstream log;
    std::vector<std::wstring> next;
    const bool ok = vmdk_resolve_chain_list(files, log, next);
    std::istringstream lines(log.str());
    for (std::string line; std::getline(lines, line);) std::fprintf(out, "log: %s\n", line.c_str());
    if (ok) return true;
    if (next.size() <= files.size()) break;
    files.swap(next);
  }
  std::fprintf(stderr, "err: the VMDK chain cannot be linked\n");
  return false;
}

int cmd_vmdk_cat(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: nesk_probe vmdk-cat FILE...\n");
    return 2;
  }
  std::vector<std::wstring> files;
  if (!complete_chain(args, files, stderr)) return 1;
  RAW_DISK_IO disk(files, false);
  if (!disk.m_opened) {
    std::fprintf(stderr, "err: the VMDK chain cannot be opened\n");
    return 1;
  }
  const uint32 chunk = 1u << 20;
  std::unique_ptr<byte[]> buf(new byte[chunk]);
  const ulong64 size = disk.get_disk_size();
  for (ulong64 at = 0; at < size;) {
    uint32 n = chunk;
    if (!disk.read_at(buf.get(), n, at, false) || n == 0) {
      std::fprintf(stderr, "err: read failed at offset %llu\n", (unsigned long long)at);
      return 1;
    }
    if (std::fwrite(buf.get(), 1, n, stdout) != n) return 1;
    at += n;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int cmd_vmdk(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: nesk_probe vmdk FILE...\n");
    return 2;
  }
  std::vector<std::wstring> files;
  if (!complete_chain(args, files, stdout)) return 1;
  vmdk_disk disk;
  if (!disk.add_files_wide(files) || !disk.link_chain()) {
    std::fprintf(stderr, "err: the VMDK chain cannot be opened\n");
    return 1;
  }
  std::printf("capacity: %llu\n", (unsigned long long)disk.capacity_bytes());
  std::printf("files: %zu\n", disk.m_chain.size());
  for (const vmdk_extent* e : disk.m_chain)
    std::printf("extent: %s cid=%s parent=%s grain=%llu\n", e->m_path.c_str(), vmdk_cid_key(e->m_cid_value).c_str(),
                vmdk_cid_key(e->m_parent_cid_value).c_str(), (unsigned long long)e->m_grain_bytes);
  return 0;
}

probe_registration reg_vmdk_cat({"vmdk-cat", "FILE...", cmd_vmdk_cat});
probe_registration reg_vmdk({"vmdk", "FILE...", cmd_vmdk});

}  // namespace
