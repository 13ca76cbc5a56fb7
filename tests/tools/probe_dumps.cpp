// nesk_probe subcommands of the text dumps:
//   dump IMG N          record N as the attribute-by-attribute dump
//   filereport IMG N    the "File Record:" report of entry N's attributes
//   boot IMG [OFFSET]   the NTFS boot sector at OFFSET (bytes)
//   indxdump FILE       each 4096-byte INDX block of FILE as a "$I30" dump
//   indxdump IMG DIR    the index allocation blocks of entry DIR, each dumped
//                       under its index name ("index: NAME" before each
//                       attribute's blocks)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "probe.h"

namespace {

// Text dumps of NTFS structures go to standard output, from a volume image or from a plain file of
// raw blocks. The subcommands check their arguments first and return 2 when those are wrong, then
// 1 when reading or dumping fails, else 0. Those that work on a volume get a raw pointer from
// open_volume, null on failure, and must delete it themselves on the way out.
CNtfs* open_volume(const std::string& path) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), 0, v)) {
    std::fprintf(stderr, "err: no valid NTFS volume in %s\n", path.c_str());
    return nullptr;
  }
  return v;
}

int cmd_dump(const std::vector<std::string>& args) {
  unsigned long long n = 0;
  if (args.size() != 2 || !parse_number(args[1], n)) return 2;
  CNtfs* v = open_volume(args[0]);
  if (!v) return 1;
  byte_array rec;
  ulong64 position = 0;
  const bool ok = v->read_record_raw(rec, position, n);
  // position comes from read_record_raw, so the dump has to wait for a successful read.
  if (ok) dump_file_record(rec.data(), uint32(rec.size()), std::cout, true, position);
  delete v;
  if (!ok) std::fprintf(stderr, "err: record %llu cannot be read\n", n);
  return ok ? 0 : 1;
}

int cmd_report(const std::vector<std::string>& args) {
  unsigned long long n = 0;
  if (args.size() != 2 || !parse_number(args[1], n)) return 2;
  CNtfs* v = open_volume(args[0]);
  if (!v) return 1;
  std::vector<attrib_info> list;
  const bool ok = v->get_attributes(n, list);
  // The list is written even when get_attributes failed, so what it did gather still shows, and
  // the exit code is 1 all the same. The report takes v, which is why the volume is deleted only
  // after the loop.
  for (const attrib_info& info : list) write_file_record_report(info, std::cout, v);
  delete v;
  if (!ok) std::fprintf(stderr, "err: entry %llu cannot be listed\n", n);
  return ok ? 0 : 1;
}

int cmd_boot(const std::vector<std::string>& args) {
  unsigned long long offset = 0;
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !parse_number(args[1], offset))) return 2;
  std::ifstream f(args[0], std::ios::binary);
  std::vector<byte> sector(512);
  f.seekg(std::streamoff(offset));
  // A file that did not open, an offset past the end and a short sector all end here, because a
  // failed stream stays failed through seekg and read. With offset 32256 in a file of 32512 bytes
  // only 256 bytes are left, so the read fails.
  if (!f.read(reinterpret_cast<char*>(sector.data()), 512)) {
    std::fprintf(stderr, "err: cannot read 512 bytes at %llu of %s\n", offset, args[0].c_str());
    return 1;
  }
  if (!dump_boot_sector(std::cout, sector.data(), 512, offset)) {
    std::fprintf(stderr, "err: no NTFS boot sector at %llu\n", offset);
    return 1;
  }
  return 0;
}

int cmd_indxdump(const std::vector<std::string>& args) {
  if (args.size() == 1) {
    std::ifstream f(args[0], std::ios::binary);
    std::vector<byte> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Stream buffer iterators leave the stream's own flags alone, so this mainly catches a file
    // that did not open: it has the fail flag without the end-of-file flag. An empty file passes
    // and prints nothing.
    if (!f.good() && !f.eof()) return 1;
    // Only whole blocks are dumped: 10000 bytes give blocks at 0 and 4096, and the last 1808 bytes
    // are left out.
    for (size_t at = 0; at + INDX_BLOCK_SIZE <= data.size(); at += INDX_BLOCK_SIZE) {
      std::vector<byte> block(data.begin() + at, data.begin() + at + INDX_BLOCK_SIZE);
      std::cout << " -------------------------- \n";
      if (!dump_indx_record("$I30", block.data(), INDX_BLOCK_SIZE, 512, std::cout, 0))
        std::cout << "err: block " << at / INDX_BLOCK_SIZE << " is not an INDX block\n";
    }
    return 0;
  }
  unsigned long long dir = 0;
  if (args.size() != 2 || !parse_number(args[1], dir)) return 2;
  CNtfs* v = open_volume(args[0]);
  if (!v) return 1;
  std::vector<attrib_info> list;
  bool ok = v->get_attributes(dir, list);
  for (const attrib_info& info : list) {
    // 0xA0 is the index allocation attribute type. A directory without one prints nothing and
    // still exits with 0.
    if (info.m_type != 0xA0 || info.m_runs.empty()) continue;
    byte_array blocks;
    uint32 count = 0xFFFFFFFFu;
    // One unreadable index sets the exit code to 1 but does not keep the following ones from being
    // dumped. On success count is the loop bound below.
    if (!v->read_index_buffers(blocks, count, info.m_runs, 0)) {
      ok = false;
      continue;
    }
    std::cout << "index: " << info.m_name << "\n";
    for (uint32 i = 0; i < count; ++i) {
      std::cout << " -------------------------- \n";
      // The cast keeps the offset in size_t: block 1048576 times 4096 is 4294967296, one more than
      // 32 bits can hold.
      if (!dump_indx_record(info.m_name.c_str(), blocks.data() + size_t(i) * INDX_BLOCK_SIZE, INDX_BLOCK_SIZE, 512,
                            std::cout, 0))
        std::cout << "err: block " << i << " is not an INDX block\n";
    }
  }
  delete v;
  return ok ? 0 : 1;
}

probe_registration reg_dump({"dump", "IMG N", cmd_dump});
probe_registration reg_file_report({"filereport", "IMG N", cmd_report});
probe_registration reg_boot({"boot", "IMG [OFFSET]", cmd_boot});
probe_registration reg_indxdump({"indxdump", "FILE | IMG DIR", cmd_indxdump});

}  // namespace
