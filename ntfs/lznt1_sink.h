// The file and byte-buffer sinks of the LZNT1 unit decoder.
#pragma once

#include "util/jx_types.h"

// True when the sink kind that the flags name can be written.
bool lznt1_sink_supported(ulong64 flags);

// Appends n bytes to a uni::fileio / a byte_array given as void*.
void lznt1_sink_append_fileio(void* sink, const byte* p, ulong64 n);
void lznt1_sink_append_byte_array(void* sink, const byte* p, ulong64 n);
