// What a source cut short leaves unread, in the window's words: a source
// that ends before its volume does, and a folder whose index blocks lie
// past the source's end (or whose record cannot be read).
#pragma once

#include <string>

#include "util/jx_types.h"

class CNtfs;

// The bytes of the volume the source holds (from the volume's start) and
// the volume's bytes as its boot sector gives them (its sectors times the
// bytes of a sector, as the walker's check of the image's size counts
// them); true when the first are fewer. False for a volume without a
// reader (an exported $MFT) or that the source holds whole.
bool source_ends_early(const CNtfs& volume, ulong64& held, ulong64& volume_bytes);
// "The image ends before its volume does: ..." (noun names the source:
// "image", "source"); empty when it does not.
std::string source_ends_early_text(const CNtfs& volume, const std::string& noun);
// That text for a source holding held of the volume's volume_bytes, whose
// clusters end at cluster_bytes: what lies beyond cannot be read; a source
// that holds every cluster lacks only the sectors after them.
std::string source_cut_text(const std::string& noun, ulong64 held, ulong64 volume_bytes, ulong64 cluster_bytes);

// What of a folder's index the source does not hold.
struct index_shortfall {
  bool record_unread = false;  // the folder's record cannot be read
  ulong64 blocks = 0;          // index blocks of its $I30 allocation
  ulong64 outside = 0;         // of them, those past the source's end
  bool any() const { return record_unread || outside > 0; }
};
// Fills out for the folder directory of volume; true when something of its
// index cannot be read.
bool folder_index_shortfall(CNtfs& volume, ulong64 directory, index_shortfall& out);
// The label of the item the folder gets to say so ("<...>").
std::string index_shortfall_label(const index_shortfall& shortfall, const std::string& noun);
// The status line's text for the folder at path.
std::string index_shortfall_text(const std::string& path, const index_shortfall& shortfall, const std::string& noun);
