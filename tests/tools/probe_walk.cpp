// nesk_probe subcommands of the walking engine's entry parser:
//   parsed IMG|MFTFILE N [zone] [offset=BYTES]
//       the maps of mft_entry_info::parse of record N (values kept): keys,
//       labels, names, texts, run tables, zone pairs. A path ending in
//       ".mft" is read as an exported $MFT. "zone" reads the
//       Zone.Identifier text.
//   attrs IMG N [offset=BYTES]
//       CNtfs::get_attributes of record N: the header record, then one
//       "attr:" line per attribute with its runs.
#include <cstdio>
#include <string>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "util/le_bytes.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// Prints what two separate parsers make of one MFT record, as labelled lines that can be compared
// as text. Both commands first take the offset argument out of a copy of their arguments, so that
// the rest can be read by position, then open the source, parse and print. The parsed command goes
// through a walk context and an entry object filled by its parse, which print_entry then reads.
// The attrs command asks the volume directly for a flat attribute list and releases the volume
// before printing.
bool ends_with(const std::string& s, const std::string& tail) {
  // The length test has to come first: with a shorter string the unsigned subtraction would wrap
  // to a huge position and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives two lower-case digits per byte, so 0x0A 0xFF becomes "0aff". The caller must supply n
// readable bytes; b has room for the two digits and the terminator.
std::string hex_bytes(const byte* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

void print_runs(const char* key, const std::vector<cluster_run>& runs) {
  for (const cluster_run& r : runs)
    std::printf("%s: vcn=%llu lcn=%llu count=%u sparse=%d\n", key, (unsigned long long)r.m_vcn,
                (unsigned long long)r.m_lcn, r.m_count, r.m_sparse ? 1 : 0);
}

// Expects an entry whose parse succeeded. An empty map prints no lines, so a missing label means
// that the parser stored nothing of that kind.
void print_entry(const mft_entry_info& e) {
  std::printf("entry: %llu\n", (unsigned long long)e.m_entry);
  std::printf("sequence: %u\n", e.m_sequence);
  std::printf("flags: 0x%04x\n", e.header_flags());
  // Offset 0x12 of a FILE record header holds the 16-bit hard link count, here read from the raw
  // header, so it can differ from the number of fn lines.
  std::printf("links: %u\n", le16_at(e.m_header + 0x12));
  std::printf("extension: %d base=0x%llx\n", e.m_is_extension ? 1 : 0, (unsigned long long)e.m_base_ref);
  std::printf("record_bytes: %zu\n", e.m_record.size());
  std::printf("attr_list: %d nonresident=%d\n", e.m_has_attr_list ? 1 : 0, e.m_attr_list_nonresident ? 1 : 0);
  for (const auto& kv : e.m_std_infos)
    std::printf("si: id=%u create=%llu modify=%llu mft_change=%llu access=%llu status=%s\n", kv.first,
                (unsigned long long)kv.second.create_time(), (unsigned long long)kv.second.modify_time(),
                (unsigned long long)kv.second.mft_change_time(), (unsigned long long)kv.second.access_time(),
                kv.second.m_status.c_str());
  for (const auto& kv : e.m_file_names)
    std::printf("fn: key=%s id=%u owner=%llu dos=%d status=%s name=%s\n", kv.first.c_str(), kv.second.m_instance,
                (unsigned long long)kv.second.m_owner, kv.second.m_is_dos, kv.second.m_status.c_str(),
                wide_to_utf8(kv.second.m_wname).c_str());
  for (const auto& kv : e.m_parent_names)
    std::printf("parent: ref=0x%llx name=%s\n", (unsigned long long)kv.first, wide_to_utf8(kv.second.m_name).c_str());
  for (const auto& kv : e.m_names_lower)
    std::printf("lower: %s key=%s\n", wide_to_utf8(kv.first).c_str(), kv.second.c_str());
  for (const auto& kv : e.m_object_ids)
    std::printf("objid: id=%u length=%u bytes=%s\n", kv.first, kv.second.m_length,
                hex_bytes(kv.second.m_raw, 16).c_str());
  for (const auto& kv : e.m_volume_names)
    std::printf("volname: key=0x%llx name=%s\n", (unsigned long long)kv.first, wide_to_utf8(kv.second).c_str());
  for (const auto& kv : e.m_volume_infos)
    std::printf("volinfo: key=0x%llx text=%s\n", (unsigned long long)kv.first, kv.second.m_version.c_str());
  for (const auto& kv : e.m_reparse_targets)
    std::printf("reparse: key=0x%llx target=%s\n", (unsigned long long)kv.first, wide_to_utf8(kv.second).c_str());
  // These 16 bytes are the fixed start of an $INDEX_ROOT value: indexed attribute type, collation
  // rule, index block size and clusters per block with padding.
  for (const auto& kv : e.m_index_roots)
    std::printf("indexroot: name=%s bytes=%s\n", kv.first.c_str(), hex_bytes(kv.second.data(), 16).c_str());
  // The map key packs attribute type and id together, and the two stream_key helpers split it
  // again. Residency is read from the non-resident byte of the raw attribute header, where zero
  // means resident.
  for (const auto& kv : e.m_streams) {
    const data_attr_rec& s = kv.second;
    std::printf(
        "stream: key=0x%llx type=0x%x id=%u label=%s name=%s data=%d named=%d resident=%d value=%zu runs=%zu "
        "text=%s\n",
        (unsigned long long)kv.first, stream_key_type(kv.first), stream_key_id(kv.first), s.label.c_str(),
        wide_to_utf8(s.name).c_str(), s.is_data ? 1 : 0, s.is_named ? 1 : 0,
        byte_span(s.raw).u8(ATTR_H_NON_RESIDENT) ? 0 : 1, s.value.size(), s.runs.size(), s.value_text.c_str());
    print_runs("run", s.runs);
  }
  for (const auto& kv : e.m_zone_info) std::printf("zone: %s=%s\n", kv.first.c_str(), kv.second.c_str());
}

// Returns false only when the number is malformed; without the argument it succeeds with offset 0.
// Only the first match is removed: a second one stays in the list, which cmd_attrs then refuses by
// its count and cmd_parsed passes over.
bool take_offset(std::vector<std::string>& args, unsigned long long& offset) {
  offset = 0;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].compare(0, 7, "offset=") == 0) {
      if (!parse_number(args[i].substr(7), offset)) return false;
      // Later arguments move down, so N is found at args[1] wherever the offset stood: IMG
      // offset=1048576 5 becomes IMG 5. The return follows at once, so the loop never goes on over
      // the changed list.
      args.erase(args.begin() + long(i));
      return true;
    }
  return true;
}

int cmd_parsed(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  unsigned long long n = 0, offset = 0;
  // take_offset must run before the size test, since it shortens the list that the test counts.
  if (!take_offset(args, offset) || args.size() < 2 || !parse_number(args[1], n)) {
    std::fprintf(stderr, "usage: nesk_probe parsed IMG|MFTFILE N [zone] [offset=BYTES]\n");
    return 2;
  }
  mft_entries_ctx ctx;
  // The suffix test is case-sensitive, so a name ending in ".MFT" is opened as a volume. An
  // exported table has no volume attached, and a given offset has no effect on it.
  if (ends_with(args[0], ".mft")) {
    ctx.m_mft_fileio = new uni::fileio(args[0], false);
    if (!ctx.m_mft_fileio->is_open()) {
      std::fprintf(stderr, "err: cannot open %s\n", args[0].c_str());
      return 1;
    }
  } else {
    CNtfs* v = nullptr;
    if (!open_ntfs_from_source(utf8_to_wide(args[0]), offset, v)) {
      std::fprintf(stderr, "err: no NTFS volume in %s\n", args[0].c_str());
      return 1;
    }
    ctx.attach_volume(v, true);
  }
  // Set after attach_volume, which resets the context's switches; set earlier, the zone request
  // would be lost. Other extra words are ignored.
  for (size_t i = 2; i < args.size(); ++i)
    if (args[i] == "zone") ctx.m_include_zone_info = true;
  mft_entry_info e;
  if (!e.parse(ctx, n, true)) {
    std::fprintf(stderr, "err: record %llu cannot be parsed\n", n);
    return 1;
  }
  print_entry(e);
  return 0;
}

int cmd_attrs(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  unsigned long long n = 0, offset = 0;
  if (!take_offset(args, offset) || args.size() != 2 || !parse_number(args[1], n)) {
    std::fprintf(stderr, "usage: nesk_probe attrs IMG N [offset=BYTES]\n");
    return 2;
  }
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(args[0]), offset, v)) {
    std::fprintf(stderr, "err: no NTFS volume in %s\n", args[0].c_str());
    return 1;
  }
  std::vector<attrib_info> list;
  const bool ok = v->get_attributes(n, list);
  // The volume belongs to this function, so it is deleted before the result is tested, which
  // covers success and failure alike. Nothing below may use v.
  delete v;
  if (!ok) {
    std::fprintf(stderr, "err: record %llu cannot be parsed\n", n);
    return 1;
  }
  for (const attrib_info& a : list) {
    // 0x110 is not an on-disk attribute type; this list entry carries the record's header fields
    // in its value area.
    if (a.m_type == 0x110) {
      // The top 16 bits of a file reference are the sequence number: 0x0005000000000123 gives
      // sequence 5.
      const ulong64 ref = le64_at(a.m_value);
      // Bit 0 is inverted, set meaning not in use; bit 1 marks a directory and bits 3 to 6 hold
      // the link count. For example 0x0A prints in_use=1 directory=1 links=1.
      const uint32 bits = a.m_value[8];
      std::printf("header: entry=%llu sequence=%llu in_use=%d directory=%d links=%u record_size=%u\n",
                  (unsigned long long)a.m_file_ref, (unsigned long long)(ref >> 48), (bits & 1) ? 0 : 1,
                  (bits & 2) ? 1 : 0, (bits >> 3) & 0x0F, a.m_record_size);
      continue;
    }
    // What the value area holds depends on the kind of attribute, so the size comes from a
    // different place in each branch, and is left out where times occupy the area. Types print in
    // decimal here, so 0x80 appears as type=128.
    if (a.m_non_resident)
      std::printf("attr: type=%u id=%u name=%s nonresident=1 size=%llu init=%llu\n", a.m_type, a.m_instance,
                  a.m_name.c_str(), (unsigned long long)a.value_u64(AI_NR_DATA_SIZE),
                  (unsigned long long)a.value_u64(AI_NR_INITIALIZED));
    else if (a.m_type == 0x10 || a.m_type == 0x30)  // the value area holds times
      std::printf("attr: type=%u id=%u name= nonresident=0\n", a.m_type, a.m_instance);
    else  // the object id's value area holds the id: its length is the kept value's
      std::printf("attr: type=%u id=%u name=%s nonresident=0 size=%u\n", a.m_type, a.m_instance,
                  a.m_type == 0x60 ? "" : a.m_name.c_str(),
                  a.m_type == 0x40 ? uint32(a.m_resident_value.size()) : le32_at(a.m_value + AI_RESIDENT_LENGTH));
    // Run lines name no attribute; they belong to the nearest attr line above them, so the two
    // must stay together.
    for (const cluster_run& r : a.m_runs)
      std::printf("run: vcn=%llu lcn=%llu count=%u sparse=%d\n", (unsigned long long)r.m_vcn,
                  (unsigned long long)r.m_lcn, r.m_count, r.m_sparse ? 1 : 0);
  }
  return 0;
}

probe_registration reg_parsed({"parsed", "IMG|MFTFILE N [zone] [offset=BYTES]", cmd_parsed});
probe_registration reg_attrs({"attrs", "IMG N [offset=BYTES]", cmd_attrs});

}  // namespace
