// The walking engine driven by an option list: the command-line entry.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"

// Resets ctx, merges a "-script" file, takes the hash options, runs the
// common option parser and then the engine's. 0, -1, -2 (fewer than two
// items, or the common parser refused) or -3 (no input source). On 0 the
// list holds what no parser took. With defer_source_check the input source
// is taken but not checked (nor a "-partition" volume validated): the
// caller looks at the words left first, then calls ctx.check_input_source;
// and nothing is made (m_outputs_deferred): no output folder, copy folder
// or debug log, no trial of the output file; the caller makes them once
// the run is accepted.
int run_from_command_line(mft_entries_ctx& ctx, std::vector<std::string>& list, const std::string& text_one,
                          const std::string& text_two, const std::string& source_type, bool defer_source_check = false);

// Largest "-script" file read.
const uint32 SCRIPT_FILE_MAXIMUM = 1u << 20;
