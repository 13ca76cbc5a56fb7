// Boot-record, drive and layout dumps.
#include "disk/boot_dumps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iomanip>

#include "disk/disk_misc.h"
#include "disk/drive_stats.h"
#include "disk/mbr_records.h"
#include "disk/partition_print.h"
#include "util/byte_span.h"
#include "util/guid_text.h"
#include "util/utf16_text.h"
#include "util/number_text.h"

namespace {

// Fields of the shared BIOS parameter block.
enum bpb_field : uint32 {
  // Byte offsets from the start of the sector. Several 16-bit fields, such as those at 11, 17 and
  // 19, sit at odd offsets, so they are read through byte_span and not through a struct laid over
  // the bytes.
  BPB_OEM = 3,
  BPB_BYTES_PER_SECTOR = 11,
  BPB_SECTORS_PER_CLUSTER = 13,
  BPB_RESERVED = 14,
  BPB_FATS = 16,
  BPB_ROOT_ENTRIES = 17,
  BPB_SECTORS16 = 19,
  BPB_MEDIA = 21,
  BPB_FAT_SECTORS16 = 22,
  BPB_SECTORS_PER_TRACK = 24,
  BPB_HEADS = 26,
  BPB_HIDDEN = 28,
  // The last field ends at byte 36, so BOOT_HEAD_SIZE bytes are enough for every field here.
  BPB_SECTORS32 = 32,
};

// Drive layout: head and entry fields.
enum layout_field : uint32 {
  LAYOUT_HEAD = 48,
  // The count and the disk id are offsets into the layout's head; the ENTRY_ offsets count from
  // the start of one entry.
  LAYOUT_COUNT = 4,
  LAYOUT_DISK_ID = 8,
  LAYOUT_ENTRY = 144,
  ENTRY_START = 8,
  ENTRY_LENGTH = 16,
  ENTRY_NUMBER = 24,
  ENTRY_MBR_TYPE = 32,
  // Besides giving an MBR entry its signature, the first entry's value here decides whether the
  // layout is taken as MBR at all.
  ENTRY_ID = 40,
  ENTRY_GPT_ID = 48,
  ENTRY_NAME = 72,
  // 36 two-byte units from offset 72 end exactly at 144, the entry size, so reading a name stays
  // inside its entry.
  ENTRY_NAME_UNITS = 36,
  LAYOUT_MAX_ENTRIES = 4,
};

std::string number_text(ulong64 v, bool decimal) { return decimal ? std::to_string(v) : hex_field(v, 0, "0x"); }

// Gives an empty string when the 16 bytes do not lie wholly within s; g may be used only after
// sub() succeeds.
std::string guid_text_of(byte_span s, ulong64 off) {
  byte_span g;
  if (!s.sub(off, 16, g)) return std::string();
  std::string out;
  guid_to_text(out, g.data());
  return out;
}

}  // namespace

// The size test up front covers the raw copy of the keyword, which bypasses the bounds checks of
// byte_span. The other two overloads end up here.
bool print_boot_sector(std::ostream& os, const byte* sector, int size) {
  if (!sector || size < BOOT_HEAD_SIZE) return false;
  const byte_span s(sector, size_t(size));
  // The field has no terminator, so its length is given; padding spaces stay and show between the
  // quotes.
  const std::string keyword(reinterpret_cast<const char*>(sector) + BPB_OEM, 8);
  std::string folded;
  // Dropping spaces and case makes "NTFS    " fold to "ntfs", which is then searched for anywhere
  // in the text.
  for (char c : keyword)
    if (c != ' ') folded += char(tolower((unsigned char)c));
  const bool ntfs = folded.find("ntfs") != std::string::npos;
  const char* zero_note = " [zero for ntfs]";
  const char* zero_note_2 = "   [zero for ntfs]";
  // Picks the remark only for a zero value in a sector whose keyword names NTFS; a zero in a FAT
  // sector gets no remark.
  auto note = [&](uint32 v, const char* text) { return v == 0 && ntfs ? text : ""; };

  os << "boot loader routine:        ";
  for (int i = 0; i < 3; ++i) os << hex_field(s.u8(i), 0) << " ";
  os << "\n";
  os << "keyword:                    \"" << keyword << "\"\n";
  const uint32 bps = s.u16(BPB_BYTES_PER_SECTOR), spc = s.u8(BPB_SECTORS_PER_CLUSTER);
  os << "bytes/sector:               0x" << hex_field(bps, 4) << " [" << bps << "]\n";
  os << "sectors/cluster:            0x" << hex_field(spc, 2) << "   [" << spc << "]\n";
  const uint32 reserved = s.u16(BPB_RESERVED), fats = s.u8(BPB_FATS), roots = s.u16(BPB_ROOT_ENTRIES);
  const uint32 total16 = s.u16(BPB_SECTORS16), media = s.u8(BPB_MEDIA), fat16 = s.u16(BPB_FAT_SECTORS16);
  os << "reserved sectors:           0x" << hex_field(reserved, 4) << note(reserved, zero_note) << "\n";
  os << "num fat copies (fat):       0x" << hex_field(fats, 2) << note(fats, zero_note_2) << "\n";
  os << "root dir entries (fat):     0x" << hex_field(roots, 4) << note(roots, zero_note) << "\n";
  os << "num sectors (0 for FAT32):  0x" << hex_field(total16, 4) << note(total16, zero_note) << "\n";
  os << "media descriptor:           0x" << hex_field(media, 2)
     << (media == 0xF0   ? "   [3.5 floppy]"
         : media == 0xF8 ? "   [hard disk]"
                         : "")
     << "\n";
  os << "sectors/fat (for FAT16):    0x" << hex_field(fat16, 4) << note(fat16, zero_note) << "\n";
  const uint32 spt = s.u16(BPB_SECTORS_PER_TRACK), heads = s.u16(BPB_HEADS);
  os << "sectors/track:              0x" << hex_field(spt, 4) << " [" << spt << "]\n";
  os << "number heads:               0x" << hex_field(heads, 4) << " [" << heads << "]\n";
  os << "hidden sectors:             0x" << hex_field(s.u32(BPB_HIDDEN), 8) << "\n";
  const uint32 total32 = s.u32(BPB_SECTORS32);
  os << "total sectors:              0x" << hex_field(total32, 8) << note(total32, zero_note) << "\n";
  // Manipulators persist on the caller's stream, so what is written after this is decimal,
  // left-aligned and padded with spaces.
  os << std::dec << std::setfill(' ') << std::left;
  return true;
}

// Drops the result so that calls can be chained; a null sector writes nothing and the stream comes
// back as it was.
std::ostream& print_boot_sector(std::ostream& os, const byte* sector) {
  print_boot_sector(os, sector, BOOT_HEAD_SIZE);
  return os;
}

bool print_boot_sector(std::ostream& os, const byte_array& sector) {
  if (sector.size() < BOOT_HEAD_SIZE) return false;
  // The pointer overload takes an int, so a larger array is capped at the biggest int; only the
  // head is read, so nothing is lost.
  const int size = sector.size() > 0x7FFFFFFF ? 0x7FFFFFFF : int(sector.size());
  return print_boot_sector(os, sector.data(), size);
}

// Prints the fields common to boot sectors first, then the NTFS ones only when the OEM id matches
// exactly, spaces and case included.
std::ostream& print_ntfs_boot_sector(const NTFS_BOOT& boot, std::ostream& os) {
  os << "jmp instr to boot loader:   ";
  for (int i = 0; i < 3; ++i) os << hex_field(boot.u8(i), 2) << " ";
  os << "\n";
  os << "signature:                  \"" << boot.oem_id() << "\"\n";
  const uint32 bps = boot.bytes_per_sector(), spc = boot.sectors_per_cluster_byte();
  os << "bytes/sector:               0x" << hex_field(bps, 4) << " [" << bps << "]\n";
  os << "sectors/cluster:            0x" << hex_field(spc, 2) << "   [" << spc << "]\n";
  os << "media descriptor:           0x" << hex_field(boot.media_descriptor(), 2) << "\n";
  if (boot.oem_id() != "NTFS    ") return os;
  auto wide = [&](const char* label, ulong64 v) { os << label << "0x" << hex_field(v, 16) << " [" << v << "]\n"; };
  wide("total sectors:              ", boot.total_sectors());
  wide("mft start lcn:              ", boot.mft_cluster());
  wide("mftmirr start lcn:          ", boot.mft_mirror_cluster());
  // These are the full 32-bit values, not the signed bytes the size arithmetic uses: bytes F6 00
  // 00 00 print as 246 here, while bytes_per_file_record() reads F6 as -10 and gives 1024.
  const uint32 per_record = boot.u32(64), per_index = boot.u32(68);
  os << "num clusters for mft:       0x" << hex_field(per_record, 8) << " [" << per_record << "]\n";
  os << "clusters/indx:              0x" << hex_field(per_index, 8) << " [" << per_index << "]\n";
  os << "volume serial number:       0x" << hex_field(boot.volume_serial(), 16) << "\n";
  os << "checksum:                   0x" << hex_field(boot.checksum(), 8) << "\n";
  return os;
}

// Rows follow the order of the fields on disk, and at carries the running offset from one row to
// the next, so a row cannot be moved, added or dropped without shifting the offsets after it.
void print_boot_sector_fields(const NTFS_BOOT& boot, std::ostream& os, ulong64 base_offset, int label_width) {
  // The first row is the field at 36. To agree with the accessors, the steps must add 4, 8, 8, 8,
  // 1, 3, 1, 3 and 8, which brings the checksum to 80.
  ulong64 at = base_offset + 36;
  const ulong64 bps = boot.bytes_per_sector(), spc = boot.sectors_per_cluster_byte();
  auto bytes3 = [&](uint32 off) {
    std::string t;
    for (uint32 i = 0; i < 3; ++i) t += hex_field(boot.u8(off + i), 2) + " ";
    return t;
  };
  // The product is relative to the partition, so the partition start is shown beside it. With 8
  // sectors of 512 bytes per cluster, cluster 0xC0000 gives 0xC0000000.
  auto lcn_comment = [&](ulong64 lcn) {
    return hex_field(lcn * spc * bps, 0, "0x") + " byte offset from start of partition, partition start: 0x" +
           hex_field(base_offset, 0);
  };
  at += print_hex_field(os, "m_drive_num", uint32(boot.drive_num()), "", at, label_width);
  at += print_hex_field(os, "total_sectors", ulong64(boot.total_sectors()),
                        hex_field(boot.total_sectors() * bps, 0, "0x") + " bytes", at, label_width);
  at += print_hex_field(os, "mft_start_lcn", ulong64(boot.mft_cluster()), lcn_comment(boot.mft_cluster()), at,
                        label_width);
  at += print_hex_field(os, "mftmirr_start_lcn", ulong64(boot.mft_mirror_cluster()),
                        lcn_comment(boot.mft_mirror_cluster()), at, label_width);
  at += print_hex_field(os, "num_clusters_one_mft_record", byte(boot.u8(64)),
                        hex_field(boot.bytes_per_file_record(), 0, "0x") + " bytes", at, label_width);
  // The three bytes go in as ready-made text, so the offset is advanced by hand instead of by the
  // call's result.
  print_hex_field(os, "unk4", bytes3(65), "", at, label_width);
  at += 3;
  std::string index_comment = hex_field(boot.bytes_per_index_record(), 0, "0x") + " bytes";
  // A negative byte gives the size as a power of two, so it is shown in sectors as well: -12 means
  // 4096 bytes, or 8 sectors of 512. Testing bps keeps a zeroed record from dividing by zero.
  if (boot.clusters_per_index_record() < 0 && bps)
    index_comment = hex_field(boot.bytes_per_index_record() / bps, 0, "0x") + " sectors, " + index_comment;
  at += print_hex_field(os, "clusters_per_index_allocated", byte(boot.u8(68)), index_comment, at, label_width);
  print_hex_field(os, "unk5", bytes3(69), "", at, label_width);
  at += 3;
  at += print_hex_field(os, "volume_serial_number", ulong64(boot.volume_serial()), "", at, label_width);
  print_hex_field(os, "checksum", uint32(boot.checksum()), "", at, label_width);
}

// Both halves are padded to four digits, so 0x0001000a gives "0001-000a".
std::string disk_signature_text(uint32 signature) {
  return hex_field(signature >> 16, 4) + "-" + hex_field(signature & 0xFFFF, 4);
}

// Sets right alignment and zero fill on the caller's stream and does not restore them. The context
// is only handed on to the partition printer.
void print_drive_stats(const drive_stats& drive, std::ostream& os, cmd_params& context) {
  os << std::right << std::setfill('0');
  os << "drive type:           " << drive.m_type_text << "\n";
  os << "drive num:            " << drive.m_drive_number << "\n";
  os << "drive size:           0x" << hex_field(drive.m_size, 16) << ", [" << std::dec << drive.m_size << "]\n";
  os << "disk signature:       " << hex_field(drive.m_disk_signature >> 16, 0) << "-"
     << hex_field(drive.m_disk_signature & 0xFFFF, 0) << "\n";
  os << "media type:           ";
  print_media_type(os, drive.m_media_type, true);
  os << "\n";
  // Without partitions the heading is left out too.
  if (drive.m_partitions.empty()) return;
  os << "Partitions: ";
  for (const partition_stats& p : drive.m_partitions) print_partition_table(p, os, context);
}

// Unlike print_drive_stats, leaves out rows that carry no value and needs no context. The width is
// set again for each label because setw applies to one insertion only.
std::ostream& print_drive_summary(const drive_stats& drive, std::ostream& os) {
  os << std::left << std::setfill(' ');
  os << std::setw(22) << "drive type:" << drive.m_type_text << "\n";
  // 0xFFFF stands for no drive number here, and the row is dropped.
  if (drive.m_drive_number != 0xFFFF) os << std::setw(22) << "drive num:" << std::dec << drive.m_drive_number << "\n";
  os << std::setw(22) << "drive size:"
     << "0x" << hex_field(drive.m_size, 16) << ", [" << drive.m_size << "]\n";
  os << std::setw(22) << "drive signature:" << hex_field(drive.m_disk_signature >> 16, 2) << "-"
     << hex_field(drive.m_disk_signature & 0xFFFF, 2) << "\n";
  if (drive.m_media_type > 0) {
    os << std::setw(22) << "media type:";
    print_media_type(os, drive.m_media_type, true);
    os << "\n";
  }
  if (!drive.m_partitions.empty()) {
    os << std::setw(22) << "Available partitions:" << drive.m_partitions.size() << "\n";
    // Each entry gets the drive's sector size along with the partition.
    for (const partition_stats& p : drive.m_partitions)
      print_partition_entry(p, os, int(drive.m_bytes_per_sector), true);
  }
  os << std::setw(22) << "MBR present:" << (drive.m_has_mbr_signature ? "true" : "false") << "\n";
  return os;
}

// Builds one line of fields joined by ";": the disk GUID first for a GPT layout, then a group for
// each entry with a nonzero length.
bool print_drive_layout(std::ostream& os, const byte* layout, int size, bool decimal) {
  if (!layout || size < int(LAYOUT_HEAD)) return false;
  const byte_span s(layout, size_t(size));
  const char* sep = ";";
  // The layout counts as MBR when the 32-bit value at 8 equals the id at 40 in the first entry,
  // that is at 88. With too few bytes for that entry the second read gives 0.
  const bool mbr = s.u32(LAYOUT_DISK_ID) == s.u32(LAYOUT_HEAD + ENTRY_ID);
  // Written before any entry is looked at, so a false result does not mean that the stream is
  // untouched.
  if (!mbr) os << "disk_guid:" << guid_text_of(s, LAYOUT_DISK_ID);
  // The count comes from the data, so it is capped before it drives the loop.
  const uint32 count = std::min<uint32>(s.u32(LAYOUT_COUNT), LAYOUT_MAX_ENTRIES);
  const uint32 first_id = s.u32(LAYOUT_HEAD + ENTRY_ID);
  bool wrote = false;
  for (uint32 i = 0; i < count; ++i) {
    byte_span e;
    // Entry 1 starts at 48 + 144 = 192 and needs 336 bytes in all. Later entries lie further on,
    // so the loop can stop at the first that does not fit.
    if (!s.sub(LAYOUT_HEAD + ulong64(i) * LAYOUT_ENTRY, LAYOUT_ENTRY, e)) break;  // past the given bytes
    const ulong64 length = e.u64(ENTRY_LENGTH);
    // A zero length marks an unused slot; later slots may still be in use, so the loop goes on.
    if (!length) continue;
    // In GPT form the disk GUID already stands on the line, so the first entry needs a separator
    // as well.
    if (!mbr || i > 0) os << sep;
    os << "vol" << e.u32(ENTRY_NUMBER) << sep << "byte_offset:" << number_text(e.u64(ENTRY_START), decimal) << sep
       << "num_bytes:" << number_text(length, decimal);
    if (mbr) {
      // A zero id in the first entry suppresses the signature for all entries, not just for that
      // one.
      if (first_id) {
        const uint32 id = e.u32(ENTRY_ID);
        os << sep << "disk_sig:" << hex_field(id >> 16, 4) << "-" << hex_field(id & 0xFFFF, 4);
      }
      // A throwaway partition that carries only the type, built because the scheme text is taken
      // from a partition_stats.
      partition_stats p(0, 0, ushort16(e.u8(ENTRY_MBR_TYPE)), 512);
      os << sep << "vol_type:" << partition_scheme_text(p);
    } else {
      // One unit more than is copied, so a name that fills all 36 units is still followed by a
      // zero.
      ushort16 units[ENTRY_NAME_UNITS + 1] = {0};
      for (uint32 u = 0; u < ENTRY_NAME_UNITS; ++u) units[u] = ushort16(e.u16(ENTRY_NAME + 2 * u));
      std::string name;
      utf16_to_utf8(units, name, int(2 * ENTRY_NAME_UNITS), false);
      os << sep << "vol_guid:" << guid_text_of(e, ENTRY_GPT_ID) << sep << "vol_type:" << name;
    }
    wrote = true;
  }
  return wrote;
}

// The 28 bytes are four 32-bit values, a 64-bit one at 16 and a last 32-bit one at 24.
std::ostream& print_hex_fields_line(const byte* record, uint32 length, std::ostream& os) {
  if (!record || length < 28) return os;
  const byte_span s(record, length);
  os << "0x" << hex_field(s.u32(0), 8) << ", 0x" << hex_field(s.u32(4), 8) << ", 0x" << hex_field(s.u32(8), 8) << ", 0x"
     << hex_field(s.u32(12), 8) << ", 0x" << hex_field(s.u64(16), 16) << ", 0x" << hex_field(s.u32(24), 8) << "\n";
  return os;
}

// Names appear in bit order, lowest first: flags 0x0012 give "vol dirty;reserved non-zero", and no
// set bits give an empty string.
std::string exfat_volume_flags_text(const EXFAT_BOOT& boot) {
  const uint32 flags = boot.volume_flags();
  static const char* const names[] = {"active fat", "vol dirty", "media fail", "clear zero"};
  std::string out;
  auto add = [&](const char* name) {
    if (!out.empty()) out += ";";
    out += name;
  };
  for (uint32 bit = 0; bit < 4; ++bit)
    if (flags & (1u << bit)) add(names[bit]);
  // The upper twelve bits share one remark, however many of them are set.
  if (flags & 0xFFF0) add("reserved non-zero");
  return out;
}
