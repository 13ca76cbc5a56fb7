// RAW_DISK_IO: the one reader behind every data source: an image file or
// device opened by path, a physical drive opened by number, or a VMDK
// snapshot chain. Every source is opened read-only and is never written.
// Reads take a 64-bit byte offset and a 32-bit in-out length (wanted on
// entry, delivered on return). No cache: every call goes to the descriptor
// (or the VMDK reader) at once.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class vmdk_disk;
class cmd_params;

// One element of a run table: a span of clusters of a virtual range mapped
// onto the volume.
struct cluster_run {
  ulong64 m_lcn = 0;   // first cluster on the volume
  ulong64 m_vcn = 0;   // first virtual cluster
  byte m_sparse = 0;   // the run has no clusters on the volume
  uint32 m_count = 0;  // clusters in the run

  void set(ulong64 lcn, ulong64 vcn, bool sparse);
  void set_with_count(ulong64 lcn, ulong64 vcn, bool sparse, uint32 count);
};

// Finds the first run whose [vcn, vcn + count) holds the virtual cluster pos:
// index := its position, lcn := its volume cluster for pos (0 for a sparse
// run). Both outputs are 0 and the result false when no run holds it.
bool find_cluster_run(const std::vector<cluster_run>& runs, ulong64 pos, size_t& index, ulong64& lcn);

struct disk_geometry {
  ulong64 m_cylinders = 0;
  uint32 m_media_type = 0;
  uint32 m_tracks_per_cylinder = 0;
  uint32 m_sectors_per_track = 0;
  uint32 m_bytes_per_sector = 0;
  ulong64 m_disk_size = 0;
};

// Path of the physical drive with this number: "/dev/sd" plus the letter
// 'a' + number (numbers 0 to 19), or an empty string for any other number.
std::string physical_drive_path(uint32 number);
// Replaces the "/dev/sd" prefix of physical_drive_path (tests point it at a
// folder of images); an empty prefix restores the default.
void set_physical_drive_prefix(const std::string& prefix);

class RAW_DISK_IO {
 public:
  // Source kinds (m_source_kind).
  enum : uint32 {
    kind_path = 0,       // file or device by path: plain reads clipped to the size
    kind_aligned_1 = 1,  // sector-aligned by path (stored as kind 0 when opened by name)
    kind_aligned_2 = 2,
    kind_physical_drive = 3,  // drive by number: whole-sector reads
    kind_vmdk = 4,            // VMDK snapshot chain
    kind_number_only = 5,     // drive number recorded, never opened
    kind_device_path = 6,     // "\\.\" device path: never opened here
    kind_none = 8
  };

  // Drive by number. Numbers above 24 leave the reader reset; kind 3 opens
  // the physical drive, kind 5 and leave_closed leave it closed; any other
  // kind is marked open without a descriptor (every read fails).
  RAW_DISK_IO(uint32 drive_number, bool leave_closed, uint32 kind);
  // File or device by path (UTF-8 or wide); an empty path leaves it closed.
  explicit RAW_DISK_IO(const std::string& path, uint32 kind = kind_path);
  explicit RAW_DISK_IO(const std::wstring& path, uint32 kind = kind_path);
  explicit RAW_DISK_IO(const wchar_t* path, uint32 kind = kind_path);
  // A VMDK snapshot chain (base and deltas in any order).
  RAW_DISK_IO(const std::vector<std::wstring>& vmdk_paths, bool defer);
  RAW_DISK_IO(const std::vector<std::string>& vmdk_paths, bool defer);
  virtual ~RAW_DISK_IO();

  RAW_DISK_IO(const RAW_DISK_IO&) = delete;
  RAW_DISK_IO& operator=(const RAW_DISK_IO&) = delete;

  // The read hub. Fails on a null buffer, a closed reader, a length of 0 or
  // an offset at or past the size. On success len holds the bytes delivered,
  // which may be fewer than asked at the end of the source.
  // Virtual so a test double can stand in for a failing source.
  virtual bool read_at(void* buf, uint32& len, ulong64 offset, bool use_runs = false);
  bool read(void* buf, uint32& len, ulong64 offset);
  // As the hub without the run route; with unchecked the offset is not tested
  // against the size and the length is not clipped to it.
  bool read_raw(void* buf, uint32& len, ulong64 offset, bool unchecked);
  // Whole sectors through a bounce buffer when offset or length is unaligned.
  bool read_sector_aligned(void* buf, uint32& len, ulong64 offset);
  // Reads at m_partition_start + offset; len must be a multiple of m_run_unit.
  bool read_partition_relative(ulong64 offset, void* buf, uint32& len);
  // Reads a virtual range through a run table; flags bit 0 on entry: leave
  // sparse clusters out. On return bit 3 is set, bit 4 when the first cluster
  // number has its low 16 bits clear (bit 5 also when the range spans 16
  // clusters), bit 1 when a sparse cluster was zero-filled.
  bool read_through_runs(const std::vector<cluster_run>& runs, uint32 unit, ulong64 offset, void* buf, uint32& len,
                         ulong64& flags);
  // Reads listed clusters (from the list's first_index on) into out, one
  // cluster-sized slot each; len == 0xFFFFFFFF reads every listed cluster.
  bool read_cluster_list(byte_array& out, uint32& len, uint32 first_index, const std::vector<uint32>& clusters,
                         uint32 bytes_per_cluster, ulong64 base);
  // Copies a range of the source into a new file. Needs an open reader and
  // an options record; a range that runs past the end is cut there. False
  // when the copy stops before the whole (cut) range was moved. The file is
  // made new (create_new_file, fileio/output_file.h) whatever append says:
  // an existing one, this reader's source among them, is refused unwritten
  // with an "err: " line to the options' log.
  bool copy_range_to_file(const std::wstring& path, ulong64 start, ulong64 length, cmd_params* options, bool append);

  // The open descriptors of what this reader reads (its file or device,
  // each file of a VMDK chain), added to fds: what a writer asks
  // create_new_file (fileio/output_file.h) to refuse as its source.
  void source_descriptors(std::vector<int>& fds) const;

  // Byte offset of the first partition of the source's partition list (the
  // table read through the reader, so a VMDK chain lists what its newest
  // files hold, GPT included); 0 when none is found.
  ulong64 first_partition_offset();
  // The byte offset that read_partition_relative adds.
  void set_partition_start(ulong64 offset) { m_partition_start = offset; }

  // True when reads are positioned reads of the open descriptor (a file or
  // a drive by path or number), which a second thread may make beside the
  // first's; a VMDK chain keeps read state and does not allow it.
  bool allows_concurrent_reads() const;

  ulong64 get_disk_size() const;
  bool get_disk_size_words(uint32& high, uint32& low) const;
  ulong64 get_geometry_disk_size() const { return m_geometry.m_disk_size; }
  uint32 get_bytes_per_sector() const { return m_opened ? m_geometry.m_bytes_per_sector : 0; }

  void reset();
  // Every open is read-only.
  bool open_path(const std::wstring& path, uint32 kind);
  bool open_by_name(const std::wstring& path, uint32 kind);
  bool open_physical_drive(uint32 number);
  bool open_device_node(const char* path);
  bool open_device_node(const wchar_t* path);
  bool reopen(uint32 drive_number, bool drop_vmdk);
  bool reopen_path(bool force);
  bool reopen_drive_letter(char letter, bool leave_closed, bool force);
  bool open_narrow_path(const char* path, uint32 kind);

  vmdk_disk* m_vmdk = nullptr;
  std::wstring m_device_name;
  uint32 m_drive_number = 0xFFFFFFFFu;
  int32 m_reserved_number = -1;
  bool m_no_aligned_reads = false;
  int32 m_os_handle = -1;
  int32 m_fd = -1;
  disk_geometry m_geometry;
  uint32 m_run_unit = 0;
  std::vector<cluster_run> m_runs;
  ulong64 m_reserved64 = 0;
  ulong64 m_partition_start = 0;
  bool m_use_runs = false;
  std::string m_path;
  std::wstring m_wide_path;
  uint32 m_source_kind = kind_none;
  bool m_opened = false;
  ulong64 m_size = 0;
  uint32 m_reserved32 = 0;
  // Why the last open of a path or drive failed (an errno value; EISDIR
  // for a folder, which is never read as a source); 0 after a success.
  int m_open_error = 0;
  // The same in words when the path is a stream, which a source is never
  // read from (stream_refusal, fileio/input_kind); empty otherwise.
  std::string m_open_refusal;
  // Why the path did not open as a source, in the words of an input's
  // refusal ("a folder, not a file", a stream's, the errno's text); empty
  // when it opened.
  std::string open_refusal_text() const;

 private:
  bool has_descriptor() const { return m_os_handle != -1 || m_fd != -1; }
  bool read_plain(void* buf, uint32& len, ulong64 offset, bool clip);
  // Reads as the source kind says; clip: plain reads stop at the size.
  bool read_by_kind(void* buf, uint32& len, ulong64 offset, bool clip);
  void close_source();

  bool open_vmdk_chain(const std::vector<std::wstring>* wide_paths, const std::vector<std::string>* paths);
};
