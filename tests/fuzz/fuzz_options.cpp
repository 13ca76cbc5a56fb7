// Hostile text through the engine option parser. Each input line is one
// argument after the program path; "-out", "-outfile" and "-diags" are
// dropped so that the parse never creates or empties a file. The filters it
// builds are tried on the arguments as folder/name pairs; the first two
// lines also go through the filter list builders directly, the whole input
// through the key=value reader, and the list through the image options
// with checks that accept or refuse by the input's first byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "util/argv_lists.h"
#include "util/cmd_params.h"
#include "util/console_status.h"
#include "util/engine_options.h"
#include "util/path_filters.h"
#include "tests/fuzz/fuzz_lines.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "util/utf16_text.h"

namespace {

bool creates_files(const std::string& item) {
  return equals_ignore_case(item, "-out") || equals_ignore_case(item, "-outfile") || equals_ignore_case(item, "-diags");
}

void try_filters(cmd_params& params, const std::vector<path_filter>& filters, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size() && i < 16; ++i) {
    const std::wstring path = utf8_to_wide(items[i]);
    std::wstring dir, name;
    if (!split_parent_path_w(path, dir, name)) name = path;
    bool could_not_open = false;
    file_info info;
    params.path_matches_filters_in_dir(could_not_open, dir, name, filters, i % 2 ? &info : nullptr, i % 3 == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  set_console_sink(quiet, quiet);
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = fuzz_lines_of(text);

  std::vector<std::string> list = {"prog"};
  for (const std::string& item : items)
    if (!creates_files(item)) list.push_back(item);
  const size_t before = list.size();
  cmd_params params(0, false);
  const bool ok = parse_common_options(params, list);
  if (list.empty() || list.size() > before || list[0] != "prog") abort();
  if (ok && params.m_start_window.m_valid && params.m_stop_window.m_valid &&
      params.m_stop_window.m_filetime < params.m_start_window.m_filetime)
    abort();
  try_filters(params, params.m_filters, items);
  try_filters(params, params.m_skip_filters, items);

  std::string filter_text = items[0];
  std::string folder = items.size() > 1 ? items[1] : std::string();
  std::vector<path_filter> plain, in_folder;
  if (!parse_filter_list(plain, filter_text)) abort();
  parse_filter_list_with_path(in_folder, filter_text, folder);
  try_filters(params, plain, items);
  try_filters(params, in_folder, items);

  std::map<std::string, std::string> pairs;
  parse_key_values(pairs, byte_array(data, data + size));

  // The image options over the leftover list, as a wide list.
  std::vector<std::wstring> wide;
  to_wide_list_presized(wide, list);
  const bool accept = size > 0 && (data[0] & 1);
  image_list_check list_check = [accept](const std::vector<std::wstring>& files, std::ostream& out,
                                         std::vector<std::wstring>& suggested) {
    out << files.size();
    if (!accept) suggested = files;
    return accept;
  };
  image_offset_check offset_check = [](std::ostream& out, const std::vector<std::wstring>&, ulong64& offset,
                                       bool& reported, bool) {
    out << offset;
    reported = (offset & 1) != 0;
    offset >>= 1;
    return (offset & 2) != 0;
  };
  cmd_params image(0, false);
  image.parse_vmdk_options(wide, list_check, offset_check, true);
  return 0;
}
