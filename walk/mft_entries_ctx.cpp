#include "walk/mft_entries_ctx.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "fileio/fileio.h"
#include "fileio/input_kind.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_holder.h"
#include "time/jx_time.h"
#include "util/le_bytes.h"

mft_entries_ctx::mft_entries_ctx() : cmd_params(jx::time::now().m_filetime, true) {
  m_mft_fileio = nullptr;
  m_ntfs = nullptr;
  reset();
  m_record_size = 1024;
  m_sector_size = 512;
}

mft_entries_ctx::mft_entries_ctx(CNtfs* volume, bool owned) : mft_entries_ctx() { attach_volume(volume, owned); }

mft_entries_ctx::~mft_entries_ctx() {
  close_copy_folder();
  m_chunk_ahead.cancel();
  delete m_mft_fileio;
  m_mft_fileio = nullptr;
  if (m_ntfs && m_owns_ntfs) delete m_ntfs;
  m_ntfs = nullptr;
}

void mft_entries_ctx::reset() {
  cmd_params::reset();
  clear_current_names();
  m_program_name.clear();
  set_defaults();
  set_read_ahead(false);
  drop_chunk(false);
}

void mft_entries_ctx::set_defaults() {
  m_record_count = 0;
  m_mft_start = 0;
  m_mft_range = 0;
  m_mft_file.clear();
  m_mft_fileio = nullptr;
  m_mft_position = 0;
  m_ntfs = nullptr;
  m_owns_ntfs = true;
  m_source_kind = WALK_SOURCE_NONE;
  m_source_offset = 0;
  m_image_path.clear();
  m_volume_image_path.clear();
  m_partition.clear();
  m_drive_number = -1;
  m_mounted_vmdk.clear();
  m_input_source = INPUT_SOURCE_NONE;
  m_ignore_image_size = false;
  m_vmdk_words.clear();
  m_defer_source_check = false;
  m_record_size_known = false;
  m_source_attached = false;
  m_source_text.clear();

  m_out_hashfile = false;
  m_out_csv_per_path = false;
  m_out_path_only = false;
  m_out_default = false;
  m_include_owner_sid = false;
  m_comment_column = false;
  m_table_columns.reset();
  m_out_path.clear();
  m_hexdump = false;
  m_hide_dos_fn_times = false;
  m_entry_rows_only = true;
  m_include_cluster_info = false;
  m_include_zone_info = false;
  m_separator_text.clear();
  m_run_text.clear();

  m_read_header = false;
  m_find_strings_in_header = false;
  m_header_offset = 0;
  m_header_length = 0;
  m_heads_for_filters = false;
  m_header_column_length = 0;
  m_signature_filter = false;
  m_signature_id = 0;
  m_scan_start = 0;
  m_scan_size = 4096;
  m_pattern.clear();
  m_filter_entries.clear();

  m_has_filters = false;
  m_filter_dir.clear();
  m_filter_dir_recurse.clear();
  m_filter_file.clear();
  m_filter_inodes.clear();
  m_filter_dir_inodes.clear();
  m_folder_targets.clear();
  m_unresolved_targets.clear();
  m_path_filters_resolved = false;
  m_filter_max_size = 0;
  m_filter_min_size = 0;
  m_filter_min_ads_size = 0;
  m_filter_wildcards.clear();
  m_name_targets.clear();
  m_name_fold.use_builtin();
  m_name_fold_volume = nullptr;
  m_filter_start_time = 0;
  m_filter_stop_time = 0;
  m_time_window = false;
  m_time_window_start = false;
  m_filter_deleted = false;
  m_filter_unalloc_clusters = false;
  m_filter_deleted_all = false;
  m_filter_all_clusters = false;
  m_time_checks = true;
  m_future_time = 0;
  m_opt_jp = false;
  m_opt_lnk = false;
  m_find_mft = false;
  m_find_objid = false;
  std::memset(m_objid, 0, sizeof m_objid);
  m_and_logic = false;

  m_copy_files = false;
  m_copy_folder.clear();
  close_copy_folder();
  m_copy_raw = false;
  m_skip_sparse = false;
  m_copy_enabled = false;
  m_use_orig_ext = false;
  m_regen_mft = false;
  m_copy_all_streams = false;
  m_copy_normal_data = false;
  m_copy_named_data = false;
  m_hash_md5 = false;
  m_hash_sha1 = false;
  m_hash_sha256 = false;
  m_filerecord_offset = false;

  m_dir_path.clear();
  m_indx_path.clear();
  m_write_indx_files = false;
  m_indx_slack_only = false;
  m_indx_dedup = false;
  m_indx_valid_only = true;
  m_indx_file.clear();
  m_indx_hexdump = false;

  m_dir_cache.clear();
  m_cached_paths.clear();
  m_parent_climb.clear();
  m_cache_dir_names = true;
  m_resume_unalloc = false;
  m_resume_entry = 0;
  m_skip_unkept_attrs = false;
  m_skip_index_attrs = false;
  m_parents_by_entry_only = false;
  m_record_unread = false;
  m_unread_offset = 0;
  m_shortfall = read_shortfall();
  m_walk_refusal.clear();
  m_read_stopped = false;
  m_entries_written = 0;
  m_copies_written = 0;
  m_copies_failed = 0;
  m_copies_made = 0;
  m_copy_paths.clear();
}

void mft_entries_ctx::reset_geometry(uint32 record_size, uint32 sector_size) {
  reset();
  m_record_size = record_size;
  m_sector_size = sector_size;
}

void mft_entries_ctx::close_copy_folder() {
  for (const auto& kv : m_copy_subfolders) ::close(kv.second);
  m_copy_subfolders.clear();
  if (m_copy_folder_fd >= 0) ::close(m_copy_folder_fd);
  m_copy_folder_fd = -1;
}

void mft_entries_ctx::clear_current_names() {
  m_current_match = false;
  m_current_deleted = false;
  m_current_name.clear();
  m_current_name_row.clear();
  m_current_path.clear();
  m_current_comment.clear();
}

void mft_entries_ctx::attach_volume(CNtfs* volume, bool owned) {
  reset();
  if (!volume || !volume->has_source()) return;
  m_ntfs = volume;
  m_source_attached = true;
  m_record_count = volume->get_record_count();
  m_owns_ntfs = owned;
  m_record_size = volume->get_mft_record_size();
  m_sector_size = volume->get_bytes_per_sector();
}

bool mft_entries_ctx::is_source_open() {
  if (m_mft_fileio && m_mft_fileio->is_open()) return true;
  if (m_ntfs) return m_ntfs->validate(m_mft_position);
  return false;
}

void mft_entries_ctx::release_source() {
  if (!m_source_attached) return;
  // A read ahead still uses the source.
  drop_chunk(true);
  delete m_mft_fileio;
  m_mft_fileio = nullptr;
  if (m_owns_ntfs) delete m_ntfs;
  m_ntfs = nullptr;
  m_source_attached = false;
}

void mft_entries_ctx::set_read_ahead(bool on) {
  m_chunk_read_ahead = on;
  m_chunk_lent = false;
  m_placed_volume = nullptr;
  if (!on) m_chunk_ahead.release();
}

void mft_entries_ctx::drop_chunk(bool release) {
  if (release) {
    m_chunk_ahead.release();
    m_chunk.clear();
    m_chunk.shrink_to_fit();
  } else {
    m_chunk_ahead.cancel();
  }
  m_chunk_length = 0;
  m_chunk_next = ~0ull;
  m_chunk_lent = false;
  m_placed_volume = nullptr;
}

// ---- records ---------------------------------------------------------------

bool mft_entries_ctx::learn_exported_record_size() {
  // Tried once per context, whatever the outcome.
  m_record_size_known = true;
  byte_array first;
  if (!m_mft_fileio->read_bytes_at(first, get_record_size(), 0) || first.empty()) return false;
  // Only a sound FILE header tells the size: its array covers 512-byte
  // strides, so count - 1 of them make the record.
  const uint32 size = mft_record_size_from_usa(first.data(), uint32(first.size()));
  if (size == 0) return false;
  m_record_size = size;
  return true;
}

namespace {

// Bytes of one read of consecutive records. A walk parses a chunk right
// after the read ahead filled it: one this size is still in the cache
// then, where a larger one was partly read back from memory.
const uint32 RECORD_CHUNK_BYTES = 1u << 20;

// Restoring the sector tails of such a record a second time changes
// nothing: its update sequence array lies before the first sector's tail,
// so no tail written is read again. Records read in order are fixed in the
// chunk itself only then, as a later read of the same bytes restores again.
bool fixups_repeatable(const byte* record, uint32 length) {
  const byte_span head(record, length);
  if (!head.has(0, 8)) return false;
  const ulong64 end = ulong64(head.u16(MFT_REC_USA_OFF)) + 2ull * head.u16(MFT_REC_USA_COUNT);
  return end <= MFT_USA_STRIDE - 2;
}

}  // namespace

bool mft_entries_ctx::chunk_record(byte*& from, ulong64 entry, ulong64 at, uint32 record_size, ulong64 limit,
                                   const read_ahead::reader& read, bool ahead, bool may_refill,
                                   const run_locator& next_run) {
  const auto held = [&]() {
    return at >= m_chunk_at && at - m_chunk_at <= m_chunk_length && m_chunk_length - (at - m_chunk_at) >= record_size;
  };
  if (!held()) {
    if (entry != m_chunk_next || !may_refill) return false;
    m_chunk_next = ~0ull;
    // No piece reaches past the rest of the run (a small $MFT is read in
    // one small piece), and none is cut below the record.
    const uint32 want = uint32(std::min<ulong64>(RECORD_CHUNK_BYTES, std::max<ulong64>(limit, record_size)));
    // The bytes read ahead when they start here, else a read now into a
    // buffer that is grown (never cleared first) when it is too small.
    uint32 length = 0;
    m_chunk_length = 0;
    if (!m_chunk_ahead.take(at, m_chunk, length)) {
      if (m_chunk.size() < want) {
        try {
          m_chunk.resize(want);
        } catch (const std::bad_alloc&) {
          m_chunk.clear();
          return false;
        }
      }
      length = want;
      if (!read(m_chunk.data(), length, at) || length > want) return false;
    }
    m_chunk_length = length;
    m_chunk_at = at;
    if (!held()) return false;
    // Records are taken in order: the bytes after these are likely next,
    // when the run goes on past them; else the first of the next run.
    const ulong64 got = m_chunk_length;
    if (ahead && got == want && limit > got && at <= ~0ull - got) {
      m_chunk_ahead.start(read, at + got, uint32(std::min<ulong64>(RECORD_CHUNK_BYTES, limit - got)));
    } else if (ahead && next_run && got == limit && got % record_size == 0) {
      ulong64 next_at = 0, next_left = 0;
      if (next_run(entry + got / record_size, next_at, next_left))
        m_chunk_ahead.start(read, next_at,
                            uint32(std::min<ulong64>(RECORD_CHUNK_BYTES, std::max<ulong64>(next_left, record_size))));
    }
  }
  m_chunk_next = entry + 1;
  from = m_chunk.data() + (at - m_chunk_at);
  return true;
}

bool mft_entries_ctx::fetch_record(byte_array& buffer, byte*& from, uint32& length, ulong64 entry, bool may_refill) {
  m_record_unread = false;
  if (!is_source_open()) return false;
  from = nullptr;
  // The source does not give the record whole: where it lies is kept.
  const auto unread = [this](ulong64 offset) {
    m_record_unread = true;
    m_unread_offset = offset;
    return false;
  };
  if (m_mft_fileio && m_mft_fileio->is_open()) {
    if (!m_record_size_known && !learn_exported_record_size()) return unread(UNKNOWN_SOURCE_OFFSET);
    const uint32 record_size = get_record_size();
    if (entry > ~0ull / record_size) return unread(UNKNOWN_SOURCE_OFFSET);
    const auto from_file = [this](byte* to, uint32& length, ulong64 at) {
      return m_mft_fileio->read_at(to, length, at);
    };
    const ulong64 file_size = m_mft_fileio->cached_size(), at = entry * record_size;
    const ulong64 file_left = file_size > at ? file_size - at : 0;
    if (chunk_record(from, entry, at, record_size, file_left, from_file, false, may_refill)) {
      length = record_size;
      return true;
    }
    if (!m_mft_fileio->read_bytes_at(buffer, record_size, entry * record_size)) return unread(entry * record_size);
    // A record cut short is given as far as it goes, and noted.
    if (buffer.size() < record_size) unread(entry * record_size);
    if (may_refill) m_chunk_next = entry + 1;
  } else if (m_ntfs) {
    if (!m_ntfs->validate(m_mft_position)) return false;
    if (!m_record_size_known) {
      m_record_size_known = true;
      m_record_size = m_ntfs->get_mft_record_size();
    }
    const uint32 record_size = get_record_size();
    if (entry > ~0ull / record_size) return unread(UNKNOWN_SOURCE_OFFSET);
    const ulong64 start = entry * record_size;
    if (m_ntfs->m_use_memory_mft) {
      const ulong64 image = m_ntfs->m_memory_mft.size();
      if (start > image || record_size > image - start) return unread(UNKNOWN_SOURCE_OFFSET);
      try {
        if (buffer.size() != record_size) buffer.resize(record_size);
      } catch (const std::bad_alloc&) {
        return false;
      }
      std::memcpy(buffer.data(), m_ntfs->m_memory_mft.data() + start, record_size);
    } else {
      RAW_DISK_IO* disk = m_ntfs->get_disk();
      if (!disk) return false;
      // Where entry's bytes start (as get_inode_volume_offset has it,
      // without finding the run again) and how many its run holds; false
      // beyond the $MFT's runs. Inside one run both move on by a record
      // from one entry to the next: during a walk the entry after the last
      // one placed is placed from it while its run goes on past it.
      const CNtfs& volume = *m_ntfs;
      const auto locate = [this, &volume](ulong64 number, ulong64& at, ulong64& left) {
        // The volume's own record size, by which it places entries.
        const ulong64 step = volume.m_bytes_per_record > 0 ? ulong64(volume.m_bytes_per_record) : 0;
        if (m_chunk_read_ahead && m_placed_volume == &volume && number == m_placed_entry + 1 && number < (1ull << 48) &&
            step && m_placed_left != ~0ull && m_placed_left / 2 >= step && m_placed_at != 0 &&
            m_placed_at <= ~0ull - step) {
          at = m_placed_at + step;
          left = m_placed_left - step;
        } else {
          ulong64 lcn;
          uint32 in_cluster;
          if (!volume.get_lcn_for_inode(number, lcn, in_cluster, left)) return false;
          const ulong64 cluster = ulong64(volume.m_cluster_size);
          at = lcn > (~0ull - in_cluster) / cluster ? 0 : lcn * cluster + in_cluster;
        }
        if (m_chunk_read_ahead) {
          m_placed_volume = &volume;
          m_placed_entry = number;
          m_placed_at = at;
          m_placed_left = left;
        }
        return true;
      };
      ulong64 at, run_left;
      if (!locate(entry, at, run_left)) return unread(UNKNOWN_SOURCE_OFFSET);
      const ulong64 volume_offset = m_ntfs->m_volume_offset;
      // A record that spans the end of its run is read in its pieces, each
      // where its run lies.
      if (run_left < record_size && entry != 0 && long64(record_size) == long64(volume.m_bytes_per_record)) {
        if (buffer.size() != record_size) buffer.resize(record_size);
        if (!m_ntfs->read_slot_bytes(entry, buffer.data(), record_size)) return unread(volume_offset + at);
        if (may_refill) m_chunk_next = entry + 1;
        from = buffer.data();
        length = record_size;
        return true;
      }
      const auto from_volume = [disk, volume_offset](byte* to, uint32& length, ulong64 position) {
        return read_volume_bytes(disk, position, volume_offset, to, length);
      };
      if (chunk_record(from, entry, at, record_size, run_left, from_volume,
                       m_chunk_read_ahead && disk->allows_concurrent_reads(), may_refill, locate)) {
        length = record_size;
        return true;
      }
      if (buffer.size() != record_size) buffer.resize(record_size);
      uint32 got = record_size;
      if (!read_volume_bytes(disk, at, volume_offset, buffer.data(), got)) return unread(volume_offset + at);
      buffer.resize(got);
      if (got < record_size) unread(volume_offset + at);
      if (may_refill) m_chunk_next = entry + 1;
    }
  } else {
    return false;
  }
  from = buffer.data();
  length = uint32(buffer.size());
  return length != 0;
}

bool mft_entries_ctx::check_record(byte* record, uint32 length, bool& baad) {
  const byte_span head(record, length);
  // An index block read through here has its tails restored as they are.
  if (head.matches(0, "INDX", 4)) return restore_sector_tails(record, length);
  // A record by the one rule of a slot's bytes; a BAAD slot holds none.
  const slot_content content = read_slot_content(record, length);
  if (content == slot_content::baad) {
    debug_printf(this, "err: fixup_mft type: BAAD\n");
    baad = true;
  }
  return content == slot_content::record;
}

bool mft_entries_ctx::read_record(byte_array& buffer, bool& baad, ulong64 entry) {
  baad = false;
  byte* from = nullptr;
  uint32 length = 0;
  // While the walk parses a record where it lies, the chunk stays.
  if (!fetch_record(buffer, from, length, entry, !m_chunk_lent)) return false;
  if (from != buffer.data()) buffer.assign(from, from + length);
  return check_record(buffer.data(), length, baad);
}

bool mft_entries_ctx::read_record_view(byte_span& record, byte_array& spare, bool& baad, ulong64 entry) {
  baad = false;
  m_chunk_lent = false;
  byte* from = nullptr;
  uint32 length = 0;
  if (!fetch_record(spare, from, length, entry, true)) return false;
  if (from != spare.data() && !fixups_repeatable(from, length)) {
    spare.assign(from, from + length);
    from = spare.data();
  }
  if (!check_record(from, length, baad)) return false;
  record = byte_span(from, length);
  m_chunk_lent = from != spare.data();
  return true;
}

bool mft_entries_ctx::note_empty_slot(ulong64 n) {
  bool used = false;
  if (!m_ntfs || !m_ntfs->is_valid() || !m_ntfs->mft_slot_used(n, used)) return false;
  if (!used) return false;
  m_shortfall.add_empty_slot(n);
  return true;
}

bool mft_entries_ctx::empty_slot_of_record(ulong64 n) {
  byte_array record;
  bool baad = false;
  if (read_record(record, baad, n) || m_record_unread || record.empty()) return false;
  return note_empty_slot(n);
}

bool mft_entries_ctx::read_raw_record(byte_array& buffer, ulong64 file_reference) {
  const ulong64 entry = file_reference & 0xFFFFFFFFFFFFull;
  if (!is_source_open()) return false;
  if (m_mft_fileio && m_mft_fileio->is_open()) {
    if (!m_record_size_known && !learn_exported_record_size()) return false;
    const uint32 record_size = get_record_size();
    if (entry > ~0ull / record_size) return false;
    return m_mft_fileio->read_bytes_at(buffer, record_size, entry * record_size) && !buffer.empty();
  }
  if (!m_ntfs || !m_ntfs->validate(m_mft_position)) return false;
  return m_ntfs->read_record_vector(buffer, entry);
}

bool mft_entries_ctx::file_record_flags(ulong64 entry, bool near, uint32& flags) {
  flags = 0;
  if (near && !m_chunk_lent) m_chunk_next = entry;
  byte_array spare;
  byte* from = nullptr;
  uint32 length = 0;
  if (!fetch_record(spare, from, length, entry, !m_chunk_lent)) return false;
  // A record by the one rule of a slot's bytes, asked of a copy: the bytes
  // held stay as they were read.
  m_slot_copy.assign(from, from + length);
  if (read_slot_content(m_slot_copy.data(), length) != slot_content::record) return false;
  return byte_span(m_slot_copy).read_u16(MFT_REC_FLAGS, flags);
}

bool mft_entries_ctx::get_record_flags(uint32& flags, ulong64 file_reference) {
  byte_array record;
  if (!read_raw_record(record, file_reference)) return false;
  uint32 value;
  if (!byte_span(record).read_u16(MFT_REC_FLAGS, value)) return false;
  flags = value;
  return true;
}

bool mft_entries_ctx::record_offset(ulong64& offset, ulong64 n) const {
  offset = 0;
  const ulong64 record = get_record_size();
  if (m_mft_fileio) {
    if (n > ~0ull / record) return false;
    offset = n * record;
    return true;
  }
  // With the $MFT copied into memory (-regen_mft) the records are read from
  // the copy, but each still lies where the $MFT's runs place it, unless
  // the copy took it from elsewhere on the volume.
  if (!m_ntfs || m_ntfs->m_cluster_size <= 0) return false;
  if (m_ntfs->memory_mft_copy(n, offset)) return true;
  ulong64 lcn = 0;
  uint32 in_cluster = 0;
  if (!m_ntfs->get_lcn_for_inode(n, lcn, in_cluster)) return false;
  const ulong64 cluster = ulong64(m_ntfs->m_cluster_size);
  if (lcn > (~0ull - in_cluster) / cluster) return false;
  offset = lcn * cluster + in_cluster;
  return true;
}

ulong64 mft_entries_ctx::shown_record_offset(ulong64 n) const {
  ulong64 offset = 0;
  if (m_filerecord_offset) record_offset(offset, n);
  return offset;
}

ulong64 mft_entries_ctx::record_copy_offset(ulong64 n) const {
  ulong64 offset = 0;
  if (!m_mft_fileio && m_ntfs) m_ntfs->memory_mft_copy(n, offset);
  return offset;
}

// ---- filter summaries ------------------------------------------------------

bool mft_entries_ctx::has_filters() const {
  return m_name_targets.has_extensions() || m_name_targets.has_names() || !m_filter_dir.empty() ||
         !m_filter_dir_inodes.empty() || !m_folder_targets.empty() || !m_filter_inodes.empty() ||
         !m_filter_wildcards.empty() || m_filter_max_size || m_filter_min_size || m_filter_min_ads_size;
}

bool mft_entries_ctx::update_has_filters() {
  m_has_filters = has_filters();
  return m_has_filters;
}

// ---- the holder's context --------------------------------------------------

mft_entries_ctx* get_walk_context(volume_holder& holder) {
  if (!holder.m_context && holder.m_volume && holder.m_volume->is_valid())
    holder.m_context = new (std::nothrow) mft_entries_ctx(holder.m_volume.get(), false);
  // Only this function puts a context into the holder.
  return static_cast<mft_entries_ctx*>(holder.m_context);
}

ulong64 mft_entries_ctx::mft_file_size() const {
  input_shape shape;
  int error = 0;
  if (!m_mft_fileio || !descriptor_input_shape(m_mft_fileio->fd(), shape, error) || !shape.is_random()) return 0;
  return shape.size;
}
