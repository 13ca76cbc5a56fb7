// Text forms of a partition_stats: its scheme text, the one-line entry and
// the table row.
#pragma once

#include <ostream>
#include <string>

#include "disk/partition_stats.h"

class cmd_params;

// The type name (unless 0xEE); for a GPT item "; " and its description, then
// " (GPT)"; "gpt" for a non-GPT item of type 0xEE.
std::string partition_scheme_text(const partition_stats& p);

// " - offset|size|type   0x...": offsets and sizes for bytes_per_sector,
// optionally followed by the cluster line.
void print_partition_entry(const partition_stats& p, std::ostream& os, int bytes_per_sector, bool with_cluster_line);

// One table row; the header line first while header_owed is set (it is then
// cleared). Fields are joined by separator.
void print_partition_table(const partition_stats& p, std::ostream& os, bool& header_owed, const std::string& separator);
// The same with the options record's header flag and field separator.
void print_partition_table(const partition_stats& p, std::ostream& os, cmd_params& context);
