// CNtfs: construction, sources, validation, factories and accessors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "fileio/input_kind.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"

namespace {

// Prints in the style of assert and aborts, but does so in builds with NDEBUG too.
[[noreturn]] void validated_assert_failed(const char* function) {
  std::fprintf(stderr, "ntfs: %s: Assertion `m_Validated' failed.\n", function);
  std::abort();
}

}  // namespace

// ---- construction -----------------------------------------------------

CNtfs::CNtfs() { reset_state(); }

// Only opens the reader; the boot sector is not read until validate runs, usually through
// is_valid. A failure to open shows in m_refusal, since a constructor returns nothing.
CNtfs::CNtfs(uint32 drive_number, ulong64 volume_offset) {
  open_source(NTFS_SOURCE_DRIVE, std::wstring(), drive_number, volume_offset);
}

CNtfs::CNtfs(const std::wstring& path, int32 kind) { open_source(kind, path, 0, 0); }

CNtfs::CNtfs(const std::wstring& path, ulong64 volume_offset, int32 kind) { open_source(kind, path, 0, volume_offset); }

CNtfs::CNtfs(const std::string& path, int32 kind) { open_source(kind, utf8_to_wide(path), 0, 0); }

CNtfs::CNtfs(const std::string& path, ulong64 volume_offset, int32 kind) {
  open_source(kind, utf8_to_wide(path), 0, volume_offset);
}

// Unlike the constructors above, this one validates at once. The caller keeps ownership of disk,
// which must outlive the volume, and mft_position is 0 after a failure.
CNtfs::CNtfs(ulong64& mft_position, RAW_DISK_IO* disk, ulong64 volume_offset, int32 kind) {
  reset_state();
  mft_position = 0;
  if (!disk || !disk->m_opened) return;
  m_disk.borrow(disk);
  m_Validated = false;
  m_volume_offset = volume_offset;
  m_source_kind = kind;
  if (!validate(mft_position)) {
    mft_position = 0;
    reset_state();  // forgets the caller's reader without deleting it
  }
}

// The members release what they own: the reader when the volume opened it,
// the exported file, record 0.
CNtfs::~CNtfs() { clear_tree_cache(); }

// Used both to set up a new object and to drop an old source. It leaves m_refusal alone, so the
// reason for a failed validation can still be read after the reset.
void CNtfs::reset_state() {
  m_boot.clear_range(BOOT_HEAD_SIZE, BOOT_RECORD_SIZE);
  put_le32(m_boot.m_bytes + 0x24, 0xFFFFFFFFu);
  m_security_map.clear();
  m_security_id_texts.clear();
  m_security_id_texts_read = false;
  m_disk.reset();  // deletes an owned reader, forgets a borrowed one
  m_source_kind = 0;
  m_Validated = false;
  m_record0.clear();
  m_mft_stats.reset();
  m_volume_bitmap_runs.clear();
  m_bytes_per_record = 0;
  m_mft_path.clear();
  m_mft_file.reset();
  clear_tree_cache();
  m_use_memory_mft = false;
  m_memory_mft.clear();
  m_memory_mft_copies.clear();
  m_mft_slots.clear();
  m_mft_slots_read = false;
  m_record_count = 0;
  m_cluster_size = 0;
  m_total_clusters = 0;
  m_mft_cluster_per_record_fixed = 0;
  m_mft_file_pos = 0;
  m_sectors_per_cluster = 0;
  m_volume_offset = 0;
  m_mft_record_size = 0;
  m_security_state = 0;
  m_name_fold.use_builtin();
  m_name_fold_read = false;
  m_name_fold_why.clear();
}

// Narrower than reset_state: the reader, the volume offset, record 0 and m_Validated stay as they
// are, and the source kind becomes -1 instead of 0.
void CNtfs::reset_volume_state() {
  m_source_kind = -1;
  m_cluster_size = 0;
  m_total_clusters = 0;
  m_mft_cluster_per_record_fixed = 0;
  m_mft_file_pos = 0;
  m_sectors_per_cluster = 0;
  m_mft_record_size = 0;
  m_record_count = 0;
  m_bytes_per_record = 0;
  m_boot.clear_range(BOOT_HEAD_SIZE, BOOT_HEAD_SIZE + 428);
}

// ---- sources ------------------------------------------------------------

bool CNtfs::open_reader(int32 kind, const std::wstring& path, uint32 drive_number) {
  // True means only that the kind and path were acceptable. The reader may be null after a failed
  // allocation or may not have opened, so open_source checks both.
  switch (kind) {
    case NTFS_SOURCE_IMAGE:
      if (path.empty()) return false;
      m_disk.own(new (std::nothrow) RAW_DISK_IO(path, RAW_DISK_IO::kind_path));
      return true;
    case NTFS_SOURCE_DRIVE:
      m_disk.own(new (std::nothrow) RAW_DISK_IO(drive_number, false, RAW_DISK_IO::kind_physical_drive));
      return true;
    case NTFS_SOURCE_DEVICE:
      // Device paths are read with plain reads like image files.
      if (path.empty()) return false;
      m_disk.own(new (std::nothrow) RAW_DISK_IO(path, RAW_DISK_IO::kind_path));
      return true;
    case NTFS_SOURCE_ATTACHED:
      return true;
    default:
      return false;
  }
}

bool CNtfs::open_source(int32 kind, const std::wstring& path, uint32 drive_number, ulong64 volume_offset) {
  // Kind 0x24 keeps the reader already attached (owned or not).
  reader_handle attached;
  // The reader has to be moved out before reset_state, which would delete an owned one, and is put
  // back afterwards.
  if (kind == NTFS_SOURCE_ATTACHED) attached = std::move(m_disk);
  reset_state();
  if (kind == NTFS_SOURCE_ATTACHED) m_disk = std::move(attached);
  // This range test relies on the drive letter kind having the lowest value and the attached kind
  // the highest.
  if (kind < NTFS_SOURCE_DRIVE_LETTER || kind > NTFS_SOURCE_ATTACHED) {
    m_source_kind = NTFS_SOURCE_INVALID;
    return false;
  }
  // A drive letter is opened by path just like an image, and m_source_kind records it as an image
  // from here on.
  if (kind == NTFS_SOURCE_DRIVE_LETTER) kind = NTFS_SOURCE_IMAGE;
  m_source_kind = kind;
  const std::string name =
      kind == NTFS_SOURCE_DRIVE ? "physical drive #" + std::to_string(drive_number) : wide_to_utf8(path);
  if (!open_reader(kind, path, drive_number) || !m_disk) {
    refuse("cannot open " + name);
    return false;
  }
  if (!m_disk->m_opened) {
    const int error = m_disk->m_open_error;
    // The reader's own refusal text takes precedence over the system error; with neither, the
    // message ends after the name.
    const std::string why = !m_disk->m_open_refusal.empty() ? m_disk->m_open_refusal
                            : error                         ? std::strerror(error)
                                                            : std::string();
    refuse("cannot open " + name + (why.empty() ? std::string() : ": " + why));
    // Dropping the unopened reader leaves m_disk empty, so a later validate returns false at its
    // first test.
    m_disk.reset();
    return false;
  }
  // Set only once the reader is open, because reset_state has zeroed it. Nothing of the volume
  // itself has been checked at this point.
  m_volume_offset = volume_offset;
  return true;
}

// Keeps only the latest reason, which keep_if_valid later hands to the caller of the factory.
void CNtfs::refuse(const std::string& text) {
  m_refusal = text;
  debug_printf(m_log, "err: %s\n", text.c_str());
}

// An exported $MFT file counts as a source as well as a disk, but either one needs a validated
// volume.
bool CNtfs::has_source() const {
  bool open = (m_disk && m_disk->m_opened) || (m_mft_file && m_mft_file->is_open());
  return open && m_Validated;
}

// ---- validation ---------------------------------------------------------

bool CNtfs::set_geometry_from_boot() {
  ntfs_boot_geometry g;
  std::string refusal;
  // The members are assigned only after the boot sector is accepted, so a refusal leaves the
  // earlier geometry untouched.
  if (!ntfs_boot_sector_usable(m_boot, m_volume_offset, g, refusal)) {
    refuse(refusal);
    return false;
  }
  m_cluster_size = int32(g.m_cluster_size);
  m_mft_record_size = uint32(g.m_record_size);
  m_mft_cluster_per_record_fixed = g.m_clusters_per_record;
  // For example, 4096-byte clusters on 512-byte sectors give 8.
  m_sectors_per_cluster = uint32(g.m_cluster_size / g.m_sector_size);
  m_total_clusters = g.m_total_clusters;
  m_mft_file_pos = g.m_mft_position;
  return true;
}

bool CNtfs::load_record0() {
  ulong64 pos = 0;
  // Needs m_mft_record_size to be set already, as the record read must have exactly that size. On
  // failure m_record0 is emptied, so no rejected record is left behind.
  if (!read_file_record(0, m_record0, pos) || m_record0.size() != m_mft_record_size ||
      !is_valid_file_record(m_record0.data(), uint32(m_record0.size()))) {
    m_record0.clear();
    refuse("MFT record 0 is not a valid FILE record");
    return false;
  }
  return true;
}

// The steps build on one another: boot sector, geometry, record 0, record sizes, then the
// statistics taken from record 0. After one success, later calls only hand back the stored
// position.
bool CNtfs::validate(ulong64& mft_position) {
  bool disk_open = m_disk && m_disk->m_opened;
  bool file_open = m_mft_file && m_mft_file->is_open();
  if (!disk_open && !file_open) {
    m_Validated = false;
    return false;
  }
  if (m_Validated) {
    mft_position = m_mft_file_pos;
    return true;
  }
  // An exported $MFT has no boot sector to read, so without an open disk only a volume already
  // marked as validated gets through.
  if (!disk_open) return false;
  m_refusal.clear();
  uint32 len = BOOT_RECORD_SIZE;
  if (!read_volume_bytes(m_disk.get(), 0, m_volume_offset, m_boot.m_bytes, len) || len != BOOT_RECORD_SIZE) {
    char text[80];
    std::snprintf(text, sizeof text, "cannot read the boot sector at 0x%llx", (unsigned long long)m_volume_offset);
    refuse(text);
    return false;
  }
  if (!set_geometry_from_boot()) return false;
  mft_position = m_mft_file_pos;
  if (!load_record0()) return false;
  // Record 0 can show a larger size than the boot sector gave. With 1024 from the boot sector and
  // 4096 here, the first read held only the beginning, so record 0 is loaded again at the new
  // size.
  uint32 r = mft_record_size_from_usa(m_record0.data(), uint32(m_record0.size()));
  if (r > m_mft_record_size) {
    if (!ntfs_record_size_valid(r)) {
      refuse("MFT record 0 gives a record size of " + std::to_string(r) + " bytes");
      return false;
    }
    m_mft_record_size = r;
    if (!load_record0()) return false;
  }
  // The allocated size from the record header becomes m_bytes_per_record, which is kept apart from
  // m_mft_record_size and may differ from it.
  uint32 allocated = byte_span(m_record0).u32(MFT_REC_ALLOCATED);
  if (!ntfs_record_size_valid(allocated)) {
    refuse("MFT record 0 gives an allocated size of " + std::to_string(allocated) + " bytes");
    return false;
  }
  m_bytes_per_record = int32(allocated);
  parse_file_record(m_record0.data(), m_mft_stats, 0, false, m_mft_record_size);
  m_record_count = disk_record_count();
  // The volume counts as validated from here on. Trouble with record 6 below is only logged and
  // does not turn the result into a failure.
  m_Validated = true;
  byte_array rec6;
  ulong64 pos = 0;
  if (read_file_record(6, rec6, pos)) {
    INODE_STATS bitmap;
    // Only the runs are wanted: the record's security id must not start the
    // load of $Secure (opening a volume reads none of it).
    const int32 security = m_security_state;
    if (security == 0) m_security_state = 2;
    parse_file_record(rec6.data(), bitmap, 6, false, uint32(rec6.size()));
    // Restored straight after the parse, so a later request can still start the load that was held
    // back here.
    m_security_state = security;
    m_volume_bitmap_runs = bitmap.m_data_runs;
  } else {
    debug_printf(m_log, "info: record 6 ($Bitmap) could not be read\n");
  }
  return m_Validated;
}

// Not const, because the first call may do the whole validation, disk reads included.
bool CNtfs::is_valid() {
  ulong64 scratch = 0;
  return validate(scratch);
}

// ---- asserted getters ---------------------------------------------------

NTFS_BOOT CNtfs::get_boot_sector() const {
  // Calling this on an unvalidated volume ends the process, so callers check is_valid first. The
  // result is a copy, as with the getters below.
  if (!m_Validated) validated_assert_failed("NTFS_BOOT CNtfs::get_boot_sector() const");
  return m_boot;
}

data_run_list CNtfs::get_bitmap_inode_runlist() const {
  if (!m_Validated) validated_assert_failed("data_run_list CNtfs::get_bitmap_inode_runlist() const");
  return m_volume_bitmap_runs;
}

data_run_list CNtfs::get_mft_inode_bitmap_runlist() const {
  if (!m_Validated) validated_assert_failed("data_run_list CNtfs::get_mft_inode_bitmap_runlist() const");
  return m_mft_stats.m_bitmap_runs;
}

INODE_STATS CNtfs::get_mft_inode_stats() const {
  if (!m_Validated) validated_assert_failed("INODE_STATS CNtfs::get_mft_inode_stats() const");
  return m_mft_stats;
}

namespace {

// Bit index of the highest set bit of bytes [0, n) at bitmap byte base;
// false when none is set.
bool highest_set_bit(const byte* bytes, size_t n, ulong64 base, ulong64& bit) {
  // Scans from the end, so the first nonzero byte met holds the answer. With base 4096 and 0x05 in
  // bytes[2] as the last nonzero byte, the result is (4096 + 2) * 8 + 2 = 32786.
  for (size_t i = n; i-- > 0;) {
    if (!bytes[i]) continue;
    for (int b = 7; b >= 0; --b)
      if ((bytes[i] >> b) & 1) {
        bit = (base + i) * 8 + uint32(b);
        return true;
      }
  }
  return false;
}

}  // namespace

// The record bitmap is read run by run in steps of at most 1 MiB, and only as
// far as the $MFT can need it: one bit per record the $MFT holds (and the
// volume could hold), rounded up to a cluster, and no further than the
// attribute's data size. Sparse runs hold no set bits and are not read; a run
// is clipped at the end of the volume. Record 0 is hostile input: its runs
// may claim far more than that.
ulong64 CNtfs::get_last_allocated_indo_per_mftbitmap() {
  if (!m_Validated) validated_assert_failed("ulong64 CNtfs::get_last_allocated_indo_per_mftbitmap()");
  if (!m_disk || !m_disk->m_opened || m_cluster_size <= 0 || m_bytes_per_record <= 0) return 0;
  const ulong64 cs = ulong64(m_cluster_size);
  // If the volume size in bytes would overflow 64 bits, the volume sets no limit and
  // m_record_count alone decides.
  const ulong64 volume_records =
      m_total_clusters > ~0ull / cs ? ~0ull : m_total_clusters * cs / ulong64(m_bytes_per_record);
  const ulong64 records = m_record_count < volume_records ? m_record_count : volume_records;
  // 100000 records need 12500 bytes, which 4096-byte clusters round up to 16384.
  ulong64 need = (records / 8 + (records % 8 != 0) + cs - 1) / cs * cs;
  if (m_mft_stats.m_have_bitmap_size && m_mft_stats.m_bitmap_size < need) need = m_mft_stats.m_bitmap_size;
  // 4096-byte clusters give steps of 256; clusters of 1 MiB or more are read one at a time.
  const uint32 step_clusters = cs >= (1u << 20) ? 1 : uint32((1u << 20) / cs);
  std::vector<byte> step;
  ulong64 at = 0;  // bitmap byte where the run starts
  // Runs and steps go in ascending bitmap order, so each later hit replaces an earlier, lower one
  // and the final value is the highest.
  ulong64 last = 0;
  for (const data_run& r : m_mft_stats.m_bitmap_runs) {
    if (at >= need) break;
    if (r.resident || r.cluster_count == 0) continue;
    const ulong64 run_bytes = ulong64(r.cluster_count) * cs;
    // Cannot wrap, because the loop stops as soon as at reaches need.
    const ulong64 take = run_bytes < need - at ? run_bytes : need - at;
    if (!r.is_sparse()) {
      // Rounded up because the data size may end inside a cluster; the surplus bytes are left out
      // again through used.
      ulong64 clusters = (take + cs - 1) / cs;
      // For a run starting past the end of the volume, the subtraction on the next line may wrap,
      // but clusters is already 0 and stays so.
      if (r.lcn >= m_total_clusters) clusters = 0;
      if (clusters > m_total_clusters - r.lcn) clusters = m_total_clusters - r.lcn;
      for (ulong64 done = 0; done < clusters;) {
        const uint32 n = clusters - done < step_clusters ? uint32(clusters - done) : step_clusters;
        step.resize(size_t(n) * cs);
        uint32 len = uint32(step.size());
        // A read error gives 0, the same result as a bitmap without set bits, so the caller cannot
        // tell the two apart.
        if (!read_clusters(r.lcn + done, step.data(), len) || len != step.size()) return 0;
        const ulong64 offset = done * cs;
        // With take 5000 and two 4096-byte clusters read in one step, only the first 5000 of the
        // 8192 bytes are searched.
        const ulong64 used = take - offset < len ? take - offset : len;
        ulong64 bit;
        if (highest_set_bit(step.data(), size_t(used), at + offset, bit)) last = bit;
        done += n;
      }
    }
    // Sparse runs advance the position too, otherwise the bits of later runs would be numbered too
    // low.
    at += take;
  }
  // As last_set_bit: a bitmap shorter than 512 bytes gives 0.
  return at < 512 ? 0 : last;
}

// ---- accessors ----------------------------------------------------------

uint32 CNtfs::clusters_per_4k() const {
  if (m_cluster_size <= 0) return 0;
  // 512-byte clusters give 8, and clusters of 4096 bytes or more give 1.
  return m_cluster_size > 4096 ? 1 : 4096 / uint32(m_cluster_size);
}

// The counterpart for large clusters: 65536 bytes give 16 pages, while a cluster smaller than a
// page gives 0, which callers must not divide by.
uint32 CNtfs::pages_per_cluster() const { return m_cluster_size < 4096 ? 0 : uint32(m_cluster_size) >> 12; }

// Returns a reader only while it is open. The partition getters and is_disk_read_blocked rely on
// this before they touch m_disk.
RAW_DISK_IO* CNtfs::get_disk() const { return (m_disk && m_disk->m_opened) ? m_disk.get() : nullptr; }

// Appends to fds without clearing it, and leaves out an export file whose descriptor is -1.
void CNtfs::source_descriptors(std::vector<int>& fds) const {
  if (m_disk) m_disk->source_descriptors(fds);
  if (m_mft_file && m_mft_file->fd() != -1) fds.push_back(m_mft_file->fd());
}

ulong64 CNtfs::get_partition_start() const { return get_disk() ? m_disk->m_partition_start : 0; }

ulong64 CNtfs::get_partition_start_sector() const {
  uint32 bps = get_bytes_per_sector();
  if (!get_disk() || bps == 0) return 0;
  return get_partition_start() / bps;
}

bool CNtfs::is_disk_read_blocked() const { return get_disk() ? m_disk->m_no_aligned_reads : false; }

// Takes the larger of the two record sizes, so a buffer of this size holds a record by either
// measure.
uint32 CNtfs::record_buffer_size() const {
  uint32 size = get_mft_record_size();
  if (m_bytes_per_record > 0 && uint32(m_bytes_per_record) > size) size = uint32(m_bytes_per_record);
  return size;
}

ulong64 mft_data_total_clusters(const INODE_STATS& stats) {
  if (stats.m_data_runs.empty()) return 0;
  // Resident data has no clusters of its own and is counted as one; only the first run is looked
  // at to decide this.
  if (stats.m_data_runs.front().resident) return 1;
  return data_run_list_total_clusters(stats.m_data_runs);
}

ulong64 mft_record_count_of(const INODE_STATS& stats, int32 cluster_size, int32 bytes_per_record) {
  if (bytes_per_record <= 0 || cluster_size <= 0) return 0;
  ulong64 allocated = mft_data_total_clusters(stats) * ulong64(cluster_size);
  // The data size can only lower the count. 64 clusters of 4096 bytes hold 262144, but a data size
  // of 200000 with 1024-byte records gives 195.
  ulong64 bytes = stats.m_have_data_size && stats.m_data_size < allocated ? stats.m_data_size : allocated;
  return bytes / ulong64(bytes_per_record);
}

// ---- factories ----------------------------------------------------------

int32 ntfs_source_kind_of(const std::wstring& s) {
  if (s.size() >= 2 && s[0] == L'\\' && s[1] == L'\\') return NTFS_SOURCE_DEVICE;
  size_t colon_slash = s.find(L":\\");
  size_t colon = s.find(L':');
  // Only a bare "C:" or "C:\" is a drive letter; "C:\disk.img" has the colon in the same place but
  // is longer, so it is an image.
  if ((colon_slash == 1 && s.size() == 3) || (colon == 1 && s.size() == 2)) return NTFS_SOURCE_DRIVE_LETTER;
  return NTFS_SOURCE_IMAGE;
}

namespace {

// Validates a freshly built volume; on failure destroys it, its refusal
// going to refusal (when given).
bool keep_if_valid(std::unique_ptr<CNtfs> v, CNtfs*& out, std::string* refusal) {
  // On success ownership passes to the caller through a raw pointer. On failure out is not
  // written, which is why the factories set it to null first.
  if (v && v->is_valid()) {
    out = v.release();
    return true;
  }
  if (refusal) {
    *refusal = !v ? "out of memory" : v->m_refusal;
    if (refusal->empty()) *refusal = "the volume did not validate";
  }
  return false;
}

bool refused(std::string* refusal, const std::string& text) {
  if (refusal) *refusal = text;
  return false;
}

}  // namespace

bool open_ntfs_from_source(const std::wstring& source, ulong64 volume_offset, CNtfs*& volume, std::string* refusal) {
  volume = nullptr;
  if (source.empty()) return refused(refusal, "no source named");
  return keep_if_valid(
      std::unique_ptr<CNtfs>(new (std::nothrow) CNtfs(source, volume_offset, ntfs_source_kind_of(source))), volume,
      refusal);
}

bool open_ntfs_on_drive(uint32 drive_number, ulong64 volume_offset, CNtfs*& volume, std::string* refusal) {
  volume = nullptr;
  return keep_if_valid(std::unique_ptr<CNtfs>(new (std::nothrow) CNtfs(drive_number, volume_offset)), volume, refusal);
}

bool open_ntfs_on_path(const std::wstring& path, CNtfs*& volume, int32 kind, std::string* refusal) {
  volume = nullptr;
  if (path.empty()) return refused(refusal, "no source named");
  // Cuts the text to letter and colon, so "C:\dir" opens as "C:".
  std::wstring target = (kind == NTFS_SOURCE_DRIVE_LETTER) ? path.substr(0, 1) + L":" : path;
  return keep_if_valid(std::unique_ptr<CNtfs>(new (std::nothrow) CNtfs(target, kind)), volume, refusal);
}

bool open_ntfs_on_device_path(const std::wstring& path, ulong64 volume_offset, CNtfs*& volume, std::string* refusal) {
  volume = nullptr;
  // Accepts only the "\\.\" prefix; a path starting with "\\?\" is refused.
  if (path.compare(0, 4, L"\\\\.\\") != 0) return refused(refusal, "not a device path: " + wide_to_utf8(path));
  return keep_if_valid(std::unique_ptr<CNtfs>(new (std::nothrow) CNtfs(path, volume_offset, NTFS_SOURCE_DEVICE)),
                       volume, refusal);
}

bool open_ntfs_on_disk_images(const std::vector<std::wstring>& paths, long64 volume_offset, CNtfs*& volume,
                              std::string* refusal) {
  volume = nullptr;
  if (paths.empty()) return refused(refusal, "no source named");
  std::unique_ptr<CNtfs> v(new (std::nothrow) CNtfs());
  if (!v) return refused(refusal, "out of memory");
  v->m_disk.own(new (std::nothrow) RAW_DISK_IO(paths, false));
  if (!v->m_disk || !v->m_disk->m_opened) return refused(refusal, "the VMDK files do not open as one chain");
  // Without an offset, the first partition the chain's table lists (read
  // through the chain, so a delta's changes count); none tries offset 0.
  ulong64 offset = volume_offset > 0 ? ulong64(volume_offset) : v->m_disk->first_partition_offset();
  // The reader is attached by hand here without open_source, so the kind and the offset must be
  // filled in before keep_if_valid runs the validation.
  v->m_source_kind = NTFS_SOURCE_ATTACHED;
  v->m_volume_offset = offset;
  v->m_disk->m_drive_number = 0;
  v->m_disk->set_partition_start(offset);
  return keep_if_valid(std::move(v), volume, refusal);
}

bool open_ntfs_mft_file(const std::string& path, CNtfs*& volume, std::string* refusal) {
  volume = nullptr;
  if (path.empty()) return refused(refusal, "no source named");
  std::unique_ptr<CNtfs> v(new (std::nothrow) CNtfs());
  if (!v) return refused(refusal, "out of memory");
  v->m_mft_path = path;
  std::unique_ptr<uni::fileio> file(new (std::nothrow) uni::fileio());
  const bool opened = file && file->open(path, false) && file->is_open();
  // Saved at once, because the calls that follow may overwrite errno.
  const int error = errno;
  // Its records are read at random: a file or a device, as the input rule
  // says (a stream, which the open refuses, is named).
  input_shape shape;
  int unknown = 0;
  const bool known = input_shape_of(path, opened ? file->fd() : -1, shape, unknown);
  // Folders and streams are reported ahead of the general open error, so the message names the
  // real obstacle even when the open itself failed.
  if (known && shape.is_folder()) return refused(refusal, path + ": " + FOLDER_REFUSAL);
  if (known && shape.is_stream()) return refused(refusal, path + ": " + stream_refusal(shape));
  // The reason is the open error if there was one, then the error from the shape query, and EIO
  // when neither gave a code.
  if (!opened || !known)
    return refused(refusal, "cannot open " + path + ": " +
                                std::strerror(!opened && error ? error
                                              : unknown        ? unknown
                                                               : EIO));
  const ulong64 size = shape.size;
  v->m_mft_file = std::move(file);
  if (size < v->get_mft_record_size()) return refused(refusal, path + " is smaller than one MFT record");
  // An exported $MFT carries no boot sector: assume the common geometry.
  put_le16(v->m_boot.m_bytes + 11, 512);
  // 512 bytes per sector times 8 sectors makes the 4096-byte cluster set below, so these values
  // have to change together.
  v->m_boot.m_bytes[13] = 8;
  if (v->m_mft_record_size == 0) v->m_mft_record_size = 1024;
  v->m_cluster_size = 4096;
  v->m_sectors_per_cluster = 8;
  // The usual validate needs a disk reader, so this check of record 0 decides whether the export
  // is accepted.
  if (!v->load_exported_record0(size))
    return refused(refusal, v->m_refusal.empty() ? path + ": record 0 is not usable" : v->m_refusal);
  volume = v.release();
  return true;
}

// May trigger the first validation. The caller's pointer is left unchanged even when the result is
// null.
CNtfs* valid_volume_or_null(CNtfs*& volume) { return (volume && volume->is_valid()) ? volume : nullptr; }
