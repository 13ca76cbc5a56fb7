// Walking the attributes of a fixed-up MFT record and the entries of an
// $ATTRIBUTE_LIST value, on attribute_iter (ntfs/attribute_iter.h). Every
// step is bounded: an attribute must lie whole inside the record's used bytes
// (and the caller's bound), its header must fit its own length and its name
// and resident value must lie inside it. A walk stops (false) at the end
// marker or at the first unsound attribute (here also one whose mapping-pairs
// offset lies past its length, which attribute_iter itself yields).
#pragma once

#include <string>
#include <vector>

#include "ntfs/attr_list_entry.h"
#include "ntfs/attribute_iter.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

// Reads and checks the attribute at attr, of which avail bytes are readable
// (read_attribute_view on the span of those bytes).
bool read_attribute_view(const byte* attr, uint32 avail, attribute_view& out);

// Positions the cursor on the first attribute of a type. bound is the size
// of the record buffer (the MFT record size).
bool find_attribute(const byte* record, uint32 type, const byte*& cursor, uint32 bound);
// From the cursor (tested first) on; record and bound delimit the walk.
bool find_attribute_from(const byte* record, const byte*& cursor, uint32 type, uint32 bound);
// The next attribute after the cursor.
bool next_attribute(const byte* record, const byte*& cursor, uint32 bound);
// Type and name must both match (name compared whole, length included); an
// empty name matches unnamed attributes only.
bool find_named_attribute(const byte* record, uint32 type, const byte*& cursor, const std::vector<ushort16>& name,
                          uint32 bound);
bool find_named_attribute_next(const byte* record, const byte*& cursor, uint32 type, const std::vector<ushort16>& name,
                               uint32 bound);

// count little-endian UTF-16 units at p as wide text.
std::wstring wide_from_le_units(const byte* p, uint32 count);
// count units at the start of units as wide text (empty when they are not
// all inside the view).
std::wstring wide_from_units(byte_span units, uint32 count);

// Attribute-list entries: cursor on an entry, remaining the bytes left.
bool read_attr_list_entry(const byte* entry, long64 remaining, attr_list_view& out);
bool find_named_list_entry(const byte*& cursor, long64& remaining, uint32 type, const std::vector<ushort16>& name);

// Allocated size of a non-resident attribute, value length of a resident
// one; false when the header is not inside the view.
bool attribute_stored_size(byte_span attr, ulong64& size);
bool attribute_stored_size(const byte* attr, uint32 attr_len, ulong64& size);
