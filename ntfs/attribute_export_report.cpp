// An attribute's data written to a file with a text report of the attribute
// appended to a second file; for an index allocation the report also gets
// one row per entry of each of its blocks.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/streams.h"
#include "ntfs/index_entries.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "util/cmd_params.h"

namespace {

const uint32 INDEX_ALLOCATION_TYPE = 0xA0;

// The rows of every whole block of the exported index data.
template <typename In>
void append_block_rows(In& data, std::ostream& report, const attrib_info& info, uint32 sector_size) {
  std::vector<byte> block(INDX_BLOCK_SIZE);
  bool first = true;
  while (data.read(reinterpret_cast<char*>(block.data()), INDX_BLOCK_SIZE)) {
    write_indx_block_rows(info.m_name.c_str(), block.data(), INDX_BLOCK_SIZE, sector_size, report, first);
    first = false;
  }
}

template <typename Out, typename In, typename Path>
bool export_with_report(const Path& data_path, const Path* report_path, CNtfs* volume, attrib_info& info,
                        bool use_allocated, bool sort_runs, cmd_params& opts) {
  Out data(data_path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!data.is_open()) return false;
  std::ostringstream scratch;
  const bool exported = volume->export_attribute_quiet(info, data, scratch, use_allocated, sort_runs, opts);
  data.close();
  if (!exported || !report_path) return exported;
  Out report(*report_path, std::ios::out | std::ios::app);
  if (!report.is_open()) return exported;
  report << "Parsed output from the following attribute: \n\n";
  write_file_record_report(info, report, nullptr);
  report << "\n" << scratch.str() << "\n";
  if (info.m_type == INDEX_ALLOCATION_TYPE && !use_allocated) {
    In back(data_path, std::ios::in | std::ios::binary);
    if (back.is_open()) append_block_rows(back, report, info, volume->get_bytes_per_sector());
  }
  return exported;
}

}  // namespace

bool export_attribute_with_report(const char* data_path, const char* report_path, CNtfs* volume, attrib_info& info,
                                  bool use_allocated, bool sort_runs, cmd_params& opts) {
  if (!data_path || !volume) return false;
  const std::string data(data_path), report(report_path ? report_path : "");
  return export_with_report<std::ofstream, std::ifstream>(data, report_path ? &report : nullptr, volume, info,
                                                          use_allocated, sort_runs, opts);
}

bool export_attribute_with_report_w(const wchar_t* data_path, const wchar_t* report_path, CNtfs* volume,
                                    attrib_info& info, bool use_allocated, bool sort_runs, cmd_params& opts) {
  if (!data_path || !volume) return false;
  const std::wstring data(data_path), report(report_path ? report_path : L"");
  return export_with_report<uni::ofstream, uni::ifstream>(data, report_path ? &report : nullptr, volume, info,
                                                          use_allocated, sort_runs, opts);
}
