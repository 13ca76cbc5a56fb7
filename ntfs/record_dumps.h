// Labelled text dumps of whole NTFS structures for people: an MFT record
// attribute by attribute, the attrib_info list of an entry as the "File
// Record:" report, one raw attribute with its value, INDX blocks, the boot
// sector with the volume's derived geometry and one-line listings of file
// entries; and the export of an attribute's data with a text report beside
// it. The printers these are made of are in ntfs/index_printers.h.
//
// Every walk stays inside the bytes it is given: attribute and entry walks
// stop at a length of 0, at the end marker and at the given bound, and a
// block whose offsets or counts point outside it is refused (false, no text).
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "ntfs/attribute_iter.h"
#include "ntfs/file_entry.h"
#include "ntfs/inode_stats.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class CNtfs;
class cmd_params;

// ---- MFT records ----

// The attributes of a record that passes the record check (nothing else is
// written). apply_fixups: a copy of the record is fixed up (512-byte
// strides) and dumped; the record itself is left as it is.
void dump_file_record(const byte* record, uint32 length, std::ostream& out, bool apply_fixups, ulong64 base_offset);
// The numbered attribute walk of dump_file_record from first_attribute.
void dump_record_attributes(const byte* record, uint32 first_attribute, uint32 length, std::ostream& out,
                            ulong64 base_offset);
// The run list of a non-resident attribute (nothing for a resident one).
void dump_attribute_runs(std::ostream& out, byte_span attribute, ulong64 offset);
// dump_attribute_runs of the attribute at offset of the record.
void dump_attribute_at(byte_span record, uint32 offset, std::ostream& out);
// The four times of each resident $STANDARD_INFORMATION; the length of the
// last attribute visited.
uint32 dump_si_times(const byte* record, uint32 length, std::ostream& out);

// ---- attrib_info reports ----

// One block of the "File Record:" report per attrib_info; volume (may be
// null) gives the parent paths of a $FILE_NAME.
void write_file_record_report(const attrib_info& info, std::ostream& out, CNtfs* volume);
void write_file_record_report_w(const attrib_info& info, std::wostream& out, CNtfs* volume);
// The cluster runs of info under "cluster runs:"; the number of runs.
uint32 print_attribute_cluster_runs(const attrib_info& info, std::ostream& out, const char* prefix);

// ---- raw attributes ----

// The type, flags, name, sizes and a few values of one raw attribute.
void write_raw_attribute_report(std::ostream& out, byte_span attribute);

// ---- attribute export with a report ----

// Exports the attribute into the data file and, when report_path is given,
// writes its report there (and for an index allocation the rows of its
// blocks). Both files are made new (create_new_file, fileio/output_file.h):
// one that exists, the volume's source among them, is refused before
// anything is written, false with why ("ev.img is the source being read,
// and is never written"). A report that cannot be made for another reason
// (no such folder) only loses the report. The forms without why drop it.
bool export_attribute_with_report(const char* data_path, const char* report_path, CNtfs* volume, attrib_info& info,
                                  bool use_allocated, bool sort_runs, cmd_params& opts);
bool export_attribute_with_report_w(const wchar_t* data_path, const wchar_t* report_path, CNtfs* volume,
                                    attrib_info& info, bool use_allocated, bool sort_runs, cmd_params& opts);
bool export_attribute_with_report_w(const wchar_t* data_path, const wchar_t* report_path, CNtfs* volume,
                                    attrib_info& info, bool use_allocated, bool sort_runs, cmd_params& opts,
                                    std::string& why);

// ---- INDX blocks ----

// The header of an INDX block (fixed up in place when sector_size is not 0;
// the strides are 512 bytes whatever the sector size) and its entries: one
// label each for "$I30", the fields of each for other indexes. False (no
// text) for a block shorter than 4096 bytes, without "INDX", or whose
// update-sequence array, entry offset or index length does not fit it.
bool dump_indx_record(const char* index_name, byte* block, uint32 length, uint32 sector_size, std::ostream& out,
                      int32 base_offset);
// The same checks and fix-ups; the entries as table rows.
bool write_indx_block_rows(const char* index_name, byte* block, uint32 length, uint32 sector_size, std::ostream& out,
                           bool with_titles);

// ---- boot sector ----

// The BIOS parameter block and the NTFS fields of an NTFS boot sector; false
// (no text) for anything else or a buffer too short for the fields.
bool dump_boot_sector(std::ostream& out, const byte* boot, uint32 length, ulong64 base_offset);
std::ostream& dump_boot_sector_512(std::ostream& out, const byte* boot);
bool dump_boot_sector_bytes(std::ostream& out, const byte_array& bytes, ulong64 base_offset);
// The boot sector and the geometry the volume derived from it.
std::ostream& dump_computed_values(CNtfs& volume, std::ostream& out);

// ---- file entry listings (standard output) ----

// "[parent] [entry] [ATDX] name"; control characters of the name are written
// as "\xNN".
void print_file_entry_line(const file_entry_info& entry);
void print_entry_map(const std::map<ulong64, file_entry_info>& entries);
// The lines of the entries under parent, each followed by its own subtree;
// an entry already on the current path is not entered again.
void print_entry_subtree(const std::multimap<ulong64, file_entry_info>& entries, ulong64 parent);
// The text of an entry line (without the numbers), as UTF-8 with controls
// escaped.
std::string file_entry_line_text(const file_entry_info& entry);
