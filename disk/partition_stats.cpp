/*
 * Supplies the byte position of a partition and the meaning of its type code. The position is
 * computed with an overflow check, so callers must test the result before using the offset. Type
 * codes go through two separate tables, one giving names for display and one answering whether a
 * code is known, and neither is derived from the other. A new code may therefore need adding to
 * both.
 */
#include "disk/partition_stats.h"

#include <cstring>

// Copies a fresh object, so each field returns to its initializer, not to zero: m_sector_size
// becomes 512 and m_disk_number 0xFFFFFFFF.
void partition_stats::reset() { *this = partition_stats(); }

bool partition_stats::byte_offset(ulong64& offset) const {
  offset = 0;
  // Dividing first detects overflow before the product can wrap: with 512-byte sectors a start of
  // 2^55 is refused, 2^55 - 1 accepted. A sector size of 0 skips the division and yields offset 0
  // with true.
  if (m_sector_size && m_start_sector > ~0ULL / m_sector_size) return false;
  offset = m_start_sector * m_sector_size;
  return true;
}

std::string mbr_partition_type_name(ushort16 code) {
  bool guess = (code & partition_type_guess) != 0;
  // 0x8007 is looked up as 0x07 and becomes "ntfs or exfat [guess]". Without the guess bit the
  // whole code is compared, so 0x0107 is "unk".
  unsigned c = guess ? (code & 0xFF) : code;
  const char* name;
  switch (c) {
    case 0x00:
      name = "empty";
      break;
    case 0x01:
    case 0x8D:
      name = "fat12";
      break;
    case 0x02:
      name = "xenix root";
      break;
    case 0x03:
      name = "xenix /usr";
      break;
    case 0x04:
      name = "fat16";
      break;
    case 0x05:
    case 0x0F:
      name = "exten";
      break;
    case 0x06:
      name = "fat";
      break;
    case 0x07:
      name = "ntfs or exfat";
      break;
    case 0x08:
      name = "aix boot";
      break;
    case 0x09:
      name = "aix data";
      break;
    case 0x0A:
      name = "os/2 boot";
      break;
    case 0x0B:
    case 0x0C:
      name = "fat32";
      break;
    case 0x0E:
      name = "fat16 LBA mapped";
      break;
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1E:
    case 0x90:
    case 0x91:
    case 0x92:
      name = "hidden fat16";
      break;
    case 0x17:
    case 0x27:
      name = "hidden ntfs";
      break;
    case 0x1B:
    case 0x1C:
    case 0x97:
    case 0x98:
      name = "hidden fat32";
      break;
    case 0x82:
      name = "linux swap";
      break;
    case 0x83:
      name = "linux";
      break;
    case 0x86:
      name = "fat16 volume set";
      break;
    case 0x87:
      name = "ntfs volume set";
      break;
    case 0x88:
      name = "linux partition table";
      break;
    case 0x8B:
    case 0x8C:
      name = "fat32 fault tolerant";
      break;
    case 0x8E:
      name = "linux Logical Volume Mgr";
      break;
    case 0x93:
      name = "hidden linux";
      break;
    case 0xA0:
    case 0xA1:
      name = "hibernation partition";
      break;
    case 0xA6:
      name = "openbsd";
      break;
    case 0xAF:
      name = "hfs";
      break;
    case 0xEE:
      name = "gpt";
      break;
    default:
      name = "unk";
      break;
  }
  std::string out = name;
  if (guess) out += " [guess]";
  return out;
}

std::string partition_type_name(ushort16 code) { return mbr_partition_type_name(code); }

// A linear search, so the order of the table does not matter. 0x00 and 0xEE are absent and return
// false, though both have names above; 0x12 is present but is named "unk".
bool is_known_partition_type_code(byte type) {
  static const byte known[] = {
      0x01, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0C, 0x0E, 0x0F, 0x11, 0x12, 0x14, 0x15, 0x16, 0x1B, 0x1C, 0x1E, 0x1F,
      0x24, 0x27, 0x41, 0x42, 0x43, 0x56, 0x64, 0x66, 0x74, 0x76, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x80, 0x81, 0x82, 0x83,
      0x84, 0x85, 0x86, 0x87, 0x88, 0x8B, 0x8C, 0x8E, 0x90, 0x91, 0x92, 0x93, 0x97, 0x98, 0x9A, 0xA8, 0xAB, 0xAC, 0xAF,
      0xB6, 0xB7, 0xBB, 0xBC, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD4, 0xD5, 0xD6, 0xD8,
      0xDE, 0xE4, 0xE5, 0xE6, 0xE8, 0xEF, 0xF0, 0xF2, 0xF4, 0xF6, 0xF9, 0xFB, 0xFC, 0xFD, 0xFE};
  // The size equals the number of codes because a byte is one byte wide; adding or removing a code
  // means changing this count too.
  static_assert(sizeof(known) == 91, "91 known type codes");
  return memchr(known, type, sizeof(known)) != nullptr;
}
