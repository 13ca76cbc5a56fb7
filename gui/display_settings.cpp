#include "gui/display_settings.h"

namespace nesk_gui {

bool date_pattern_for(int id, std::string& pattern) {
  switch (id) {
    case 74:
      pattern = "mm/dd/yyyy";
      return true;
    case 75:
      pattern = "dd/mm/yyyy";
      return true;
    case 76:
      pattern = "yyyy-mm-dd";
      return true;
  }
  return false;
}

bool time_pattern_for(int id, std::string& pattern) {
  switch (id) {
    case 77:
      pattern = "hh:mm:ss";
      return true;
    case 78:
      pattern = "hh:mm:ss.xxx";
      return true;
    case 79:
      pattern = "hh:mm:ss.xxxxxx";
      return true;
  }
  return false;
}

bool radio_checked(int radio_id, int stored_id, int first, int last) {
  return radio_id >= first && radio_id <= last && radio_id == stored_id;
}

walker_options_change walker_change_for_format(int id) {
  switch (id) {
    case 68:
    case 69:
    case 73:
      return walker_options_change::enable_copy_and_result;
    case 70:
    case 71:
      return walker_options_change::disable_copy;
    case 72:
      return walker_options_change::disable_result;
  }
  return walker_options_change::none;
}

}  // namespace nesk_gui
