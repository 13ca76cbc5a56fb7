// The byte buffer type the file layer reads into and writes from.
// The utility library owns byte_array; until its header is in, the file layer
// declares the same typedef (an identical typedef may be repeated).
#pragma once

#include <vector>

#include "util/jx_types.h"

typedef std::vector<byte> byte_array;
