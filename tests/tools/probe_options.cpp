// nesk_probe subcommand of the engines' option language:
//   common_options ARG... parses the arguments (ARG 1 is the program path) as an
//                    engine would, image options included, and prints the
//                    record's parsed members and the leftover list as
//                    "key: value" lines. The image list is taken as given
//                    (no image is opened). Exit 0 when the parse accepted
//                    everything, 1 when it refused an option.
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "probe.h"
#include "util/cmd_params.h"
#include "util/engine_options.h"
#include "util/hex_text.h"

namespace {

// Makes the result of parse_image_options visible as text. cmd_options lets the parser work on a
// copy of the arguments, then prints the members of cmd_params one by one, leaving filters and
// time bounds to two helpers that put a key prefix before each line. The members are printed after
// a refused parse too; "result" and the exit code tell the two cases apart.
const char* yes_no(bool b) { return b ? "true" : "false"; }

// Entries are numbered from 0 under the prefix, as in "filter.0.name". The count comes first, so
// an empty list still leaves one line.
void print_filters(const char* key, const std::vector<path_filter>& filters) {
  std::printf("%s.count: %zu\n", key, filters.size());
  for (size_t i = 0; i < filters.size(); ++i) {
    const path_filter& f = filters[i];
    std::printf("%s.%zu.item: %s\n", key, i, wide_to_utf8(f.m_item).c_str());
    std::printf("%s.%zu.name: %s\n", key, i, wide_to_utf8(f.m_name).c_str());
    std::printf("%s.%zu.lead_star: %s\n", key, i, yes_no(f.m_name_lead_star));
    std::printf("%s.%zu.trail_star: %s\n", key, i, yes_no(f.m_name_trail_star));
    std::printf("%s.%zu.any_name: %s\n", key, i, yes_no(f.m_any_name));
    std::printf("%s.%zu.anchored: %s\n", key, i, yes_no(f.m_anchored));
    // The flag is tested rather than the text, so a filter whose stream is empty prints an empty
    // "stream" line, while one without a stream prints no such line. Path and signature have no
    // flag and are left out when empty.
    if (f.m_has_stream) std::printf("%s.%zu.stream: %s\n", key, i, wide_to_utf8(f.m_stream).c_str());
    if (!f.m_path.empty()) std::printf("%s.%zu.path: %s\n", key, i, wide_to_utf8(f.m_path).c_str());
    // A signature is raw bytes that may not be printable, hence the hex. The offset is shown only
    // together with a signature.
    if (!f.m_signature.empty()) {
      std::string hex;
      bytes_to_hex(hex, f.m_signature.data(), f.m_signature.size(), false);
      std::printf("%s.%zu.signature: %s\n", key, i, hex.c_str());
      std::printf("%s.%zu.signature_offset: %llu\n", key, i, static_cast<unsigned long long>(f.m_signature_offset));
    }
  }
}

// Both forms of the time are printed even when valid is false, so read that line before the
// numbers.
void print_window(const char* key, const time_bound& b) {
  std::printf("%s.valid: %s\n", key, yes_no(b.m_valid));
  std::printf("%s.filetime: %llu\n", key, static_cast<unsigned long long>(b.m_filetime));
  std::printf("%s.unix: %u\n", key, b.m_unix_seconds);
}

int cmd_options(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: nesk_probe options PROGRAM [ARG...]\n");
    return 2;
  }
  // The parser changes the list it is given, and args is const. What remains in the copy is
  // printed as the leftover at the end.
  std::vector<std::string> list = args;
  cmd_params p(0, false);
  const bool ok = parse_image_options(p, list, nullptr, nullptr, false, "-vmdk");
  std::printf("result: %s\n", yes_no(ok));
  std::printf("program_name: %s\n", p.m_program_name.c_str());
  std::printf("command_line: %s\n", p.m_command_line.c_str());
  std::printf("csv: %s\n", yes_no(p.m_csv));
  std::printf("csvgen: %s\n", yes_no(p.m_csvgen));
  std::printf("csvl2t: %s\n", yes_no(p.m_csvl2t));
  std::printf("bodyfile: %s\n", yes_no(p.m_bodyfile));
  std::printf("xml: %s\n", yes_no(p.m_xml));
  std::printf("multiline: %s\n", yes_no(p.m_multiline));
  // The quotes make a separator visible that consists of a blank or a tab.
  std::printf("separator: \"%s\"\n", p.m_separator.c_str());
  std::printf("no_whitespace: %s\n", yes_no(p.m_no_whitespace));
  std::printf("out_file: %s\n", p.m_out_file.c_str());
  std::printf("out_file_set: %s\n", yes_no(p.m_out_file_set));
  std::printf("date_format: %s\n", p.m_date_format.c_str());
  std::printf("time_format: %s\n", p.m_time_format.c_str());
  // Alias lines carry no count, so an empty collection prints nothing at all.
  for (const auto& a : p.m_aliases) std::printf("alias: %s=%s\n", a.first.c_str(), a.second.c_str());
  for (const auto& a : p.m_alias_paths) std::printf("alias_path: %s=%s\n", a.first.c_str(), a.second.c_str());
  // Both filter lists have the same layout, and only the prefix separates them.
  print_filters("filter", p.m_filters);
  print_filters("filter_skip", p.m_skip_filters);
  print_window("start", p.m_start_window);
  print_window("stop", p.m_stop_window);
  for (const std::wstring& f : p.m_vmdk_files) std::printf("vmdk: %s\n", wide_to_utf8(f).c_str());
  std::printf("volume_offset: %llu\n", static_cast<unsigned long long>(p.m_volume_offset));
  std::string leftover;
  // A blank goes before each argument but the first. An argument that itself contains a blank
  // therefore looks like two: "a b" prints the same as "a" followed by "b".
  for (size_t i = 0; i < list.size(); ++i) leftover += (i ? " " : "") + list[i];
  std::printf("leftover: %s\n", leftover.c_str());
  return ok ? 0 : 1;
}

probe_registration reg_options({"common_options", "PROGRAM [ARG...]", cmd_options});

}  // namespace
