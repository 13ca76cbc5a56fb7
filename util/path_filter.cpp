/*
 * Assigns a default-built entry, so a newly added field is reset too.
 */
#include "util/path_filter.h"

void path_filter::reset() { *this = path_filter(); }
