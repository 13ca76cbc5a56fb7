// nesk_probe subcommands of the INDX entry analysis:
//   slack IMG DIR [valid|slack|all] [dedup] [OPTIONS...]
//       the root and allocation of directory DIR (a path or an entry
//       number) analysed into one pair of maps and written as the INDX
//       report: text blocks, or the form the engine options choose ("-csv",
//       "-csvl2t", "-bodyfile", "-pair_datetime", "-no_whitespace", "-base10",
//       "-username X", ...). Besides them: "-indxfile NAME" (offsets shown),
//       "-indxpath TEXT" (the name prefix), "-hexdump", "-write_indx"
//       (the dump files, into "-outdir"). Default kind: valid.
//   slackfile FILE [OPTIONS...]
//       a file of raw INDX blocks through parse_indx_blocks, slack entries
//       included, every kind written ("all").
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "disk/write_guard.h"
#include "ntfs/volume_inputs.h"
#include "fileio/text_conversions.h"
#include "fileio/whole_file.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "report/indx_report.h"
#include "util/engine_options.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

// The probe's own options, then the engine's common ones; false on a
// refused option.
bool take_options(mft_entries_ctx& ctx, std::vector<std::string> list) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& a = list[i];
    if (a == "-indxfile" && i + 1 < list.size()) {
      ctx.m_indx_file = list[++i];
    } else if (a == "-indxpath" && i + 1 < list.size()) {
      ctx.m_indx_path = list[++i];
    } else if (a == "-hexdump") {
      ctx.m_hexdump = true;
    } else if (a == "-write_indx") {
      ctx.m_write_indx_files = true;
    } else {
      rest.push_back(a);
    }
  }
  rest.insert(rest.begin(), "nesk_probe");
  if (!parse_common_options(ctx, rest)) return false;
  if (rest.size() > 1) {
    std::fprintf(stderr, "err: unknown option %s\n", rest[1].c_str());
    return false;
  }
  return true;
}

void set_kind(mft_entries_ctx& ctx, const std::string& kind) {
  ctx.m_indx_slack_only = kind == "slack";
  ctx.m_indx_valid_only = kind == "valid";
}

int cmd_slack(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: nesk_probe slack IMG DIR [valid|slack|all] [dedup] [OPTIONS...]\n");
    return 2;
  }
  size_t next = 2;
  std::string kind = "valid";
  bool dedup = false;
  if (next < args.size() && (args[next] == "valid" || args[next] == "slack" || args[next] == "all"))
    kind = args[next++];
  if (next < args.size() && args[next] == "dedup") {
    dedup = true;
    ++next;
  }
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(args[0]), 0, v)) {
    std::fprintf(stderr, "err: no NTFS volume in %s\n", args[0].c_str());
    return 1;
  }
  mft_entries_ctx ctx;
  ctx.attach_volume(v, true);
  ctx.m_progress = false;
  if (!take_options(ctx, std::vector<std::string>(args.begin() + long(next), args.end()))) return 2;
  set_kind(ctx, kind);
  ctx.m_indx_dedup = dedup;
  // Dumps are written only where the guard allows, the volume its input.
  write_guard guard;
  add_volume_inputs(guard, v);
  ctx.m_output_guard = &guard;

  unsigned long long number = 0;
  ulong64 n = 0;
  if (parse_number(args[1], number)) {
    n = number;
  } else {
    std::string path = args[1], resolved;
    ulong64 parent;
    if (!find_inode_by_path(n, parent, resolved, v, path, false, nullptr)) {
      std::fprintf(stderr, "err: no directory %s\n", args[1].c_str());
      return 1;
    }
  }
  byte_array record;
  ulong64 position;
  if (!v->read_file_record(n, record, position)) {
    std::fprintf(stderr, "err: record %llu cannot be read\n", (unsigned long long)n);
    return 1;
  }
  const byte_span r(record);
  const ulong64 ref = (n & ENTRY_MASK) | ulong64(r.u16(MFT_REC_SEQUENCE)) << 48;
  const uint32 flags = r.u16(MFT_REC_FLAGS);
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  if (!collect_dir_index_entries(alloc, root, times, unique, ctx, ref, flags, true)) {
    std::fprintf(stderr, "err: no index entries\n");
    return 1;
  }
  write_indx_report(std::cout, times, unique, root, alloc, ctx);
  std::cout.flush();
  return 0;
}

int cmd_slackfile(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: nesk_probe slackfile FILE [OPTIONS...]\n");
    return 2;
  }
  byte_array data;
  if (!read_file_bytes(data, args[0], 0xFFFFFFFFu)) {
    std::fprintf(stderr, "err: cannot read %s\n", args[0].c_str());
    return 1;
  }
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_record_count = ~0ull;
  if (!take_options(ctx, std::vector<std::string>(args.begin() + 1, args.end()))) return 2;
  set_kind(ctx, "all");
  if (!parse_indx_blocks(std::cout, 0, ctx, data, true)) {
    std::fprintf(stderr, "err: no index entries\n");
    return 1;
  }
  std::cout.flush();
  return 0;
}

probe_registration reg_slack({"slack", "IMG DIR [valid|slack|all] [dedup] [OPTIONS...]", cmd_slack});
probe_registration reg_slackfile({"slackfile", "FILE [OPTIONS...]", cmd_slackfile});

}  // namespace
