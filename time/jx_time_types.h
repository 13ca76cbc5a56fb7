// Plain records of the time library: the encoding flags, the Windows-style
// FILETIME and SYSTEMTIME records, the extended broken-down date and the DOS
// date and time words.
#pragma once

#include <vector>

#include "util/jx_types.h"

// The byte buffer of the utility library; until it is on this branch a
// vector of bytes with the same behaviour stands in for it.
#include "util/byte_array.h"

namespace jx {

// One bit per source encoding of a timestamp; the same bits label scanner
// hits and select encodings in masks.
enum type_time : uint32 {
  tt_none = 0,
  tt_filetime = 0x1,            // 100 ns since 1601-01-01 UTC
  tt_chrome = 0x2,              // 1 us since 1601-01-01 UTC
  tt_firefox = 0x4,             // 1 us since 1970-01-01 UTC, signed
  tt_unix = 0x8,                // 1 s since 1970-01-01 UTC
  tt_unix_ms = 0x10,            // 1 ms since 1970-01-01 UTC
  tt_dos = 0x20,                // DOS date and time words, local wall clock
  tt_ntp = 0x40,                // NTP stamp (converted elsewhere)
  tt_guid = 0x80,               // version-1 UUID, 100 ns since 1582-10-15
  tt_ole = 0x100,               // OLE automation date, days since 1899-12-30
  tt_systemtime = 0x200,        // SYSTEMTIME in UTC
  tt_systemtime_local = 0x400,  // SYSTEMTIME in local time
  tt_vhd = 0x800,               // 1 s since 2000-01-01 00:00:00 UTC
  tt_qpc = 0x1000,              // performance counter, frequency per second
  tt_qpc_us = 0x2000,           // performance counter, frequency per microsecond
  tt_record16 = 0x4000,         // 16-byte record, FILETIME in bytes 8 to 15
  tt_csharp = 0x8000,           // .NET ticks, 100 ns since 0001-01-01
  tt_reserved = 0x10000,        // accepted by no constructor
  tt_snowflake = 0x20000,       // 1 ms since 2015-01-01 UTC in bits 22 and up
  tt_safari = 0x40000,          // since 2001-01-01 UTC: s below 2^32, ns above
  tt_hfsplus = 0x80000,         // 1 s since 1904-01-01 UTC
  tt_all = 0xFFFFFFFFu
};

inline type_time operator|(type_time a, type_time b) { return type_time(uint32(a) | uint32(b)); }
inline type_time operator&(type_time a, type_time b) { return type_time(uint32(a) & uint32(b)); }

// The Windows FILETIME structure: a FILETIME split into two 32-bit words.
struct _windows_filetime {
  uint32 dwLowDateTime = 0;
  uint32 dwHighDateTime = 0;
};

// The Windows SYSTEMTIME record: eight 16-bit fields in this order.
struct _windows_systemtime {
  ushort16 wYear = 0;
  ushort16 wMonth = 0;      // 1 to 12
  ushort16 wDayOfWeek = 0;  // 0 = Sunday
  ushort16 wDay = 0;        // 1 to 31
  ushort16 wHour = 0;
  ushort16 wMinute = 0;
  ushort16 wSecond = 0;
  ushort16 wMilliseconds = 0;

  _windows_systemtime() = default;
  // Broken down from a FILETIME structure (zero when it is negative).
  explicit _windows_systemtime(const _windows_filetime& ft);
  // tt_filetime: the value as a FILETIME; tt_unix: the value as Unix seconds
  // broken down in UTC. Any other type, or a value that does not convert,
  // leaves the record zero.
  _windows_systemtime(long64 value, type_time type);
  void clear();
};

static_assert(sizeof(_windows_systemtime) == 16, "SYSTEMTIME layout");

}  // namespace jx

// The broken-down UTC date down to picoseconds. The four sub-second fields
// describe the same fraction at different resolutions (0.1234567 s gives
// 123 ms, 123456 us, 123456700 ns, 123456700000 ps).
struct systemtime_ex {
  jx::_windows_systemtime m_st;
  ulong64 m_microseconds = 0;  // 0 to 999 999
  ulong64 m_nanoseconds = 0;   // 0 to 999 999 900
  ulong64 m_picoseconds = 0;   // 0 to 999 999 900 000
  void clear();
};

// FAT date and time words.
struct dos_date_time {
  ushort16 m_date = 0;
  ushort16 m_time = 0;
};
