// The steps of the path lookup (look_up_paths): streams, the link a record
// holds and the restart at it, and the resolved text.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class CNtfs;

namespace path_steps {

// The first segment looked up: 1 after a drive ("C:"), else 0.
size_t start_index(const std::vector<std::wstring>& segments);
// The stream a segment names after its first ":" (up to a second one, which
// would name the type); empty for none.
std::wstring segment_stream(const std::wstring& segment);
// Whether entry has an attribute of that name (as the volume compares
// names: a named data stream, or an index such as $I30), in its base record
// or its extension records.
bool has_named_stream(CNtfs& v, ulong64 entry, const std::wstring& stream);
// The link target of a record's junction or symbolic link, and whether it
// is relative to the link's folder.
bool link_target(const byte_array& record, std::wstring& target, bool& relative);
// Segment i was a link to target: the segments become the target's (after
// those before i when the target is relative to the link's folder) and the
// rest after i.
void restart_at_link(std::vector<std::wstring>& segments, size_t i, const std::wstring& target, bool relative);
// The resolved text: "\" with the root flag, then the segments joined by
// "\".
std::wstring join_resolved(const std::vector<std::wstring>& segments, bool root);

}  // namespace path_steps
