// Two text builders the record writers share: the one-line header info of an
// entry (bracketed groups of attribute sizes, runs and digests, then the
// $LogFile sequence number, update sequence number and security id) and the
// path-only lines (one full path per file name), plus a spaced hex printer.
#pragma once

#include <ostream>
#include <string>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Writes the header info of entry to out in one piece; groups are joined by
// separator, nothing follows the last "]" and an entry with nothing to show
// gives no text. omit_runs leaves the cluster runs out; digests adds to
// each stream's group the non-zero digests of that stream's own read.
void write_header_info(const mft_entry_info& entry, std::ostream& out, const std::string& separator, bool omit_runs,
                       bool digests);
// The same appended to text.
void append_header_info(std::string& text, const mft_entry_info& entry, const std::string& separator, bool omit_runs,
                        bool digests);

// One line per file name of entry (DOS names included): the parent's path
// from the parent-path map (a leading "[root]" dropped), the name and, when
// stream is given and not empty, ":" and the stream. Line breaks inside a
// name or path are written as "[CRLF]", "[LFCR]", "[LF]" or "[CR]".
// Directories, extension records and entries without names give nothing; a
// name whose holding record cannot be read through ctx, whose parent has no
// record or whose path is marked "<path corrupted>" gives no line.
void write_path_only(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                     const std::wstring* stream = nullptr);

// Switches out to hexadecimal with fill '0', then writes each of the count
// bytes as two digits and a blank.
std::ostream& print_hex_bytes_spaced(std::ostream& out, const byte* bytes, uint32 count);
