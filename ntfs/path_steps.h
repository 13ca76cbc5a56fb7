// The steps of the path lookup (look_up_paths): streams an entry has, the
// link a record holds and the restart at it, and the resolved text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class CNtfs;

namespace path_steps {

// Whether entry has an attribute of that name (as the volume compares
// names: a named data stream, or an index such as $I30), in its base record
// or its extension records.
bool has_named_stream(CNtfs& v, ulong64 entry, const std::wstring& stream);
// The stream the last step of a path names of entry, the entry it led to:
// none when the entry carries the whole step as a name (a name that holds
// ":"), else the stream after the step's first ":" (split_step).
std::wstring last_step_stream(CNtfs& v, ulong64 entry, std::wstring_view last_step);
// The target of a record's junction or symbolic link, as Windows follows
// it: its substitute name (the print name is only shown), and whether it
// is relative to the link's folder.
bool link_target(const byte_array& record, std::wstring& target, bool& relative);
// Step i was a link to the target's steps (link_place, ntfs/volume_path.h):
// the steps become the target's (after those before i when the target is
// relative to the link's folder) and the rest after i, "." and ".." read
// by the one rule (read_dot_steps). False when they climb above the root.
bool restart_at_link(std::vector<std::wstring>& segments, size_t i, const std::vector<std::wstring>& target,
                     bool relative);
// The resolved text: "\" with the root flag, then the segments joined by
// "\".
std::wstring join_resolved(const std::vector<std::wstring>& segments, bool root);

}  // namespace path_steps
