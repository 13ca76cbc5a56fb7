// Small functions the disk code shares: media and bus type names, an
// all-zero test, device and volume name matching (no such lists on this
// platform), and a hexadecimal stream format.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Writes the name of a media type (2, 11, 12); any other value writes
// "unknown" when name_unknown is set, else nothing.
std::ostream& print_media_type(std::ostream& os, uint32 type, bool name_unknown);

// Name of a storage bus type ("scsi", "usb", "nvme", ...; "unk" otherwise).
std::string bus_type_name(uint32 type);

// True when all bytes are 0 (a null pointer counts as zero).
bool is_zero_buffer(const void* p, size_t len);

// The operating system's device and volume names: none on this platform.
bool list_device_names(std::vector<std::wstring>& names);
bool list_volume_names(std::vector<std::wstring>& names);
// Lower-cases name in place and matches it against those lists: always false.
bool match_device_name(std::wstring& name);
bool match_volume_name(std::wstring& name);
int clear_device_lists();

// Right alignment, fill '0', hexadecimal output.
std::ostream& set_hex_format(std::ostream& os);
void set_hex_format_stdout();

ulong64 pack_flag_bits(byte value, bool f1, bool f2, bool f3, bool f4);
ulong64 default_flag_value();
int zero_outputs(ulong64& a, ulong64& b, uint32& c);

// Empties s and returns whether it still holds text (always false).
bool wstring_clear_nonempty(std::wstring& s);
