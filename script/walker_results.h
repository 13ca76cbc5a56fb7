// What a spawned walker run left in its run folder, for the message that
// tells the user how the run ended and where its results are.
#pragma once

#include <string>

#include "util/jx_types.h"

// The rows of a run's results file: its whole lines after the header line
// (every output a script asks for begins with one; a walker cut short ends
// the file at a whole row). False when there is no such file or it cannot
// be read.
bool count_result_rows(const std::string& path, ulong64& rows);
