// What the walk does with each entry it accepts: the output functions of the
// bodyfile, timeline CSV, hash-file and default CSV formats, which first hash
// and copy out the entry's streams as the options ask, then call their
// record writer; and the stream hashing and copy-out themselves.
#pragma once

#include <ostream>
#include <string>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Bodyfile lines of each $DATA stream of the entry (the unnamed one under
// the file's name, named ones as name:stream), and one set without a stream
// for an entry without an unnamed one (a directory) or without names.
void output_bodyfile(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx);
// Timeline CSV rows of the entry after its copies and hashes.
void output_csvl2t(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx);
// Default CSV rows of the entry after its copies and hashes.
void output_csv(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx);
// Hash-file rows of the entry's unnamed data stream, hashed first; nothing
// when no digest is asked for.
void output_hashfile(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx);

// Reads the whole $DATA stream to feed the digests the options ask for into
// the entry. False without either record, for another attribute type, an
// empty or zero-sized stream, or a failed read.
bool hash_data_stream(mft_entry_info& entry, mft_entries_ctx& ctx, const si_attr_rec* si, const data_attr_rec* stream);

// What became of one copy: why it is not whole (the system's reason, the
// guard's refusal, or "the stream could not be read"), whether its file is
// new (not a file with its bytes that was there already), and where it is:
// the descriptor of its folder (held by the context), its name there, and
// the file's device and inode.
struct copy_outcome {
  std::string why;
  bool made = false;
  int folder = -1;
  std::string name;
  ulong64 device = 0;
  ulong64 inode = 0;
};

// Copies the stream into the results folder of "-action_copy_files" under
// STATE/MATCH/<stamp>_<md5>_<name>[.<stream>][_<label>][.bin], where the
// name is ctx.m_current_name; when a copy is left ctx.m_current_name
// becomes its path. Whole blocks of zeros (sparse runs) are left as holes.
// A stream whose read ends early keeps the bytes it gave in a partial copy,
// <stamp>_<md5 of those bytes>-partial_<name>..., told by an "err: " line
// in the debug log (the walk counts the stream as not read whole). A copy
// that cannot be written whole (its temporary file, a folder or its name
// cannot be made, a write fails: a full disk, a file size limit) fails:
// an "err: " line naming the record, the stream, the path tried and the
// system's reason goes to the debug log and ctx.m_copy_failure_said, and it
// counts in ctx.m_copies_failed; a write that failed after some bytes
// keeps them in a partial copy as a cut read does, which the line names
// with its length. Everything is made through descriptors of the copy
// folder held open (copy_folder.h): each folder below it is asked of the
// run's guard, and one it refuses fails the copy, the refusal as the
// reason. A file already at the copy's name is the copy only when it is a
// regular file holding the copy's very bytes (the row then names it, and
// it is not made again); else the copy takes the name with "~2", "~3", ...
// before the kept suffix. Each copy left whole (or partial after a read
// the source cut short) counts in ctx.m_copies_written, and each new file
// in ctx.m_copies_made (its path in ctx.m_copy_paths while the debug log
// is on). True when a copy is left; false for a missing record, an empty
// or zero-sized stream or a stop (outcome.why empty), a read that gave no
// byte, or a copy that failed.
bool copy_stream_to_results(mft_entry_info& entry, mft_entries_ctx& ctx, const si_attr_rec* si,
                            const data_attr_rec* stream, copy_outcome& outcome);

// One path component from names found on disk: "/", "\", NUL and control
// characters become "_", "." and ".." become "_" and "__", and a component
// longer than 255 bytes (as UTF-8 path bytes) is cut at a character boundary
// and ends in "~" and 8 hex digits of a hash of the whole text, followed by
// keep_suffix (which is kept whole).
std::string copy_name_component(const std::wstring& text, const std::string& keep_suffix);
