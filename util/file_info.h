// file_info: one file of the host file system or one NTFS directory entry as
// the engines see it (path, index number, size, four times, attributes...).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "util/jx_types.h"

struct file_info {
  // Bits of m_info_flags.
  static const ulong64 INFO_UNIX_TIMES = 2;
  static const ulong64 INFO_FILETIMES = 4;
  static const ulong64 INFO_DIRECTORY = 8;

  std::string m_path;
  ulong64 m_index_number = 0;
  uint16_t m_sequence_number = 0;
  ulong64 m_size = 0;
  ulong64 m_modified_time = 0;
  ulong64 m_created_time = 0;
  ulong64 m_changed_time = 0;
  ulong64 m_accessed_time = 0;
  ulong64 m_attributes = 0;
  ulong64 m_time_kind = 0;  // jx::type_time of the four times: 1, 8 or 16
  bool m_is_directory = false;
  bool m_mft_flag_1 = false;
  bool m_mft_flag_2 = false;
  uint32 m_position[2] = {0, 0};
  std::string m_comment;
  ulong64 m_info_flags = 0;
  bool m_name_lists_set = false;
  std::vector<std::string> m_name_list_1;
  std::vector<std::string> m_name_list_2;

  file_info() = default;
  file_info(const std::string& path, const struct stat* status, const std::string& comment);

  // Empties the path and comment and zeroes index number through position.
  void reset_fields();
  // reset_fields, and also the info flags and both name lists.
  void reset();

  bool fill_from_path(const std::wstring& path, const std::string& comment);
  bool fill(const std::wstring& path, const struct stat* status, const std::string& comment);
  bool fill_narrow(const std::string& path, const struct stat* status, const std::string& comment);
  bool fill_from_path_narrow(const std::string& path, const std::string& comment);
  void set_name_lists(const std::string& path, const std::vector<std::string>& a, const std::vector<std::string>& b);

  // The file part from an operating-system status record (no reset of the
  // info flags or name lists).
  void set_from_status(const struct stat& st);
};
