/*
 * Decodes a 512-byte partition-table sector into structs, tests raw sectors for what they hold and
 * prints the decoded fields as aligned rows. Parsing copies values out of the caller's buffer and
 * judges none of them, so the sector tests work on the raw bytes separately and a parsed struct
 * alone does not show that the sector was a partition table. Printing goes from the sector to its
 * four entries to single fields, each row passing its own byte offset down so that the dump can be
 * matched against the disk.
 */
#include "disk/mbr_records.h"

#include <cstdio>
#include <cstring>

#include "disk/partition_stats.h"
#include "disk/raw_disk_io.h"
#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "util/number_text.h"

// On a null or short buffer the entry keeps the values it had, since nothing is assigned before
// the check.
bool mbr_partition_entry::parse(const byte* p, size_t len) {
  if (!p || len < size) return false;
  m_status = p[0];
  memcpy(m_chs_first_address, p + 1, 3);
  m_partition_type = p[4];
  memcpy(m_chs_last_address, p + 5, 3);
  m_LBA_first_sector = le32_at(p + 8);
  m_num_sectors = le32_at(p + 12);
  return true;
}

bool mbr_sector::parse(const byte* p, size_t len) {
  if (!p || len < 512) return false;
  m_disk_signature = le32_at(p + 440);
  m_reserved = le16_at(p + 444);
  // The results need no check: entries start at 446, 462, 478 and 494, and the last ends at 510,
  // inside the 512 bytes tested above.
  for (int i = 0; i < 4; ++i) m_entries[i].parse(p + entries_offset + 16 * i, 16);
  m_mbr_signature = le16_at(p + 510);
  return true;
}

std::string mbr_entry_type_name(const mbr_partition_entry& e) { return mbr_partition_type_name(e.m_partition_type); }

bool is_known_partition_type(const mbr_partition_entry& e) { return is_known_partition_type_code(e.m_partition_type); }

// Either a zero type or a zero sector count marks the slot as empty.
bool mbr_entry_in_use(const mbr_partition_entry& e) { return e.m_num_sectors != 0 && e.m_partition_type != 0; }

namespace {
// Fields of the sector tests.
enum : uint32 { OEM_ID_AT = 3, OEM_TAG_LEN = 4, SECTOR_SIGNATURE_AT = 510 };
const ulong64 WHOLE_SECTOR = 512;
}  // namespace

bool is_volume_boot_sector(const byte* s, ulong64 length) {
  const byte_span sector(s, length);
  return sector.matches(OEM_ID_AT, "EXFA", OEM_TAG_LEN) || sector.matches(OEM_ID_AT, "MSDO", OEM_TAG_LEN) ||
         sector.matches(OEM_ID_AT, "NTFS", OEM_TAG_LEN);
}

bool is_mbr_sector(const byte* s, ulong64 length) {
  const byte_span sector(s, length);
  uint32 signature;
  // The order matters: signature is set only when the read succeeds. Volume boot sectors commonly
  // end in the same 0xAA55, so they are ruled out by their OEM text; otherwise their boot code
  // would be taken for partition entries.
  return sector.read_u16(SECTOR_SIGNATURE_AT, signature) && signature == 0xAA55 && !is_volume_boot_sector(s, length);
}

// A null sector is passed on with length 0, so no tested field lies inside it and the answer is
// false.
bool is_volume_boot_sector(const byte* s) { return is_volume_boot_sector(s, s ? WHOLE_SECTOR : 0); }

bool is_mbr_sector(const byte* s) { return is_mbr_sector(s, s ? WHOLE_SECTOR : 0); }

bool is_ntfs_boot_sector_at(RAW_DISK_IO& disk, ulong64 offset) {
  if (!disk.m_opened) return false;
  byte head[36];
  memset(head, 0, sizeof(head));
  uint32 n = sizeof(head);
  // The comparison below reaches byte 10, so at least 11 bytes must have been read.
  if (!disk.read_at(head, n, offset, false) || n < 11) return false;
  return memcmp(head + 3, "NTFS    ", 8) == 0;
}

namespace {

// Writes the offset column and the label, padded to width.
void field_head(std::ostream& os, const std::string& label, ulong64 offset, int width) {
  char buf[32];
  // Eight blanks match the width of "0x" and six digits, which keeps the labels aligned.
  if (offset == ~0ULL)
    os << "        ";
  else {
    snprintf(buf, sizeof(buf), "0x%06llx", (unsigned long long)offset);
    os << buf;
  }
  os << " : " << label;
  for (int i = (int)label.size(); i < width; ++i) os << ' ';
}

int number_field(std::ostream& os, const std::string& label, ulong64 value, int digits, const std::string& comment,
                 ulong64 offset, int width) {
  // std::dec below changes the stream, so the caller's flags are saved here and put back at the
  // end.
  std::ios_base::fmtflags flags = os.flags();
  field_head(os, label, offset, width);
  char buf[48];
  snprintf(buf, sizeof(buf), " : 0x%0*llx", digits, (unsigned long long)value);
  os << buf;
  // A byte without a comment gets no brackets, while a wider field falls back to its decimal
  // value: a 16-bit 16 prints as "0x0010 [16]".
  if (digits == 2) {
    if (!comment.empty()) os << " [" << comment << "]";
  } else {
    os << " [";
    if (comment.empty())
      os << std::dec << value;
    else
      os << comment;
    os << "]";
  }
  os << "\n";
  os.flags(flags);
  // Two hex digits stand for one byte, so 8 digits give a size of 4.
  return digits / 2;
}

std::string chs_text(const byte* chs) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%02x %02x %02x", chs[0], chs[1], chs[2]);
  return buf;
}

}  // namespace

int print_hex_field(std::ostream& os, const std::string& label, byte value, const std::string& comment, ulong64 offset,
                    int width) {
  return number_field(os, label, value, 2, comment, offset, width);
}

int print_hex_field(std::ostream& os, const std::string& label, ushort16 value, const std::string& comment,
                    ulong64 offset, int width) {
  return number_field(os, label, value, 4, comment, offset, width);
}

int print_hex_field(std::ostream& os, const std::string& label, uint32 value, const std::string& comment,
                    ulong64 offset, int width) {
  return number_field(os, label, value, 8, comment, offset, width);
}

int print_hex_field(std::ostream& os, const std::string& label, ulong64 value, const std::string& comment,
                    ulong64 offset, int width) {
  return number_field(os, label, value, 16, comment, offset, width);
}

int print_hex_field(std::ostream& os, const std::string& label, const std::string& value, const std::string& comment,
                    ulong64 offset, int width) {
  std::ios_base::fmtflags flags = os.flags();
  field_head(os, label, offset, width);
  os << " : " << value;
  if (!comment.empty()) os << " [" << comment << "]";
  os << "\n";
  os.flags(flags);
  return 4;
}

void print_mbr_entry(const mbr_partition_entry& e, std::ostream& os, ulong64 offset, int width) {
  print_hex_field(os, "m_status", e.m_status, e.m_status ? "active" : "not active", offset + 0, width);
  print_hex_field(os, "m_chs_first_address", chs_text(e.m_chs_first_address), "", offset + 1, width);
  print_hex_field(os, "m_partition_type", e.m_partition_type, mbr_entry_type_name(e), offset + 4, width);
  print_hex_field(os, "m_chs_last_address", chs_text(e.m_chs_last_address), "", offset + 5, width);
  std::string first;
  // Widened to 64 bits before multiplying, as a 32-bit product would wrap from sector 0x800000 on.
  // Sector 2048 gives byte offset 0x100000.
  if (e.m_LBA_first_sector) first = hex_field(ulong64(e.m_LBA_first_sector) * 512, 0, "0x") + " byte offset";
  print_hex_field(os, "m_LBA_first_sector", e.m_LBA_first_sector, first, offset + 8, width);
  std::string count;
  // The all-ones count is tested first so that it is not shown as a byte size. A zero count leaves
  // the comment empty, and the row then shows "[0]".
  if (e.m_num_sectors == 0xFFFFFFFFu)
    count = "Maximum size available";
  else if (e.m_num_sectors)
    count = hex_field(ulong64(e.m_num_sectors) * 512, 0, "0x") + " num bytes";
  print_hex_field(os, "m_num_sectors", e.m_num_sectors, count, offset + 12, width);
}

void print_mbr(const mbr_sector& m, std::ostream& os) {
  print_hex_field(os, "m_disk_signature", m.m_disk_signature, "", 440, 20);
  for (int i = 0; i < 4; ++i) {
    os << "\n";
    print_mbr_entry(m.m_entries[i], os, 446 + 16 * i, 20);
  }
  os << "\n";
  print_hex_field(os, "m_mbr_signature", m.m_mbr_signature, "", 510, 20);
}

std::ostream& operator<<(std::ostream& os, const mbr_partition_entry& e) {
  print_mbr_entry(e, os, 0, 20);
  return os;
}

std::ostream& operator<<(std::ostream& os, const mbr_sector& m) {
  print_mbr(m, os);
  return os;
}
