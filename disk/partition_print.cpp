/*
 * Formats a partition_stats as text for a stream, either as a labelled entry in bytes or as a
 * table row in sectors. Both forms take the partition's kind from partition_scheme_text and write
 * numbers through snprintf into small fixed buffers, while strings of free length go straight to
 * the stream. The table form keeps its one piece of state, whether the header is still owed, with
 * the caller.
 */
#include "disk/partition_print.h"

#include "util/cmd_params.h"

#include <cstdio>

std::string partition_scheme_text(const partition_stats& p) {
  std::string out;
  bool named = false;
  if (p.m_type != 0xEE) {
    out = partition_type_name(p.m_type);
    named = true;
  }
  // With description "Data", type 0x07 gives "ntfs or exfat; Data (GPT)" and type 0xEE gives "Data
  // (GPT)": the separator needs a name before it.
  if (p.m_is_gpt) {
    if (named && !p.m_description.empty()) out += "; ";
    out += p.m_description;
    out += " (GPT)";
  } else if (p.m_type == 0xEE) {
    out += "gpt";
  }
  return out;
}

void print_partition_entry(const partition_stats& p, std::ostream& os, int bytes_per_sector, bool with_cluster_line) {
  // Widened first so that the products below are 64-bit: start sector 2048 at 512 bytes gives
  // offset 0x100000. The item's own m_sector_size is not consulted.
  ulong64 b = (ulong64)(long64)bytes_per_sector;
  unsigned long long off = p.m_start_sector * b, size = p.m_sector_count * b;
  char buf[160];
  snprintf(buf, sizeof(buf), " - offset|size|type   0x%012llx | 0x%012llx | 0x%04x, [%llu | %llu | ", off, size,
           (unsigned)p.m_type, off, size);
  os << buf << partition_scheme_text(p) << "] - ";
  snprintf(buf, sizeof(buf), "sig: %04x-%04x\n", (unsigned)(p.m_serial >> 16), (unsigned)(p.m_serial & 0xFFFF));
  os << buf;
  if (with_cluster_line) {
    unsigned long long cluster = (ulong64)p.m_sectors_per_cluster * b;
    snprintf(buf, sizeof(buf), " - cluster|sector     0x%06llx | 0x%04llx, [%llu | %llu]\n", cluster,
             (unsigned long long)b, cluster, (unsigned long long)b);
    os << buf;
  }
}

namespace {

void padded(std::ostream& os, const char* label, size_t width) {
  std::string s(label);
  if (s.size() < width) s.append(width - s.size(), ' ');
  os << s;
}

}  // namespace

void print_partition_table(const partition_stats& p, std::ostream& os, bool& header_owed,
                           const std::string& separator) {
  // Cleared in the caller's variable, so later rows printed with the same flag carry no header.
  if (header_owed) {
    header_owed = false;
    static const struct {
      const char* label;
      size_t width;
    } cols[] = {{"start sect", 10}, {"end sect", 10},    {"num sect", 10},      {"signature", 15},
                {"type", 14},       {"volume name", 20}, {"volume letter", 15}, {"disk#", 15}};
    for (size_t i = 0; i < sizeof(cols) / sizeof(cols[0]); ++i) {
      padded(os, cols[i].label, cols[i].width);
      os << (i + 1 < sizeof(cols) / sizeof(cols[0]) ? separator : std::string("\n"));
    }
  }
  char buf[64];
  snprintf(buf, sizeof(buf), "0x%08llx", (unsigned long long)p.m_start_sector);
  os << buf << separator;
  // The end sector is inclusive: start 2048 and count 100 give 2147 (0x863).
  snprintf(buf, sizeof(buf), "0x%08llx", (unsigned long long)(p.m_start_sector + p.m_sector_count - 1));
  os << buf << separator;
  snprintf(buf, sizeof(buf), "0x%08llx", (unsigned long long)p.m_sector_count);
  os << buf << separator;
  snprintf(buf, sizeof(buf), "%04x-%04x", (unsigned)(p.m_serial >> 16), (unsigned)(p.m_serial & 0xFFFF));
  os << buf << separator;
  os << partition_scheme_text(p) << separator << p.m_volume_name << separator << p.m_mount_point << separator;
  // std::dec undoes a hex setting the caller may have left on the stream.
  os << std::dec << p.m_disk_number << "\n";
}

void print_partition_table(const partition_stats& p, std::ostream& os, cmd_params& context) {
  print_partition_table(p, os, context.m_header_pending, context.m_separator);
}
