// The value of a $FILE_NAME attribute (also the key of a directory index
// entry): parent reference, four times, sizes, flags, reparse tag or
// extended-attribute size, namespace and the name.
#pragma once

#include <string>
#include <vector>

#include "util/byte_span.h"
#include "util/jx_types.h"

// Value fields. On disk the third time is the MFT-change time and the fourth
// the access time.
enum : uint32 {
  FN_PARENT = 0,
  FN_CREATE_TIME = 8,
  FN_MODIFY_TIME = 16,
  FN_MFT_CHANGE_TIME = 24,
  FN_ACCESS_TIME = 32,
  FN_ALLOCATED_SIZE = 40,
  FN_DATA_SIZE = 48,
  FN_FLAGS = 56,
  FN_REPARSE = 60,
  FN_NAME_LENGTH = 64,  // u8, UTF-16 units
  FN_NAMESPACE = 65,
  FN_NAME = 66,
  FN_FIXED_SIZE = 66,
};

// Name spaces of a $FILE_NAME.
enum : uint32 { FN_NAMESPACE_POSIX = 0, FN_NAMESPACE_WIN32 = 1, FN_NAMESPACE_DOS = 2, FN_NAMESPACE_WIN32_DOS = 3 };

struct file_name_value {
  ulong64 m_parent = 0;  // 48-bit entry | sequence << 48
  ulong64 m_create_time = 0;
  ulong64 m_modify_time = 0;
  ulong64 m_mft_change_time = 0;
  ulong64 m_access_time = 0;
  ulong64 m_allocated_size = 0;
  ulong64 m_data_size = 0;
  uint32 m_flags = 0;
  uint32 m_reparse = 0;  // reparse tag, or the size of the extended attributes
  uint32 m_name_length = 0;
  uint32 m_namespace = 0;
  // The name's units; empty (m_name_whole false) when they run past the value.
  std::vector<ushort16> m_name;
  bool m_name_whole = false;

  // Only the 8.3 name: a DOS-namespace name that yields to a long name.
  bool dos_only() const { return m_namespace == FN_NAMESPACE_DOS; }
  std::wstring wide_name() const;
};

// False when the value holds fewer than the 66 bytes of the fixed part; a
// name that runs past the value is left empty.
bool parse_file_name(byte_span value, file_name_value& out);

// Bytes of a value kept with a name: the fixed part and the first unit.
const uint32 FILE_NAME_COPY = 68;

// The copy of a value an entry keeps with each name: its first
// FILE_NAME_COPY bytes, zeros past a shorter value. Its fields are read
// here, at the offsets above.
struct file_name_copy {
  byte m_file_name[FILE_NAME_COPY] = {};

  byte_span bytes() const { return byte_span(m_file_name, FILE_NAME_COPY); }
  ulong64 parent_ref() const { return bytes().u64(FN_PARENT); }  // entry | sequence << 48
  ulong64 create_time() const { return bytes().u64(FN_CREATE_TIME); }
  ulong64 modify_time() const { return bytes().u64(FN_MODIFY_TIME); }
  ulong64 mft_change_time() const { return bytes().u64(FN_MFT_CHANGE_TIME); }
  ulong64 access_time() const { return bytes().u64(FN_ACCESS_TIME); }
  ulong64 allocated_size() const { return bytes().u64(FN_ALLOCATED_SIZE); }
  ulong64 data_size() const { return bytes().u64(FN_DATA_SIZE); }
  uint32 flags() const { return bytes().u32(FN_FLAGS); }
  uint32 name_space() const { return bytes().u8(FN_NAMESPACE); }
};
