// The drive report: one table row per partition of a scanned drive, written
// through the column table.
#pragma once

#include <ostream>

#include "disk/drive_stats.h"

class cmd_params;

// sectors: ranges in sectors (of each partition's table) instead of bytes.
void print_drive_report(drive_stats& drive, std::ostream& out, cmd_params& options, bool sectors);
