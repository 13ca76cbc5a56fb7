// Chief header of the utility library: the text and byte operations.
#pragma once

#include "util/jx_types.h"
#include "util/byte_array.h"
#include "util/byte_integers.h"
#include "util/counted_string.h"
#include "util/text_trim.h"
#include "util/text_case.h"
#include "util/text_search.h"
#include "util/text_replace.h"
#include "util/text_filters.h"
#include "fileio/text_conversions.h"
#include "util/paths_env.h"
#include "util/date_time_text.h"
#include "util/jx_variant_lite.h"
