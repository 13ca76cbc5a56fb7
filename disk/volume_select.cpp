// Finding the NTFS volume of a source: the offset check and the candidate
// lists.
#include "disk/volume_select.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "disk/boot_records.h"
#include "disk/mbr_records.h"
#include "disk/partition_list.h"
#include "disk/partition_stats.h"
#include "disk/raw_disk_io.h"
#include "fileio/input_kind.h"
#include "fileio/text_conversions.h"
#include "util/number_text.h"

namespace {

// Does two jobs: the value item_offset gives for an offset that does not fit, and the largest
// 64-bit number in the overflow tests of item_within.
const ulong64 no_offset = ~0ULL;

// The match is case-sensitive and finds the word anywhere in the text, so callers must pass
// lower-case type names.
bool names_ntfs(const std::string& text) { return text.find("ntfs") != std::string::npos; }

// Whether the boot sector at a byte offset passes the checks a volume open
// makes (the reader's or the image's bytes).
typedef std::function<bool(ulong64 offset)> ntfs_probe;

// Only the yes or no leaves this function; the geometry and the refusal text that the check fills
// in are dropped, so a caller cannot report why a sector failed.
bool boot_sector_usable(const byte* bytes, ulong64 length, ulong64 offset) {
  NTFS_BOOT boot;
  ntfs_boot_geometry geometry;
  std::string refusal;
  return boot.load(bytes, length) && ntfs_boot_sector_usable(boot, offset, geometry, refusal);
}

// The returned probe keeps a reference to reader, so it must not outlive it. Each call reads the
// sector afresh, and n goes to the boot check as it stands after the read. A reader that is not
// open answers false.
ntfs_probe reader_probe(RAW_DISK_IO& reader) {
  return [&reader](ulong64 offset) {
    byte sector[BOOT_RECORD_SIZE];
    uint32 n = sizeof sector;
    return reader.m_opened && reader.read_at(sector, n, offset, false) && boot_sector_usable(sector, n, offset);
  };
}

// The probe keeps the pointer, not a copy of the bytes, so the image must stay in place while the
// probe is used. Testing offset < length first keeps length - offset from wrapping, and also turns
// away no_offset.
ntfs_probe image_probe(const byte* image, ulong64 length) {
  return [image, length](ulong64 offset) {
    return offset < length && boot_sector_usable(image + offset, length - offset, offset);
  };
}

// A partition the candidates count: named NTFS by its type and holding a
// usable NTFS boot sector (an exFAT or BitLocker volume of type 7 does not).
bool is_ntfs_volume(const partition_stats& p, ulong64 offset, const ntfs_probe& holds_ntfs) {
  // The type name is tested first, so the source is read only for partitions whose type already
  // names NTFS.
  return names_ntfs(partition_type_name(p.m_type)) && holds_ntfs(offset);
}

// What a partition is when it is not an NTFS volume: the file system found
// in it, else its type text.
std::string not_ntfs_text(const partition_stats& p) {
  const std::string type = partition_type_name(p.m_type);
  // A recorded "ntfs" is passed over here because the caller has already found the partition not
  // to be an NTFS volume; repeating it would contradict the message. The type text then carries
  // the answer.
  if (!p.m_file_system.empty() && p.m_file_system != "ntfs") return p.m_file_system;
  if (names_ntfs(type)) return type + " without a usable NTFS boot sector";
  return type;
}

// Byte offset of an item; an offset that does not fit 64 bits matches no
// requested offset and lies past every source.
ulong64 item_offset(const partition_stats& p) {
  ulong64 o = 0;
  return p.byte_offset(o) ? o : no_offset;
}

// The item's end lies within size bytes.
bool item_within(const partition_stats& p, ulong64 size) {
  const ulong64 ss = p.m_sector_size;
  // The sum is tested by subtraction before it is made: a start and count that together pass 64
  // bits would wrap to a small number and seem to fit.
  if (p.m_start_sector > no_offset - p.m_sector_count) return false;
  const ulong64 sectors = p.m_start_sector + p.m_sector_count;
  // The same test for the product; ss is checked first because it is the divisor.
  if (ss && sectors > no_offset / ss) return false;
  // An end exactly at size still fits: start 2048 and count 1000 with 512-byte sectors end at 3048
  // * 512 = 1560576, which passes for a source of 1560576 bytes.
  return sectors * ss <= size;
}

void write_not_within(std::ostream& out, ulong64 o) {
  out << "volume offset 0x" << hex_field(o, 0) << " is not within image bounds" << std::endl;
}

// A proposal of 0 means that there is none, so callers start from 0 and set it only when a volume
// is met.
void write_proposal(std::ostream& out, ulong64 proposal) {
  if (proposal)
    out << "use option [-offset 0x" << hex_field(proposal, 0) << "]" << std::endl;
  else
    out << "prob detecting ntfs partition" << std::endl;
}

// The walk of the check over a built, non-empty list; size is the source's.
// A refused offset gets the listing and the offset to use: the last NTFS
// volume of the list, or, when the offset starts another partition, the
// last one before it (a later one when there is none before). An offset
// where no partition starts is named as such (-offset counts bytes); when it
// is a partition's start sector, that partition is the one proposed if it
// holds an NTFS volume.
bool walk_for_offset(std::ostream& out, const partition_list& list, ulong64 size, bool& found, ulong64& offset,
                     bool ignore_image_size, bool data_form, const ntfs_probe& holds_ntfs) {
  ulong64 proposal = 0;
  // at_other records that the requested offset starts a partition that is not NTFS.
  // proposed_before records that a volume was already proposed by then, which freezes the
  // proposal.
  bool at_other = false, proposed_before = false;
  // Points into list, which is const here and outlives the walk.
  const partition_stats* by_sector = nullptr;
  bool by_sector_ntfs = false;
  for (const partition_stats& p : list) {
    const ulong64 o = item_offset(p);
    const bool ntfs = is_ntfs_volume(p, o, holds_ntfs);
    // The first partition that starts at the offset decides. Once it has been refused, a later
    // entry with the same offset is treated like any other partition and can become the proposal.
    if (o == offset && !at_other) {
      if (ntfs) {
        // Set before the bounds test, so a caller that gets false for a volume reaching past the
        // source still learns that an NTFS volume exists.
        found = true;
        if (ignore_image_size || item_within(p, size)) return true;
        out << "volume offset 0x" << hex_field(offset, 0)
            << " is a NTFS partition, however image size does not encapsulate entire volume" << std::endl;
        // Ends here without the listing or a proposal, and offset keeps the requested value.
        return false;
      }
      const std::string text = not_ntfs_text(p);
      if (data_form)
        out << "volume offset selected 0x" << hex_field(offset, 0) << " is not a NTFS partition, but a " << text
            << std::endl;
      else
        out << "volume offset selected 0x" << hex_field(offset, 0) << " is not a NTFS partition, but [" << text << "]"
            << std::endl;
      at_other = true;
      proposed_before = proposal != 0;
      continue;
    }
    // Catches a sector number given as a byte offset: a request for 2048 matches a partition with
    // start sector 2048, whose byte offset is 1048576 with 512-byte sectors. The first match is
    // kept, and the walk goes on in case a later partition starts at that byte.
    if (offset != 0 && !by_sector && p.m_start_sector == offset) {
      by_sector = &p;
      by_sector_ntfs = ntfs;
    }
    if (ntfs) {
      found = true;
      // Each later volume replaces the proposal, so the last one wins unless it is frozen. With
      // NTFS at A, another type at the requested B and NTFS at C, in list order, A is proposed;
      // without A, it is C.
      if (!proposed_before) proposal = o;
      // This only warns; a volume that starts past the end stays the proposal.
      if (size < o) write_not_within(out, o);
    }
  }
  // An offset of 0 gets no complaint here, only the listing and the proposal.
  if (offset != 0 && !at_other) {
    out << "volume offset 0x" << hex_field(offset, 0) << " is not where a partition starts";
    if (by_sector) {
      out << ": -offset is in bytes, and " << offset << " is the start sector of the partition at 0x"
          << hex_field(item_offset(*by_sector), 0) << std::endl;
      // Outranks the proposal of the walk, as the request points at this very partition. When it
      // holds no NTFS volume, the proposal of the walk stays.
      if (by_sector_ntfs) proposal = item_offset(*by_sector);
    } else {
      out << " (-offset is in bytes)" << std::endl;
    }
  }
  out << std::endl;
  for (const partition_stats& p : list) {
    const ulong64 o = item_offset(p);
    // In the reader forms offset ends as that of the last listed partition, while the memory form
    // leaves the request as it was. This has to come after the messages above, which still print
    // the requested offset.
    if (!data_form) offset = o;
    out << "volume offset [ 0x" << hex_field(o, 0) << " ] : " << partition_type_name(p.m_type) << std::endl;
  }
  out << std::endl;
  // A proposal replaces either value, so the caller can retry with offset although the result is
  // false.
  if (proposal) offset = proposal;
  write_proposal(out, proposal);
  return false;
}

// Steps shared by the reader forms: the list without search, the lone
// volume at byte 0, the list with search. Returns 1 for "use the list",
// 2 for "NTFS at 0, done", 0 for a failure (its text written).
int build_reader_list(std::ostream& out, RAW_DISK_IO& reader, partition_list& list) {
  // The order matters: a source without a table may be one bare volume, so byte 0 is tried before
  // the search, and a volume there ends the work without the search or its warning.
  if (!build_partition_list(reader, list, false, false)) {
    if (reader_probe(reader)(0)) return 2;
    if (!build_partition_list(reader, list, true, false)) {
      out << "couldn't find any partitions on disk" << std::endl;
      return 0;
    }
    out << "disk is corrupted, partition info questionable" << std::endl;
  }
  // Reached also when a build succeeds but lists nothing; byte 0 is not tried in that case.
  if (list.empty()) {
    out << "couldn't find any partitions on disk." << std::endl;
    return 0;
  }
  return 1;
}

// The offset check over the file at path, opened read-only as kind.
bool select_in_file(std::ostream& out, const std::wstring& path, uint32 kind, ulong64& offset, bool& found,
                    bool ignore_image_size, std::string* refusal) {
  found = false;
  if (path.empty()) return false;
  RAW_DISK_IO reader(path, kind);
  if (!reader.m_opened) {
    const std::string why = reader.open_refusal_text();
    if (refusal)
      *refusal = why;
    else
      out << wide_to_utf8(path) << ": " << why << std::endl;
    return false;
  }
  return select_ntfs_volume_offset(out, found, offset, reader, ignore_image_size);
}

}  // namespace

bool select_ntfs_volume_offset(std::ostream& out, bool& found, ulong64& offset, RAW_DISK_IO& reader,
                               bool ignore_image_size) {
  found = false;
  if (!reader.m_opened) return false;
  const ulong64 size = reader.get_disk_size();
  // Refused before any partition is read, with offset unchanged. An offset equal to size passes
  // this test and is left to the walk.
  if (size < offset) {
    write_not_within(out, offset);
    return false;
  }
  partition_list list;
  const int built = build_reader_list(out, reader, list);
  // A lone volume at byte 0 is accepted whatever offset was requested, and without the bounds test
  // that ignore_image_size controls.
  if (built == 2) {
    offset = 0;
    found = true;
    return true;
  }
  if (!built) return false;
  return walk_for_offset(out, list, size, found, offset, ignore_image_size, false, reader_probe(reader));
}

bool select_ntfs_volume_in_image(std::ostream& out, const std::wstring& path, ulong64& offset, bool& found,
                                 bool ignore_image_size, std::string* refusal) {
  return select_in_file(out, path, RAW_DISK_IO::kind_path, offset, found, ignore_image_size, refusal);
}

bool select_ntfs_volume_in_image(std::ostream& out, const std::string& path, ulong64& offset, bool& found,
                                 bool ignore_image_size) {
  // No refusal string is passed on, so the reason for a failed open is written to out.
  return select_ntfs_volume_in_image(out, utf8_to_wide(path), offset, found, ignore_image_size);
}

bool select_ntfs_volume_in_image_sectors(std::ostream& out, const std::wstring& path, ulong64& offset, bool& found,
                                         bool ignore_image_size, std::string* refusal) {
  return select_in_file(out, path, RAW_DISK_IO::kind_aligned_2, offset, found, ignore_image_size, refusal);
}

bool select_ntfs_volume_in_snapshots(std::ostream& out, const std::vector<std::wstring>& vmdk_paths, ulong64& offset,
                                     bool& found, bool ignore_image_size) {
  found = false;
  if (vmdk_paths.empty()) return false;
  RAW_DISK_IO reader(vmdk_paths, false);
  if (!reader.m_opened) {
    out << "invalid disk collection of snaps " << std::endl;
    return false;
  }
  return select_ntfs_volume_offset(out, found, offset, reader, ignore_image_size);
}

bool select_ntfs_volume_on_drive(std::ostream& out, uint32 drive_number, ulong64& offset, bool& found,
                                 bool ignore_image_size) {
  found = false;
  RAW_DISK_IO reader(drive_number, false, RAW_DISK_IO::kind_physical_drive);
  if (!reader.m_opened) {
    out << "problems accessing physical disk #" << drive_number;
    // The error number is 0 when the system gave no reason, and then the brackets are left out.
    if (reader.m_open_error) out << " (" << std::strerror(reader.m_open_error) << ")";
    out << ", aborting " << std::endl;
    return false;
  }
  return select_ntfs_volume_offset(out, found, offset, reader, ignore_image_size);
}

bool select_ntfs_volume_in_image_data(std::ostream& out, const byte* image, ulong64 length, ulong64& offset,
                                      bool& found, bool ignore_image_size) {
  found = false;
  if (!image || !length) return false;
  partition_list list;
  const ntfs_probe holds_ntfs = image_probe(image, length);
  // The same steps as build_reader_list, taken over the buffer: the plain list, a volume at byte
  // 0, then the search. There is no early test of offset against length, so a request past the end
  // is answered by the walk.
  if (!build_partition_list_from_buffer(image, length, list, false, false)) {
    if (holds_ntfs(0)) {
      offset = 0;
      found = true;
      return true;
    }
    if (!build_partition_list_from_buffer(image, length, list, true, false)) {
      out << "couldn't find any partitions on disk " << std::endl;
      return false;
    }
    out << "image corrupted, partition info questionable" << std::endl;
  }
  if (list.empty()) {
    out << "couldn't find any partitions on disk " << std::endl;
    return false;
  }
  return walk_for_offset(out, list, length, found, offset, ignore_image_size, true, holds_ntfs);
}

bool list_partition_offsets(std::ostream& out, bool& found, partition_offset_map& map, RAW_DISK_IO& reader, bool) {
  map.clear();
  found = false;
  if (!reader.m_opened) return false;
  partition_list list;
  const int built = build_reader_list(out, reader, list);
  if (built == 2) {
    // The text has to contain "ntfs", because ntfs_volumes_in_snapshots filters the map by it.
    map.emplace(0, "ntfs");
    found = true;
    return true;
  }
  if (!built) return false;
  const ulong64 size = reader.get_disk_size();
  const ntfs_probe holds_ntfs = reader_probe(reader);
  ulong64 proposal = 0;
  // The NTFS volumes go into the map first. As emplace keeps an existing key, their type text
  // stays when another partition has the same offset.
  for (const partition_stats& p : list) {
    const ulong64 o = item_offset(p);
    if (!is_ntfs_volume(p, o, holds_ntfs)) continue;
    found = true;
    proposal = o;
    map.emplace(o, partition_type_name(p.m_type));
    if (size < o) write_not_within(out, o);
  }
  out << std::endl;
  for (const partition_stats& p : list) {
    const ulong64 o = item_offset(p);
    const std::string text = partition_type_name(p.m_type);
    // Adds the remaining partitions; offsets entered by the first pass are left as they are.
    map.emplace(o, text);
    out << "volume offset [ 0x" << hex_field(o, 0) << " ] : " << text << std::endl;
  }
  out << std::endl;
  if (proposal) map.emplace(proposal, std::string());
  write_proposal(out, proposal);
  // On false the map can still hold the partitions of other types.
  return found;
}

bool ntfs_volumes_in_snapshots(std::ostream& out, const std::vector<std::wstring>& vmdk_paths,
                               partition_offset_map& result, bool& found, bool flag) {
  result.clear();
  found = false;
  if (vmdk_paths.empty()) return false;
  RAW_DISK_IO reader(vmdk_paths, false);
  if (!reader.m_opened) {
    out << "invalid disk collection of snaps " << std::endl;
    return false;
  }
  partition_offset_map all;
  bool any = false;
  if (!list_partition_offsets(out, any, all, reader, flag)) return false;
  const ntfs_probe holds_ntfs = reader_probe(reader);
  for (const auto& entry : all) {
    // The text alone is not enough: the map lists every partition, and one whose type names NTFS
    // may hold another file system, so the boot sector is probed again.
    if (!names_ntfs(entry.second) || !holds_ntfs(entry.first)) continue;
    result.insert(entry);
    found = true;
  }
  return found;
}

namespace {

// The offsets of the NTFS volumes of list, in list order.
template <typename Add>
void add_ntfs_offsets(const partition_list& list, RAW_DISK_IO& reader, Add add) {
  const ntfs_probe holds_ntfs = reader_probe(reader);
  for (const partition_stats& p : list)
    if (is_ntfs_volume(p, item_offset(p), holds_ntfs)) add(item_offset(p));
}

bool offsets_of_path(RAW_DISK_IO& reader, std::vector<ulong64>& result, bool bounded) {
  if (!reader.m_opened) return false;
  partition_list list;
  // Neither the search nor a volume at byte 0 is tried here, so a source without a partition table
  // gives false.
  if (!build_partition_list(reader, list, false, false) || list.empty()) return false;
  // Exactly 768 partitions are still accepted. The test comes before the boot sectors are read, so
  // an overlong list costs no further reads.
  if (bounded && list.size() > max_listed_partitions) return false;
  add_ntfs_offsets(list, reader, [&](ulong64 o) { result.push_back(o); });
  return !result.empty();
}

}  // namespace

bool ntfs_offsets_of_image(const std::wstring& path, std::vector<ulong64>& result) {
  result.clear();
  if (path.empty()) return false;
  RAW_DISK_IO reader(path, RAW_DISK_IO::kind_path);
  return offsets_of_path(reader, result, true);
}

bool ntfs_offsets_of_device(const std::string& path, std::vector<ulong64>& result) {
  result.clear();
  if (path.empty()) return false;
  RAW_DISK_IO reader(path, RAW_DISK_IO::kind_path);
  // Unlike the image form, a device has no limit on the length of its list.
  return offsets_of_path(reader, result, false);
}

bool ntfs_offsets_of_drive(std::set<ulong64>& result, uint32 drive_number) {
  result.clear();
  RAW_DISK_IO reader(drive_number, false, RAW_DISK_IO::kind_physical_drive);
  if (!reader.m_opened) return false;
  partition_list list;
  // The search runs only when the plain list fails; the vector overload below does without it. The
  // set also sorts the offsets and drops duplicates, where the vector keeps list order.
  if (!build_partition_list(reader, list, false, false) && !build_partition_list(reader, list, true, false))
    return false;
  add_ntfs_offsets(list, reader, [&](ulong64 o) { result.insert(o); });
  return !result.empty();
}

bool ntfs_offsets_of_drive(uint32 drive_number, std::vector<ulong64>& result) {
  result.clear();
  RAW_DISK_IO reader(drive_number, false, RAW_DISK_IO::kind_physical_drive);
  if (!reader.m_opened) return false;
  partition_list list;
  if (!build_partition_list(reader, list, false, false)) return false;
  add_ntfs_offsets(list, reader, [&](ulong64 o) { result.push_back(o); });
  return !result.empty();
}

bool is_bitlocker_boot_sector_at(RAW_DISK_IO& disk, ulong64 offset) {
  if (!disk.m_opened) return false;
  byte head[36];
  memset(head, 0, sizeof(head));
  uint32 n = sizeof(head);
  // The signature takes bytes 3 to 10, so at least 11 must have been read; a shorter read is
  // answered with false.
  if (!disk.read_at(head, n, offset, false) || n < 11) return false;
  return memcmp(head + 3, "-FVE-FS-", 8) == 0;
}

bool byte_array_has_ntfs_oem_id(const byte_array& bytes) {
  // The size test comes first, so the comparison stays inside the array. Only the OEM id is looked
  // at, so a match does not mean that the sector passes the boot checks used for listing volumes.
  return bytes.size() >= 12 && memcmp(bytes.data() + 3, "NTFS    ", 8) == 0;
}
