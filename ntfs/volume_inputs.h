// What a volume is read from, as the inputs of a write guard: whatever
// writes what it read from the volume asks the guard with these, so that
// nothing lands on the source, a link or hard link to it, or a file system
// kept in it.
#pragma once

#include <string>

class CNtfs;
class write_guard;

// Adds the files and devices the volume reads (an image, a drive, the
// extents of a VMDK chain, an exported $MFT), by their open descriptors, to
// guard as inputs named shown in refusals (empty: the path the kernel gives
// for each). A null volume adds nothing.
void add_volume_inputs(write_guard& guard, const CNtfs* volume, const std::string& shown = std::string());
