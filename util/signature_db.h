// Signature databases: text files of named sections, each a "signature ="
// line of hex byte words with '?' gaps and an "ep_only =" line saying
// whether the signature belongs at a PE image's entry point; their loaders;
// and one-line file identities from a type list and a packer list.
//
//   [name]
//   signature = 4D 5A ?? 90
//   ep_only = true
#pragma once

#include <ostream>
#include <string>

#include "util/file_signature.h"
#include "util/jx_types.h"

// Database files, and whole files searched for packers, are read into
// memory only up to this size.
const uint32 MAX_SIGNATURE_DB_SIZE = 0x10000000;

// Empties list and appends the signatures the text completes: entry-point
// ones (kind 2) always, the others (start 1, anywhere 5) with keep_all. A
// "signature" or "ep_only" line without '=' ends the parse. True when the
// list is not empty.
bool parse_signature_db(const byte* text, uint32 len, bool keep_all, file_signature_list& list);
// The whole file (1 byte to MAX_SIGNATURE_DB_SIZE) parsed without keep_all.
bool load_signature_db(const char* path, file_signature_list& list);
bool load_signature_db_path(const std::string& path, file_signature_list& list, bool keep_all);
// Sorts the file's signatures by kind into the three lists (emptied first
// unless append): 2 entry point, 5 anywhere, 1 start.
bool load_signature_dbs(file_signature_list& entry_point, file_signature_list& anywhere, file_signature_list& start,
                        const std::string& path, bool keep_all, bool append);

// One read of the first len bytes (less for a shorter file); len becomes
// the number of bytes read. False for a null path, a file that does not
// open, an empty file or a failed read.
bool read_file_head(const char* path, byte* buf, uint32& len);

// One line "type | ext | path [| packer]" (columns 15 or 30, 10 and 45 wide,
// sep between them) identifying the file by the first size bytes (read into
// buf, which holds at least size bytes). The packer list is searched over
// the whole file for PE/MZ types. False, nothing printed, when the file
// cannot be read.
bool print_file_identity(const char* path, byte* buf, uint32 size, const file_signature_list& types,
                         const file_signature_list& packers, std::ostream& out, const std::string& sep);
// "type | ext | packer | path": also packers for ELF types, long extensions
// and packer names cut with "...". False, nothing printed, when size is 0 or
// no type matches.
bool print_file_identity_ext(const char* path, byte* buf, uint32 size, const file_signature_list& types,
                             const file_signature_list& packers, std::ostream& out, const std::string& sep);
