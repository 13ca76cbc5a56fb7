// One-call front ends over an extraction request: open the volume the
// request names, find one file by path or entry number, write a metadata
// report about it and deliver one of its streams; the object-id index of a
// volume; the security-descriptor text of a security id by volume path.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "util/jx_types.h"

class CNtfs;
class cmd_params;
struct extract_request;
struct objid_entry;

// Opens and resolves in one call, delivers the first matching stream and
// closes the volume. False when the volume does not open, the path does not
// resolve, the output cannot be written or nothing is delivered.
bool extract_file_by_path(extract_request& request, cmd_params& opts);
// On the caller's volume (opened into the pointer when null, then left to
// the caller); the entry is request.m_entry or resolved from the path. The
// last matching attribute is delivered; with no stream name, a
// "WofCompressedData" stream with runs stands in for the unnamed data. Fills
// the options record's current-file fields.
bool pntfs_export(CNtfs*& volume, extract_request& request, cmd_params& opts);
// Opens its own volume (closed at the end); entry number or path.
bool find_inode_export(extract_request& request, cmd_params& opts);

// Every entry of the volume's object-id index (root and allocation blocks of
// \$Extend\$ObjId's "$O"); true when one was found.
bool read_object_id_index(std::vector<objid_entry>& entries, CNtfs* volume, cmd_params& opts);
// The entry whose object id or birth object id equals object_id.
bool find_object_id_owner(CNtfs* volume, const byte object_id[16], ulong64& entry, ushort16& sequence,
                          cmd_params& opts);

// The descriptor text of a security id on the volume path names (a drive
// letter, device path or image) and a line end. The descriptors are cached
// for the source (its path, offset and volume serial).
bool print_security_text_by_path(const std::string& path, uint32 security_id, std::ostream& out, cmd_params& opts);
