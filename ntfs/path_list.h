// A list of textual paths to MFT entries on an open volume, looked up
// together: each folder the list passes through is read once for all the
// paths that stand in it at one step, and none is kept once they move on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/jx_types.h"

class CNtfs;
class cmd_params;

// One path of a list and what it resolved to. The path's text is the
// caller's, read in place (prepared as resolve_path prepares it without
// being changed), and must outlive the lookup.
struct path_request {
  std::wstring_view m_path;
  // Where the resolved text goes, as resolve_path gives it ("\" for the
  // root); null when it is not wanted.
  std::wstring* m_resolved = nullptr;
  ulong64 m_entry = 0;
  // Junctions and symbolic links on the way are followed.
  bool m_follow_links = false;
  bool m_found = false;
};

// Each request resolved as resolve_path resolves it on a volume whose
// folder cache (CNtfs::m_dir_nodes) is empty: the same entry, the same
// resolved text, the same names compared the same way (a child is known by
// the long names its record holds in that folder, child_keys_in_folder).
// The requests that stand in one folder at one step share one reading of
// its index and of its children's records, which ends once each name they
// look for is found; the folder cache is neither used nor filled. A path
// in progress holds only its place in its text and the folder it stands in.
// "err: "
// lines for the children whose records cannot be read go to sink's debug
// log.
void resolve_path_list(CNtfs& volume, std::vector<path_request>& requests, cmd_params* sink);
