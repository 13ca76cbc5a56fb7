/*
 * Turns the raw fields of NTFS, FAT and exFAT boot sectors into byte sizes and offsets, and tests
 * whether a record or a partition type belongs to a given family. A record is filled by load(),
 * after which the accessors read its bytes on each call and nothing is cached. Sizes build on each
 * other: sector size gives cluster size, which gives the data offsets. Products are widened to 64
 * bits where they could outgrow 32. For NTFS, ntfs_boot_sector_usable() joins the separate checks
 * and hands out a geometry only when all have passed.
 */
#include "disk/boot_records.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "util/le_bytes.h"
#include "util/number_text.h"

void boot_head_init(byte* head) {
  if (head) std::memset(head, 0, BOOT_HEAD_SIZE);
}

boot_sector_bytes::boot_sector_bytes() { std::memset(m_bytes, 0, sizeof m_bytes); }

bool boot_sector_bytes::load(const byte* data, ulong64 length) {
  if (!data || length < BOOT_RECORD_SIZE) return false;
  std::memcpy(m_bytes, data, BOOT_RECORD_SIZE);
  return true;
}

void boot_sector_bytes::clear_range(uint32 from, uint32 to) {
  if (to > BOOT_RECORD_SIZE) to = BOOT_RECORD_SIZE;
  // The comparison also stops an empty or reversed range, whose unsigned difference would wrap to
  // a huge length.
  if (from < to) std::memset(m_bytes + from, 0, to - from);
}

// Built from pointer and length, so zero bytes inside the field are kept and do not end the text.
std::string boot_sector_bytes::text(uint32 off, uint32 len) const {
  const byte_span field = span().from(off).first(len);
  return std::string(reinterpret_cast<const char*>(field.data()), field.size());
}

// ---- NTFS ----

namespace {
// Too large a value becomes 0 and not the maximum, so it reads as no size at all.
uint32 clamp32(ulong64 v) { return v > 0xFFFFFFFFull ? 0 : uint32(v); }

// Record size from the signed byte n: 2^(-n mod 32) bytes when negative,
// else n clusters of the plain sectors-per-cluster byte.
uint32 ntfs_record_size(int n, const NTFS_BOOT& b) {
  // The byte 0xF6 is -10 and gives 2^10 = 1024 bytes, whatever the cluster size.
  if (n < 0) return uint32(1) << (uint32(-n) % 32);
  return clamp32(ulong64(n) * b.sectors_per_cluster_byte() * b.bytes_per_sector());
}
}  // namespace

uint32 NTFS_BOOT::cluster_size() const {
  // 0x80 itself is 128 sectors (64 KiB clusters of 512-byte sectors); only
  // bytes above it are negative powers of two.
  uint32 n = sectors_per_cluster_byte();
  // 0xF4 is 244, so 256 - 244 = 12 gives 4096 sectors, or 2 MiB with 512-byte sectors.
  ulong64 sectors = (n > 0x80) ? (ulong64(1) << ((256 - n) % 32)) : n;
  return clamp32(sectors * bytes_per_sector());
}

// Cannot overflow: the factors are at most 255 and 65535.
uint32 NTFS_BOOT::raw_cluster_size() const { return sectors_per_cluster_byte() * bytes_per_sector(); }
uint32 NTFS_BOOT::bytes_per_file_record() const { return ntfs_record_size(clusters_per_file_record(), *this); }
uint32 NTFS_BOOT::bytes_per_index_record() const { return ntfs_record_size(clusters_per_index_record(), *this); }

namespace {

// v & (v - 1) clears the lowest set bit, leaving 0 when there was just one; zero itself has to be
// ruled out separately.
bool is_power_of_two(ulong64 v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool ntfs_sector_size_valid(uint32 bps) { return is_power_of_two(bps) && bps >= 256 && bps <= 4096; }

bool ntfs_record_size_valid(ulong64 size) {
  return is_power_of_two(size) && size >= NTFS_RECORD_SIZE_MIN && size <= NTFS_RECORD_SIZE_MAX;
}

// Both sizes being powers of two with size at least bps, the cluster is a whole number of sectors.
// The division in ntfs_boot_sector_usable relies on that.
bool ntfs_cluster_size_valid(ulong64 size, uint32 bps) {
  return is_power_of_two(size) && size >= bps && size <= NTFS_CLUSTER_MAX;
}

// Both outputs are reset first and the geometry is filled only at the end, so a refusal leaves it
// zeroed. The order matters: cluster size is proven before it is used as a factor or divisor.
bool ntfs_boot_sector_usable(const NTFS_BOOT& b, ulong64 volume_offset, ntfs_boot_geometry& g, std::string& refusal) {
  g = ntfs_boot_geometry();
  refusal.clear();
  if (b.oem_id() != "NTFS    ") {
    refusal = "no NTFS boot sector at volume offset " + hex_field(volume_offset, 0, "0x");
    return false;
  }
  const uint32 bps = b.bytes_per_sector();
  const ulong64 cluster = b.sectors_per_cluster_byte() ? b.cluster_size() : 0;
  if (!ntfs_sector_size_valid(bps) || !ntfs_cluster_size_valid(cluster, bps)) {
    refusal = "boot sector geometry refused: " + std::to_string(bps) + " bytes per sector, sectors-per-cluster byte " +
              std::to_string(b.sectors_per_cluster_byte());
    return false;
  }
  const int c = b.clusters_per_file_record();
  // Stricter than ntfs_record_size: an exponent beyond 31 becomes 0 and is refused, not reduced
  // modulo 32. -10 gives 1024; 1 with 4096-byte clusters gives 4096.
  const ulong64 record = c < 0 ? (c < -31 ? 0 : ulong64(1) << -c) : cluster * ulong64(c);
  if (!ntfs_record_size_valid(record)) {
    refusal = "boot sector gives an MFT record size of " + std::to_string(record) + " bytes";
    return false;
  }
  // Rounds down, so a partial last cluster does not count: 8001 sectors at 8 per cluster give
  // 1000.
  const ulong64 total_clusters = b.total_sectors() / (cluster / bps);
  // The second test keeps the product for m_mft_position within 64 bits.
  if (b.mft_cluster() >= total_clusters || b.mft_cluster() > (~0ull / cluster)) {
    refusal = "$MFT cluster " + hex_field(b.mft_cluster(), 0, "0x") + " lies outside the volume";
    return false;
  }
  g.m_sector_size = bps;
  g.m_cluster_size = cluster;
  g.m_record_size = record;
  // A record smaller than its cluster gives 0 here, as 1024 / 4096 does.
  g.m_clusters_per_record = c < 0 ? int32(record / cluster) : c;
  g.m_total_clusters = total_clusters;
  g.m_mft_position = cluster * b.mft_cluster();
  return true;
}

// A lighter check without power-of-two or record-size tests, but it also wants the $MFT mirror
// inside the volume. The zero test has to precede the division.
bool ntfs_boot_geometry_valid(const NTFS_BOOT& b) {
  if (b.bytes_per_sector() <= 511 || b.sectors_per_cluster_byte() == 0 || b.total_sectors() <= 255) return false;
  ulong64 clusters = b.total_sectors() / b.sectors_per_cluster_byte();
  return b.mft_cluster() < clusters && b.mft_mirror_cluster() < clusters;
}

// ---- FAT12/16 ----

namespace {
// Only a count of exactly 1 means a single FAT; any other value, 0 included, is laid out as two.
uint32 fat_copies(uint32 n) { return n == 1 ? 1 : 2; }
}  // namespace

ulong64 FAT_BOOT::reserved_bytes() const { return ulong64(reserved_sectors()) * bytes_per_sector(); }
ulong64 FAT_BOOT::fat_bytes() const { return ulong64(sectors_per_fat()) * bytes_per_sector(); }
// 0 means there is no second copy.
ulong64 FAT_BOOT::second_fat_offset() const {
  if (number_of_fats() == 1) return 0;
  return (ulong64(reserved_sectors()) + sectors_per_fat()) * bytes_per_sector();
}
uint32 FAT_BOOT::cluster_size() const { return sectors_per_cluster() * bytes_per_sector(); }
// Data starts at cluster 2, so cluster n lies at this base plus n clusters. With data at 16384 and
// 2048-byte clusters the base is 12288.
ulong64 FAT_BOOT::cluster_base() const { return fat_root_area_end(*this) - 2 * ulong64(cluster_size()); }
ulong64 FAT_BOOT::cluster_count() const {
  if (cluster_size() == 0) return 0;
  // Volumes below 32 MiB keep their size in the 16-bit field only.
  const ulong64 end = ulong64(bytes_per_sector()) * total_sectors();
  const ulong64 base = cluster_base();
  // A record whose FATs and root area reach past the volume has no data
  // clusters (the difference would wrap).
  if (end + 2 * ulong64(cluster_size()) < fat_root_area_end(*this)) return 0;
  // Measuring from the base counts the two reserved numbers in: a volume end of 36864 with base
  // 12288 and 2048-byte clusters gives 12, ten of them holding data.
  return (end - base) / cluster_size();
}
ulong64 FAT_BOOT::fat_area_end() const { return reserved_bytes() + fat_copies(number_of_fats()) * fat_bytes(); }

// A root entry takes 32 bytes, so 512 entries add 16384 bytes after the FATs.
ulong64 fat_root_area_end(const FAT_BOOT& b) { return b.fat_area_end() + ulong64(b.root_entries()) * 32; }

// ---- FAT32 ----

ulong64 FAT32_BOOT::reserved_bytes() const { return ulong64(reserved_sectors()) * bytes_per_sector(); }
ulong64 FAT32_BOOT::fat_bytes() const { return ulong64(sectors_per_fat()) * bytes_per_sector(); }
ulong64 FAT32_BOOT::second_fat_offset() const {
  if (number_of_fats() == 1) return 0;
  return (ulong64(reserved_sectors()) + sectors_per_fat()) * bytes_per_sector();
}
// No fixed root directory follows the FATs here, so the data area begins right after them.
ulong64 FAT32_BOOT::data_start() const { return reserved_bytes() + fat_copies(number_of_fats()) * fat_bytes(); }
uint32 FAT32_BOOT::cluster_size() const { return sectors_per_cluster() * bytes_per_sector(); }
ulong64 FAT32_BOOT::cluster_base() const { return data_start() - 2 * ulong64(cluster_size()); }
ulong64 FAT32_BOOT::cluster_offset(uint32 cluster) const {
  if (cluster == 0) return 0;
  return data_start() + (ulong64(cluster) - 2) * cluster_size();
}

ulong64 fat_cluster_count(const FAT32_BOOT& b) {
  if (b.cluster_size() == 0) return 0;
  return (ulong64(b.bytes_per_sector()) * b.total_sectors32() - b.cluster_base()) / b.cluster_size();
}

// Adding the remainder's carry avoids the overflow that a + b - 1 could cause; 4097 by 4096 gives
// 2.
ulong64 div_round_up64(ulong64 a, uint32 b) {
  if (b == 0) return 0;
  return a / b + (a % b ? 1 : 0);
}

// ---- exFAT ----

uint32 EXFAT_BOOT::bytes_per_sector() const { return uint32(1) << (bytes_per_sector_shift() % 32); }
uint32 EXFAT_BOOT::sectors_per_cluster() const { return uint32(1) << (sectors_per_cluster_shift() % 32); }
// Each factor can reach 2^31, hence the 64-bit product; a result beyond 32 bits comes back as 0.
uint32 EXFAT_BOOT::cluster_size() const { return clamp32(ulong64(bytes_per_sector()) * sectors_per_cluster()); }
ulong64 EXFAT_BOOT::fat_offset(ulong64 volume_offset) const {
  return volume_offset + ulong64(fat_offset_sectors()) * bytes_per_sector();
}
ulong64 EXFAT_BOOT::fat_bytes() const { return ulong64(fat_length_sectors()) * bytes_per_sector(); }
ulong64 EXFAT_BOOT::cluster_heap_offset(ulong64 volume_offset) const {
  return volume_offset + cluster_heap_rel_offset();
}
ulong64 EXFAT_BOOT::cluster_heap_rel_offset() const { return ulong64(cluster_heap_sectors()) * bytes_per_sector(); }

// Judges by sector size and the 55 AA ending alone; the name at offset 3 is not looked at.
bool is_exfat_boot_record(const EXFAT_BOOT& b) {
  return b.bytes_per_sector() > 511 && b.sectors_per_cluster() != 0 && b.m_bytes[510] == 0x55 && b.m_bytes[511] == 0xAA;
}

// ---- partition-type families ----

namespace {
// Takes the array by reference, so its length follows the list when codes are added.
template <size_t N>
bool in_list(byte t, const byte (&list)[N]) {
  for (byte v : list)
    if (v == t) return true;
  return false;
}
}  // namespace

bool is_fat12_type(byte t) { return t == 0x01 || t == 0x11; }
// The families overlap: 0x11 is also FAT12, 0x86 also Linux, and 0x27 is both NTFS and Linux. A
// caller that tests several gets an answer that depends on the order.
bool is_fat16_type(byte t) {
  static const byte k[] = {0x04, 0x06, 0x08, 0x0E, 0x11, 0x14, 0x16, 0x1E, 0x24, 0x56, 0x64, 0x66,
                           0x74, 0x76, 0x79, 0x7A, 0x7B, 0x84, 0x86, 0x90, 0x92, 0x9A, 0xB6, 0xC4,
                           0xC6, 0xCE, 0xD4, 0xD6, 0xDE, 0xE4, 0xE5, 0xE6, 0xF2, 0xF4, 0xF6};
  return in_list(t, k);
}
bool is_efi_system_type(byte t) { return t == 0xEF; }
bool is_fat32_type(byte t) {
  static const byte k[] = {0x0B, 0x0C, 0x12, 0x1B, 0x1C, 0x7C, 0x7D, 0x8B,
                           0x8C, 0x97, 0x98, 0xBB, 0xBC, 0xCB, 0xCC, 0xD8};
  return in_list(t, k);
}
// The hidden-NTFS code 0x17 belongs to the family; 0x11 is a FAT code.
bool is_ntfs_type(byte t) {
  static const byte k[] = {0x07, 0x17, 0x27, 0x87, 0xB7, 0xC7};
  return in_list(t, k);
}
bool is_apple_type(byte t) { return t == 0xA8 || t == 0xAB || t == 0xAC; }
bool is_hfs_type(byte t) { return t == 0xAF; }
bool is_vmware_type(byte t) { return t == 0xFB || t == 0xFC; }
bool is_linux_native_type(byte t) { return t == 0x83; }
bool is_linux_type(byte t) {
  static const byte k[] = {0x27, 0x41, 0x42, 0x43, 0x80, 0x81, 0x82, 0x83, 0x85, 0x86, 0x88,
                           0x8E, 0x93, 0xC2, 0xC3, 0xCD, 0xE8, 0xF0, 0xF9, 0xFD, 0xFE};
  return in_list(t, k);
}
bool is_extended_type(byte t) {
  static const byte k[] = {0x05, 0x0F, 0x15, 0x1F, 0x91, 0x98, 0xC5, 0xCF, 0xD5};
  return in_list(t, k);
}

// ---- signatures ----

bool has_ntfs_oem_id(const byte* data, ulong64 length) {
  // The id fills bytes 3 to 10; null and length are tested before the comparison reads them.
  return data && length > 11 && std::memcmp(data + 3, "NTFS    ", 8) == 0;
}
// The letters "H+" read little-endian give 0x2B48 and "HX" gives 0x5848. Both pass here, while the
// two functions below tell them apart.
bool is_hfs_plus_signature(const byte* p) { return p && (le16_at(p) == 0x2B48 || le16_at(p) == 0x5848); }
bool is_hfsx_signature(const byte* p) { return p && le16_at(p) == 0x5848; }
bool is_hfs_plus_only_signature(const byte* p) { return p && le16_at(p) == 0x2B48; }
