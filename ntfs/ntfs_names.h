// Texts of NTFS codes: attribute type names, file-attribute flag lists,
// change-journal reasons and sources, $SII index entries and FAT 8.3 names.
#pragma once

#include <iosfwd>
#include <string>

#include "util/jx_types.h"

// out := the short ("$Data") or long ("Data Attrib") name of an attribute
// type; "unk" for a code without a name.
void attribute_type_name(std::string& out, uint32 type, int short_form);

// out := the upper-case list of the set file-attribute bits
// ("READ_ONLY, ARCHIVE"); "none set" for 0, "unk" when no set bit has a text.
void file_attribute_flags_text(std::string& out, ulong64 flags);

// The lower-case word list of the set file-attribute bits joined by "; ".
std::string file_attribute_words(ulong64 flags);

// Reason bits of a change-journal record joined by "; ".
std::string usn_reason_text(uint32 reasons, int show_close);

// Source-information bits of a change-journal record joined by ", ".
std::string usn_source_info_text(uint32 flags);

// Writes the five fields of a $SII index entry's key and data (24 bytes at
// entry) as labelled lines starting at position; false (nothing written)
// for a null entry or fewer than 24 bytes.
bool print_sii_entry(const byte* entry, uint32 entry_len, std::ostream& out, ulong64 position, int label_width);

// The 8.3 name of a 32-byte FAT directory entry; empty for a null entry or
// fewer than 32 bytes.
std::string fat_short_name(const byte* fat_entry, uint32 entry_len);
