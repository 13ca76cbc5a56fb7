// nesk_probe subcommands of the record writers:
//   report IMG [OFFSET] N [--base10]
//       the text report of entry N (dates "yyyy-mm-dd", times
//       "hh:mm:ss.xxx"; sizes in hex unless --base10)
//   header IMG N
//       the header-info line of entry N with its cluster runs
//   paths IMG
//       the path-only lines of every entry in use
// Parent paths are built here by walking the parents' own names up to the
// root ("[root]\" and each directory followed by "\"), as a walk resolves
// them.
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "report/header_info.h"
#include "report/record_text_report.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

const ulong64 ROOT_ENTRY = 5;
const ulong64 ENTRY_MASK = 0x0000FFFFFFFFFFFFull;
const uint32 PATH_DEPTH_MAX = 512;

// Path of a directory entry, ending in "\"; cached by entry number.
class path_builder {
 public:
  explicit path_builder(mft_entries_ctx& ctx) : m_ctx(ctx) {}

  bool path_of(ulong64 dir, std::wstring& out) {
    std::wstring tail;
    ulong64 at = dir & ENTRY_MASK;
    std::set<ulong64> seen;
    for (uint32 depth = 0; depth < PATH_DEPTH_MAX; ++depth) {
      const auto hit = m_cache.find(at);
      if (hit != m_cache.end()) {
        out = hit->second + tail;
        if (depth) m_cache[dir & ENTRY_MASK] = out;
        return true;
      }
      if (at == ROOT_ENTRY) {
        out = L"[root]\\" + tail;
        m_cache[dir & ENTRY_MASK] = out;
        return true;
      }
      if (!seen.insert(at).second) return false;
      std::wstring name;
      std::set<ulong64> parents;
      uint32 flags = 0;
      ushort16 sequence = 0;
      if (!read_entry_name_info(name, parents, flags, sequence, at, m_ctx) || parents.empty()) return false;
      tail = name + L"\\" + tail;
      at = *parents.begin() & ENTRY_MASK;
    }
    return false;
  }

  void fill(mft_entry_info& e) {
    for (auto& kv : e.m_parent_names) {
      std::wstring path;
      if (path_of(kv.first, path)) kv.second.m_path = path;
    }
  }

 private:
  mft_entries_ctx& m_ctx;
  std::map<ulong64, std::wstring> m_cache;
};

bool open_context(mft_entries_ctx& ctx, const std::string& image, unsigned long long offset) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image), offset, v, false)) {
    std::fprintf(stderr, "err: no NTFS volume in %s\n", image.c_str());
    return false;
  }
  ctx.attach_volume(v, true);
  return true;
}

int cmd_report(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  bool base10 = false;
  for (const std::string& a : given) {
    if (a == "--base10")
      base10 = true;
    else
      args.push_back(a);
  }
  unsigned long long offset = 0, n = 0;
  const bool ok = (args.size() == 2 && parse_number(args[1], n)) ||
                  (args.size() == 3 && parse_number(args[1], offset) && parse_number(args[2], n));
  if (!ok) {
    std::fprintf(stderr, "usage: nesk_probe report IMG [OFFSET] N [--base10]\n");
    return 2;
  }
  mft_entries_ctx ctx;
  if (!open_context(ctx, args[0], offset)) return 1;
  ctx.m_hex_numbers = !base10;
  mft_entry_info e;
  if (!e.parse(ctx, n, true)) {
    std::fprintf(stderr, "err: record %llu cannot be parsed\n", n);
    return 1;
  }
  path_builder paths(ctx);
  paths.fill(e);
  dump_file_record_text(e, std::cout, ctx);
  std::cout.flush();
  return 0;
}

int cmd_header(const std::vector<std::string>& args) {
  unsigned long long n = 0;
  if (args.size() != 2 || !parse_number(args[1], n)) {
    std::fprintf(stderr, "usage: nesk_probe header IMG N\n");
    return 2;
  }
  mft_entries_ctx ctx;
  if (!open_context(ctx, args[0], 0)) return 1;
  mft_entry_info e;
  if (!e.parse(ctx, n, true)) {
    std::fprintf(stderr, "err: record %llu cannot be parsed\n", n);
    return 1;
  }
  write_header_info(e, std::cout, "; ", false, true);
  std::cout << "\n";
  std::cout.flush();
  return 0;
}

int cmd_paths(const std::vector<std::string>& args) {
  if (args.size() == 2) return probe_entry_paths(args);
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: nesk_probe paths IMG [N]\n");
    return 2;
  }
  mft_entries_ctx ctx;
  if (!open_context(ctx, args[0], 0)) return 1;
  path_builder paths(ctx);
  mft_entry_info e;
  for (ulong64 n = 0; n < ctx.m_record_count; ++n) {
    if (!e.parse(ctx, n, false) || !(e.header_flags() & 0x0001)) continue;
    paths.fill(e);
    write_path_only(e, std::cout, ctx);
  }
  std::cout.flush();
  return 0;
}

probe_registration reg_report({"report", "IMG [OFFSET] N [--base10]", cmd_report});
probe_registration reg_header({"header", "IMG N", cmd_header});
probe_registration reg_paths({"paths", "IMG [N]", cmd_paths});

}  // namespace
