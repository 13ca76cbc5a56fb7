// The mark of a row whose record -regen_mft took from a copy found outside
// its slot: "filerecord copy: " and the offset from the volume's start the
// copy was read from ("0x" and hex digits under the hex display, else
// decimal), spelled so in every output with a cell for it (the default
// CSV's and -csv's "other info", the per-path CSV's "sym link", the hash
// file's "comment", the notes of the timeline CSV and the bodyfile).
#pragma once

#include <string>

#include "util/jx_types.h"

std::string record_copy_mark(ulong64 copy, bool hex);
