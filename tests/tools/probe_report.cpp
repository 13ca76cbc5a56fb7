// nesk_probe subcommands of the record writers:
//   report IMG [OFFSET] N [--base10]
//       the text report of entry N (dates "yyyy-mm-dd", times
//       "hh:mm:ss.xxx"; sizes in hex unless --base10)
//   header IMG N
//       the header-info line of entry N with its cluster runs
//   paths IMG
//       the path-only lines of every entry in use
//   entries IMG FORMAT [--md5] [--sha1] [--sha256] [--hide-dos] [--zone] [--base10]
//                      [--filerecord-offset] [--copy DIR [--all] [--normal-data]
//                      [--named-data] [--use-orig-ext]] [--entry N]
//                      [--pair] [--no-ws]
//       every record that parses (or only entry N), handed to the output
//       function of FORMAT as a walk hands it: "csv" (the default CSV, ","
//       between columns), "l2t" (timeline CSV), "bodyfile", "perpath" (the
//       per-path CSV, "|" between columns) or "hashfile" (the hash file of
//       each entry's unnamed data stream, "|" between columns); --copy copies
//       the selected streams into DIR as "-action_copy_files DIR" does
// Parent paths are built here by walking the parents' own names up to the
// root ("[root]\" and each directory followed by "\"), as a walk resolves
// them.
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "disk/write_guard.h"
#include "ntfs/volume_inputs.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "report/copy_folder.h"
#include "report/csv_per_path.h"
#include "report/default_record.h"
#include "report/entry_output.h"
#include "report/header_info.h"
#include "report/record_text_report.h"
#include "report/result_writer.h"
#include "walk/mft_entries_ctx.h"
#include "util/le_bytes.h"
#include "walk/mft_entry_info.h"

namespace {

const ulong64 ENTRY_MASK = 0x0000FFFFFFFFFFFFull;

// Path of a directory entry in the walk's form ("[root]\" and each folder
// followed by "\"), from the volume's own path climb; cached by entry number.
class path_builder {
 public:
  explicit path_builder(mft_entries_ctx& ctx) : m_ctx(ctx) {}

  bool path_of(ulong64 dir, std::wstring& out) {
    const ulong64 at = dir & ENTRY_MASK;
    const auto hit = m_cache.find(at);
    if (hit != m_cache.end()) {
      out = hit->second;
      return true;
    }
    std::vector<std::wstring> paths;
    if (!m_ctx.m_ntfs || !m_ctx.m_ntfs->get_all_paths(at, {}, paths) || paths.empty()) return false;
    out = L"[root]\\" + paths.front();
    m_cache[at] = out;
    return true;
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
  if (!open_ntfs_from_source(utf8_to_wide(image), offset, v)) {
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

int cmd_entries(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  // Attaching the volume resets the context's switches: they are applied
  // after it.
  bool md5 = false, sha1 = false, sha256 = false, hide_dos = false, zone = false, base10 = false;
  bool record_offset = false, all = false, normal = false, named = false, orig_ext = false, one = false;
  bool pair = false, no_ws = false;
  std::string copy_dir;
  unsigned long long only = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    if (a == "--md5")
      md5 = true;
    else if (a == "--sha1")
      sha1 = true;
    else if (a == "--sha256")
      sha256 = true;
    else if (a == "--hide-dos")
      hide_dos = true;
    else if (a == "--zone")
      zone = true;
    else if (a == "--base10")
      base10 = true;
    else if (a == "--pair")
      pair = true;
    else if (a == "--no-ws")
      no_ws = true;
    else if (a == "--filerecord-offset")
      record_offset = true;
    else if (a == "--all")
      all = true;
    else if (a == "--normal-data")
      normal = true;
    else if (a == "--named-data")
      named = true;
    else if (a == "--use-orig-ext")
      orig_ext = true;
    else if (a == "--copy" && i + 1 < given.size())
      copy_dir = given[++i];
    else if (a == "--entry" && i + 1 < given.size() && parse_number(given[i + 1], only))
      one = ++i != 0;
    else
      args.push_back(a);
  }
  const std::string format = args.size() == 2 ? args[1] : std::string();
  const bool table = format == "perpath" || format == "hashfile";
  if (args.size() != 2 || (format != "csv" && format != "l2t" && format != "bodyfile" && !table)) {
    std::fprintf(stderr, "usage: nesk_probe entries IMG csv|l2t|bodyfile|perpath|hashfile [switches]\n");
    return 2;
  }
  mft_entries_ctx ctx;
  if (!open_context(ctx, args[0], 0)) return 1;
  ctx.m_hash_md5 = md5;
  ctx.m_hash_sha1 = sha1;
  ctx.m_hash_sha256 = sha256;
  ctx.m_hide_dos_fn_times = hide_dos;
  ctx.m_include_zone_info = zone;
  ctx.m_hex_numbers = !base10;
  ctx.m_filerecord_offset = record_offset;
  ctx.m_progress = false;
  ctx.m_separator = ",";
  ctx.m_sep_char = ',';
  ctx.m_sep_replacement = ' ';
  ctx.m_csv = true;
  ctx.m_pair_datetime = pair;
  ctx.m_no_whitespace = no_ws;
  if (table) {
    ctx.m_separator = "|";
    ctx.m_sep_char = '|';
    ctx.m_sep_replacement = ';';
    ctx.m_out_csv_per_path = format == "perpath";
  }
  ctx.m_header_pending = true;
  // Copies are made only where the guard allows, the volume its input.
  write_guard guard;
  add_volume_inputs(guard, ctx.m_ntfs);
  ctx.m_output_guard = &guard;
  // The copy folder opened before the first copy, as the walker opens it.
  held_place copy_place;
  if (!copy_dir.empty()) {
    ctx.m_copy_files = ctx.m_copy_enabled = true;
    ctx.m_copy_folder = utf8_to_wide(copy_dir);
    ctx.m_copy_all_streams = all;
    ctx.m_copy_normal_data = normal;
    ctx.m_copy_named_data = named;
    ctx.m_use_orig_ext = orig_ext;
    std::string why;
    int error = 0;
    if (!hold_copy_folder(ctx, copy_place, guard, why, error)) {
      std::fprintf(stderr, "err: %s\n",
                   (error ? "-action_copy_files " + copy_dir + ": the folder cannot be made: " + why : why).c_str());
      return 1;
    }
  }
  path_builder paths(ctx);
  mft_entry_info e;
  std::ostringstream out;
  const ulong64 first = one ? only : 0, end = one ? only + 1 : ctx.m_record_count;
  for (ulong64 n = first; n < end; ++n) {
    if (!e.parse(ctx, n, ctx.m_include_zone_info)) continue;
    paths.fill(e);
    if (format == "csv")
      output_csv(e, out, ctx);
    else if (format == "l2t")
      output_csvl2t(e, out, ctx);
    else if (format == "perpath")
      write_csv_per_path(e, out, ctx);
    else if (format == "hashfile")
      output_hashfile(e, out, ctx);
    else
      output_bodyfile(e, out, ctx);
    if (out.tellp() > (1 << 20)) {
      std::cout << out.str();
      out.str(std::string());
    }
  }
  std::cout << out.str();
  std::cout.flush();
  return 0;
}

probe_registration reg_report({"report", "IMG [OFFSET] N [--base10]", cmd_report});
probe_registration reg_header({"header", "IMG N", cmd_header});
probe_registration reg_paths({"paths", "IMG [N]", cmd_paths});
probe_registration reg_entries(
    {"entries",
     "IMG csv|l2t|bodyfile|perpath|hashfile [--md5] [--sha1] [--sha256] [--hide-dos] [--zone] "
     "[--base10] [--pair] [--no-ws] "
     "[--filerecord-offset] [--copy DIR [--all] [--normal-data] [--named-data] "
     "[--use-orig-ext]] [--entry N]",
     cmd_entries});

}  // namespace
