// nesk_probe subcommands of the NTFS volume finder:
//   offsets SOURCE          "offset: N" per NTFS candidate, in list order
//                           (SOURCE "-vmdk FILE..." for a snapshot chain)
//   select SOURCE OFFSET [-ignore_image_size]
//                           the check's text as "out: " lines, then
//                           "result:", "found:" and "offset:"
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "disk/volume_select.h"
#include "fileio/text_conversions.h"
#include "probe.h"

namespace {

// Exercises the NTFS volume finder from the command line and prints its answers as plain lines.
// One command lists candidate offsets, either from a snapshot chain or from a single source that
// is searched both as an image and as a device. The other hands a requested offset to the
// selection check and prints the check's text, split so that each line carries a prefix, followed
// by the values it left behind.
void print_lines(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) std::printf("out: %s\n", line.c_str());
}

int cmd_offsets(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] == "-vmdk" && args.size() < 2)) {
    std::fprintf(stderr, "usage: nesk_probe offsets IMAGE | -vmdk FILE...\n");
    return 2;
  }
  if (args[0] == "-vmdk") {
    std::vector<std::wstring> files;
    for (size_t i = 1; i < args.size(); ++i) files.push_back(utf8_to_wide(args[i]));
    std::ostringstream log;
    partition_offset_map found_map;
    bool found = false;
    if (!ntfs_volumes_in_snapshots(log, files, found_map, found, false)) {
      std::fprintf(stderr, "err: no NTFS volume in the chain\n");
      return 1;
    }
    for (const auto& entry : found_map) std::printf("offset: %llu\n", (unsigned long long)entry.first);
    return 0;
  }
  std::vector<ulong64> image_offsets, device_offsets;
  const bool by_image = ntfs_offsets_of_image(utf8_to_wide(args[0]), image_offsets);
  const bool by_device = ntfs_offsets_of_device(args[0], device_offsets);
  // The return flags and the whole lists must match, order included: 0, 1048576 against 1048576, 0
  // counts as a difference. Past this point by_image and image_offsets stand for both searches.
  if (by_image != by_device || image_offsets != device_offsets) {
    std::fprintf(stderr, "err: the image and device lists differ\n");
    return 1;
  }
  if (!by_image) {
    std::fprintf(stderr, "err: no NTFS volume found\n");
    return 1;
  }
  for (ulong64 o : image_offsets) std::printf("offset: %llu\n", (unsigned long long)o);
  return 0;
}

int cmd_select(const std::vector<std::string>& args) {
  unsigned long long offset = 0;
  if (args.size() < 2 || args.size() > 3 || !parse_number(args[1], offset) ||
      (args.size() == 3 && args[2] != "-ignore_image_size")) {
    std::fprintf(stderr, "usage: nesk_probe select IMAGE OFFSET [-ignore_image_size]\n");
    return 2;
  }
  std::ostringstream out;
  ulong64 chosen = offset;
  bool found = false;
  // The argument check lets a third argument through only when it is the switch itself, so the
  // count alone tells whether it was given.
  const bool ok = select_ntfs_volume_in_image(out, utf8_to_wide(args[0]), chosen, found, args.size() == 3);
  print_lines(out.str());
  std::printf("result: %s\nfound: %s\noffset: 0x%llx\n", ok ? "true" : "false", found ? "true" : "false",
              (unsigned long long)chosen);
  // A refused volume still exits with 0, because the outcome is in the result and found lines; 2
  // is kept for bad arguments.
  return 0;
}

probe_registration reg_offsets({"offsets", "IMAGE | -vmdk FILE...", cmd_offsets});
probe_registration reg_select({"select", "IMAGE OFFSET [-ignore_image_size]", cmd_select});

}  // namespace
