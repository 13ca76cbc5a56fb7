/*
 * Fills a file_info record from an operating-system status record, given by the caller or read
 * with stat. The narrow entry points convert their path to wide text and pass it on; the wide ones
 * turn it back to UTF-8 for storage. Each fill empties the file part first, so a failed one leaves
 * no old path, size or times behind.
 */
#include "util/file_info.h"

#include "fileio/text_conversions.h"

namespace {

// Times before 1970 are flagged with kind 16 so readers know to sign-extend.
ulong64 time_kind_of(const struct stat& st) { return st.st_mtime < 0 ? 16 : 8; }

}  // namespace

// The result of the fill is dropped here, so a failure shows only as an empty m_path.
file_info::file_info(const std::string& path, const struct stat* status, const std::string& comment) {
  fill_narrow(path, status, comment);
}

// Info flags and name lists stay, which lets fill_from_path refresh a record without losing them.
void file_info::reset_fields() {
  m_path.clear();
  m_comment.clear();
  m_index_number = 0;
  m_sequence_number = 0;
  m_size = 0;
  m_modified_time = 0;
  m_created_time = 0;
  m_changed_time = 0;
  m_accessed_time = 0;
  m_attributes = 0;
  m_time_kind = 0;
  m_is_directory = false;
  m_mft_flag_1 = false;
  m_mft_flag_2 = false;
  m_position[0] = m_position[1] = 0;
}

void file_info::reset() {
  reset_fields();
  m_info_flags = 0;
  m_name_lists_set = false;
  m_name_list_1.clear();
  m_name_list_2.clear();
}

void file_info::set_from_status(const struct stat& st) {
  m_index_number = static_cast<ulong64>(st.st_ino);
  m_size = static_cast<ulong64>(st.st_size);
  // Going through long64 sign-extends a time before 1970: -1 is stored as 2^64 - 1, and kind 16
  // tells readers to turn it back.
  m_modified_time = static_cast<ulong64>(static_cast<long64>(st.st_mtime));
  m_changed_time = static_cast<ulong64>(static_cast<long64>(st.st_ctime));
  m_accessed_time = static_cast<ulong64>(static_cast<long64>(st.st_atime));
  m_attributes = static_cast<uint32>(st.st_mode);
  m_time_kind = time_kind_of(st);
  // The file type sits in the mode's top four bits: octal 040755 shifted by 12 gives 4, a
  // directory.
  m_is_directory = ((st.st_mode >> 12) & 15) == 4;
}

bool file_info::fill_from_path(const std::wstring& path, const std::string& comment) {
  // The file part is emptied first and stays empty when the status cannot be
  // read; an empty comment keeps the one the record has.
  std::string kept_comment;
  kept_comment.swap(m_comment);
  reset_fields();
  if (comment.empty()) m_comment.swap(kept_comment);
  if (path.empty()) return false;
  const std::string narrow = wide_to_utf8(path);
  struct stat st;
  // stat follows symbolic links, so a link to a directory is recorded as a directory.
  if (::stat(narrow.c_str(), &st) != 0) return false;
  set_from_status(st);
  m_path = narrow;
  m_info_flags |= INFO_UNIX_TIMES;  // a status record's times are POSIX seconds
  if (m_is_directory) m_info_flags |= INFO_DIRECTORY;
  if (!comment.empty()) m_comment = comment;
  return true;
}

// Unlike fill_from_path, this also drops info flags and name lists. A given status is used as it
// stands, without touching the file system.
bool file_info::fill(const std::wstring& path, const struct stat* status, const std::string& comment) {
  reset();
  if (path.empty()) return false;
  if (!status) return fill_from_path(path, comment);
  m_path = wide_to_utf8(path);
  set_from_status(*status);
  m_info_flags |= INFO_UNIX_TIMES;
  if (m_is_directory) m_info_flags |= INFO_DIRECTORY;
  m_comment = comment;
  return true;
}

bool file_info::fill_narrow(const std::string& path, const struct stat* status, const std::string& comment) {
  return fill(utf8_to_wide(path), status, comment);
}

bool file_info::fill_from_path_narrow(const std::string& path, const std::string& comment) {
  return fill_from_path(utf8_to_wide(path), comment);
}

void file_info::set_name_lists(const std::string& path, const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
  // The lists pair up by index, so empty or unequal ones leave the record unchanged.
  if (a.empty() || a.size() != b.size()) return;
  m_path = path;
  m_name_list_1 = a;
  m_name_list_2 = b;
  m_name_lists_set = true;
}
