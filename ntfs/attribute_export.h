// Delivery of one attribute's content to a sink: a stream, standard output,
// a callback, a file named after the data's MD5, or a byte-sum statistics
// object. Resident values go out as they stand, non-resident data cluster by
// cluster (sparse runs as zeros, nothing past the initialized size but
// zeros), compressed data unit by unit, LZNT1-decoded. The CNtfs members of
// the family are declared in ntfs/ntfs.h.
//
// An export succeeds only when every byte it set out to deliver reached the
// sink: a failed read or a sink that refuses bytes fails it, and the digests
// it reports are then zeros. A non-resident attribute whose data size or
// initialized size claims more than its runs map is corrupt: it is refused
// before a byte is read, with an "err: " line to the options' log where the
// export has one (the allocated clusters are not delivered either).
#pragma once

#include <iosfwd>
#include <string>

#include "util/jx_types.h"

class CNtfs;
class cmd_params;
struct attrib_info;
namespace uni {
class fileio_stats;
}

// Called once per delivered piece; offset is the attribute offset of data[0].
typedef void (*export_callback)(CNtfs* volume, void* context, const byte* data, ulong64 length, ulong64 offset);

// Bits of the flag word of CNtfs::export_compressed_data. The sink bits name
// what sink points to; when several are set, only the first of callback,
// standard output, stream, file, byte array receives the data. The digest
// bits feed the contexts given, before the sink and whatever the sink.
enum : uint32 {
  EXPORT_SINK_OSTREAM = 0x1000,     // std::ostream
  EXPORT_SINK_FILEIO = 0x2000,      // uni::fileio (appended)
  EXPORT_SINK_BYTE_ARRAY = 0x4000,  // byte_array (inserted at its end)
  EXPORT_SINK_CALLBACK = 0x8000,    // export_callback, with the context
  EXPORT_SINK_STDOUT = 0x10000,     // uni::stdout_stream
  EXPORT_DIGEST_MD5 = 0x20000,
  EXPORT_DIGEST_SHA1 = 0x40000,
  EXPORT_DIGEST_SHA256 = 0x80000,
};

// Puts the sector tails of every 4096-byte index block that lies whole in
// piece (length bytes of $INDEX_ALLOCATION data read at attribute offset
// offset) back from the block's update-sequence array, in 512-byte strides
// whatever the sector size. A block whose array does not lie inside it stays
// as read.
void restore_index_blocks(byte* piece, ulong64 length, ulong64 offset);

// The attribute's data to standard output (allocated size and run sorting as
// asked); no digest, no slack.
bool export_attribute_to_stdout(CNtfs* volume, attrib_info& attr, bool use_allocated, bool sort_runs, cmd_params& opts);
// To out, with a status line per raw piece while show_progress is set.
bool export_attribute_with_progress(std::ostream& out, CNtfs* volume, attrib_info& attr, bool use_allocated,
                                    bool sort_runs, bool show_progress, cmd_params& opts);
// To callback when given, else to out (a compressed attribute needs the
// callback); no run sorting, no slack. md5_hex as CNtfs::export_attribute.
bool export_attribute_to_callback_ex(CNtfs* volume, attrib_info& attr, std::ostream& out, std::ostream& scratch,
                                     export_callback callback, void* context, bool use_allocated, bool want_md5,
                                     std::string& md5_hex);
bool export_attribute_to_callback(CNtfs* volume, attrib_info& attr, export_callback callback, void* context,
                                  bool use_allocated);
// The data from start to its end, to the callback in pieces of piece_len
// bytes (compressed data: in decoded units, the first one cut to start). A
// resident value goes whole with offset 0, whatever start.
bool export_attribute_range(export_callback callback, void* context, CNtfs* volume, attrib_info& attr, int32 piece_len,
                            ulong64 start);

// The first unnamed $DATA of inode (walk/ lists the attributes).
bool export_default_data(std::ostream& out, CNtfs* volume, ulong64 inode, bool use_allocated, bool sort_runs,
                         bool include_slack, cmd_params& opts);

// Exports the attribute into the folder of out_path as
// "<number as 16 hex digits>_<name>_<md5 of the data>", name being the last
// component of out_path made safe (see export_file_name); the side file at
// meta_path (when given) is then moved to that name + "_meta.txt". Nothing
// existing is replaced and nothing is left behind when the export fails.
bool export_attribute_to_file_w(const wchar_t* out_path, const wchar_t* meta_path, CNtfs* volume, attrib_info& attr,
                                bool use_allocated, bool sort_runs, ulong64 number, cmd_params& opts);
bool export_attribute_to_file(const char* out_path, const char* meta_path, CNtfs* volume, attrib_info& attr,
                              bool use_allocated, bool sort_runs, ulong64 number, cmd_params& opts);

// The name part the file export uses for a requested name (UTF-8): control
// characters, '/', '\' and '%' escaped as %XX, "." and ".." (and an empty
// name) replaced, and a name too long for the prefix, the digest and
// "_meta.txt" within 255 bytes cut on a character boundary and followed by
// "~" and 8 hex digits of the whole name's MD5.
std::string export_file_name(const std::string& name);

// The byte sum of all allocated clusters (in VCN order, as stored) of the
// first unnamed $DATA of an inode, or of the file at path (its inode is
// returned), into stats.
bool sum_file_content_at_path(CNtfs* volume, uni::fileio_stats& stats, ulong64& inode, std::wstring path);
bool sum_inode_content(CNtfs* volume, uni::fileio_stats& stats, ulong64 inode);
