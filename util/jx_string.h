// Chief header of the utility library: the text and byte operations.
#pragma once

#include "util/jx_types.h"
