// CNtfs: one NTFS volume opened on a source (image file, partition at an
// offset, device path, physical drive, VMDK chain or an exported $MFT file):
// validation of its boot sector and $MFT, record reads with update-sequence
// fix-ups, and the parse of a record's attributes into INODE_STATS. Every
// source is opened read-only and is never written.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/boot_records.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/data_runs.h"
#include "ntfs/file_entry.h"
#include "ntfs/index_entries.h"
#include "ntfs/inode_stats.h"
#include "ntfs/mft_record.h"
#include "ntfs/reader_handle.h"
#include "ntfs/security_descriptor.h"
#include "ntfs/source_extent.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/name_case.h"

class RAW_DISK_IO;
class cmd_params;
struct dir_tree_node;
struct md5_ctx;
struct sha1_ctx;
struct sha256_ctx;
namespace uni {
class fileio;
}

// Source kinds of CNtfs::open_source.
enum : int32 {
  NTFS_SOURCE_DRIVE_LETTER = 0x20,
  NTFS_SOURCE_IMAGE = 0x21,
  NTFS_SOURCE_DRIVE = 0x22,
  NTFS_SOURCE_DEVICE = 0x23,
  NTFS_SOURCE_ATTACHED = 0x24,
  NTFS_SOURCE_INVALID = 0xFF,
};

// Largest $ATTRIBUTE_LIST the parser reads from disk.
const uint32 NTFS_ATTRIBUTE_LIST_MAX = 256 * 1024;
// Most records CNtfs::read_file_records reads in one piece.
const uint32 FILE_RECORD_RUN = 64;
// The largest cluster and the geometry checks of validation are the boot
// sector's (disk/boot_records.h).

class CNtfs {
 public:
  NTFS_BOOT m_boot;  // first member
  // The descriptors of $SDS by security id, filled by load_security.
  std::map<ulong64, security_descriptor_info> m_security_map;
  // The descriptor text of each security id of $SII, read on the first
  // print_security_id of this volume.
  std::map<uint32, std::string> m_security_id_texts;
  bool m_security_id_texts_read = false;
  // The source reader; null for an exported $MFT. Owned when the volume
  // opened it, borrowed from the caller by the adopting constructor.
  reader_handle m_disk;
  int32 m_source_kind = -1;
  bool m_Validated = false;
  // Record 0, m_mft_record_size bytes (fixed up); empty until validation.
  byte_array m_record0;
  INODE_STATS m_mft_stats;
  data_run_list m_volume_bitmap_runs;
  int32 m_bytes_per_record = 0;
  std::string m_mft_path;
  std::unique_ptr<uni::fileio> m_mft_file;  // the exported $MFT
  std::map<ulong64, dir_tree_node*> m_file_nodes;
  bool m_use_memory_mft = false;
  byte_array m_memory_mft;
  // The records of m_memory_mft that load_mft_copy took from a copy found
  // outside their slot, by number: where the copy was read (volume-relative).
  std::map<ulong64, ulong64> m_memory_mft_copies;
  // The $MFT's bitmap, read once by mft_slot_used (m_mft_slots_read;
  // empty when it could not be read).
  std::vector<byte> m_mft_slots;
  bool m_mft_slots_read = false;
  ulong64 m_record_count = 0;
  int32 m_cluster_size = 0;
  ulong64 m_total_clusters = 0;
  int32 m_mft_cluster_per_record_fixed = 0;
  ulong64 m_mft_file_pos = 0;
  uint32 m_sectors_per_cluster = 0;
  ulong64 m_volume_offset = 0;
  uint32 m_mft_record_size = 0;
  std::map<ulong64, dir_tree_node*> m_dir_nodes;
  // Where "err: " and "info: " lines go (nothing when null).
  cmd_params* m_log = nullptr;
  // Why the source did not open or the volume did not validate: the text of
  // the "err: " line the refusal wrote; empty while nothing was refused.
  std::string m_refusal;
  // The security descriptors: 0 not tried yet, 1 loaded, 2 the load failed
  // (not retried).
  int32 m_security_state = 0;
  // How names compare here (name_fold): the volume's $UpCase once read, and
  // why the built-in folding stands in for it (empty when it does not).
  name_case_fold m_name_fold;
  bool m_name_fold_read = false;
  std::string m_name_fold_why;

  CNtfs();
  CNtfs(uint32 drive_number, ulong64 volume_offset);
  CNtfs(const std::wstring& path, int32 kind);
  CNtfs(const std::wstring& path, ulong64 volume_offset, int32 kind);
  CNtfs(const std::string& path, int32 kind);
  CNtfs(const std::string& path, ulong64 volume_offset, int32 kind);
  // Adopts the caller's reader (never deleted) and validates.
  CNtfs(ulong64& mft_position, RAW_DISK_IO* disk, ulong64 volume_offset, int32 kind);
  ~CNtfs();
  CNtfs(const CNtfs&) = delete;
  CNtfs& operator=(const CNtfs&) = delete;

  // ---- sources and validation ----
  bool open_source(int32 kind, const std::wstring& path, uint32 drive_number, ulong64 volume_offset);
  bool validate(ulong64& mft_position);
  bool is_valid();
  void reset_state();
  // Marks the volume state unknown (-1), zeroes the geometry and the
  // boot-sector copy from its byte 36 on (428 bytes).
  void reset_volume_state();
  // Checks the boot sector's geometry and derives the volume's; false with
  // an "err: " line for an unusable boot sector.
  bool set_geometry_from_boot();
  // Keeps text as the refusal and writes it to m_log as an "err: " line.
  void refuse(const std::string& text);

  // ---- asserted getters (validated volumes only) ----
  NTFS_BOOT get_boot_sector() const;
  data_run_list get_bitmap_inode_runlist() const;
  data_run_list get_mft_inode_bitmap_runlist() const;
  INODE_STATS get_mft_inode_stats() const;
  ulong64 get_last_allocated_indo_per_mftbitmap();

  // ---- accessors ----
  ulong64 get_record_count() const { return m_Validated ? m_record_count : 0; }
  bool has_source() const;
  uint32 get_bytes_per_sector() const { return m_boot.bytes_per_sector(); }
  uint32 get_read_chunk_size() const { return 4096; }
  uint32 get_mft_record_size() const { return m_mft_record_size ? m_mft_record_size : 0x400; }
  uint32 clusters_per_4k() const;
  uint32 pages_per_cluster() const;
  bool is_large_cluster() const { return m_cluster_size >= 4096; }
  RAW_DISK_IO* get_disk() const;
  // The open descriptors of what the volume reads (its disk's files or
  // device, an exported $MFT), added to fds: the sources a writer refuses
  // to write into (create_new_file, fileio/output_file.h).
  void source_descriptors(std::vector<int>& fds) const;
  ulong64 get_partition_start() const;
  ulong64 get_partition_start_sector() const;
  bool is_disk_read_blocked() const;
  // Size of the buffer every record read needs (record 0 and the others).
  uint32 record_buffer_size() const;
  // What the source really holds (ntfs/source_extent.cpp): the clusters of
  // the volume that lie inside the image or device (the boot sector's count
  // cut at the source's end; 0 without a source reader), and their bytes.
  ulong64 source_clusters() const;
  ulong64 source_bytes() const;
  // Where the source's bytes of the volume end (volume-relative; inside a
  // cluster when the source is cut there): the source's end, or the end of
  // the volume's last cluster when that comes first. 0 without a reader.
  ulong64 source_end() const;
  // The MFT records, record bytes each, that can be read: those whose bytes
  // the $MFT's runs place wholly inside the source, a cluster cut by the
  // source's end included (all records of an in-memory or exported $MFT).
  void records_in_source(uint32 record, std::vector<unit_range>& out) const;
  // The records of the $MFT on the source: the count its sizes give, cut
  // (with an "err: " line) to the last record its runs place inside the
  // source.
  ulong64 disk_record_count();

  // ---- record location and reads ----
  ulong64 get_inode_volume_offset(ulong64 inode) const;
  bool get_lcn_for_inode(ulong64 inode, ulong64& lcn, uint32& offset_in_cluster) const;
  // The same, with the bytes of the $MFT's run from the record's first
  // byte to the run's end.
  bool get_lcn_for_inode(ulong64 inode, ulong64& lcn, uint32& offset_in_cluster, ulong64& run_bytes_left) const;
  bool read_record_into(ulong64 inode, byte* buffer, ulong64& position, uint32& length);
  bool read_record_alloc(ulong64 inode, byte*& buffer, ulong64& position, uint32& length);
  bool read_file_record(ulong64 inode, byte*& buffer, ulong64& position, uint32& length, bool allocate);
  // The same into an owned buffer sized to the record.
  bool read_file_record(ulong64 inode, byte_array& record, ulong64& position);
  // The records of entries in their order, each as read_file_record gives
  // it, to visit (entry, its bytes, their count; the bytes last until the
  // next visit; visit returns false to stop); an entry whose record cannot
  // be read is left out. Records that lie in order within FILE_RECORD_RUN
  // records of the source come in one read of the span they cover.
  void read_file_records(const std::vector<ulong64>& entries,
                         const std::function<bool(ulong64, const byte*, uint32)>& visit);
  bool read_record_raw(byte_array& out, ulong64& position, ulong64 inode);
  // The length bytes of inode's slot on the volume from its first byte on,
  // following the $MFT's runs where the slot spans the end of one (a record
  // larger than a cluster may): false when a piece lies outside the runs or
  // does not read whole.
  bool read_slot_bytes(ulong64 inode, byte* buffer, uint32 length);
  bool read_record_fixed(byte_array& out, ulong64& position, int32& kind, ulong64 inode);
  bool read_record_vector(byte_array& out, ulong64 inode);
  bool read_record_at_offset(byte_array& out, int32& kind, ulong64 volume_position);
  bool read_clusters(ulong64 lcn, void* buffer, uint32& length);
  bool read_clusters_alloc(ulong64 lcn, byte*& buffer, uint32& length, ulong64& position);
  bool read_mft_cluster(ulong64 vcn, void*& buffer, uint32& length, ulong64& lcn, ulong64& position);
  bool get_base_record_ref(ulong64 inode, ulong64& reference);
  bool is_directory(ulong64 inode);

  // ---- in-memory $MFT image ----
  bool use_memory_mft();
  bool set_memory_mft(const byte_array& image);
  void use_disk_mft();
  void drop_memory_mft();
  // Fills m_memory_mft with a copy of the $MFT (it does not switch to it):
  // each record as it lies where the $MFT's runs place it, whatever number
  // its header states; a slot that does not read or holds no FILE record
  // takes the newest copy of its number found elsewhere on the volume at
  // this offset, in clusters no file's data holds, one in free clusters
  // only where an index entry vouches for it (walk/record_copies.h), and
  // m_memory_mft_copies says where it lay. False without an open
  // reader, or once running (the run's stop, null: never) turned false:
  // the records and the scan of the volume look at it as they go, and a
  // stopped copy keeps nothing. build_mft_image: the scan of the whole
  // volume alone (each record at its stated number) into a caller's array.
  bool load_mft_copy(ulong64 volume_offset, const std::atomic<bool>* running = nullptr);
  // Whether the records are read from the in-memory copy and record n's
  // came from a copy found outside its slot; position: where (volume-
  // relative).
  bool memory_mft_copy(ulong64 n, ulong64& position) const;
  bool build_mft_image(byte_array& out, ulong64 volume_offset);

  // ---- attribute parsing ----
  // length: readable bytes of the record buffer (0: the volume's record size).
  bool parse_file_record(const byte* record, INODE_STATS& stats, ulong64 entry, bool append, uint32 length = 0);
  bool parse_attributes(INODE_STATS& stats, const byte*& list_attr, const byte* record, const byte* first_attr,
                        uint32 record_length, long64 remaining, ulong64 entry, bool append, bool single);
  // Adds to stats the attributes the record's $ATTRIBUTE_LIST places in
  // extension records (gather_extension_attributes); false when the record
  // has no $ATTRIBUTE_LIST.
  bool follow_attribute_list(INODE_STATS& stats, const byte* record, uint32 length, ulong64 entry);
  // Reads record 0 of an attached exported $MFT of file_size bytes and
  // derives the record size and count from it.
  bool load_exported_record0(ulong64 file_size);

  // ---- attribute data reads (ntfs_data_read.cpp) ----
  // Every read fails on a volume that is not validated or has no open
  // reader, and reports a failed or short cluster read as a failure: no
  // byte of a read that failed is handed on as data. A run whose mapping
  // is lost (data_run::missing) cannot be read.
  //
  // The clusters of the runs in run order, sparse runs left out (decode_runs
  // lists); when the first run is resident, the resident bytes of the runs.
  // length: the capacity of destination on entry, the bytes filled on
  // return. False when the data does not fit or a read fails.
  bool read_attribute_data(const data_run_list& runs, byte* destination, uint32& length);
  bool read_attribute_data(const data_run_list& runs, byte* destination, int32 capacity);
  // length bytes from position of the data above (sparse runs left out);
  // destination_length: the capacity (at least length), then the bytes
  // copied. A resident value is copied from position (the destination is
  // zeroed first). False when a read fails.
  bool read_attribute_range(const data_run_list& runs, int32 position, int32 length, char* destination,
                            int32& destination_length);
  // The same for the first attribute of type in record (a buffer of the MFT
  // record size), searched from cursor (tested first) when it is not null,
  // else from the first attribute; cursor is left on the attribute found.
  // Compressed data comes as stored (ignore_compression is accepted for the
  // callers that state it).
  bool read_attribute_bytes(const byte* record, uint32 type, int32 position, int32 length, char* destination,
                            int32& destination_length, const byte*& cursor, bool ignore_compression);
  // The whole value of the first attribute of type (searched as above) into
  // buffer; length: its capacity on entry, the bytes filled on return. A
  // non-resident value needs room for its data clusters (sparse runs left
  // out). False when the attribute is absent, unsound or a read fails.
  bool read_attribute_value(const byte* record, uint32 type, byte* buffer, uint32& length, const byte*& cursor,
                            bool ignore_compression);
  // length bytes at a byte offset of the data a cluster run table maps.
  // Contiguous clusters are read together; sparse clusters come as zeros
  // (bit 0x2 out), or with bit 0x1 in are left out (the data clusters' bytes
  // run together). A run whose mapping is lost is not in the table
  // (run_list_to_cluster_table leaves it out): the data ends before it.
  // Out flags: 0x8, with 0x10 when the first VCN is a multiple of 65536, and
  // 0x20 besides when the request ends at that VCN + 16; 0x2 as above.
  // True with length = the bytes delivered (cut where the runs end); false
  // (length unchanged) when no byte of the request is mapped. A failed or
  // short cluster read gives false with length = the good bytes before it,
  // those of a read the source ends in included.
  bool read_data_at_offset(const std::vector<cluster_run>& table, ulong64 offset, void* destination, uint32& length,
                           ulong64& flags);
  // The same without the flags; false for an empty table.
  bool read_data_range(const std::vector<cluster_run>& table, ulong64 offset, void* destination, uint32& length,
                       bool leave_sparse_out);

  // ---- security descriptors (ntfs/security_load.cpp) ----
  // Loads the security descriptors on first use; a failure is remembered.
  bool ensure_security_loaded();
  // Fills m_security_map from $SDS when it is empty; true when it holds an
  // entry. Every call on a volume without descriptors reads again (callers
  // go through ensure_security_loaded).
  bool load_security();
  // Adds each descriptor entry of $SDS to map (the first of an id wins);
  // true when map is not empty afterwards.
  bool read_sds(std::map<ulong64, security_descriptor_info>& map);

  // ---- attribute data export (ntfs/attribute_export.h) ----
  // The compression-unit pump: size bytes of the LZNT1-compressed data the
  // run table maps, from attribute offset start on, into sink (flags name
  // its kind and the digests fed: EXPORT_SINK_*, EXPORT_DIGEST_*). Each unit
  // of 16 clusters is told by its clusters: none allocated reads as zeros,
  // all allocated is stored as is, else it is decoded; bytes at or past
  // initialized are zeros. True only when all size bytes reached the sink.
  bool export_compressed_data(void* sink, void* context, md5_ctx* md5, sha1_ctx* sha1, sha256_ctx* sha256,
                              const std::vector<cluster_run>& runs, ulong64 start, ulong64 size, ulong64 allocated,
                              uint32 flags, ulong64 initialized = ~0ull);
  // The attribute's data into out: the resident value, or the non-resident
  // data up to the larger of its data and initialized sizes (cut where the
  // runs end; compressed data decoded; index blocks of $INDEX_ALLOCATION
  // with their sector tails restored). use_allocated: the allocated size, as
  // stored (nothing decoded or fixed up); sort_runs: the allocated clusters
  // back to back in VCN order; include_slack: the bytes up to the allocated
  // size follow the data. scratch is cleared and not written. With want_md5,
  // md5_hex becomes the data's MD5 (32 zero digits when the export fails).
  // The bytes delivered are counted in opts.m_bytes_exported; lines go to
  // opts' debug log.
  bool export_attribute(attrib_info& attr, std::ostream& out, std::ostream& scratch, bool use_allocated, bool sort_runs,
                        bool include_slack, bool want_md5, std::string& md5_hex, cmd_params& opts);
  bool export_attribute_ex(attrib_info& attr, std::ostream& out, std::ostream& scratch, bool use_allocated,
                           bool sort_runs, bool want_md5, std::string& md5_hex, cmd_params& opts);
  bool export_attribute_quiet(attrib_info& attr, std::ostream& out, std::ostream& scratch, bool use_allocated,
                              bool sort_runs, cmd_params& opts);
  // The first unnamed $DATA of inode (walk/unnamed_data_export.cpp).
  bool export_unnamed_data(ulong64 inode, std::ostream& out, bool use_allocated, bool sort_runs, cmd_params& opts);
  // The data of a run list as its runs lie: resident values, or the clusters
  // of each run (sparse runs skipped), decoded piece by piece when asked.
  void write_attribute_to_stream(data_run_list& runs, std::ostream& out, bool decompress);
  // The data of the first attribute of type in record (a buffer of the MFT
  // record size), searched as read_attribute_bytes does, into out.
  bool write_attribute_bytes(const byte* record, uint32 type, std::ostream& out, const byte*& cursor,
                             bool ignore_compression);

  // ---- attribute lists of an entry (walk/entry_attributes.cpp) ----
  // Every attribute of entry: the record header (0x110), then its
  // $STANDARD_INFORMATION and $FILE_NAME values, then the others, parsed
  // through a walking context over this volume. list is emptied first.
  bool get_attributes(ulong64 entry, std::vector<attrib_info>& list);
  // Only the $INDEX_ROOT and $INDEX_ALLOCATION attributes.
  bool get_attributes_with_ctx(std::vector<attrib_info>& list, ulong64 entry);
  bool get_attributes_ex(ulong64 entry, std::vector<attrib_info>& list, bool index_only);

  // ---- file entries and names (ntfs/file_entry.h) ----
  // Entry's record, checked, into info (reset first): the names that lie in
  // folder (when one is asked for), whose entry becomes m_parent when names
  // were found.
  bool read_file_info(ulong64 entry, file_entry_info& info, const name_folder& folder);
  // The $FILE_NAMEs of an entry whose base record (length readable bytes)
  // is given, those of its extension records (through its attribute list)
  // first, those that lie in folder when one is asked for; names is emptied
  // first.
  bool collect_file_names(dir_entry_map& names, ulong64 entry, const byte* record, uint32 length, bool all,
                          const name_folder& folder);
  bool collect_file_names_all(dir_entry_map& names, ulong64 entry, const byte* record, uint32 length);
  // The folder of entry as its record gives it, for which names lie in it
  // (its sequence number not known when the record does not read).
  name_folder folder_of(ulong64 entry);
  // Whether the $MFT's bitmap marks entry's slot in use (used): a slot it
  // marks that holds no record is one the volume says exists. The bitmap is
  // read once. False when it cannot be read (used then not known).
  bool mft_slot_used(ulong64 entry, bool& used);
  // Whether entry's slot was read whole and holds no record, by the one
  // rule of a slot's bytes (read_slot_content): neither a read that failed
  // nor a slot past the $MFT.
  bool slot_holds_no_record(ulong64 entry);
  // The first long name of an entry under parent owner (all ones: any);
  // owner becomes the record that holds it, header_out the record's first
  // 42 bytes.
  bool first_name_and_owner(ulong64 entry, std::wstring& name, ulong64& owner, byte_array& header_out);
  bool first_name_and_owner_utf8(ulong64 entry, std::string& name, ulong64& owner, byte_array& header_out);
  // The FILE records the $MFT bitmap marks free, keyed by m_parent (all
  // ones). False when the bitmap cannot be read.
  bool collect_free_entries(std::multimap<ulong64, file_entry_info>& out);
  // (entry, name) of every long name of the free FILE records and
  // (parent entry, first name) of each name's parent.
  bool list_free_entry_names(std::vector<std::pair<ulong64, std::wstring>>& names,
                             std::vector<std::pair<ulong64, std::wstring>>& parents);

  // ---- directory indexes (ntfs/index_read.cpp, ntfs/index_collect.cpp;
  // each folder's index gathered whole by read_folder_index,
  // ntfs/folder_index.h) ----
  // count blocks of 4096 bytes from block start of the stream the run table
  // maps (sparse runs left out), fixed up. count is cut to the blocks read:
  // it ends at the stream's end, at a block that lies outside the source and
  // at one whose clusters cannot be read. False (buffer empty) when block
  // start is not read.
  bool read_index_buffers(byte_array& buffer, uint32& count, const std::vector<cluster_run>& runs, ulong64 start);
  bool read_index_buffers_simple(byte_array& buffer, const std::vector<cluster_run>& runs, uint32 count);
  // Every block of the stream in order, read 32 at a time: fn(block number,
  // its 4096 fixed-up bytes) for each block read. Blocks outside the source
  // cost nothing and blocks that cannot be read are not handed on; both are
  // told in "err: " lines to log. True when every block was offered, false
  // when fn returned false (the walk stops there).
  bool walk_index_blocks(const std::vector<cluster_run>& runs, cmd_params* log,
                         const std::function<bool(ulong64, byte_span)>& fn);
  // The valid and (with carve_slack) slack entries of the directory
  // dir_ref names (48-bit entry, sequence in the top 16 bits). Only blocks
  // the $I30 $BITMAP marks in use are walked; the others are searched as
  // slack. True when either map holds an entry.
  bool collect_index_entries(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, bool carve_slack);
  bool find_index_entry(indx_entry& out, ulong64 entry, ulong64 dir_ref, bool carve_slack);
  // Entry numbers of a directory's children (through its attribute list; an
  // extension record is followed to its base once).
  bool read_directory(ulong64 entry, std::set<ulong64>& children, bool keep_going);
  // The same as a sorted list, without repeats.
  bool read_directory(ulong64 entry, std::vector<ulong64>& children, bool keep_going);
  // The same, of the children whose entries visit (index_entry_visitor),
  // shown each in the index's order, takes.
  bool read_directory(ulong64 entry, std::vector<ulong64>& children, bool keep_going, const index_entry_visitor& visit);
  // (entry, name) of every record not in use; a Win32 name ends the search.
  bool list_deleted_names(std::vector<std::pair<ulong64, std::wstring>>& out);

  // ---- paths and the directory-tree cache (ntfs/dir_tree.h) ----
  // Every path of entry: components below the root, each followed by "".
  // A branch that loops or climbs deeper than DIR_TREE_MAX_DEPTH gives none.
  bool get_all_paths(ulong64 entry, std::vector<std::wstring> names, std::vector<std::wstring>& paths);
  bool get_all_paths_narrow(ulong64 entry, const std::vector<std::string>& names, std::vector<std::string>& paths);
  bool get_name_and_parent_name(ulong64 entry, std::wstring& name, std::wstring& parent_name);
  // The same in UTF-8 (outputs set only on success).
  bool get_name_and_parent_name(ulong64 entry, std::string& name, std::string& parent_name);
  // total is set to the work's size (the records, and 2 for linking).
  bool build_directory_tree(ulong64& current, ulong64& total);
  // The same for a background job: current is read by another thread while
  // it grows, and the build stops before the next record once *running
  // turns false (false then, and the cache is left empty).
  bool build_directory_tree(std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running);
  bool build_tree_nodes(ulong64& current, ulong64& total, std::map<ulong64, dir_tree_node*>& dirs,
                        std::map<ulong64, dir_tree_node*>& files);
  bool build_tree_nodes(std::atomic<ulong64>& current, ulong64& total, std::map<ulong64, dir_tree_node*>& dirs,
                        std::map<ulong64, dir_tree_node*>& files, const std::atomic<bool>* running);
  // How this volume compares names without regard to case, for every path,
  // folder and name lookup: through its $UpCase table, read on the first
  // call on the validated volume; the built-in folding when the table does
  // not read whole or is not sound (m_name_fold_why says why), and before
  // validation.
  const name_case_fold& name_fold();
  // The child of directory that name names as a step of a path names it
  // (look_up_paths: the name exactly, else as the volume folds names; the
  // lowest entry of several).
  bool find_child_by_name(ulong64 directory, const std::wstring& name, ulong64& child);
  bool find_child_by_name(ulong64 directory, const std::string& name, ulong64& child);
  // Every deleted node of a fresh build that links to no folder, by entry
  // number: it has no name, or every folder its names refer to is gone (the
  // record reused or its sequence number moved on, as link_tree_children
  // judges it). total becomes the record count + 4. Both caches are rebuilt
  // and stay filled. True when out is not empty.
  bool collect_orphan_nodes(ulong64& current, ulong64& total, std::map<ulong64, dir_tree_node>& orphans);
  // The same, and every other deleted node under the entry number of each
  // folder it links to. True when either output holds a node.
  bool collect_deleted_by_parent(ulong64& current, ulong64& total, std::multimap<ulong64, dir_tree_node>& by_parent,
                                 std::map<ulong64, dir_tree_node>& orphans);
  // Deletes every node of both caches and empties them.
  void clear_tree_cache();

  // ---- text dumps (ntfs/record_dumps.h) ----
  // dump_file_record of record 0 as kept (already fixed up).
  void dump_mft_record0(std::ostream& out);
  // Each run of a decode_runs list with the first bytes of its first
  // cluster; the resident bytes when the first run is resident.
  void dump_run_list_data(const data_run_list& runs, std::ostream& out);

 private:
  bool open_reader(int32 kind, const std::wstring& path, uint32 drive_number);
  bool record_source(ulong64 inode, bool raw, ulong64& position, uint32& size) const;
  // The one reader of record bytes: from the in-memory image, the source
  // reader or the exported $MFT, whichever is in use (in that order).
  bool read_record_bytes(ulong64 position, byte* buffer, uint32& length);
  // read_record_bytes of inode's record at position (as record_source gave
  // it), its pieces read where they lie when it spans two runs of the $MFT.
  bool read_inode_bytes(ulong64 inode, ulong64 position, byte* buffer, uint32& length);
  // Header test (FILE or INDX), torn-record note and fix-ups of a record
  // read for inode; false with an "err: " line when it has no usable header.
  bool fix_up_file_record(ulong64 inode, byte* record, uint32 length);
  // An "info: " line naming the record (what) and the sector when its update
  // sequence protects no sector or a sector tail does not hold the number.
  void note_torn_record(const std::string& what, const byte* record, uint32 length);
  bool load_record0();
  friend bool read_volume_range(CNtfs& volume, byte_array& out, ulong64 position, uint32 length);
};

// ---- factories: create, validate, and on failure leave volume null ----
// A failure puts the volume's refusal (why it did not open) into refusal
// when one is given.
bool open_ntfs_from_source(const std::wstring& source, ulong64 volume_offset, CNtfs*& volume,
                           std::string* refusal = nullptr);
bool open_ntfs_on_drive(uint32 drive_number, ulong64 volume_offset, CNtfs*& volume, std::string* refusal = nullptr);
bool open_ntfs_on_path(const std::wstring& path, CNtfs*& volume, int32 kind, std::string* refusal = nullptr);
bool open_ntfs_on_device_path(const std::wstring& path, ulong64 volume_offset, CNtfs*& volume,
                              std::string* refusal = nullptr);
bool open_ntfs_on_disk_images(const std::vector<std::wstring>& paths, long64 volume_offset, CNtfs*& volume,
                              std::string* refusal = nullptr);
bool open_ntfs_mft_file(const std::string& path, CNtfs*& volume, std::string* refusal = nullptr);
CNtfs* valid_volume_or_null(CNtfs*& volume);
// Source kind of a source text (0x20, 0x21 or 0x23).
int32 ntfs_source_kind_of(const std::wstring& source);

ulong64 mft_data_total_clusters(const INODE_STATS& stats);
// Records of the $MFT: its unnamed $DATA size (capped at its allocated
// clusters) over the record size; 0 without a record size.
ulong64 mft_record_count_of(const INODE_STATS& stats, int32 cluster_size, int32 bytes_per_record);

// ---- plain volume reads ----
bool read_volume_bytes(RAW_DISK_IO* disk, ulong64 position, ulong64 volume_offset, void* buffer, uint32& length);
bool read_open_volume_bytes(RAW_DISK_IO* disk, ulong64 position, ulong64 volume_offset, void* buffer, uint32& length);
bool read_drive_bytes(byte drive_number, ulong64 position, ulong64 volume_offset, void* buffer, uint32& length);
bool read_volume_range(CNtfs& volume, byte_array& out, ulong64 position, uint32 length);
ulong64 print_inode_location(CNtfs& volume, ulong64 inode, std::ostream& out);

// ---- record summaries ----
bool collect_stream_names(const byte* record, uint32 length, std::set<std::wstring>& names, ulong64& parent);
bool collect_stream_names_narrow(const byte* record, uint32 length, std::set<std::string>& names);
bool total_data_size(CNtfs& volume, ulong64 entry, ulong64& size);

// The record-header pseudo-attribute (0x110) of entry from the first 42
// bytes of its FILE header; false for an empty view.
bool fill_record_header_info(attrib_info& info, ulong64 entry, byte_span header);

// ---- security descriptors ----
// The whole $SDS stream of $Secure (name compared exactly or ignoring case);
// false without one, when it is above SDS_DATA_MAX or a read fails.
bool read_sds_data(CNtfs& volume, byte_array& out, bool ignore_case);

// ---- boot sector ----
// Resets the volume state, then reads the 512 bytes at offset into the
// volume's boot record; true when they hold a valid NTFS geometry.
bool read_ntfs_partition_boot(CNtfs& volume, RAW_DISK_IO* disk, ulong64 offset);

// ---- file entries ----
// A hex dump of the first 512 bytes of the sector (fewer when the view is
// shorter).
void dump_sector(byte_span sector, std::ostream& out);
