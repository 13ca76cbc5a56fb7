// The output context of the hex dumps and structure dumps: an enable flag
// and the stream written to.
#pragma once

#include <ostream>

#include "util/jx_types.h"

struct output_ctx {
  byte m_enabled = 0;
  std::ostream* m_stream = nullptr;
};

// The flag is set and there is a stream.
inline bool output_ctx_ready(const output_ctx& ctx) { return ctx.m_enabled && ctx.m_stream; }
