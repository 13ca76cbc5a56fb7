// The display choices of the Data Format menu: which pattern each radio
// stands for and which radio of a group shows the check mark.
#pragma once

#include <string>

#include "gui/command_ids.h"

namespace nesk_gui {

// Radio groups by command id.
const int first_output_format = vorm_command_ids::ID_FORMAT_DEFAULT;
const int last_output_format = vorm_command_ids::ID_FORMAT_CSV_PER_PATH;
const int first_date_format = vorm_command_ids::ID_DATE_MDY, last_date_format = vorm_command_ids::ID_DATE_YMD;
const int first_time_format = vorm_command_ids::ID_TIME_SECONDS;
const int last_time_format = vorm_command_ids::ID_TIME_MICROSECONDS;

// The date pattern of a date radio (ID_DATE_MDY "mm/dd/yyyy", ID_DATE_DMY
// "dd/mm/yyyy", ID_DATE_YMD "yyyy-mm-dd"); false for another id.
bool date_pattern_for(int id, std::string& pattern);
// The time pattern of a resolution radio (ID_TIME_SECONDS "hh:mm:ss",
// ID_TIME_MILLISECONDS "hh:mm:ss.xxx", ID_TIME_MICROSECONDS
// "hh:mm:ss.xxxxxx"); false for another id.
bool time_pattern_for(int id, std::string& pattern);

// Whether a radio of the group [first, last] is checked, given the group's
// stored id: only the radio whose id is the stored one.
bool radio_checked(int radio_id, int stored_id, int first, int last);

// What the walker writes with an output format, which says which of the
// walker tab's options it can take: copies of the files (their table is the
// per-path CSV), the volume offset of each record, the cluster runs of each
// stream (the default and CSV rows, the timeline's and the per-path CSV's
// notes; neither the bodyfile nor the hash file has room for them).
struct walker_output_writes {
  bool copies = false;
  bool record_offset = false;
  bool cluster_runs = false;
};
// False for an id that is no output format.
bool walker_writes_for_format(int id, walker_output_writes& writes);

}  // namespace nesk_gui
