// A folder's $I30 index gathered whole, whichever records hold its parts:
// its $INDEX_ROOT value, its $INDEX_ALLOCATION (the pieces of the base
// record and of the extension records its $ATTRIBUTE_LIST names, joined in
// VCN order into one run table) and the $BITMAP that says which allocation
// blocks are in use. A big folder's allocation continues in extension
// records once its run list outgrows the base record; every reader of a
// folder's index (its child set, the tree's entries, path resolution, the
// listings, the INDX analysis) takes the index from here, so none of them
// reads only the base record's piece.
#pragma once

#include <vector>

#include "disk/raw_disk_io.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class CNtfs;

struct folder_index {
  ulong64 m_entry = 0;  // the folder's base record
  bool m_has_root = false;
  byte_array m_root;  // the $INDEX_ROOT value (the root named $I30, else the first)
  bool m_has_allocation = false;
  // The initialized size the allocation's first piece (VCN 0) gives.
  ulong64 m_allocation_initialized = 0;
  // The runs of every piece, VCNs kept. A piece that does not start where
  // the pieces before it end (one lost with an unreadable extension record,
  // or one that overlaps them) ends the table there, with an "err: " line:
  // the blocks after it would be taken for the wrong ones.
  std::vector<cluster_run> m_allocation;
  // The $BITMAP value; empty when there is none or it cannot be read (every
  // block then counts as in use).
  byte_array m_bitmap;

  void clear();
  // Whether block number block is in use (by the bitmap, when there is one).
  bool block_in_use(ulong64 block) const;
};

// The index of the folder whose fixed-up base record (entry) is record.
// False when the record holds no index attribute, in itself or through its
// attribute list.
bool gather_folder_index(CNtfs& volume, byte_span record, ulong64 entry, folder_index& out);

// The same, the record read first; an extension record leads to its base
// record (once). False when a record cannot be read.
bool read_folder_index(CNtfs& volume, ulong64 entry, folder_index& out);
