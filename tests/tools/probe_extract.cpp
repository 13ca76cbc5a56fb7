// nesk_probe subcommands of the extraction front ends:
//   extract SOURCE [0xOFFSET] PATH|N OUT [REPORT]
//                      one stream of a file (PATH, "name:stream" for a named
//                      one; or entry N in decimal) into OUT, the metadata
//                      report into REPORT; the offset is written in hex
//   clusters SOURCE [OFFSET] LCN COUNT OUT LOG
//                      COUNT clusters from LCN into OUT with the log LOG
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/input_kind.h"
#include "fileio/text_conversions.h"
#include "ntfs/cluster_extract.h"
#include "ntfs/extract_request.h"
#include "probe.h"
#include "util/cmd_params.h"
#include "walk/file_extract.h"

namespace {

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Why the source cannot be read at random, as the walker says it of the
// same path: a folder, or a stream by its kind; empty for a file or a
// device (their open says why).
std::string source_refusal(const std::string& source) {
  input_shape shape;
  int error = 0;
  if (!input_shape_of(source, -1, shape, error)) return std::string();
  if (shape.is_folder()) return source + ": " + FOLDER_REFUSAL;
  if (shape.is_stream()) return source + ": " + stream_refusal(shape);
  return std::string();
}

int cmd_extract(const std::vector<std::string>& args) {
  if (args.size() < 3 || args.size() > 5) return 2;
  size_t i = 1;
  unsigned long long offset = 0;
  if (args.size() == 5 || (args.size() == 4 && args[1].compare(0, 2, "0x") == 0)) {
    if (!parse_number(args[1], offset)) return 2;
    i = 2;
  }
  extract_request r;
  r.to_file(utf8_to_wide(args[i]), utf8_to_wide(args[i + 1]), utf8_to_wide(args[0]), offset);
  if (i + 2 < args.size()) r.m_report_path = utf8_to_wide(args[i + 2]);
  cmd_params opts(0, false);
  bool ok;
  if (all_digits(args[i])) {
    unsigned long long entry = 0;
    if (!parse_number(args[i], entry)) return 2;
    r.m_entry = entry;
    ok = find_inode_export(r, opts);
  } else {
    ok = extract_file_by_path(r, opts);
  }
  if (!ok) {
    const std::string why = r.m_refusal.empty() ? source_refusal(args[0]) : r.m_refusal;
    if (!why.empty()) std::fprintf(stderr, "err: %s\n", why.c_str());
    std::fprintf(stderr, "err: extract failed\n");
    return 1;
  }
  std::printf("data_offset: 0x%llx\n", (unsigned long long)r.m_data_offset);
  return 0;
}

int cmd_clusters(const std::vector<std::string>& args) {
  if (args.size() != 5 && args.size() != 6) return 2;
  const size_t i = args.size() - 4;
  unsigned long long offset = 0, lcn = 0, count = 0;
  if ((i == 2 && !parse_number(args[1], offset)) || !parse_number(args[i], lcn) || !parse_number(args[i + 1], count))
    return 2;
  std::string why;
  if (!extract_clusters_from_source({}, args[0], offset, lcn, count, args[i + 2], args[i + 3], why)) {
    if (!why.empty()) std::fprintf(stderr, "err: %s\n", why.c_str());
    std::fprintf(stderr, "err: cluster extraction failed\n");
    return 1;
  }
  return 0;
}

}  // namespace

probe_registration reg_extract({"extract", "SOURCE [0xOFFSET] PATH|N OUT [REPORT]", cmd_extract});
probe_registration reg_clusters({"clusters", "SOURCE [OFFSET] LCN COUNT OUT LOG", cmd_clusters});
