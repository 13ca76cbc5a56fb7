// nesk_probe subcommands of the attribute data export and the stream reader:
//   export IMG N[-TYPE[-ID]] [alloc] [slack] [sort]
//                      CNtfs::export_attribute of the attribute (default: the
//                      unnamed $DATA) to standard output; "md5: HEX" and the
//                      bytes counted on standard error
//   stream-hash IMG N[-TYPE[-ID]]... [raw] [skip-sparse]
//                      read_stream_data of each stream into nothing: one line
//                      "N-TYPE-ID md5 sha1 sha256" ("N-TYPE-ID err" when it
//                      fails)
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attribute_export.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "util/cmd_params.h"
#include "util/hex_text.h"
#include "util/null_streams.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"
#include "walk/stream_read.h"

namespace {

// Both commands turn text into a stream_address, open the volume through open_volume and look for
// an attribute of the entry by type, then by id or by the lack of a name. The export writes the
// first match to standard output and keeps its own messages on standard error, so the data can be
// piped unmixed. The hash command discards the data and prints the digests left in mft_entry_info.
// A failed export sets the exit code, while a failed stream only yields an "err" line and the loop
// goes on.
struct stream_address {
  unsigned long long entry = 0, type = 0x80, id = 0;
  // True selects the unnamed attribute of the type, not just the first one; id counts only when
  // this is false.
  bool any_id = true;
};

// "N", "N-TYPE" or "N-TYPE-ID".
bool parse_address(const std::string& text, stream_address& a) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  // "5-128-3" gives the parts 5, 128 and 3. An empty text gives none and is refused below, and
  // "5-" gives one part, the same as "5".
  for (std::string part; std::getline(in, part, '-');) parts.push_back(part);
  if (parts.empty() || parts.size() > 3 || !parse_number(parts[0], a.entry)) return false;
  if (parts.size() > 1 && !parse_number(parts[1], a.type)) return false;
  a.any_id = parts.size() < 3;
  // parts[2] is touched only when any_id is false, which means that exactly three parts exist.
  return a.any_id || parse_number(parts[2], a.id);
}

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* raw = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), 0, raw)) {
    std::fprintf(stderr, "err: no valid NTFS volume in %s\n", path.c_str());
    return nullptr;
  }
  // The opener hands back a raw pointer; wrapping it frees the volume on each return path of the
  // callers.
  return std::unique_ptr<CNtfs>(raw);
}

int cmd_export(const std::vector<std::string>& args) {
  stream_address a;
  if (args.size() < 2 || !parse_address(args[1], a)) return 2;
  bool alloc = false, slack = false, sort = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "alloc")
      alloc = true;
    else if (args[i] == "slack")
      slack = true;
    else if (args[i] == "sort")
      sort = true;
    else
      return 2;
  }
  std::unique_ptr<CNtfs> v = open_volume(args[0]);
  if (!v) return 1;
  std::vector<attrib_info> list;
  if (!v->get_attributes(a.entry, list)) return 1;
  for (attrib_info& attr : list) {
    // With an id the name is not looked at; without one a named attribute never matches. An index
    // named $I30 is therefore found only when its id is given.
    if (attr.m_type != a.type || (a.any_id ? !attr.m_name.empty() : attr.m_instance != a.id)) continue;
    // This has to come before the first output to std::cout. The command writes nothing to stdout
    // through stdio, so the two need not stay in step.
    std::ios::sync_with_stdio(false);
    cmd_params opts(0, false);
    std::ostringstream scratch;
    std::string md5;
    // The switches go in as alloc, sort, slack, not in the order of the usage text; all are bool,
    // so a swap would still compile.
    const bool ok = v->export_attribute(attr, std::cout, scratch, alloc, sort, slack, true, md5, opts);
    // std::cout may still hold data, so it is flushed before the closing lines go to standard
    // error.
    std::cout.flush();
    std::fprintf(stderr, "md5: %s\nbytes: %llu\n", md5.c_str(), (unsigned long long)opts.m_bytes_exported);
    return ok ? 0 : 1;
  }
  std::fprintf(stderr, "err: no such attribute\n");
  return 1;
}

std::string hex_of(const byte* p, size_t n) {
  std::string out;
  bytes_to_hex(out, p, n, false);
  return out;
}

int cmd_stream_hash(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  std::vector<stream_address> streams;
  bool raw = false, skip_sparse = false;
  for (size_t i = 1; i < args.size(); ++i) {
    stream_address a;
    if (args[i] == "raw")
      raw = true;
    else if (args[i] == "skip-sparse")
      skip_sparse = true;
    else if (parse_address(args[i], a))
      streams.push_back(a);
    else
      return 2;
  }
  std::unique_ptr<CNtfs> v = open_volume(args[0]);
  if (!v) return 1;
  // The context keeps a plain pointer to the volume, so v is declared first and destroyed last.
  // The switches are set after the argument loop and thus apply to every stream, wherever "raw" or
  // "skip-sparse" stood.
  mft_entries_ctx ctx(v.get(), false);
  ctx.m_hash_md5 = ctx.m_hash_sha1 = ctx.m_hash_sha256 = true;
  ctx.m_copy_raw = raw;
  ctx.m_skip_sparse = skip_sparse;
  ctx.m_progress = false;
  for (const stream_address& a : streams) {
    // A fresh info per address keeps digests apart. found points into info.m_streams, so info has
    // to stay alive and unchanged until the read is done.
    mft_entry_info info;
    const data_attr_rec* found = nullptr;
    if (info.parse(ctx, a.entry, true)) {
      for (const auto& kv : info.m_streams) {
        if (stream_key_type(kv.first) != a.type) continue;
        if (a.any_id ? kv.second.is_named : stream_key_id(kv.first) != a.id) continue;
        found = &kv.second;
        break;
      }
    }
    null_out_stream sink;
    // A failed parse and a missing stream both leave found null, which skips the read and ends in
    // the "err" line.
    const bool ok = found && read_stream_data(sink, info, ctx, found);
    // The type is printed even if it was defaulted, the id only if it was given: "5" comes out as
    // "5-128".
    const std::string name = std::to_string(a.entry) + "-" + std::to_string(a.type) +
                             (a.any_id ? std::string() : "-" + std::to_string(a.id));
    if (!ok) {
      std::printf("%s err\n", name.c_str());
      continue;
    }
    std::printf("%s %s %s %s\n", name.c_str(), hex_of(info.m_md5, 16).c_str(),
                hex_of(info.m_sha1.data(), info.m_sha1.size()).c_str(),
                hex_of(info.m_sha256.data(), info.m_sha256.size()).c_str());
  }
  return 0;
}

probe_registration reg_export({"export", "IMG N[-TYPE[-ID]] [alloc] [slack] [sort]", cmd_export});
probe_registration reg_stream_hash({"stream-hash", "IMG N[-TYPE[-ID]]... [raw] [skip-sparse]", cmd_stream_hash});

}  // namespace
