// The file sink of the LZNT1 unit decoder.
#pragma once

#include "util/jx_types.h"

// True when the sink kind that the flags name can be written.
bool lznt1_sink_supported(ulong64 flags);

// Appends n bytes to a uni::fileio given as void*.
void lznt1_sink_append_fileio(void* sink, const byte* p, ulong64 n);
