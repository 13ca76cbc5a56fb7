// nesk_probe subcommands of the directory-listing engine:
//   list IMG PATH DEPTH FORMAT [FLAGS]
//       the listing of PATH (a directory, a file or "file:stream") on the
//       image, DEPTH levels deep (-1: all), FORMAT xml, csv, paths or
//       default, written to standard output. FLAGS, comma-separated:
//       objid (object ids), fntimes ($FILE_NAME times), split (path and file
//       name in two CSV cells), pair (date and time in one cell), dec
//       (decimal numbers), streams (index streams too), twice (the listing
//       is run twice in the process). Exit 0 when the listing ran.
#include <iostream>
#include <sstream>
#include <string>

#include "fileio/text_conversions.h"
#include "probe.h"
#include "report/dir_listing.h"

namespace {

bool has_flag(const std::string& flags, const std::string& flag) {
  std::stringstream in(flags);
  std::string item;
  while (std::getline(in, item, ','))
    if (item == flag) return true;
  return false;
}

int cmd_list(const std::vector<std::string>& args) {
  if (args.size() < 4 || args.size() > 5) {
    std::cerr << "usage: nesk_probe list IMG PATH DEPTH FORMAT [FLAGS]\n";
    return 2;
  }
  const std::string flags = args.size() == 5 ? args[4] : "";
  const std::string& format = args[3];
  if (format != "xml" && format != "csv" && format != "paths" && format != "default") {
    std::cerr << "err: unknown format " << format << "\n";
    return 2;
  }
  const int runs = has_flag(flags, "twice") ? 2 : 1;
  bool ok = true;
  for (int run = 0; run < runs; ++run) {
    dolvern_opts opts;
    opts.m_output = &std::cout;
    opts.m_image_path = utf8_to_wide(args[0]);
    opts.m_start_path = utf8_to_wide(args[1]);
    opts.m_depth = std::stoi(args[2]);
    opts.m_xml = format == "xml";
    opts.m_csv = format == "csv";
    opts.m_path_list = format == "paths";
    opts.m_show_object_id = has_flag(flags, "objid");
    opts.m_name_times = has_flag(flags, "fntimes");
    opts.m_split_pathfile = has_flag(flags, "split");
    opts.m_include_streams = has_flag(flags, "streams");
    opts.m_hex_numbers = !has_flag(flags, "dec");
    if (has_flag(flags, "pair")) {
      opts.m_pair_datetime = true;
      opts.m_date_time_format.parse(opts.m_date_format, opts.m_time_format, true);
    }
    ok = open_input_and_list(opts) && ok;
  }
  std::cout.flush();
  if (!ok) std::cerr << "err: the listing of " << args[1] << " failed\n";
  return ok ? 0 : 1;
}

probe_registration reg_list({"list", "IMG PATH DEPTH FORMAT [FLAGS]", cmd_list});

}  // namespace
