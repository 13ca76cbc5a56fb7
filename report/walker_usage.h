// The walker program's usage text, printed for -h, -help and --help: the
// synopsis, its sources, outputs, filters and actions, and its exit
// statuses.
#pragma once

#include <string>

// The usage text, lines ending in "\n".
const std::string& walker_usage();
