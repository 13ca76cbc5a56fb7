// The attributes an entry keeps in its extension records, found through the
// $ATTRIBUTE_LIST of its base record. Every reader of an entry (the volume's
// record parse and names, the directory reads, the walking engine's entry
// parse, the carved records) follows the list through this one function.
//
// Extension records repeat attribute ids (ntfs-3g gives the attribute of
// each new extension record id 0), so each attribute is given an id that
// reaches it within the entry: a base-record attribute keeps its own; one
// that starts in an extension record gets the next id above the base
// record's largest, in the order of the list, skipping ids in use; a later
// piece of an attribute (non-resident, from a VCN past 0) takes the id of the
// attribute it continues.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "ntfs/attribute_iter.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class CNtfs;
class cmd_params;

// How the records and a non-resident list of an entry are read.
struct extension_reader {
  // Record number entry, fixed up; false when it cannot be read.
  std::function<bool(ulong64 entry, byte_array& record)> read_record;
  // The value of a non-resident $ATTRIBUTE_LIST; without it (an exported
  // $MFT, whose file holds no clusters) such a list is not followed.
  std::function<bool(const attribute_view& list, byte_array& value)> read_list;
  cmd_params* log = nullptr;
};

// One attribute held by an extension record.
struct extension_attribute {
  ulong64 m_record = 0;      // the extension record's number
  uint32 m_offset = 0;       // the attribute's offset in it
  byte_span m_record_bytes;  // the extension record (kept by the set)
  attribute_view m_view;     // the attribute
  uint32 m_id = 0;           // the id that reaches it in the entry (16 bits)
  bool m_piece = false;      // a later piece of the attribute of id m_id
};

struct extension_attributes {
  bool m_has_list = false;          // the base record has an $ATTRIBUTE_LIST
  bool m_list_nonresident = false;  // that list is non-resident
  // The non-resident list's bytes (up to the cap) could not all be read (no
  // reader of lists, a failed or short read): attributes it names are
  // missing from the entry.
  bool m_list_short = false;
  std::vector<extension_attribute> m_attributes;  // in the order of the list
  // The extension records read, by number (empty: not usable).
  std::map<ulong64, byte_array> m_records;

  void clear();
};

// Follows the first $ATTRIBUTE_LIST of base (the fixed-up base record of
// entry) into the extension records it names. An extension record is used
// when it reads, is a FILE record with attributes, names entry as its base
// and, while the base record is in use, carries the sequence number the list
// gives (freeing a record changes its sequence number, so the records of a
// deleted entry are used whatever theirs). A listed piece whose lowest VCN
// differs from the list's is left out ("err: " line). False when the record
// has no list or the list cannot be read.
bool gather_extension_attributes(byte_span base, ulong64 entry, const extension_reader& reader,
                                 extension_attributes& out);

// The value of a non-resident $ATTRIBUTE_LIST of entry read from the volume:
// no more than its initialized bytes, what its runs map and
// NTFS_ATTRIBUTE_LIST_MAX (a list claiming more gets an "err: " line). A
// failed read keeps the bytes read before it.
bool read_attribute_list_value(CNtfs& volume, const attribute_view& list, ulong64 entry, byte_array& out);

// The reader of a volume's records (read_record_fixed) and lists.
extension_reader volume_extension_reader(CNtfs& volume, ulong64 entry);
