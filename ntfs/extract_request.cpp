/*
 * Sets up a request for one of three deliveries: a stream, standard output or a file. The
 * overloads that take a drive or source call the short overload first, because it resets the whole
 * request, and set the source afterwards. Entry numbers and options must likewise be assigned
 * after a to_* call, or they are lost. set_paths does no reset and leaves the other fields as they
 * are.
 */
#include "ntfs/extract_request.h"

// The scalar fields have no initializers and the constructor relies on this method, so a new field
// must be given its value here too.
void extract_request::reset() {
  m_drive = -1;
  m_volume_offset = 0;
  m_path.clear();
  m_image_files.clear();
  m_source.clear();
  m_volume_name.clear();
  // Entry 0 is a real entry, the $MFT itself, so 0 cannot stand for none.
  m_entry = ~0ull;
  m_out_stream = nullptr;
  m_out_path.clear();
  m_report_path.clear();
  m_refusal.clear();
  m_use_allocated = m_digest_name = m_sort_runs = 0;
  m_to_stdout = m_to_stream = m_to_file = 0;
  m_show_progress = m_wof_found = 0;
  m_wof_size = 0;
  m_extra.clear();
  m_data_offset = 0;
  m_wof_data_offset = 0;
  m_reserved = 0;
}

void extract_request::to_stream(const std::wstring& path, std::ostream* out, int32 drive, ulong64 volume_offset) {
  to_stream(path, out);
  m_drive = drive;
  m_volume_offset = volume_offset;
}

void extract_request::to_stream(const std::wstring& path, std::ostream* out, const std::wstring& source,
                                ulong64 volume_offset) {
  to_stream(path, out);
  m_source = source;
  m_volume_offset = volume_offset;
}

// The stream is borrowed: the request stores the pointer and never deletes it, so it must stay
// alive until delivery is done.
void extract_request::to_stream(const std::wstring& path, std::ostream* out) {
  reset();
  m_path = path;
  m_out_stream = out;
  m_to_stream = 1;
  m_to_file = 0;
}

void extract_request::to_stdout(const std::wstring& path, int32 drive, ulong64 volume_offset) {
  to_stdout(path);
  m_drive = drive;
  m_volume_offset = volume_offset;
}

void extract_request::to_stdout(const std::wstring& path, const std::wstring& source, ulong64 volume_offset) {
  to_stdout(path);
  m_source = source;
  m_volume_offset = volume_offset;
}

void extract_request::to_stdout(const std::wstring& path) {
  reset();
  m_path = path;
  m_to_stdout = 1;
  m_to_file = 0;
}

void extract_request::to_file(const std::wstring& path, const std::wstring& out_path, int32 drive,
                              ulong64 volume_offset) {
  to_file(path, out_path);
  m_drive = drive;
  m_volume_offset = volume_offset;
}

void extract_request::to_file(const std::wstring& path, const std::wstring& out_path, const std::wstring& source,
                              ulong64 volume_offset) {
  to_file(path, out_path);
  m_source = source;
  m_volume_offset = volume_offset;
}

void extract_request::to_file(const std::wstring& path, const std::wstring& out_path) {
  reset();
  m_path = path;
  m_out_path = out_path;
  m_to_file = 1;
}

void extract_request::set_paths(const std::wstring& path, const std::wstring& out_path,
                                const std::vector<std::wstring>& image_files, const std::wstring& report_path,
                                const std::wstring& source) {
  m_path = path;
  m_out_path = out_path;
  m_image_files = image_files;
  m_report_path = report_path;
  m_source = source;
}
