// nesk_probe subcommand of the whole-MFT record store:
//   records IMG ORDER [--si] [--fn] [--sep=TEXT]
//       every entry read into the record store (unreadable ones as
//       "<bad filerecord>"), paths rebuilt from the parent references, then
//       the detailed record table in ORDER (1 modified time, 3 extension,
//       other: entry number). --si adds the $STANDARD_INFORMATION times,
//       --fn (with --si) the $FILE_NAME times and the warning column;
//       columns are separated by TEXT (default " ").
#include <iostream>
#include <string>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "report/record_store.h"
#include "report/record_table.h"

namespace {

int run_records(const std::vector<std::string>& args) {
  unsigned long long order = 0;
  if (args.size() < 2 || !parse_number(args[1], order)) return 2;
  bool si = false, fn = false;
  std::string sep = " ";
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--si")
      si = true;
    else if (args[i] == "--fn")
      fn = true;
    else if (args[i].rfind("--sep=", 0) == 0)
      sep = args[i].substr(6);
    else
      return 2;
  }
  CNtfs* raw = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(args[0]), 0, raw)) {
    std::cerr << "err: cannot open " << args[0] << "\n";
    return 1;
  }
  std::unique_ptr<CNtfs> volume(raw);
  dir_rec_map records;
  if (!collect_records(volume.get(), records)) {
    std::cerr << "err: no records\n";
    return 1;
  }
  build_all_parent_paths(records, records);
  if (!si && !fn) return write_record_table(std::cout, int(order), records, sep) ? 0 : 1;
  std::vector<const dir_rec*> sorted;
  order_records(records, int(order), sorted);
  bool first = true;
  for (const dir_rec* rec : sorted) {
    write_record_lines(*rec, std::cout, first, sep, false, si || fn, fn);
    first = false;
  }
  return 0;
}

probe_registration records_cmd({"records", "IMG ORDER [--si] [--fn] [--sep=TEXT]", run_records});

}  // namespace
