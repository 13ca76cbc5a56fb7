// nesk_probe subcommands of directory indexes and paths:
//   ls IMG DIR [--slack]  the valid entries of a directory's $I30 index
//                         ("valid: ENTRY NAME"), with --slack also the
//                         entries carved from slack ("slack: ENTRY PARENT
//                         NAME"). DIR is a path or an entry number.
//   paths IMG N           every path of record N ("path: ..." with "/"
//                         separators, no trailing separator).
//   resolve IMG PATH      the entry, its folder and the resolved path, links
//                         followed ("entry: ", "parent: ", "path: ").
// IMG ending in ".mft" is read as an exported $MFT.
#include <cstdio>
#include <string>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/path_lookup.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "probe.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

CNtfs* open_image(const std::string& path) {
  CNtfs* v = nullptr;
  const bool mft = path.size() > 4 && path.compare(path.size() - 4, 4, ".mft") == 0;
  const bool opened = mft ? open_ntfs_mft_file(path, v) : open_ntfs_from_source(utf8_to_wide(path), 0, v);
  if (!opened) {
    std::fprintf(stderr, "err: no NTFS volume or exported $MFT in %s\n", path.c_str());
    return nullptr;
  }
  return v;
}

// A path or an entry number to a full file reference.
bool directory_reference(CNtfs& v, const std::string& text, ulong64& ref) {
  unsigned long long number = 0;
  ulong64 n = 0;
  if (parse_number(text, number)) {
    n = number;
  } else {
    std::string path = text, resolved;
    ulong64 parent;
    if (!find_inode_by_path(n, parent, resolved, &v, path, false, nullptr)) return false;
  }
  byte_array record;
  ulong64 position;
  if (!v.read_file_record(n, record, position)) return false;
  ref = (n & ENTRY_MASK) | ulong64(byte_span(record).u16(MFT_REC_SEQUENCE)) << 48;
  return true;
}

int cmd_ls(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--slack")) {
    std::fprintf(stderr, "usage: nesk_probe ls IMG DIR [--slack]\n");
    return 2;
  }
  CNtfs* v = open_image(args[0]);
  if (!v) return 1;
  ulong64 ref = 0;
  int rc = 0;
  if (!directory_reference(*v, args[1], ref)) {
    std::fprintf(stderr, "err: no directory %s\n", args[1].c_str());
    rc = 1;
  } else {
    indx_valid_map valid;
    indx_slack_map slack;
    v->collect_index_entries(valid, slack, ref, args.size() == 3);
    for (const auto& kv : valid)
      std::printf("valid: %llu %s\n", (unsigned long long)kv.second.entry(), kv.second.m_name.c_str());
    for (const auto& kv : slack)
      std::printf("slack: %llu %llu %s\n", (unsigned long long)kv.second.entry(), (unsigned long long)kv.first,
                  kv.second.m_name.c_str());
  }
  delete v;
  return rc;
}

int cmd_paths(const std::vector<std::string>& args) {
  unsigned long long n = 0;
  if (args.size() != 2 || !parse_number(args[1], n)) {
    std::fprintf(stderr, "usage: nesk_probe paths IMG N\n");
    return 2;
  }
  CNtfs* v = open_image(args[0]);
  if (!v) return 1;
  std::vector<std::string> paths;
  const bool ok = v->get_all_paths_narrow(n, {}, paths);
  for (std::string p : paths) {
    if (!p.empty() && p.back() == '\\') p.pop_back();
    for (char& c : p)
      if (c == '\\') c = '/';
    std::printf("path: %s\n", p.c_str());
  }
  delete v;
  return ok ? 0 : 1;
}

int cmd_resolve(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: nesk_probe resolve IMG PATH\n");
    return 2;
  }
  CNtfs* v = open_image(args[0]);
  if (!v) return 1;
  ulong64 entry = 0, parent = 0;
  std::string path = args[1], resolved;
  path_stop why = path_stop::none;
  const bool ok = find_inode_by_path(entry, parent, resolved, v, path, true, nullptr, &why);
  if (ok) {
    std::printf("entry: %llu\n", (unsigned long long)entry);
    std::printf("parent: %llu\n", (unsigned long long)parent);
    std::printf("path: %s\n", resolved.c_str());
  } else if (why != path_stop::none) {
    std::fprintf(stderr, "err: %s: %s\n", args[1].c_str(), path_stop_text(why));
  } else {
    std::fprintf(stderr, "err: %s not found\n", args[1].c_str());
  }
  delete v;
  return ok ? 0 : 1;
}

probe_registration reg_ls({"ls", "IMG DIR [--slack]", cmd_ls});
probe_registration reg_resolve({"resolve", "IMG PATH", cmd_resolve});

}  // namespace

int probe_entry_paths(const std::vector<std::string>& args) { return cmd_paths(args); }
