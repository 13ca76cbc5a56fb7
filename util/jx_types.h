// Scalar type names used throughout nesk.
#pragma once

#include <cstdint>

typedef unsigned char byte;
typedef uint16_t ushort16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t ulong64;
typedef int64_t long64;

static_assert(sizeof(ulong64) == 8 && sizeof(uint32) == 4 && sizeof(byte) == 1, "scalar sizes");
