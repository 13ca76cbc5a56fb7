#include "report/walker_usage.h"

#include "fileio/text_conversions.h"
#include "util/text_case.h"

namespace {

const char USAGE[] =
    "usage: brimlock32 SOURCE [OUTPUT] [-outfile FILE [-append]] [FILTER...] [ACTION...]\n"
    "       brimlock32 -script FILE [OPTION...]\n"
    "       brimlock32 -h | -help | --help\n"
    "\n"
    "Walks the master file table of an NTFS volume, read-only, and writes rows\n"
    "for the entries it selects to standard output or to -outfile.\n"
    "\n"
    "Sources (one):\n"
    "  -image FILE              a disk or volume image, or a device\n"
    "  -offset BYTES            where the NTFS volume starts, in bytes, not sectors\n"
    "                           (decimal, or hexadecimal after 0x); for -image,\n"
    "                           -vmdk, -mounted_vmdk and -drivenum\n"
    "  -ignore_image_size       with -offset: take a volume that reaches past the\n"
    "                           end of the image\n"
    "  -partition DEVICE|DIR    a mounted volume: its block device or the folder it\n"
    "                           is mounted on (as root)\n"
    "  -drivenum N              physical drive N (0 is /dev/sda)\n"
    "  -vmdk FILE[|FILE...]     a VMDK sparse disk or snapshot chain\n"
    "  -mounted_vmdk DEV|FILE   a virtual disk attached as a block device, or its\n"
    "                           flat file\n"
    "  -mftfile FILE            an exported $MFT\n"
    "  -script FILE             options read from FILE, a line at a time (lines\n"
    "                           starting with // are skipped)\n"
    "\n"
    "Outputs (one; without any, a table padded with blanks):\n"
    "  -bodyfile                bodyfile lines, for mactime\n"
    "  -csv                     CSV timeline: a row for each time and name\n"
    "  -csvl2t                  log2timeline CSV\n"
    "  -csvperpath              CSV of a row for each name: times, size, path,\n"
    "                           streams\n"
    "  -hashfile md5|sha1|sha256[,...]\n"
    "                           digests of each file's unnamed stream\n"
    "  -indxfile FILE           the valid and slack entries of a file of INDX\n"
    "                           blocks (the source of the run)\n"
    "  -outfile FILE            the rows into FILE, not standard output (also -out);\n"
    "                           an existing file is never replaced; a FIFO,\n"
    "                           /dev/stdout or /dev/null is written to as it is\n"
    "  -append                  the rows after what FILE holds (a header only into\n"
    "                           an empty file)\n"
    "\n"
    "Filters:\n"
    "  entries  -mftstart N, -mftrange COUNT, -filter_inode N[:STREAM][,...],\n"
    "           -filter_dir_inode N[,...]\n"
    "  paths    -filter_dir PATH[\\*N|\\*?], -filter_dir_recurse PATH,\n"
    "           -filter_file PATH[:STREAM][,...]\n"
    "  names    -filter_name PART[,...], -filter_fullname NAME[,...],\n"
    "           -filter_ext EXT[,...], -filter_wildcard PATTERN (? one character,\n"
    "           * any run of them)\n"
    "  sizes    -filter_min_size BYTES, -filter_max_size BYTES,\n"
    "           -filter_min_ads_size BYTES\n"
    "  deleted  -filter_deleted_files (deleted records), -filter_unalloc_clusters\n"
    "           (records found in free clusters), -filter_all_clusters (both),\n"
    "           -filter_deleted_files_all (the deleted ones of both)\n"
    "  times    -filter_start_time \"MM/DD/YYYY [hh:mm:ss]\", -filter_stop_time ...\n"
    "  content  -filter_sig mz|pe|16bit_mz|32bit_pe|64bit_pe|sqlite|lnk|evt|hive,\n"
    "           -filter_pattern BYTES [-scanstart N] [-scansize N]\n"
    "\n"
    "Actions:\n"
    "  -action_copy_files DIR   copy the data of the entries out into DIR\n"
    "                           (-named_data: the named streams; -all: every one)\n"
    "  -action_hash md5|sha1|sha256[,...]\n"
    "                           digests of the unnamed stream in the rows (also\n"
    "                           -md5, -sha1, -sha256)\n"
    "  -action_include_header, -action_include_header_ex,\n"
    "  -action_find_strings_in_hdr, -action_include_clusterinfo,\n"
    "  -action_include_zoneinfo, -action_include_ownersid\n"
    "\n"
    "Other: -quiet (no progress line), -diags FILE (diagnostics added to FILE),\n"
    "       -base10 (numbers in decimal)\n"
    "\n"
    "Exit status: 0 the run is complete; 1 it failed (the reason on standard\n"
    "error); 2 it finished, but parts of the source could not be read.\n"
    "\n"
    "See README for the rest.\n";

}  // namespace

bool is_help_word(const std::string& word) {
  std::wstring lower = utf8_to_wide(word);
  to_lower_w(lower);
  return lower == L"-h" || lower == L"-help" || lower == L"--help";
}

const std::string& walker_usage() {
  static const std::string text(USAGE);
  return text;
}
