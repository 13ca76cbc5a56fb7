// Sequential reading of a volume's MFT records: the $MFT is read in large
// chunks (along its $DATA runs on a volume, straight from an exported $MFT
// file, or from the in-memory image), every record slot is classified and
// fixed up in place, and the records are handed out one by one in entry
// order. This is the path for anything that visits many records; single
// records are read with CNtfs::read_file_record.
//
// A slot holds the volume's record size (record 0's allocated size; the
// image's record size for the in-memory image). Its bytes and its kind
// agree with what CNtfs::read_file_record gives for the same entry, with one
// difference: a record that straddles two $MFT runs is assembled from both,
// where the single-record read takes the bytes that follow its first byte.
#pragma once

#include <functional>
#include <vector>

#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class CNtfs;

// What a record slot of the $MFT holds.
enum mft_slot_kind : int32 {
  // A FILE header that passes is_valid_file_record; the sector tails are
  // restored from the update-sequence array (not compared with it).
  MFT_SLOT_FILE = 1,
  // "BAAD": a record the file system marked bad. Fixed up like the
  // multi-sector structures of apply_record_fixups when its array allows.
  MFT_SLOT_BAAD = 2,
  // Every byte zero: a slot never written.
  MFT_SLOT_EMPTY = 3,
  // Anything else (unknown signature, refused header); bytes as read.
  MFT_SLOT_OTHER = 4,
  // No bytes: a sparse or missing part of the $MFT runs, a cluster outside
  // the volume, the end of the source or a failed read.
  MFT_SLOT_UNREADABLE = 5,
};

// One record as the reader hands it out. The bytes live in the reader's
// chunk and stay valid until the next call of next().
struct mft_slot {
  ulong64 entry = 0;
  // Byte position of the record's first byte in its source: volume-relative
  // on a volume, from the start of the exported file or of the image.
  // 0 when the slot has no place (a hole or beyond the $MFT runs).
  ulong64 position = 0;
  int32 kind = MFT_SLOT_UNREADABLE;
  // The record's bytes (empty when unreadable).
  byte_span bytes;
};

class mft_record_reader {
 public:
  static constexpr uint32 DEFAULT_CHUNK = 1u << 20;
  static constexpr uint32 MAX_CHUNK = 16u << 20;

  // chunk_bytes: bytes read at a time, rounded up to a power of two and to
  // at least one cluster and one record, at most MAX_CHUNK.
  explicit mft_record_reader(CNtfs& volume, uint32 chunk_bytes = DEFAULT_CHUNK);
  mft_record_reader(const mft_record_reader&) = delete;
  mft_record_reader& operator=(const mft_record_reader&) = delete;

  // Starts a pass over the entries [first, end); end is clipped to the
  // volume's record count. False (nothing to read) for a volume that is not
  // validated, has no record source or an unusable geometry.
  bool start(ulong64 first = 0, ulong64 end = ~0ull);
  // The next record of the pass; false when the pass is over.
  bool next(mft_slot& slot);

 private:
  enum source_kind { SOURCE_NONE, SOURCE_VOLUME, SOURCE_FILE, SOURCE_MEMORY };

  bool load_chunk();
  void fill_from_volume(ulong64 first_byte, uint32 length);
  void fill_from_file(ulong64 first_byte, uint32 length);
  void fill_from_memory(ulong64 first_byte, uint32 length);
  // Marks the slots touching chunk bytes [from, to) unreadable.
  void mark_unreadable(ulong64 from, ulong64 to);
  // Sets the positions of the slots that start in chunk bytes [from, to),
  // which lie at source position `at`.
  void set_positions(ulong64 from, ulong64 to, ulong64 at);
  int32 classify(byte* record) const;

  CNtfs& m_volume;
  uint32 m_requested_chunk;
  source_kind m_source = SOURCE_NONE;
  uint32 m_slot = 0;   // bytes per record slot
  uint32 m_unit = 0;   // alignment of a chunk's start (cluster and slot)
  uint32 m_chunk = 0;  // chunk size in bytes
  ulong64 m_first = 0;
  ulong64 m_end = 0;
  ulong64 m_next_load = 0;    // first entry of the next chunk
  ulong64 m_chunk_first = 0;  // entry of the chunk's slot 0
  uint32 m_chunk_slots = 0;   // slots loaded in the chunk
  uint32 m_cursor = 0;        // next slot of the chunk to hand out
  byte_array m_buffer;
  std::vector<byte> m_unreadable;
  std::vector<ulong64> m_positions;
  // The $MFT run that the last chunk started in, for a forward walk.
  size_t m_run_index = 0;
  ulong64 m_run_first_vcn = 0;
};

// Calls visit for every record of [first, end) in entry order until visit
// returns false (a stop request). False when the pass could not start.
bool scan_mft_records(CNtfs& volume, ulong64 first, ulong64 end, const std::function<bool(const mft_slot&)>& visit,
                      uint32 chunk_bytes = mft_record_reader::DEFAULT_CHUNK);
