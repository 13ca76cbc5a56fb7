// Labelled text dumps of boot records, drives and partition layouts.
#pragma once

#include <ostream>
#include <string>

#include "disk/boot_records.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

struct drive_stats;
class cmd_params;

// The common BIOS parameter block of an NTFS or FAT boot sector. False (and
// nothing written) for a null sector or fewer than 36 bytes.
bool print_boot_sector(std::ostream& os, const byte* sector, int size);
// The caller guarantees 36 readable bytes.
std::ostream& print_boot_sector(std::ostream& os, const byte* sector);
bool print_boot_sector(std::ostream& os, const byte_array& sector);

std::ostream& print_ntfs_boot_sector(const NTFS_BOOT& boot, std::ostream& os);
// One labelled field row per NTFS field from offset 36 on.
void print_boot_sector_fields(const NTFS_BOOT& boot, std::ostream& os, ulong64 base_offset, int label_width);

void print_drive_stats(const drive_stats& drive, std::ostream& os, cmd_params& context);
std::ostream& print_drive_summary(const drive_stats& drive, std::ostream& os);

// The drive layout of another platform's disk interface (a 48-byte head and
// up to four 144-byte entries), parsed from size bytes: entries that do not
// lie wholly within them are not read. False for a null pointer, fewer than
// 48 bytes or no entry written.
bool print_drive_layout(std::ostream& os, const byte* layout, int size, bool decimal);

// "1a2b-3c4d" for 0x1a2b3c4d.
std::string disk_signature_text(uint32 signature);

// The 28-byte record's fields as one line; nothing for fewer bytes.
std::ostream& print_hex_fields_line(const byte* record, uint32 length, std::ostream& os);

// The set flags of an exFAT volume-flags field, joined by ";".
std::string exfat_volume_flags_text(const EXFAT_BOOT& boot);
