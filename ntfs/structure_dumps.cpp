// INDX blocks, the boot sector, the volume's geometry, run lists and the
// one-line listings of file entries.
#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <set>
#include <vector>

#include "disk/boot_dumps.h"
#include "fileio/text_conversions.h"
#include "ntfs/index_printers.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "util/console_status.h"
#include "util/number_text.h"
#include "widgets/jx_hex_view.h"

namespace {

// The BOOT_ offsets count bytes from the start of the boot sector. BOOT_FIELDS_END lies just past
// the 4-byte checksum at 80, so one range test covers every field listed before it.
enum : uint32 {
  INDX_MIN_BLOCK = 4096,
  BOOT_OEM_ID = 3,
  BOOT_TOTAL_SECTORS = 40,
  BOOT_MFT_LCN = 48,
  BOOT_MFT_MIRROR_LCN = 56,
  BOOT_CLUSTERS_PER_RECORD = 64,
  BOOT_CLUSTERS_PER_INDEX = 68,
  BOOT_SERIAL = 72,
  BOOT_CHECKSUM = 80,
  BOOT_FIELDS_END = 84,
  RUN_DUMP_BYTES = 64,
  // Blanks before an entry line at most (the depth counter is the caller's).
  ENTRY_LINE_MAX_DEPTH = 4096,
};

// The entry area of an INDX block after its checks and fix-ups: false when
// the block is refused.
bool open_indx_block(byte* block, uint32 length, uint32 sector_size, ulong64& first, ulong64& end) {
  if (!block || length < INDX_MIN_BLOCK || !byte_span(block, length).matches(0, "INDX", 4)) return false;
  const byte_span b(block, length);
  // Both header fields count from the node header, not from the start of the block. They are
  // widened to 64 bits before the addition, so a huge field cannot wrap and slip under the test
  // against length.
  first = INDX_NODE_HEADER + ulong64(b.u32(INDX_ENTRIES_OFFSET));
  end = INDX_NODE_HEADER + ulong64(b.u32(INDX_INDEX_LENGTH));
  if (first > end || end > length) return false;
  // Update-sequence strides are 512 bytes whatever the sector size. An
  // array that protects more strides than the block holds is refused, as is
  // one that does not lie inside the block (restore_sector_tails).
  const uint32 count = b.u16(INDX_USA_COUNT);
  // The array's count includes the update sequence number itself, so it protects count - 1
  // strides: a 4096-byte block has 8 of them and allows a count of at most 9.
  if (count > 1 && count - 1 > length / INDX_FIXUP_STRIDE) return false;
  // A sector_size of 0 skips the fix-ups, and the block is then walked as it stands.
  if (sector_size && !restore_sector_tails(block, length)) return false;
  return true;
}

// The entries of a block's walk: for "$I30" until the end entry (flags 2)
// or a zeroed reference, for other indexes while the entry length is not 0;
// always inside [first, end).
template <typename Fn>
void walk_indx_entries(const char* index_name, const byte* block, ulong64 first, ulong64 end, Fn each) {
  const byte_span area(block, size_t(end));
  const bool dir = index_name_is(index_name, "$I30");
  // The whole entry header must fit before a field of it is read. A length of 0 ends the walk, so
  // pos moves on each round and even corrupt lengths cannot make it loop for good.
  for (ulong64 pos = first; area.has(pos, IE_HEADER_SIZE);) {
    const uint32 length = area.u16(pos + IE_LENGTH);
    if (dir && (area.u64(pos + IE_REFERENCE) == 0 || area.u16(pos + IE_FLAGS) == IE_FLAG_LAST)) break;
    if (length == 0) break;
    each(area.from(pos).first(length));
    pos += length;
  }
}

std::string escape_controls(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    // Control characters become \x and two hex digits, so a name with a line feed in it (written
    // as \x0a) cannot break the listing into a second line.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      wchar_t buf[8];
      swprintf(buf, 8, L"\\x%02x", unsigned(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return wide_to_utf8(out);
}

}  // namespace

// ---- INDX blocks ----

bool dump_indx_record(const char* index_name, byte* block, uint32 length, uint32 sector_size, std::ostream& out,
                      int32 base_offset) {
  ulong64 first = 0, end = 0;
  // The checks come before the first output, so a refused block leaves out untouched. The block is
  // passed on writable for the fix-ups, so the caller must own a buffer that may change.
  if (!open_indx_block(block, length, sector_size, first, end)) return false;
  print_indx_header(out, byte_span(block, length), base_offset);
  if (index_name_is(index_name, "$I30")) {
    walk_indx_entries(index_name, block, first, end, [&](byte_span e) {
      print_dir_entry_header(index_name, out, e.data(), uint32(e.size()), base_offset);
      out << "\n";
    });
  } else {
    walk_indx_entries(index_name, block, first, end, [&](byte_span e) {
      print_index_entry_fields(index_name, out, e);
      out << "\n";
    });
  }
  return true;
}

bool write_indx_block_rows(const char* index_name, byte* block, uint32 length, uint32 sector_size, std::ostream& out,
                           bool with_titles) {
  ulong64 first = 0, end = 0;
  if (!open_indx_block(block, length, sector_size, first, end)) return false;
  const bool dir = index_name_is(index_name, "$I30");
  bool titles = with_titles;
  walk_indx_entries(index_name, block, first, end, [&](byte_span e) {
    if (dir)
      write_i30_row(index_name, out, e, titles);
    else
      write_index_entry_row(index_name, out, e, titles);
    // At most one row is asked for titles, the first. A block without entries writes none, even
    // when with_titles is set.
    titles = false;
  });
  return true;
}

// ---- boot sector ----

bool dump_boot_sector(std::ostream& out, const byte* boot, uint32 length, ulong64) {
  const byte_span b(boot, length);
  // The range test settles the least length, 84 bytes, and the OEM text must match with its four
  // trailing blanks.
  if (length <= 35 || !b.matches(BOOT_OEM_ID, "NTFS    ", 8) || !b.has(0, BOOT_FIELDS_END)) return false;
  const uint32 used = length < uint32(BOOT_RECORD_SIZE) ? length : uint32(BOOT_RECORD_SIZE);
  if (!print_boot_sector(out, boot, int(used))) return false;
  // A shorter buffer is read as a sector whose remaining bytes are zero.
  byte sector[BOOT_RECORD_SIZE] = {};
  std::copy(boot, boot + used, sector);
  NTFS_BOOT ntfs;
  ntfs.load(sector, BOOT_RECORD_SIZE);
  const byte_span whole = ntfs.span();
  out << "total sectors:              0x" << hex_padded{whole.u64(BOOT_TOTAL_SECTORS), 16} << "\n";
  out << "mft start lcn:              0x" << hex_padded{whole.u64(BOOT_MFT_LCN), 16} << "\n";
  out << "mftmirr start lcn:          0x" << hex_padded{whole.u64(BOOT_MFT_MIRROR_LCN), 16} << "\n";
  // The raw byte stands beside the size in bytes because NTFS gives it two meanings: a positive
  // value counts clusters, a negative one is a power of two. 0xF6 is -10, so a record has 2^10 =
  // 1024 bytes.
  out << "num clusters for mft:       0x" << hex_padded{whole.u8(BOOT_CLUSTERS_PER_RECORD), 2} << " [" << std::dec
      << ntfs.bytes_per_file_record() << "]\n";
  out << "clusters/index alloc:       0x" << hex_padded{whole.u8(BOOT_CLUSTERS_PER_INDEX), 2} << "\n";
  out << "volume serial number:       0x" << hex_padded{whole.u64(BOOT_SERIAL), 16} << "\n";
  out << "checksum:                   0x" << hex_padded{whole.u32(BOOT_CHECKSUM), 8} << "\n";
  // Format flags outlive the call, so out is left decimal, blank-filled and left-aligned for
  // whatever is written next.
  out << std::dec << std::setfill(' ') << std::left;
  return true;
}

// No length is passed in, so boot must have BOOT_RECORD_SIZE readable bytes. A refused sector goes
// unreported, as the stream comes back either way.
std::ostream& dump_boot_sector_512(std::ostream& out, const byte* boot) {
  dump_boot_sector(out, boot, BOOT_RECORD_SIZE, 0);
  return out;
}

// Stricter than dump_boot_sector, which fills up a short buffer with zeros: here a full sector is
// required.
bool dump_boot_sector_bytes(std::ostream& out, const byte_array& bytes, ulong64 base_offset) {
  if (bytes.size() < BOOT_RECORD_SIZE) return false;
  return dump_boot_sector(out, bytes.data(), uint32(bytes.size()), base_offset);
}

// The computed values are written even when the boot sector above them is refused, since that
// result is not looked at.
std::ostream& dump_computed_values(CNtfs& volume, std::ostream& out) {
  dump_boot_sector_512(out, volume.m_boot.m_bytes);
  out << "\n-- computed values --\n";
  out << std::hex << std::setfill(' ') << std::left << std::setw(0);
  out << "m_cluster_size:     0x" << std::hex << volume.m_cluster_size << "\n";
  out << "m_total_clusters    " << std::dec << volume.m_total_clusters << "\n";
  out << "m_mft_record_size   0x" << std::hex << volume.m_mft_record_size << "\n";
  out << "m_mft_cluster_per_record_fixed 0x" << std::hex << volume.m_mft_cluster_per_record_fixed << "\n";
  out << "m_mft_file_pos      " << std::dec << volume.m_mft_file_pos << "\n";
  out << "m_sectors_per_cluster 0x" << std::hex << volume.m_sectors_per_cluster << "\n\n";
  return out << std::dec;
}

// ---- run lists ----

void CNtfs::dump_run_list_data(const data_run_list& runs, std::ostream& out) {
  if (runs.empty() || !m_Validated) return;
  // The first entry decides for the whole list: a resident one means the bytes are in memory, and
  // neither a disk nor a cluster size is needed.
  if (runs.front().resident) {
    for (const data_run& r : runs) hex_dump_byte_array(r.resident_bytes, out, 0, 0);
    return;
  }
  if (!get_disk() || m_cluster_size <= 0) return;
  const uint32 cluster = uint32(m_cluster_size);
  std::vector<byte> buffer(cluster);
  ulong64 total = 0;
  for (const data_run& r : runs) {
    // Sparse runs count in the running total too, as it is added up before they are told apart.
    total += r.cluster_count;
    const uint32 start = uint32(r.lcn), stop = uint32(r.lcn + r.cluster_count - 1);
    out << r.name << "\n";
    out << "\tLCN (start): 0x" << std::hex << start << ", (" << std::dec << start << ")\n";
    out << "\tLCN (stop):  0x" << std::hex << stop << ", (" << std::dec << stop << ")\n";
    out << "\tnum clusters (running total):  0x" << std::hex << total << ", (" << std::dec << total << ")\n";
    // A sparse run has no place on the disk, so it must leave the loop before its lcn is turned
    // into a file position.
    if (r.lcn == RUN_ALL_ONES) {
      out << "\tLCN (start/end): SPARSE ENTRY\n\n";
      continue;
    }
    out << "will try to read the NTFS_DATA starting at LCN 0x" << std::hex << r.lcn << ", (" << std::dec << r.lcn
        << ")\n";
    const ulong64 position = r.lcn * cluster;
    out << "(this LCN translates to file position " << position << ")\n";
    if (r.cluster_count > 1)
      out << "(since the size of the NTFS_DATA is 0x" << std::hex << ulong64(r.cluster_count) * cluster
          << ", will truncate \noutput to " << uint32(RUN_DUMP_BYTES) << " bytes)\n";
    // Starts again as one full cluster for each run, because it is handed to the read and then
    // bounds what is shown. Only the run's first cluster is read, however long the run is, and a
    // failed read goes on to the next run.
    uint32 length = cluster;
    if (!read_open_volume_bytes(get_disk(), position, m_volume_offset, buffer.data(), length)) continue;
    const uint32 shown = length < RUN_DUMP_BYTES ? length : uint32(RUN_DUMP_BYTES);
    hex_dump_buffer(buffer.data(), shown, out, 0, 0);
  }
  out << std::dec;
}

// ---- file entry listings ----

std::string file_entry_line_text(const file_entry_info& e) {
  // Each mark has a fixed place, with a dot when it does not apply, so the columns line up: a
  // deleted folder without streams starts with [..DX].
  std::wstring text = L"[";
  text += e.m_has_streams ? L'A' : L'.';
  text += e.m_checked ? L'T' : L'.';
  text += e.m_is_dir ? L'D' : L'.';
  text += e.m_is_deleted ? L'X' : L'.';
  text += L"] ";
  text += e.m_name;
  if (e.m_has_streams) {
    text += L" ads=[ ";
    for (const std::wstring& s : e.m_streams) text += s + L" ";
    text += L"]";
  }
  // Escaping comes last, over the whole line, so that stream names are covered as well as the
  // entry's own.
  return escape_controls(text);
}

void print_file_entry_line(const file_entry_info& e) {
  const std::string text = file_entry_line_text(e);
  // The cap is applied before the cast, since %*s takes an int width: an m_number of 5000 gives
  // 4096 blanks.
  const int depth = e.m_number < ENTRY_LINE_MAX_DEPTH ? int(e.m_number) : int(ENTRY_LINE_MAX_DEPTH);
  std::fprintf(console().out, "%*s[%8llu] [%8llu] %s\n", depth, "", static_cast<unsigned long long>(e.m_parent),
               static_cast<unsigned long long>(e.m_entry), text.c_str());
}

// The lines come in ascending order of the map's keys.
void print_entry_map(const std::map<ulong64, file_entry_info>& entries) {
  for (const auto& item : entries) print_file_entry_line(item.second);
}

// Prints everything below parent, but not parent itself, each entry followed at once by its own
// children. With 30 and 40 under 5 and 31 under 30, a call for 5 prints 30, 31, 40.
void print_entry_subtree(const std::multimap<ulong64, file_entry_info>& entries, ulong64 parent) {
  typedef std::multimap<ulong64, file_entry_info>::const_iterator iter;
  // An explicit stack: a chain of a million nested folders must not exhaust
  // the call stack. path holds the entries on the current path; one met
  // again (the root under its own number, a corrupt cycle) is skipped.
  struct level {
    iter next, end;
    ulong64 entry;
  };
  std::vector<level> stack;
  std::set<ulong64> path{parent};
  auto range = entries.equal_range(parent);
  stack.push_back({range.first, range.second, parent});
  while (!stack.empty()) {
    level& top = stack.back();
    // A finished level takes its entry off the path, so the same entry may appear again in another
    // branch; only a repeat on its own path is skipped.
    if (top.next == top.end) {
      path.erase(top.entry);
      stack.pop_back();
      continue;
    }
    // The iterator must move on before the push at the end of the loop: that push may move the
    // vector's storage, after which top is no longer valid. e stays good, as it refers into the
    // multimap.
    const file_entry_info& e = (top.next++)->second;
    if (path.count(e.m_entry)) continue;
    print_file_entry_line(e);
    range = entries.equal_range(e.m_entry);
    // An entry without children gets no level, so it never needs to enter path.
    if (range.first == range.second) continue;
    path.insert(e.m_entry);
    stack.push_back({range.first, range.second, e.m_entry});
  }
}
