/*
 * Maps menu command ids to what they stand for: a date or time pattern, or the outputs the walker
 * writes for a format. A lookup returns false for an id it does not list; the pattern string then
 * keeps its old value, while the walker's flags come back cleared.
 */
#include "gui/display_settings.h"

namespace nesk_gui {

bool date_pattern_for(int id, std::string& pattern) {
  switch (id) {
    case vorm_command_ids::ID_DATE_MDY:
      pattern = "mm/dd/yyyy";
      return true;
    case vorm_command_ids::ID_DATE_DMY:
      pattern = "dd/mm/yyyy";
      return true;
    case vorm_command_ids::ID_DATE_YMD:
      pattern = "yyyy-mm-dd";
      return true;
  }
  return false;
}

bool time_pattern_for(int id, std::string& pattern) {
  switch (id) {
    case vorm_command_ids::ID_TIME_SECONDS:
      pattern = "hh:mm:ss";
      return true;
    case vorm_command_ids::ID_TIME_MILLISECONDS:
      pattern = "hh:mm:ss.xxx";
      return true;
    case vorm_command_ids::ID_TIME_MICROSECONDS:
      pattern = "hh:mm:ss.xxxxxx";
      return true;
  }
  return false;
}

bool radio_checked(int radio_id, int stored_id, int first, int last) {
  // The range test keeps a radio of another group unchecked even when its id equals the stored
  // one.
  return radio_id >= first && radio_id <= last && radio_id == stored_id;
}

bool walker_writes_for_format(int id, walker_output_writes& writes) {
  writes = walker_output_writes();
  switch (id) {
    case vorm_command_ids::ID_FORMAT_DEFAULT:
    case vorm_command_ids::ID_FORMAT_CSV:
    case vorm_command_ids::ID_FORMAT_CSV_PER_PATH:
      writes = {true, true, true};
      return true;
    case vorm_command_ids::ID_FORMAT_L2T:
      writes = {false, true, true};
      return true;
    case vorm_command_ids::ID_FORMAT_BODYFILE:
      writes = {false, true, false};
      return true;
    case vorm_command_ids::ID_FORMAT_HASHFILE:
      // A known format, so true, but with all three flags left false.
      return true;
  }
  return false;
}

}  // namespace nesk_gui
