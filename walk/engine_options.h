// The walking engine driven by an option list: the command-line entry and
// the seam through which the directory filters collect subdirectories.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"

// Resets ctx, merges a "-script" file, takes the hash options, runs the
// common option parser and then the engine's. 0, -1, -2 (fewer than two
// items, or the common parser refused) or -3 (no input source). On 0 the
// list holds what no parser took. With defer_source_check the input source
// is taken but not checked (nor a "-partition" volume validated): the
// caller looks at the words left first, then calls ctx.check_input_source.
int run_from_command_line(mft_entries_ctx& ctx, std::vector<std::string>& list, const std::string& text_one,
                          const std::string& text_two, const std::string& source_type, bool defer_source_check = false);

// The directories below a directory: entry number to path, the directory
// itself included, down to levels + 1 levels below it, paths built from
// base. The listing layer supplies it (the engine sits below that layer);
// without one, a directory filter with a depth selects the directory only.
typedef std::function<bool(std::map<ulong64, std::wstring>& dirs, ulong64 entry, uint32 levels, CNtfs* volume,
                           const std::wstring& base)>
    subdirectory_collector;
void set_subdirectory_collector(const subdirectory_collector& collector);

// Largest "-script" file read.
const uint32 SCRIPT_FILE_MAXIMUM = 1u << 20;
