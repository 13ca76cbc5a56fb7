// The inode store's scans: raw volume bytes or a file of consecutive
// records, chunk by chunk, each FILE record kept parsed into the store; the
// run's stop is looked at before each chunk.
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "disk/boot_records.h"
#include "disk/raw_disk_io.h"
#include "ntfs/mft_record.h"
#include "util/cmd_params.h"
#include "util/console_status.h"
#include "util/le_bytes.h"
#include "walk/carved_record.h"

namespace {

// A small start; the list grows as records are found (indexes are positions
// and stay valid).
const size_t INITIAL_RESERVE = 4096;

uint32 chunk_bytes(uint32 record_size) {
  // A chunk holds whole records, so no record straddles two reads. A record larger than
  // CARVE_CHUNK_BYTES makes the quotient 0, and the chunk is then one record. The division needs a
  // nonzero size, which both scans check before calling.
  uint32 n = CARVE_CHUNK_BYTES / record_size;
  return (n ? n : 1) * record_size;
}

// Reads record 0 of the volume at the reader's volume offset and keeps the
// runs of its $DATA, so extension records are found where the $MFT is.
void load_mft_map(_inode_collection& store) {
  // Runs already present mean an earlier scan loaded the map. Each early return below leaves it
  // empty, and the scan goes on with an empty map.
  if (!store.m_mft_map.m_runs.empty()) return;
  byte boot_bytes[512];
  uint32 len = sizeof boot_bytes;
  if (!store.m_reader->read_at(boot_bytes, len, store.m_volume_offset) || len != sizeof boot_bytes) return;
  NTFS_BOOT boot;
  if (!boot.load(boot_bytes, len) || boot.oem_id().compare(0, 4, "NTFS") != 0) return;
  uint32 cs = boot.cluster_size();
  uint32 rs = store.m_record_size;
  if (cs == 0 || rs < 512) return;
  ulong64 at = store.m_volume_offset + boot.mft_cluster() * cs;
  // The sum must fit 64 bits: with 4096-byte clusters and a volume offset of 0, a cluster above
  // 2^52 - 1 is refused. The unsigned product above may already have wrapped, but it is not used
  // before this test.
  if (boot.mft_cluster() > (~0ull - store.m_volume_offset) / cs) return;
  byte_array rec(rs);
  len = rs;
  if (rec.size() != rs || !store.m_reader->read_at(rec.data(), len, at) || len != rs) return;
  carved_record r;
  r.m_parse_mode = CARVE_DATA_RUNS;
  // Record 0 is parsed against an empty map, since its own runs are what the map is made from.
  carve_mft_map none;
  if (!r.parse(rec.data(), rs, store.m_reader, store.m_volume_offset, rs, false, &none) || r.m_number != 0) return;
  store.m_mft_map.m_runs = r.m_data_runs;
  store.m_mft_map.m_cluster_size = cs;
}

// Whether the run's stop came: the store's own, else its options'.
bool stop_asked(const _inode_collection& store) {
  const std::atomic<bool>* running = store.m_running;
  if (!running && store.m_options) running = store.m_options->m_running;
  // The flag means "running", so false asks for the stop. With no flag in either place the scan
  // runs to its end.
  return running && !running->load();
}

// Called only once a record is sure to stay: a rejected record is popped from the list, and an
// index entered earlier would then name the wrong record or none.
void index_entry(_inode_collection& store, ulong64 index) {
  carved_record& r = store.m_records[index];
  store.m_by_ref.emplace(carved_reference(r), index);
  store.m_by_number.emplace(r.m_number, index);
  // The first directory record seen for a number holds the place until one in use comes. If a
  // deleted record 40 sits at index 3 and a live one at index 9, the entry becomes 9, and a later
  // deleted 40 leaves it there.
  if (r.m_is_dir) {
    auto it = store.m_dirs.find(r.m_number);
    if (it == store.m_dirs.end())
      store.m_dirs.emplace(r.m_number, index);
    else if (r.m_in_use)
      it->second = index;
  }
}

}  // namespace

// True means that this pass indexed at least one directory and the paths were built. False can
// still leave new records in the store, as after a stop or when none of them is a directory.
bool scan_volume_records(_inode_collection& store, carve_record_callback callback, carve_progress_callback progress,
                         void* user) {
  // Only the directories start afresh, so the test at the end speaks for this pass. Records
  // already in the list stay, and new ones follow them.
  store.m_dirs.clear();
  if (store.m_records.capacity() < INITIAL_RESERVE) store.m_records.reserve(INITIAL_RESERVE);
  const uint32 rs = store.m_record_size;
  RAW_DISK_IO* reader = store.m_reader;
  // The size must be a power of two: 1024 & 1023 is 0, while 1536 & 1535 is 1024 and is refused. A
  // refusal skips the scan and ends in the empty-directory return.
  if (reader && reader->m_opened && rs >= 512 && (rs & (rs - 1)) == 0) {
    load_mft_map(store);
    // The end is bounded by the source as well as by the caller.
    ulong64 end = store.m_scan_end;
    // Scan positions count from the volume's start, so the offset is taken off the source's size:
    // size 1000 with offset 200 allows an end of 800 at most. Subtracting avoids the wrap that end
    // plus offset could give.
    ulong64 size = reader->get_disk_size();
    if (size <= store.m_volume_offset)
      end = 0;
    else if (end > size - store.m_volume_offset)
      end = size - store.m_volume_offset;
    const uint32 chunk = chunk_bytes(rs);
    // A failed allocation gives null, which the loop condition tests, so no chunk is read.
    std::unique_ptr<byte[]> buf(new (std::nothrow) byte[chunk]);
    bool show = store.m_options && store.m_options->m_progress;
    size_t reported = store.m_records.size();
    for (ulong64 pos = store.m_scan_start; buf && pos < end; pos += chunk) {
      // A stop leaves at once: the records found so far stay in the store, but their paths are not
      // built.
      if (stop_asked(store)) return false;
      ulong64 abs = pos + store.m_volume_offset;
      if (show) percent_progress(40, abs, end, 5);
      uint32 len = uint32(std::min<ulong64>(chunk, end - pos));
      if (!reader->read_at(buf.get(), len, abs) || len == 0) {
        debug_printf_checked(store.m_options, "read failed at offset 0x%llx, skipping 0x%x bytes\n",
                             (unsigned long long)abs, chunk);
        continue;
      }
      // A tail shorter than a record is dropped: 2560 bytes read with 1024-byte records give two
      // slots.
      uint32 slots = len / rs;
      ulong64 last = 0;
      // Running out of memory gives up the rest of this chunk only; the scan goes on with the next
      // one.
      try {
        for (uint32 i = 0; i < slots; ++i) {
          byte* slot = buf.get() + ulong64(i) * rs;
          ulong64 slot_abs = abs + ulong64(i) * rs;
          // Bit 0x0002 of the flags at 0x16 marks a directory. Unless m_all_records is set, only
          // directory records are kept.
          bool candidate = is_valid_file_record(slot, rs) && (store.m_all_records || (le16_at(slot + 0x16) & 0x0002));
          if (!candidate) {
            last = 0;
            // Progress is told only from slots that hold no candidate, at multiples of the step
            // within the chunk: with a step of 4096 and 1024-byte records, slots 0, 4, 8 and so
            // on. A step of 0 turns it off and must be tested before the modulo.
            if (progress && store.m_progress_step && (ulong64(i) * rs) % store.m_progress_step == 0) {
              carve_progress pr;
              pr.m_reader = reader;
              pr.m_user = user;
              pr.m_slot = slot;
              pr.m_step = store.m_progress_step;
              pr.m_offset = slot_abs;
              pr.m_step_index = slot_abs / store.m_progress_step;
              progress(&pr);
            }
            continue;
          }
          ulong64 number = le32_at(slot + 0x2C);
          last = number;
          // Taken before the list grows, so it is the new record's own position. If the record is
          // popped again, the next one found gets the same index.
          ulong64 index = store.m_records.size();
          store.m_records.emplace_back();
          // The reference holds only until the list next grows, so a callback must not keep the
          // pointer it is given beyond its call.
          carved_record& r = store.m_records.back();
          r.m_parse_mode = store.m_parse_mode;
          r.m_wanted_name = store.m_wanted_name;
          r.m_wanted_stream = store.m_wanted_stream;
          if (!r.parse(slot, rs, reader, store.m_volume_offset, rs, false, &store.m_mft_map)) {
            store.m_records.pop_back();
            continue;
          }
          r.m_disk_offset = slot_abs;
          // The callback is skipped when user is null. It sees the record parsed and with its disk
          // offset set; -1 drops the record, and any other result keeps it.
          if (callback && user && callback(user, &r, index, number, slot_abs) == -1) {
            debug_printf_checked(store.m_options,
                                 "checking/updating store entry with: inode: 0x%llx, indx 0x%llx, offset 0x%llx\n",
                                 (unsigned long long)number, (unsigned long long)index, (unsigned long long)slot_abs);
            store.m_records.pop_back();
            continue;
          }
          debug_printf_checked(store.m_options, "adding inode: 0x%llx, indx 0x%llx, offset 0x%llx\n",
                               (unsigned long long)number, (unsigned long long)index, (unsigned long long)slot_abs);
          index_entry(store, index);
        }
      } catch (const std::bad_alloc&) {
        fprintf(stderr, "exception caught: %llu\n", (unsigned long long)last);
      }
      if (show && store.m_records.size() != reported) {
        print_status_width(60, "inode count %lld, offset 0x%0llx\n", (long long)store.m_records.size(),
                           (unsigned long long)pos);
        reported = store.m_records.size();
      }
    }
  }
  if (store.m_dirs.empty()) return false;
  build_carved_paths(store);
  return true;
}

// Unlike the volume scan, this one starts at 0 whatever m_scan_start says, reports no progress and
// parses without an $MFT map.
bool scan_mft_file_records(_inode_collection& store, carve_record_callback callback, void* user) {
  store.m_dirs.clear();
  const uint32 rs = store.m_record_size;
  RAW_DISK_IO* reader = store.m_reader;
  if (reader && reader->m_opened && rs >= 512 && (rs & (rs - 1)) == 0) {
    // Room for the records the range can hold, up to the usual start: 1 MiB of 1024-byte records
    // reserves 1024 places.
    ulong64 want = std::min<ulong64>(store.m_scan_end / rs, INITIAL_RESERVE);
    if (store.m_records.capacity() < want) store.m_records.reserve(want);
    const uint32 chunk = chunk_bytes(rs);
    std::unique_ptr<byte[]> buf(new (std::nothrow) byte[chunk]);
    const bool runs = reader->m_use_runs;
    for (ulong64 pos = 0; buf && pos < store.m_scan_end; pos += chunk) {
      if (stop_asked(store)) return false;
      uint32 len = uint32(std::min<ulong64>(chunk, store.m_scan_end - pos));
      // With runs in use the position is passed alone, otherwise the volume offset is added. The
      // m_disk_offset stored below has the same base, so under runs it counts from the start of
      // the records, not of the disk.
      ulong64 at = runs ? pos : pos + store.m_volume_offset;
      if (!reader->read_at(buf.get(), len, at, runs) || len == 0) continue;
      uint32 slots = len / rs;
      try {
        for (uint32 i = 0; i < slots; ++i) {
          byte* slot = buf.get() + ulong64(i) * rs;
          // Besides the volume scan's tests, the offset of the first attribute, at 0x14, must not
          // lie past the record's end.
          bool candidate = is_valid_file_record(slot, rs) && (store.m_all_records || (le16_at(slot + 0x16) & 0x0002)) &&
                           le16_at(slot + 0x14) <= rs;
          if (!candidate) continue;
          ulong64 number = le32_at(slot + 0x2C);
          ulong64 index = store.m_records.size();
          store.m_records.emplace_back();
          carved_record& r = store.m_records.back();
          r.m_parse_mode = store.m_parse_mode;
          r.m_wanted_name = store.m_wanted_name;
          r.m_wanted_stream = store.m_wanted_stream;
          if (!r.parse(slot, rs, reader, store.m_volume_offset, rs, false, nullptr)) {
            store.m_records.pop_back();
            continue;
          }
          r.m_disk_offset = at + ulong64(i) * rs;
          if (user && callback && callback(user, &r, index, number, r.m_disk_offset) == -1) {
            store.m_records.pop_back();
            continue;
          }
          index_entry(store, index);
        }
      } catch (const std::bad_alloc&) {
        fprintf(stderr, "exception caught: %llu\n", 0ull);
      }
    }
  }
  if (store.m_dirs.empty()) return false;
  build_carved_paths(store);
  return true;
}

namespace {

uint32 block_size(const _inode_collection& store) {
  // Steps of 0 and 512 both give 4096, while 2048 stays 2048. The openers read this many bytes as
  // a first check, so a shorter source is refused.
  return store.m_progress_step < 1024 ? 4096 : store.m_progress_step;
}

// The store owns the new reader even when it did not open, so that drop_owned can delete it. An
// empty path returns before the old reader is touched.
bool open_owned(_inode_collection& store, const std::string& path) {
  if (path.empty()) return false;
  if (store.m_owns_reader) delete store.m_reader;
  store.m_reader = new RAW_DISK_IO(path);
  store.m_owns_reader = true;
  return store.m_reader->m_opened;
}

// Returns false so that a failing opener can return the call itself. A reader the store does not
// own is forgotten, not deleted.
bool drop_owned(_inode_collection& store) {
  if (store.m_owns_reader) delete store.m_reader;
  store.m_reader = nullptr;
  store.m_owns_reader = false;
  return false;
}

}  // namespace

bool _inode_collection::open_and_scan_image(const std::string& path, bool open_only, carve_record_callback callback,
                                            carve_progress_callback progress, void* user) {
  if (!open_owned(*this, path)) return drop_owned(*this);
  m_scan_end = m_reader->get_disk_size();
  uint32 block = block_size(*this);
  byte_array first(block);
  uint32 len = block;
  if (m_scan_end < block || first.size() != block || !m_reader->read_at(first.data(), len, 0) || len != block)
    return drop_owned(*this);
  m_record_size = 1024;
  // The reader stays open and owned, with the scan's end and record size set, ready for a later
  // scan.
  if (open_only) return true;
  if (scan_volume_records(*this, callback, progress, user)) return true;
  return drop_owned(*this);
}

bool _inode_collection::open_and_scan_mft_file(const std::string& path, bool open_only, carve_record_callback callback,
                                               void* user) {
  if (!open_owned(*this, path)) return drop_owned(*this);
  m_scan_end = m_reader->get_disk_size();
  uint32 block = block_size(*this);
  byte_array first(block);
  uint32 len = block;
  if (m_scan_end < block || first.size() != block || !m_reader->read_at(first.data(), len, 0) || len != block ||
      !is_valid_file_record(first.data(), block))
    return drop_owned(*this);
  uint32 rs = mft_record_size_from_usa(first.data(), block);
  // The upper bound keeps the cast below exact: 65536 would become 0. A size such as 1536 passes
  // here and is refused by the scan's power-of-two test.
  if (rs < 512 || rs > 0xFFFF) return drop_owned(*this);
  m_record_size = (unsigned short)rs;
  if (open_only) return true;
  if (scan_mft_file_records(*this, callback, user)) return true;
  return drop_owned(*this);
}

// The reader is borrowed: the caller must keep it alive while the store uses it. A failure in the
// first two checks leaves the store's own reader in place; a later one leaves the new reader
// attached.
bool _inode_collection::scan_mft_on_reader(RAW_DISK_IO* reader, bool open_only, carve_record_callback callback,
                                           void* user, ulong64 size, ulong64 volume_offset) {
  if (!reader || !reader->m_opened) return false;
  uint32 block = block_size(*this);
  if (size < block) return false;
  release_reader();
  m_scan_end = size;
  m_reader = reader;
  m_owns_reader = false;
  m_volume_offset = volume_offset;
  byte_array first(block);
  uint32 len = block;
  bool runs = reader->m_use_runs;
  // The probe reads where the scan's first chunk will start, under the same choice between runs
  // and volume offset.
  if (first.size() != block || !reader->read_at(first.data(), len, runs ? 0 : volume_offset, runs) || len != block ||
      !is_valid_file_record(first.data(), block))
    return false;
  uint32 rs = mft_record_size_from_usa(first.data(), block);
  if (rs < 512 || rs > 0xFFFF) return false;
  m_record_size = (unsigned short)rs;
  if (open_only) return true;
  return scan_mft_file_records(*this, callback, user);
}

bool start_inode_store_scan(_inode_collection& store, RAW_DISK_IO* reader, bool only_setup, ulong64 start, ulong64 end,
                            uint32 progress_step, carve_record_callback callback, carve_progress_callback progress,
                            void* user, uint32 parse_mode) {
  // The store is emptied before the arguments are checked, so a refused call loses its earlier
  // contents too.
  store.clear();
  store.m_records.reserve(INITIAL_RESERVE);
  // A null user is refused here, since the scan would then skip the callback. An end equal to
  // start is accepted, and no chunk is read.
  if (!reader || !reader->m_opened || !user || end < start) return false;
  store.m_reader = reader;
  store.m_owns_reader = false;
  store.m_scan_start = start;
  store.m_scan_end = end;
  store.m_record_size = 1024;
  store.m_all_records = true;
  store.m_progress_step = progress_step;
  store.m_parse_mode = parse_mode;
  if (only_setup) return true;
  return scan_volume_records(store, callback, progress, user);
}
