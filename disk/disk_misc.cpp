/*
 * Turns media and bus type codes into text, tests buffers for zeros, matches device and volume
 * names and sets streams to hexadecimal. Both name matchers go through match_name, which takes the
 * list function to ask as a parameter. The two list functions here deliver an empty list, so no
 * name matches, yet the caller's string still comes back in lower case.
 */
#include "disk/disk_misc.h"

#include <cstring>
#include <cwctype>
#include <iomanip>
#include <iostream>

std::ostream& print_media_type(std::ostream& os, uint32 type, bool name_unknown) {
  switch (type) {
    case 2:
      os << "3.5 floppy 1.44MB; 512 bytes/sector";
      break;
    case 11:
      os << "RemovableMedia";
      break;
    case 12:
      os << "FixedMedia";
      break;
    default:
      if (name_unknown) os << "unknown";
      break;
  }
  return os;
}

std::string bus_type_name(uint32 type) {
  switch (type) {
    case 1:
      return "scsi";
    case 2:
      return "atapi";
    case 3:
      return "ata";
    case 4:
      return "1394";
    case 5:
      return "ssa";
    case 6:
      return "Fibre Chan";
    case 7:
      return "usb";
    case 8:
      return "raid";
    case 9:
      return "iscsi";
    case 10:
      return "sas";
    case 12:
      return "sd";
    case 13:
      return "mmc";
    case 14:
    case 15:
      return "virtual";
    case 16:
      return "storage space";
    case 17:
      return "nvme";
    default:
      return "unk";
  }
}

bool is_zero_buffer(const void* p, size_t len) {
  if (!p) return true;
  const byte* b = (const byte*)p;
  // Lengths that are a multiple of 8 are tested a word at a time; others, such as 513, go byte by
  // byte from the start. A length of 0 counts as zero.
  if (len % 8 == 0) {
    for (size_t i = 0; i < len; i += 8) {
      ulong64 w;
      // Copying the word out lets p have any alignment.
      memcpy(&w, b + i, 8);
      if (w) return false;
    }
    return true;
  }
  for (size_t i = 0; i < len; ++i)
    if (b[i]) return false;
  return true;
}

bool list_device_names(std::vector<std::wstring>& names) {
  names.clear();
  return false;
}

bool list_volume_names(std::vector<std::wstring>& names) {
  names.clear();
  return false;
}

static void lower_in_place(std::wstring& s) {
  for (wchar_t& c : s) c = (wchar_t)std::towlower((wint_t)c);
}

// Lower-cases name and looks it up, without the prefix, among the names.
static bool match_name(std::wstring& name, const wchar_t* prefix, bool (*list)(std::vector<std::wstring>&)) {
  lower_in_place(name);
  std::vector<std::wstring> names;
  list(names);
  std::wstring p(prefix);
  // The comparison follows the lower-casing, so prefix must itself be in lower case.
  // "\Device\Harddisk0" leaves "harddisk0" to look up, and a name without the prefix is looked up
  // whole.
  std::wstring rest = name.compare(0, p.size(), p) == 0 ? name.substr(p.size()) : name;
  for (const std::wstring& n : names)
    if (n == rest) return true;
  return false;
}

bool match_device_name(std::wstring& name) { return match_name(name, L"\\device\\", list_device_names); }

bool match_volume_name(std::wstring& name) { return match_name(name, L"\\\\.\\", list_volume_names); }

int clear_device_lists() { return 0; }

std::ostream& set_hex_format(std::ostream& os) {
  // These settings stay on the stream after the call. No width is set, and the fill shows only
  // where the caller sets one before each value.
  os << std::right << std::setfill('0') << std::hex;
  return os;
}

void set_hex_format_stdout() { set_hex_format(std::cout); }

ulong64 pack_flag_bits(byte value, bool f1, bool f2, bool f3, bool f4) {
  // The flags are added to the bits value already has: 0x01 with f1 and f3 gives 0x0B.
  ulong64 v = value;
  if (f1) v |= 0x02;
  if (f2) v |= 0x04;
  if (f3) v |= 0x08;
  if (f4) v |= 0x10;
  return v;
}

ulong64 default_flag_value() { return 7; }

int zero_outputs(ulong64& a, ulong64& b, uint32& c) {
  a = b = 0;
  c = 0;
  return 0;
}

bool wstring_clear_nonempty(std::wstring& s) {
  s.clear();
  return !s.empty();
}
