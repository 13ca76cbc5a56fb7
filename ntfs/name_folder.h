// The one rule for which folder a name lies in, asked by every road that
// relates a $FILE_NAME to a folder: the paths the walk prints, the path
// lookup, the folder targets, the trees and listings, the names gathered
// for a folder. A name is held under a parent reference (48-bit entry, the
// sequence number above it); it lies in the folder of that entry when the
// reference's sequence number is the folder record's, or one below it when
// the folder's record is not in use (the name was deleted with it), or 0
// (none given). A name whose reference names an older record of that entry
// lies in no folder: the folder's record has moved on.
#pragma once

#include "util/byte_span.h"
#include "util/jx_types.h"

// The rule: a name under parent lies in the folder of entry folder, whose
// record has sequence number sequence (0: not known) and is in use or not.
bool parent_names_folder(ulong64 parent, ulong64 folder, ushort16 sequence, bool in_use);

// A folder names are asked to lie in, as the rule reads it: its entry, and
// its record's sequence number (0: not known) and use. The default asks for
// no folder: every name is taken.
struct name_folder {
  ulong64 m_entry = 0;
  ushort16 m_sequence = 0;
  bool m_in_use = true;
  bool m_any = true;

  // The folder of entry, its record as given (a record that does not read
  // leaves its sequence number not known).
  static name_folder of_record(ulong64 entry, byte_span record);
  // The folder a name's own parent reference names, as that reference has
  // it (the folder of names under the same reference).
  static name_folder of_reference(ulong64 parent);
  // Whether a name under parent lies in it (every name, when no folder is
  // asked for).
  bool holds(ulong64 parent) const { return m_any || parent_names_folder(parent, m_entry, m_sequence, m_in_use); }
};
