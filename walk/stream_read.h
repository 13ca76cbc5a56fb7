// The stream reader: one data stream of a parsed entry to an output stream,
// with the digests the walking context asks for stored in the entry record.
#pragma once

#include <iosfwd>

#include "util/jx_types.h"

class mft_entries_ctx;
class mft_entry_info;
struct data_attr_rec;

// Delivers the stream's bytes to out and stores the MD5 (also whenever
// copying is on), SHA-1 and SHA-256 the context asks for in entry, and,
// when stream is one of entry's own records (in m_streams), in its digests
// too (zeros there unless the read ended whole). A
// resident value comes from the attribute's bytes (also on an exported
// $MFT); non-resident data is read through the context's volume with the
// stream's own run table (the entry's stream record of the same type and
// id): up to the larger of its data and initialized sizes (bytes past the
// initialized size as zeros), compressed data decoded, $INDEX_ALLOCATION
// blocks with their sector tails restored. The context's raw copy gives the
// allocated size as stored; skipping sparse clusters gives the allocated
// clusters back to back. False, with the digests asked for zeroed, when any
// byte could not be delivered (out still gets the bytes of an uncompressed
// stream up to the first one the source does not hold); a stream that holds
// bytes (stream_data_length) and could not be read whole is counted in
// ctx.m_shortfall (a failure to write to out is not). A non-resident stream
// whose data or initialized size claims more than its whole run table maps
// is corrupt: none of it is read, and an "err: " line says so. While the
// bytes go out, ctx.m_stream_progress follows them (and its tick is called
// after each piece). Once ctx.stop_asked() the read ends before its next
// piece (or does not begin): false, ctx.m_read_stopped set, nothing counted.
bool read_stream_data(std::ostream& out, mft_entry_info& entry, mft_entries_ctx& ctx, const data_attr_rec* stream);
// The bytes a stream holds: a resident value's length, the larger of a
// non-resident stream's data and initialized sizes.
ulong64 stream_data_length(const data_attr_rec& stream);
