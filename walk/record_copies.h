// Copies of MFT records found outside their slot, as -regen_mft takes them
// (CNtfs::load_mft_copy, walk/mft_rebuild.cpp): which clusters a copy may
// come from, and which of several copies of one number is the newest.
//
// A copy belongs to this volume only where no file's data lies: in the
// clusters of the $MFT's own data (its slack past the last record
// included), in those of $MFTMirr, and in clusters the volume's $Bitmap
// marks free that no record in use claims either. Any other cluster holds
// a file's bytes: an image file, a virtual disk, a copied-out $MFT or the
// $LogFile hold FILE records of another volume or of another time, and one
// of them taken for the volume's own would be a record the volume never
// had. A cluster whose $Bitmap bit cannot be read (no $Bitmap runs, a run
// that is sparse or lost, a read that fails) is not free.
//
// The copies in the $MFT's and $MFTMirr's clusters are the volume's own.
// Free clusters also hold what deleted files left, an image file's records
// among it: a copy that lies in free clusters is taken only where the
// volume vouches for it, an entry of a folder's index naming its number
// with its sequence number under one of the copy's own names.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "ntfs/data_runs.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

class CNtfs;
class RAW_DISK_IO;

// One copy of a record found outside the $MFT's slots: the number its header
// states, its sequence number, its $STANDARD_INFORMATION change time and
// LSN, and where it lies (volume-relative bytes and its clusters).
struct record_copy {
  ulong64 number = 0;
  uint32 sequence = 0;
  ulong64 changed = 0;
  ulong64 lsn = 0;
  ulong64 position = 0;
  ulong64 first_cluster = 0, last_cluster = 0;
  // One of its clusters is neither the $MFT's nor $MFTMirr's: one the
  // $Bitmap marks free.
  bool in_free = false;
  // Not to be taken: a record in use claims one of its clusters, or it lies
  // in free clusters and no index entry vouches for it.
  bool refused = false;
};

// Of two copies of one number, whether a is newer than b by the copies' own
// evidence: the higher sequence number (the slot was used again after b was
// written), then the later $STANDARD_INFORMATION change time, then the
// higher LSN. Copies equal in all three are not newer than each other: the
// one found first (the lower offset) is kept. The one rule of which copy is
// the record, for -regen_mft and the rebuilt $MFT image alike.
bool newer_copy(const record_copy& a, const record_copy& b);

struct carved_record;
// A carved record's evidence for newer_copy (its number, sequence number,
// change time and LSN).
record_copy copy_evidence(const carved_record& record);

// Sorted, disjoint cluster ranges [first, end).
class cluster_ranges {
 public:
  void add(ulong64 first, ulong64 end);
  // Sorts and joins the ranges added; contains() needs it.
  void done();
  bool contains(ulong64 cluster) const;

 private:
  std::vector<std::pair<ulong64, ulong64>> m_ranges;
};

// The clusters of the runs of a data_run_list (neither resident, sparse nor
// lost), cut at clusters, the volume's count.
void add_run_clusters(cluster_ranges& out, const data_run_list& runs, ulong64 clusters);

// Where on a volume a copy may be taken from.
class copy_sources {
 public:
  // The volume, validated and read from its disk; record_1 the bytes of
  // $MFTMirr's record as its slot holds them (empty or not a record in use:
  // the mirror's clusters are not known).
  copy_sources(CNtfs& volume, const byte_array& record_1);
  copy_sources(const copy_sources&) = delete;
  copy_sources& operator=(const copy_sources&) = delete;

  // Whether the bytes [position, position + length) of the volume lie in
  // clusters a copy may come from, as far as the $MFT's, $MFTMirr's and the
  // $Bitmap's clusters tell: each cluster is one of the $MFT's or
  // $MFTMirr's, or one the $Bitmap marks free. copy.first_cluster,
  // last_cluster and in_free are set.
  bool allows(ulong64 position, ulong64 length, record_copy& copy);
  // Marks refused every copy one of whose free clusters a record in use of
  // image (record bytes each, as the slots hold them; count records) claims
  // through the runs of any non-resident attribute: one pass over the
  // records' mapping pairs. copies are sorted by position.
  void refuse_claimed(std::vector<record_copy>& copies, const byte_array& image, uint32 record, ulong64 count) const;
  // Marks refused every copy in free clusters (in_free) not refused yet
  // that no valid entry of a folder's $I30 index vouches for: an entry
  // whose file reference is the copy's number and sequence number and whose
  // name is the name of one of the copy's $FILE_NAME attributes, byte for
  // byte. The folders the copies' $FILE_NAMEs name as their parents are
  // read first; only when a copy is left without a voucher are the other
  // folders read, each folder of image (record bytes each, as the slots
  // hold them; count records) whose slot holds its base record in use. Each
  // folder is read once, whatever the copies; the entries kept are those
  // naming a copy's number. Records are read through the volume, which
  // reads its $MFT from the disk. False when running turned false (the
  // copies then as they were).
  bool refuse_unvouched(std::vector<record_copy>& copies, const byte_array& image, uint32 record, ulong64 count,
                        const std::atomic<bool>* running);

 private:
  bool own(ulong64 cluster) const { return m_own.contains(cluster); }
  bool marked_free(ulong64 cluster);
  // The record bytes of copy, as they lie on the volume.
  bool read_copy(const record_copy& copy, uint32 record, byte_array& bytes) const;

  CNtfs& m_volume;
  RAW_DISK_IO* m_disk = nullptr;
  ulong64 m_cluster = 0;
  ulong64 m_clusters = 0;
  cluster_ranges m_own;  // the $MFT's and $MFTMirr's clusters
  // One cluster of the $Bitmap's data, read when a bit in it is asked for.
  byte_array m_bitmap;
  ulong64 m_bitmap_vcn = ~0ull;
  bool m_bitmap_read = false;
};
