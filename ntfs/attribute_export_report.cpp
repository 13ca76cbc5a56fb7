// An attribute's data written to a new file with a text report of the
// attribute in a second new file; for an index allocation the report also
// gets one row per entry of each of its blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "disk/write_guard.h"
#include "fileio/output_file.h"
#include "fileio/path_text.h"
#include "ntfs/index_entries.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_inputs.h"
#include "ntfs/record_dumps.h"
#include "util/cmd_params.h"

namespace {

const uint32 INDEX_ALLOCATION_TYPE = 0xA0;

// The rows of every whole block of the exported index data.
void append_block_rows(std::istream& data, std::ostream& report, const attrib_info& info, uint32 sector_size) {
  std::vector<byte> block(INDX_BLOCK_SIZE);
  bool first = true;
  while (data.read(reinterpret_cast<char*>(block.data()), INDX_BLOCK_SIZE)) {
    write_indx_block_rows(info.m_name.c_str(), block.data(), INDX_BLOCK_SIZE, sector_size, report, first);
    first = false;
  }
}

bool export_with_report(const std::string& data_path, const std::string* report_path, CNtfs* volume, attrib_info& info,
                        bool use_allocated, bool sort_runs, cmd_params& opts, std::string& why) {
  // Written only where the guard allows with the volume's source as its
  // input: never the source, nor a file system kept in it.
  write_guard guard;
  add_volume_inputs(guard, volume);
  std::string refusal;
  // The report first, so that a refused one leaves nothing written; one
  // that only cannot be made (no such folder) is done without.
  output_file_stream report;
  if (report_path && !report.file().create(*report_path, guard, *report_path, refusal) &&
      (errno == EEXIST || errno == EPERM)) {
    why = refusal;
    return false;
  }
  const int fd = create_new_file(data_path, NEW_FILE_READ_BACK, guard, data_path, refusal);
  if (fd < 0) {
    why = refusal;
    report.file().remove_if_unused();
    return false;
  }
  // The data is read back for the rows through a descriptor of its own.
  const int back_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  std::ostringstream scratch;
  bool exported;
  {
    __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::out | std::ios::binary);  // closes fd
    std::ostream data(&buf);
    exported = volume->export_attribute_quiet(info, data, scratch, use_allocated, sort_runs, opts);
    exported = data.flush() && buf.close() != nullptr && exported;
  }
  if (exported && report.file().is_open()) {
    report << "Parsed output from the following attribute: \n\n";
    write_file_record_report(info, report, nullptr);
    report << "\n" << scratch.str() << "\n";
    if (info.m_type == INDEX_ALLOCATION_TYPE && !use_allocated && back_fd >= 0 && ::lseek(back_fd, 0, SEEK_SET) == 0) {
      __gnu_cxx::stdio_filebuf<char> buf(back_fd, std::ios::in | std::ios::binary);  // closes back_fd
      std::istream back(&buf);
      append_block_rows(back, report, info, volume->get_bytes_per_sector());
      return exported;
    }
  }
  report.file().remove_if_unused();
  if (back_fd >= 0) ::close(back_fd);
  return exported;
}

}  // namespace

bool export_attribute_with_report(const char* data_path, const char* report_path, CNtfs* volume, attrib_info& info,
                                  bool use_allocated, bool sort_runs, cmd_params& opts) {
  if (!data_path || !volume) return false;
  const std::string data(data_path), report(report_path ? report_path : "");
  std::string why;
  return export_with_report(data, report_path ? &report : nullptr, volume, info, use_allocated, sort_runs, opts, why);
}

bool export_attribute_with_report_w(const wchar_t* data_path, const wchar_t* report_path, CNtfs* volume,
                                    attrib_info& info, bool use_allocated, bool sort_runs, cmd_params& opts) {
  std::string why;
  return export_attribute_with_report_w(data_path, report_path, volume, info, use_allocated, sort_runs, opts, why);
}

bool export_attribute_with_report_w(const wchar_t* data_path, const wchar_t* report_path, CNtfs* volume,
                                    attrib_info& info, bool use_allocated, bool sort_runs, cmd_params& opts,
                                    std::string& why) {
  if (!data_path || !volume) return false;
  const std::string data(path_bytes_from_wide(data_path)), report(report_path ? path_bytes_from_wide(report_path) : "");
  return export_with_report(data, report_path ? &report : nullptr, volume, info, use_allocated, sort_runs, opts, why);
}
