// nesk_probe subcommand of the file entries:
//   entry IMG N [all]   file_entry_info of record N as CNtfs::read_file_info
//                       fills it (any parent); with "all" also every
//                       $FILE_NAME of the entry, DOS names included. IMG
//                       ending in ".mft" is read as an exported $MFT.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "util/le_bytes.h"

namespace {

// Prints what the engine knows of one MFT entry as "key: value" lines. cmd_entry checks the
// arguments, opens the image with one of two openers depending on its ending, lends the volume to
// print_entry and deletes it afterwards. The exit code is 2 for bad arguments, 1 when the image or
// the record cannot be read and 0 once the entry is printed.
bool ends_with(const std::string& s, const std::string& tail) {
  // The length is tested first because the unsigned subtraction would wrap for an s shorter than
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// parent is a full file reference: the low 48 bits are the record number, the top 16 a sequence
// number that the mask drops, so 0x0005000000000005 prints as parent=5. owner is printed unmasked.
void print_name(const char* key, ulong64 parent, ulong64 owner, bool dos, const std::wstring& name) {
  std::printf("%s: parent=%llu owner=%llu dos=%d %s\n", key, (unsigned long long)(parent & 0xFFFFFFFFFFFFull),
              (unsigned long long)owner, dos ? 1 : 0, wide_to_utf8(name).c_str());
}

int print_entry(CNtfs& v, ulong64 n, bool all) {
  file_entry_info info;
  if (!v.read_file_info(n, info, name_folder())) {
    say_record_unread(v, n);
    return 1;
  }
  std::printf("entry: %llu\n", (unsigned long long)info.m_entry);
  std::printf("location: %llu\n", (unsigned long long)info.m_location);
  std::printf("directory: %d\n", info.m_is_dir);
  std::printf("deleted: %d\n", info.m_is_deleted);
  // A $FILE_NAME value begins with its parent reference, so the first eight bytes of m_file_name
  // give it.
  for (const filename_info& f : info.m_names)
    print_name("name", le64_at(f.m_file_name), f.m_owner, f.m_is_dos, f.m_wname);
  std::printf("first_name: %s\n", wide_to_utf8(info.m_first_name).c_str());
  for (const std::wstring& s : info.m_streams) std::printf("stream: %s\n", wide_to_utf8(s).c_str());
  std::printf("reparse: %d\n", info.m_is_reparse);
  if (info.m_is_reparse) std::printf("link_target: %s\n", info.m_link_target.c_str());
  const char* times[4] = {"si_create", "si_modify", "si_mft_change", "si_access"};
  // The labels in times must stay in the order of m_si_times, as the index alone pairs them.
  for (int i = 0; i < 4; ++i) std::printf("%s: %llu\n", times[i], (unsigned long long)info.m_si_times[i]);
  if (all) {
    byte_array record;
    ulong64 position;
    dir_entry_map names;
    // collect_file_names works on raw record bytes, so the record is read here first. If either
    // call fails, no all_name line appears and the result is still 0.
    if (v.read_file_record(n, record, position) &&
        v.collect_file_names(names, n, record.data(), uint32(record.size()), true, name_folder()))
      for (const auto& kv : names)
        print_name("all_name", kv.second.m_parent, kv.second.m_owner, kv.second.m_is_dos, kv.second.m_wname);
  }
  return 0;
}

int cmd_entry(const std::vector<std::string>& args) {
  char* end = nullptr;
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "all")) {
    std::fprintf(stderr, "usage: nesk_probe entry IMG N [all]\n");
    return 2;
  }
  const unsigned long long n = std::strtoull(args[1].c_str(), &end, 0);
  // An empty text needs its own test, since strtoull then leaves end on the terminator, just as
  // after a good number. For "12x" end stops at the x and the argument is refused.
  if (args[1].empty() || !end || *end) {
    std::fprintf(stderr, "usage: nesk_probe entry IMG N [all]\n");
    return 2;
  }
  CNtfs* v = nullptr;
  const bool opened =
      ends_with(args[0], ".mft") ? open_ntfs_mft_file(args[0], v) : open_ntfs_from_source(utf8_to_wide(args[0]), 0, v);
  if (!opened) {
    std::fprintf(stderr, "err: no NTFS volume or exported $MFT in %s\n", args[0].c_str());
    return 1;
  }
  const int rc = print_entry(*v, n, args.size() == 3);
  delete v;
  return rc;
}

probe_registration reg_entry({"entry", "IMG N [all]", cmd_entry});

}  // namespace
