// nesk_probe subcommands of the NTFS volume engine:
//   volume IMG [OFFSET]     geometry of the volume at OFFSET (bytes)
//   volume -vmdk FILE[,FILE...] [OFFSET]
//                           the same on a VMDK chain; without OFFSET the
//                           first partition of the chain's table
//   record IMG [OFFSET] N   record N with its attributes, runs and summary
//   mft MFTFILE N           the same for a record of an exported $MFT
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "disk/write_guard.h"
#include "util/le_bytes.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "util/cmd_params.h"

namespace {

// Shows a volume's geometry, or one record first as raw header fields and attributes and then as
// the engine's parse sums it up. cmd_record and cmd_mft differ in how they open their source and
// share print_record for the rest. Each command owns the CNtfs it opened and deletes it at the
// end; print_record only borrows it. Bad arguments give exit code 2, a source or record that
// cannot be read gives 1.
CNtfs* open_volume(const std::string& path, unsigned long long offset) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), offset, v)) {
    std::fprintf(stderr, "err: no valid NTFS volume at offset %llu of %s\n", offset, path.c_str());
    return nullptr;
  }
  return v;
}

// Serves both the runs of a single attribute and the parsed data runs, told apart by key. Resident
// entries are skipped, as they occupy no clusters of their own.
void print_runs(const data_run_list& runs, const char* key) {
  for (const data_run& r : runs) {
    if (r.resident) continue;
    // missing is tested before is_sparse, so a run with both properties is reported as missing,
    // and its lcn is not printed.
    if (r.missing)
      std::printf("%s: vcn=%llu lcn=missing count=%u\n", key, (unsigned long long)r.vcn, r.cluster_count);
    else if (r.is_sparse())
      std::printf("%s: vcn=%llu lcn=sparse count=%u\n", key, (unsigned long long)r.vcn, r.cluster_count);
    else
      std::printf("%s: vcn=%llu lcn=%llu count=%u\n", key, (unsigned long long)r.vcn, (unsigned long long)r.lcn,
                  r.cluster_count);
  }
}

int print_record(CNtfs& v, unsigned long long n) {
  byte* rec = nullptr;
  ulong64 pos = 0;
  uint32 len = 0;
  // After a successful read the record buffer belongs to this function and is released with
  // delete[] at the end, so no return may be added in between without freeing it.
  if (!v.read_file_record(n, rec, pos, len, true)) {
    say_record_unread(v, n);
    return 1;
  }
  std::printf("record: %llu\n", n);
  std::printf("position: %llu\n", (unsigned long long)pos);
  std::printf("sequence: %u\n", le16_at(rec + MFT_REC_SEQUENCE));
  std::printf("links: %u\n", le16_at(rec + MFT_REC_LINKS));
  std::printf("flags: 0x%x\n", le16_at(rec + MFT_REC_FLAGS));
  // The reference splits into a 48-bit record number and a 16-bit sequence: 0x0002000000000027
  // prints as base_record 39 and base_sequence 2. It is zero in a record that is itself a base
  // record.
  const ulong64 base = le64_at(rec + MFT_REC_BASE);
  std::printf("base_record: %llu\n", (unsigned long long)(base & 0xFFFFFFFFFFFFull));
  std::printf("base_sequence: %u\n", unsigned(base >> 48));
  std::printf("used_size: %u\n", le32_at(rec + MFT_REC_USED));
  std::printf("allocated_size: %u\n", le32_at(rec + MFT_REC_ALLOCATED));
  // The iterator sees only this record's buffer, so attributes held in extension records are not
  // listed here.
  for (attribute_iter it(rec, len); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    std::string name = a.named() ? a.name() : std::string();
    if (a.m_non_resident) {
      std::printf("attribute: type=%u id=%u name=%s resident=0 size=%llu alloc=%llu init=%llu flags=0x%x vcn=%llu\n",
                  a.m_type, a.m_instance, name.c_str(), (unsigned long long)a.m_data_size,
                  (unsigned long long)a.m_allocated_size, (unsigned long long)a.m_initialized_size, a.m_flags,
                  (unsigned long long)a.m_lowest_vcn);
      // The runs are decoded from this attribute's own mapping pairs. When an attribute is split
      // over several records, each piece shows its own part, and the vcn printed above tells where
      // that part begins.
      data_run_list runs;
      decode_mapping_pairs(it.cursor(), a.m_length, runs);
      print_runs(runs, "run");
    } else {
      std::printf("attribute: type=%u id=%u name=%s resident=1 size=%u flags=0x%x\n", a.m_type, a.m_instance,
                  name.c_str(), a.m_value_length, a.m_flags);
    }
  }
  // The parse's "err: " and "info: " lines go through a diagnostic log; they
  // are printed after the summary's lines.
  const std::string log_path = "/tmp/nesk_probe_" + std::to_string(getpid()) + ".log";
  cmd_params log(0, false);
  write_guard guard;
  std::string why;
  // The process id in the path keeps probes that run at the same time from sharing a log. If the
  // log cannot be opened, the summary is still printed, just without the parse's messages.
  const bool logging = log.open_debug_log(log_path, true, guard, why);
  if (logging) v.m_log = &log;
  INODE_STATS st;
  v.parse_file_record(rec, st, n, false, len);
  // The volume outlives the local log, so its pointer is cleared before log goes out of scope. The
  // log is closed before it is read back, so that its lines have reached the file.
  v.m_log = nullptr;
  log.close_debug_log();
  std::printf("name: %s\n", st.m_name.c_str());
  std::printf("data_size: %llu\n", (unsigned long long)st.m_data_size);
  print_runs(st.m_data_runs, "data_run");
  for (const named_data_stream& s : st.m_named_streams)
    std::printf("stream: name=%s size=%llu\n", s.m_name.c_str(), (unsigned long long)s.m_data_size);
  if (logging) {
    std::ifstream in(log_path);
    for (std::string line; std::getline(in, line);) {
      // Whatever precedes the marker is cut off: "x err: bad" prints as "err: bad". Lines with
      // neither marker are dropped, and "err: " wins when both occur.
      size_t at = line.find("err: ");
      if (at == std::string::npos) at = line.find("info: ");
      if (at != std::string::npos) std::printf("%s\n", line.c_str() + at);
    }
    std::remove(log_path.c_str());
  }
  delete[] rec;
  return 0;
}

int cmd_volume(const std::vector<std::string>& raw_args) {
  unsigned long long offset = 0;
  // Working on a copy lets "-vmdk" be removed, after which the image is args[0] and the offset
  // args[1] in both forms.
  std::vector<std::string> args = raw_args;
  const bool vmdk = !args.empty() && args[0] == "-vmdk";
  if (vmdk) args.erase(args.begin());
  // parse_number runs only when there are two arguments; otherwise offset stays 0.
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !parse_number(args[1], offset))) {
    std::fprintf(stderr, "usage: nesk_probe volume [-vmdk] IMG[,IMG...] [OFFSET]\n");
    return 2;
  }
  CNtfs* v = nullptr;
  if (vmdk) {
    std::vector<std::wstring> files;
    std::string list = args[0];
    // The bound includes list.size() so that the last name is taken too. For "a,b" at goes 0, 2, 4
    // and the loop ends, since 4 is past the size of 3. A trailing comma adds an empty name.
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      files.push_back(utf8_to_wide(list.substr(at, comma - at)));
      at = comma + 1;
    }
    if (!open_ntfs_on_disk_images(files, (long64)offset, v)) {
      std::fprintf(stderr, "err: no valid NTFS volume on the VMDK chain %s\n", list.c_str());
      return 1;
    }
    // Tells which offset was used when none was given and the partition table decided.
    std::printf("volume_offset: %llu\n", (unsigned long long)v->m_volume_offset);
  } else {
    v = open_volume(args[0], offset);
  }
  // open_volume has already reported its failure, so only the exit code is left to set.
  if (!v) return 1;
  // Lines taken from b show what the boot sector states, those from v what the opened volume works
  // with.
  const NTFS_BOOT b = v->get_boot_sector();
  std::printf("cluster_size: %d\n", v->m_cluster_size);
  std::printf("sector_size: %u\n", v->get_bytes_per_sector());
  std::printf("record_size: %u\n", v->get_mft_record_size());
  std::printf("bytes_per_record: %d\n", v->m_bytes_per_record);
  std::printf("index_record_size: %u\n", b.bytes_per_index_record());
  std::printf("mft_lcn: %llu\n", (unsigned long long)b.mft_cluster());
  std::printf("mftmirr_lcn: %llu\n", (unsigned long long)b.mft_mirror_cluster());
  std::printf("total_clusters: %llu\n", (unsigned long long)v->m_total_clusters);
  std::printf("total_sectors: %llu\n", (unsigned long long)b.total_sectors());
  std::printf("serial: %016llX\n", (unsigned long long)b.volume_serial());
  std::printf("record_count: %llu\n", (unsigned long long)v->get_record_count());
  std::printf("mft_position: %llu\n", (unsigned long long)v->m_mft_file_pos);
  std::printf("volume_bitmap_runs: %zu\n", v->get_bitmap_inode_runlist().size());
  delete v;
  return 0;
}

int cmd_record(const std::vector<std::string>& args) {
  unsigned long long offset = 0, n = 0;
  // The argument count picks the form, so a number that fails to parse in one form cannot be taken
  // for the other. "IMG 5" means record 5 at offset 0, while "IMG 1048576 5" looks for the same
  // record in a volume that starts at byte 1048576.
  bool ok = (args.size() == 2 && parse_number(args[1], n)) ||
            (args.size() == 3 && parse_number(args[1], offset) && parse_number(args[2], n));
  if (!ok) {
    std::fprintf(stderr, "usage: nesk_probe record IMG [OFFSET] N\n");
    return 2;
  }
  CNtfs* v = open_volume(args[0], offset);
  if (!v) return 1;
  int rc = print_record(*v, n);
  delete v;
  return rc;
}

int cmd_mft(const std::vector<std::string>& args) {
  unsigned long long n = 0;
  if (args.size() != 2 || !parse_number(args[1], n)) {
    std::fprintf(stderr, "usage: nesk_probe mft MFTFILE N\n");
    return 2;
  }
  CNtfs* v = nullptr;
  if (!open_ntfs_mft_file(args[0], v)) {
    std::fprintf(stderr, "err: %s is not an exported $MFT\n", args[0].c_str());
    return 1;
  }
  // Printed before the record is read, so the count appears even when record N turns out to be
  // unreadable.
  std::printf("record_count: %llu\n", (unsigned long long)v->get_record_count());
  int rc = print_record(*v, n);
  delete v;
  return rc;
}

probe_registration reg_volume({"volume", "[-vmdk] IMG[,IMG...] [OFFSET]", cmd_volume});
probe_registration reg_record({"record", "IMG [OFFSET] N", cmd_record});
probe_registration reg_mft({"mft", "MFTFILE N", cmd_mft});

}  // namespace
