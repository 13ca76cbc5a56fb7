// The display choices of the Data Format menu: which pattern each radio
// stands for and which radio of a group shows the check mark.
#pragma once

#include <string>

namespace nesk_gui {

// Radio groups by command id.
const int first_output_format = 68, last_output_format = 73;
const int first_date_format = 74, last_date_format = 76;
const int first_time_format = 77, last_time_format = 79;

// The date pattern of a date radio (74 "mm/dd/yyyy", 75 "dd/mm/yyyy",
// 76 "yyyy-mm-dd"); false for another id.
bool date_pattern_for(int id, std::string& pattern);
// The time pattern of a resolution radio (77 "hh:mm:ss", 78 "hh:mm:ss.xxx",
// 79 "hh:mm:ss.xxxxxx"); false for another id.
bool time_pattern_for(int id, std::string& pattern);

// Whether a radio of the group [first, last] is checked, given the group's
// stored id: only the radio whose id is the stored one.
bool radio_checked(int radio_id, int stored_id, int first, int last);

// How an output format changes the walker tab's option groups.
enum class walker_options_change { none, enable_copy_and_result, disable_copy, disable_result };
walker_options_change walker_change_for_format(int id);

}  // namespace nesk_gui
